#!/usr/bin/env bash
# Fault soak: the real KR615 on the simulated gateway (50076) beside the
# simulated client, through N outgoing and N incoming calls, taken in turn,
# while transfers fail, the line chip loses its configuration and the
# adapter is pulled out and plugged in again at random points. Then the
# faults stop and the program must work again: after a chip reset with no
# replug, and after a replug. Finally the program is ended as a user ends it
# and the device must have been released exactly once.
#
#   bash tools/soak.sh [options]
#     --calls N        outgoing and as many incoming calls (default 250)
#     --fail P         percent of transfers that fail during the calls (default 2)
#     --seed S         seed of the fault dice and of the random points (default 1)
#     --resets P       percent of calls with a chip reset (default 5)
#     --unplugs P      percent of calls with an unplug and plug (default 3)
#     --bin DIR        the built programs (default build/bin)
#     --report FILE    also write the report there
#     --verbose        a line per call
# Exits 0 when nothing crashed or hung, the device was released once at the
# end and everything worked again after the faults; 1 otherwise; 2 for bad
# options. The share of calls completed is reported, not judged.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

calls=250 fail=2 seed=1 resets=5 unplugs=3 bin=$here/build/bin report="" verbose=0
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"; }
number() { [[ $2 =~ ^[0-9]+$ ]] || { echo "soak: $1 takes a whole number, not '$2'" >&2; exit 2; }; }
while (($#)); do
  case $1 in
    --calls) number "$1" "${2:-}"; calls=$2; shift 2 ;;
    --fail) number "$1" "${2:-}"; fail=$2; shift 2 ;;
    --seed) number "$1" "${2:-}"; seed=$2; shift 2 ;;
    --resets) number "$1" "${2:-}"; resets=$2; shift 2 ;;
    --unplugs) number "$1" "${2:-}"; unplugs=$2; shift 2 ;;
    --bin) bin=${2:?--bin needs a directory}; shift 2 ;;
    --report) report=${2:?--report needs a file}; shift 2 ;;
    --verbose) verbose=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
((fail <= 100 && resets <= 100 && unplugs <= 100)) || { echo "soak: percentages go from 0 to 100" >&2; exit 2; }

# shellcheck source=demo/harness.sh
source "$here/tools/demo/harness.sh"
RANDOM=$seed

# ---- tallies ----------------------------------------------------------------
completed_out=0 completed_in=0 interrupted=0 lost_reports=0 crashes=0 hangs=0
declare -A wrong=()   # how a call went wrong -> count
problems=()           # lines for the verdict
RECOVERY=0           # the calls after the faults are judged apart
recovery_notes=()
note_wrong() {
  if ((RECOVERY)); then recovery_notes+=("$1"); else wrong[$1]=$((${wrong[$1]:-0} + 1)); fi
}
say() { ((verbose)) && printf '%s\n' "$*"; return 0; }

QZ() { "$KR_BIN/qzctl" "$@" >/dev/null 2>&1; }
status_has() { "$KR_BIN/qzctl" status 2>/dev/null | grep -q -F -- "$1"; }
transfers() { "$KR_BIN/qzctl" status 2>/dev/null | sed -n 's/^transfers: \([0-9]*\).*/\1/p'; }

