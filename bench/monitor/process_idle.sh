#!/usr/bin/env bash
# Idle cost of the whole KR615 process: KR615 on the simulated gateway at
# 1 ms per transfer, skypesim on a private session bus, offscreen; once the
# program is ready the handset is put down and, after a settling pause, CPU
# time (utime + stime) and context switches (voluntary + nonvoluntary) of
# all its threads are read from /proc before and after a quiet period.
#
#   bash process_idle.sh BIN_DIR [SECONDS]
#
# Prints one line per thread and the whole process: % of one core and
# wake-ups per second (a context switch is one wake-up of a thread).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: process_idle.sh BIN_DIR [SECONDS]}
seconds=${2:-20}

# shellcheck source=../../tools/demo/harness.sh
source "$here/../../tools/demo/harness.sh"

export QT_QPA_PLATFORM=offscreen
unset DISPLAY
export QZSIM_TRANSFER_US=1000

kr_init "$bin"
kr_bring_up

# Per thread: "tid name ticks switches".
sample() {
  local pid=$1 task tid stat name rest ticks sw
  for task in /proc/"$pid"/task/*; do
    tid=${task##*/}
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    name=${stat#*(}
    name=${name%)*}
    rest=${stat##*) }
    # Fields after the name: state is field 3, utime 14 and stime 15.
    read -r -a f <<<"$rest"
    ticks=$((f[11] + f[12]))
    sw=$(awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}' "$task/status" 2>/dev/null || echo 0)
    printf '%s %s %s %s\n' "$tid" "${name// /_}" "$ticks" "$sw"
  done
}

sleep 3  # the last key report and status poll settle
hz=$(getconf CLK_TCK)
before=$(sample "$KR_PID")
t0=$(kr_now_ms)
sleep "$seconds"
after=$(sample "$KR_PID")
t1=$(kr_now_ms)
load=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v hz="$hz" -v ms=$((t1 - t0)) -v load="$load" '
  NR == FNR { t[$1] = $3; s[$1] = $4; next }
  {
    dt = $3 - (($1 in t) ? t[$1] : 0); ds = $4 - (($1 in s) ? s[$1] : 0)
    cpu = 100.0 * dt / hz / (ms / 1000.0); w = ds / (ms / 1000.0)
    printf "  thread %-16s %6.2f %% of one core, %7.1f wake-ups/s\n", $2, cpu, w
    T += dt; S += ds
  }
  END {
    printf "whole process over %.1f s: %.2f %% of one core, %.1f wake-ups/s (load average %s)\n",
      ms / 1000.0, 100.0 * T / hz / (ms / 1000.0), S / (ms / 1000.0), load
  }' <(echo "$before") <(echo "$after")
