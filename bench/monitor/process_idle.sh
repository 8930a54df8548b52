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
# wake-ups per second (a context switch is one wake-up of a thread). A thread
# that starts and ends within the period is seen only in the process's
# ticks, the last line.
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

# Per thread: "tid name ticks switches nonvoluntary cpu-ns"; the CPU time
# is also read from schedstat (ns) since ticks are 10 ms coarse.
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
    sw=$(awk '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {print v + n, n}' "$task/status" 2>/dev/null || echo 0 0)
    ns=$(awk '{print $1}' "$task/schedstat" 2>/dev/null || echo 0)
    printf '%s %s %s %s %s\n' "$tid" "${name// /_}" "$ticks" "$sw" "$ns"
  done
}

sleep 3  # the last key report and status poll settle
# The whole process's ticks, threads that ended included (fields 14, 15).
process_ticks() {
  local stat rest
  stat=$(cat /proc/"$1"/stat)
  rest=${stat##*) }
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}

hz=$(getconf CLK_TCK)
before=$(sample "$KR_PID")
ticks0=$(process_ticks "$KR_PID")
t0=$(kr_now_ms)
sleep "$seconds"
after=$(sample "$KR_PID")
ticks1=$(process_ticks "$KR_PID")
t1=$(kr_now_ms)
load=$(cut -d' ' -f1-3 /proc/loadavg)
# Threads that came and went in between are counted in the process's ticks
# only; threads that came and stayed are listed as new.
started=$(comm -13 <(echo "$before" | awk '{print $1}' | sort) <(echo "$after" | awk '{print $1}' | sort) | wc -l)

awk -v hz="$hz" -v ms=$((t1 - t0)) -v load="$load" -v pticks=$((ticks1 - ticks0)) -v started="$started" '
  NR == FNR { t[$1] = $3; s[$1] = $4; n[$1] = $5; c[$1] = $6; next }
  {
    dt = $3 - (($1 in t) ? t[$1] : 0); ds = $4 - (($1 in s) ? s[$1] : 0)
    dn = $5 - (($1 in n) ? n[$1] : 0); dc = $6 - (($1 in c) ? c[$1] : 0)
    sec = ms / 1000.0
    printf "  thread %-6s %-16s %6.2f %% of one core (run time %6.3f %%), %7.1f wake-ups/s (%.1f preempted)\n",
      $1, $2, 100.0 * dt / hz / sec, dc / 1e7 / sec, ds / sec, dn / sec
    T += dt; S += ds; N += dn; C += dc
  }
  END {
    sec = ms / 1000.0
    printf "whole process over %.1f s: %.2f %% of one core (run time %.3f %%), %.1f wake-ups/s (%.1f preempted); load average %s\n",
      sec, 100.0 * T / hz / sec, C / 1e7 / sec, S / sec, N / sec, load
    printf "  with threads that ended: %.2f %% of one core; %d threads started and still there\n", 100.0 * pticks / hz / sec, started
  }' <(echo "$before") <(echo "$after")