# The program's own bus name: the caller of the client's Discover.
KR_BUS_NAME=""
bus_answers() {
  [[ -n $KR_BUS_NAME ]] || return 0
  dbus-send --session --print-reply --reply-timeout=5000 --dest="$KR_BUS_NAME" \
    /com/Skype/Client org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# Crash: the program is gone. Hang: it no longer polls the adapter (no
# transfer in 6 s, three status polls) or no longer answers on the bus.
check_alive() {
  if ! kr_alive "$KR_PID"; then
    crashes=$((crashes + 1))
    local rc=0
    wait "$KR_PID" 2>/dev/null || rc=$?
    problems+=("KR615 ended during the soak (exit status $rc); last lines of its output: $(tail -n 3 "$KR_SCRATCH/logs/kr615.log" | tr '\n' ' ')")
    return 1
  fi
  local a b
  a=$(transfers)
  sleep 0.2
  b=$(transfers)
  if [[ -z $a || -z $b ]]; then
    hangs=$((hangs + 1))
    problems+=("the adapter's control socket did not answer")
    return 1
  fi
  if ((a == b)); then
    local i moved=0
    for ((i = 0; i < 30; i++)); do
      sleep 0.2
      b=$(transfers)
      [[ -n $b ]] && ((b != a)) && { moved=1; break; }
    done
    ((moved)) || { hangs=$((hangs + 1)); problems+=("KR615 stopped polling the adapter (no transfer for 6 s)"); return 1; }
  fi
  if ! bus_answers; then
    hangs=$((hangs + 1))
    problems+=("KR615 did not answer a ping on the bus within 5 s")
    return 1
  fi
  return 0
}

# Back to a quiet state after a call: handset down, the client's call ended.
settle() {
  local id=${1:-}
  QZ hangup
  [[ -n $id ]] && kr_client "status $id FINISHED"
  sleep 1.2
}

# Waits until KR615 takes keys again (after a replug); quietly.
ready_again() {
  local deadline=$(($(kr_now_ms) + ${1:-30000}))
  while (($(kr_now_ms) < deadline)); do
    kr_mark adapter
    QZ lift
    if kr_wait adapter "key report 0x8000" 1.5; then
      QZ hangup
      kr_wait adapter "key report 0x0000" 3 || true
      return 0
    fi
    QZ hangup
    kr_alive "$KR_PID" || return 1
    sleep 0.5
  done
  return 1
}

# A fault at this point of the call, if the dice chose it: "reset" or
# "unplug" (pulled out, plugged in after 1 s, then wait for the program).
FAULT="" FAULT_AT=""
inject() {
  [[ $FAULT_AT == "$1" ]] || return 0
  case $FAULT in
    reset) QZ reset-chip; say "    chip reset ($1)" ;;
    unplug)
      say "    unplug and plug ($1)"
      QZ unplug
      sleep 1
      QZ plug
      ready_again 30000 || say "    not ready again within 30 s after the replug"
      ;;
  esac
}

