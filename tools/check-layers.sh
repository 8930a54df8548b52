#!/usr/bin/env bash
# Checks that every include between the folders of src/ points down the
# layers, so that no folder depends on one above it or beside it:
#
#   5  app                       (the main window: the only place that wires)
#   4  app/monitor  app/callctl  (never each other)
#   3  skype
#   2  device  playback          (never each other; inside device:
#                                 device/models on device/handset on device)
#   1  core
#   0  platform  chips
#
# A folder includes only from a lower layer; files of one folder include
# each other freely. The
# other programs (setup, simadapter, simclient, sipclient) stand beside the
# main program: they may include the layers below their own, and nothing
# includes them.
#
# Usage: check-layers.sh [SRC_DIR]   (default: src/ of this repository)
# Prints each include that runs against the order; exit 1 when any does.
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

cd "$src"
# Every quoted include as "file<TAB>included path".
find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -print0 \
    | sort -z | xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' \
    | sed -E 's#^\./([^:]+):[[:space:]]*\#[[:space:]]*include[[:space:]]+"([^"]+)".*#\1\t\2#' \
    | awk -F'\t' '
BEGIN {
    split("platform:0 chips:0 core:1 device:2 device/handset:2.3 device/models:2.6 playback:2 skype:3 app/monitor:4 app/callctl:4 app:5 " \
          "setup:1 simclient:1 sipclient:1 simadapter:3", rows, " ")
    for (i in rows) { split(rows[i], kv, ":"); rank[kv[1]] = kv[2] }
    split("setup simadapter simclient sipclient", p, " ")
    for (i in p) program[p[i]] = 1
    bad = 0
}
# The subsystem a path belongs to: the longest folder of the table that
# starts it ("app/monitor/DeviceMonitor.h" -> app/monitor).
function subsystem(path,    name, best) {
    best = ""
    for (name in rank)
        if (index(path, name "/") == 1 && length(name) > length(best)) best = name
    return best
}
{
    file = $1; target = $2
    from = subsystem(file)
    if (from == "") {
        if (!(file in told)) print file ": folder has no layer in tools/check-layers.sh"
        told[file] = 1; bad = 1; next
    }
    if (index(target, "/") == 0) next      # a file beside this one
    to = subsystem(target)
    if (to == "" || to == from) next       # not one of ours, or its own subsystem
    if (to in program) {
        print file ": includes " target ", a part of another program"; bad = 1
    } else if (rank[to] >= rank[from]) {
        print file ": includes " target " (" from ", layer " rank[from] ", may not use " to ", layer " rank[to] ")"; bad = 1
    }
}
END {
    if (bad) { print "includes run against the layers"; exit 1 }
    print "layers: every include points down"
}'
