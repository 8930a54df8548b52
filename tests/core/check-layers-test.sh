#!/usr/bin/env bash
# The layer check on a small tree with known faults: it must fail and name
# exactly the includes that run against the order, no more.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$("$here/../../tools/check-layers.sh" "$here/layers")
rc=$?
expected="app/monitor/Monitor.cpp: includes app/callctl/CallControl.h (app/monitor, layer 4, may not use app/callctl, layer 4)
core/CallState.h: includes device/PhoneDevice.h (core, layer 1, may not use device, layer 2)
skype/Link.cpp: includes app/KR615Dlg.h (skype, layer 3, may not use app, layer 5)
includes run against the layers"
if [[ $rc -ne 1 ]]; then
    echo "exit code $rc, expected 1"
    exit 1
fi
if [[ $out != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$out")
    exit 1
fi
echo "ok"