# One outgoing call; returns 0 when it completed.
number=1000
outgoing_call() {
  number=$((number + 7))
  local dialled=$((number % 9000 + 100)) id sent
  kr_mark
  inject before
  QZ lift
  # The key report is the program's write to the adapter, and a failed
  # transfer can lose it while the lift itself was seen: dial anyway, and
  # let the client's side tell whether the lift was taken.
  local reported=1
  kr_wait adapter "key report 0x8000" 4 || reported=0
  QZ dial "$dialled#"
  if ! kr_wait client "<- Command from" 10; then
    if status_has "line mode: PSTN"; then
      if ((reported)); then note_wrong "outgoing: switched to the PSTN line instead of calling"
      else note_wrong "outgoing: the lift was not seen, the telephone was on the PSTN line"; fi
    elif ((reported)); then note_wrong "outgoing: no call placed"
    else note_wrong "outgoing: the lift was not seen"; fi
    settle
    return 1
  fi
  ((reported)) || { lost_reports=$((lost_reports + 1)); say "    the lift's key report was lost, the call went out"; }
  sent=${KR_LINE##*: }
  if [[ $sent != "CALL +$dialled" ]]; then
    note_wrong "outgoing: a wrong number was called"
    say "    sent \"$sent\" for $dialled#"
    kr_wait client "STATUS ROUTING" 3 && id=$(sed -n 's/.*Notify: CALL \([^ ]*\) STATUS .*/\1/p' <<<"$KR_LINE")
    settle "${id:-}"
    return 1
  fi
  kr_wait client "STATUS INPROGRESS" 6 || { note_wrong "outgoing: the client did not put the call through"; settle; return 1; }
  id=$(sed -n 's/.*Notify: CALL \([^ ]*\) STATUS .*/\1/p' <<<"$KR_LINE")
  inject during
  if [[ $FAULT == unplug && $FAULT_AT == during ]]; then
    interrupted=$((interrupted + 1))
    settle "$id"
    return 2
  fi
  QZ hangup
  kr_wait client "SET CALL $id STATUS FINISHED" 5 || { note_wrong "outgoing: hanging up did not end the call"; settle "$id"; return 1; }
  kr_wait client "Notify: CALL $id STATUS FINISHED" 5 || { note_wrong "outgoing: the client did not report the end"; settle; return 1; }
  sleep 0.6
  return 0
}

# One incoming call; returns 0 when it completed.
ring_id=100
incoming_call() {
  ring_id=$((ring_id + 1))
  local id=$ring_id
  kr_mark
  inject before
  kr_client "ring $id"
  if ! kr_wait adapter "bell on" 10; then
    if status_has "line mode: PSTN"; then note_wrong "incoming: no bell, the telephone was on the PSTN line"
    else note_wrong "incoming: the telephone did not ring"; fi
    settle "$id"
    return 1
  fi
  inject during
  if [[ $FAULT == unplug && $FAULT_AT == during ]]; then
    interrupted=$((interrupted + 1))
    settle "$id"
    return 2
  fi
  QZ lift
  kr_wait client "SET CALL $id STATUS INPROGRESS" 5 || { note_wrong "incoming: lifting did not answer"; settle "$id"; return 1; }
  kr_wait client "Notify: CALL $id STATUS INPROGRESS" 5 || { note_wrong "incoming: the client did not report the answer"; settle "$id"; return 1; }
  status_has "bell: off" || note_wrong "incoming: the bell rang on after the answer (call still completed)"
  QZ hangup
  kr_wait client "SET CALL $id STATUS FINISHED" 5 || { note_wrong "incoming: hanging up did not end the call"; settle "$id"; return 1; }
  sleep 0.6
  return 0
}

# ---- bring-up --------------------------------------------------------------
gate_dir=${KR_GATE_DIR:-$(cd "$bin/.." 2>/dev/null && pwd)/tests/e2e/gate}
[[ -f $gate_dir/libQzIpSys.so ]] || { echo "soak: no recording driver library in $gate_dir (build the tests, or set KR_GATE_DIR)" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "soak: xdotool is not installed" >&2; exit 2; }
kr_init "$bin"
export QZSIM_PRODUCT=50076 QZSIM_SEED=$seed
gate_log=$KR_SCRATCH/logs/gate.log
export KR_GATE_LOG=$gate_log KR_GATE_REAL=$KR_BIN/libQzIpSys.so
export LD_LIBRARY_PATH=$gate_dir:$LD_LIBRARY_PATH
kr_start_display  # a window for Escape at the end
kr_start_bus
kr_start_client --progress-delay 300
kr_prepare_workdir
kr_start_kr615
kr_expect client "<- Attach answer" 15 "KR615 did not attach to the client"
KR_BUS_NAME=$(sed -n 's/.*<- Discover from \([^ ]*\) .*/\1/p' "$KR_SCRATCH/logs/client.log" | tail -n 1)
kr_wait_ready 40
started=$(kr_now_ms)
printf 'soak: %d outgoing and %d incoming calls, %d%% of transfers failing, chip resets in %d%% and unplugs in %d%% of the calls, seed %d\n' \
  "$calls" "$calls" "$fail" "$resets" "$unplugs" "$seed"
QZ fail "$fail"

# ---- the calls --------------------------------------------------------------
alive=1
for ((i = 1; i <= 2 * calls; i++)); do
  FAULT="" FAULT_AT=""
  r=$((RANDOM % 100))
  if ((r < resets)); then FAULT=reset
  elif ((r < resets + unplugs)); then FAULT=unplug; fi
  [[ -n $FAULT ]] && FAULT_AT=$( ((RANDOM % 2)) && echo before || echo during)
  if ((i % 2)); then
    outgoing_call
    rc=$?
    ((rc == 0)) && completed_out=$((completed_out + 1))
    say "call $i out: $( ((rc == 0)) && echo completed || { ((rc == 2)) && echo interrupted || echo wrong; })${FAULT:+ ($FAULT $FAULT_AT)}"
  else
    incoming_call
    rc=$?
    ((rc == 0)) && completed_in=$((completed_in + 1))
    say "call $i in:  $( ((rc == 0)) && echo completed || { ((rc == 2)) && echo interrupted || echo wrong; })${FAULT:+ ($FAULT $FAULT_AT)}"
  fi
  if ((i % 10 == 0)) || ((rc != 0)); then
    check_alive || { alive=0; break; }
  fi
done
soak_s=$((($(kr_now_ms) - started) / 1000))

# ---- after the faults --------------------------------------------------------
recover_reset="not tried" recover_replug="not tried"
works() { outgoing_call && incoming_call; }
if ((alive)); then
  QZ fail 0
  RECOVERY=1
  FAULT="" FAULT_AT=""
  # Whatever state the faults left: a replug first would hide a program
  # that cannot heal, so the chip reset comes first, without one.
  QZ hangup
  sleep 3
  QZ reset-chip
  sleep 5  # two status polls
  if works || works; then recover_reset=yes; else recover_reset=no; problems+=("calls did not work after a chip reset with no replug"); fi
  QZ unplug
  sleep 1
  QZ plug
  if ready_again 30000 && { works || works; }; then recover_replug=yes; else recover_replug=no; problems+=("calls did not work after a replug"); fi
  check_alive || alive=0
fi

# ---- the end: Escape in the main window -----------------------------------------
release="not checked"
if ((alive)); then
  KR_EXPECT_EXIT=1
  before=$(wc -l <"$gate_log")
  win=$(xdotool search --name '^RiZU Veror Irodora Zidezu$' | head -n 1 || true)
  if [[ -z $win ]] || ! xdotool windowfocus --sync "$win" key --clearmodifiers Escape; then
    problems+=("could not press Escape in the main window")
  else
    for ((j = 0; j < 300; j++)); do
      kr_alive "$KR_PID" || break
      sleep 0.05
    done
    if kr_alive "$KR_PID"; then
      hangs=$((hangs + 1))
      problems+=("KR615 did not end within 15 s of Escape")
    else
      rc=0
      wait "$KR_PID" || rc=$?
      ((rc == 0)) || problems+=("KR615 ended with exit status $rc")
      tail_calls=$(tail -n +"$((before + 1))" "$gate_log")
      releases=$(grep -c '^set-line-mode 0 ' <<<"$tail_calls" || true)
      closes=$(grep -c '^close-device' <<<"$tail_calls" || true)
      release="$releases release(s), $closes close(s) of the device"
      ((releases == 1)) || problems+=("the device was released $releases times at the end, not once")
      ((closes >= 1)) || problems+=("the device was not closed at the end")
    fi
  fi
fi

# ---- report ------------------------------------------------------------------
out_total=$(((2 * calls + 1) / 2)) in_total=$((2 * calls / 2))
pct() { (($2 > 0)) && printf '%d.%d %%' $(($1 * 100 / $2)) $((($1 * 1000 / $2) % 10)) || printf 'n/a'; }
{
  echo "---- soak report ----"
  printf 'settings:   %d %% failing transfers, chip resets %d %%, unplugs %d %% of the calls, seed %d, %d s\n' "$fail" "$resets" "$unplugs" "$seed" "$soak_s"
  printf 'outgoing:   %d of %d completed (%s)\n' "$completed_out" "$out_total" "$(pct "$completed_out" "$out_total")"
  printf 'incoming:   %d of %d completed (%s)\n' "$completed_in" "$in_total" "$(pct "$completed_in" "$in_total")"
  printf 'interrupted by an unplug during the call: %d\n' "$interrupted"
  printf 'key reports of a lift lost on the way to the adapter (the call went out): %d\n' "$lost_reports"
  echo "went wrong:"
  if ((${#wrong[@]} == 0)); then echo "  none"; else
    for k in "${!wrong[@]}"; do printf '  %4d  %s\n' "${wrong[$k]}" "$k"; done | sort -k2
  fi
  printf 'crashes:    %d\n' "$crashes"
  printf 'hangs:      %d\n' "$hangs"
  printf 'at the end: %s\n' "$release"
  printf 'after the faults: chip reset without replug: %s; replug: %s\n' "$recover_reset" "$recover_replug"
  ((${#recovery_notes[@]})) && printf '  (%s)\n' "${recovery_notes[@]}"
  if ((${#problems[@]})); then
    echo "verdict:    FAILED"
    printf '  - %s\n' "${problems[@]}"
  else
    echo "verdict:    passed (no crash, no hang, released once, works again after the faults)"
  fi
} | tee ${report:+"$report"}
((${#problems[@]} == 0))
