#!/usr/bin/env bash
# End-to-end cases on failing hardware: KR615 on the simulated gateway
# (50076) with transfers that fail now and then, and a line chip that loses
# its configuration, with skypesim on a private session bus.
#   bash faults.sh BIN_DIR CASE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: faults.sh BIN_DIR CASE}
case_name=${2:?usage: faults.sh BIN_DIR CASE}

# shellcheck source=cases.sh
source "$here/cases.sh"

# Lifts the handset, waits as a person waits for the dial tone, and dials
# NUMBER with #: the call must reach the client and come through. The lift
# is not awaited through the adapter's key report, whose strobe can itself
# be lost to a failed transfer; only the client's side counts.
call_through() {
  local number=$1
  kr_mark
  qz lift
  sleep 1
  qz dial "$number#"
  kr_expect client ": CALL +$number" 15 "the lift and $number# did not reach the client"
  kr_expect client "STATUS INPROGRESS" 5 "the call to +$number did not come through"
  CALL_ID=$(call_id_of)
  qz hangup
  kr_expect client "SET CALL $CALL_ID STATUS FINISHED" 10 "hanging up did not finish call $CALL_ID"
  kr_expect client "Notify: CALL $CALL_ID STATUS FINISHED" 5 "call $CALL_ID was not reported finished"
  sleep 0.5
}

# ---- cases -------------------------------------------------------------------

# "Auto" mode with 2 % of transfers failing and nothing ringing on the PSTN
# line: the telephone stays on the VoIP side, and lifts and numbers still
# get through.
case_failing_transfers_auto() {
  offscreen
  kr_bring_up
  kr_mark
  qz fail 2
  sleep 12
  (($(kr_count adapter "line mode PSTN") == 0)) ||
    kr_fail "with nothing ringing, failing transfers switched the telephone to the PSTN line"
  local number
  for number in 4930123 555 77001; do
    call_through "$number"
  done
  (($(kr_count adapter "line mode PSTN") == 0)) ||
    kr_fail "with nothing ringing, failing transfers switched the telephone to the PSTN line"
  # Read whole: grep -q would end the pipe early, and qzctl would die of it.
  grep -q 'line mode: VoIP' <<<"$("$QZCTL" status)" ||
    kr_fail "the telephone is not on the VoIP side: $("$QZCTL" status | grep 'line mode')"
  qz fail 0
}

# The line chip loses its configuration (a brown-out): KR615 brings it up
# again by itself, and the telephone works without a replug.
case_chip_reset_heals() {
  offscreen
  kr_bring_up
  call_through 4930
  kr_mark
  qz reset-chip
  kr_expect adapter "line chip reset: configuration lost" 5 "the line chip was not reset"
  kr_expect adapter "line feed forward active" 15 "KR615 did not bring the line chip up again"
  kr_wait_ready 20
  call_through 4567
  (($(kr_count adapter "plugged") == 0)) || kr_fail "the adapter was replugged"
  kr_alive "$KR_PID" || kr_fail "KR615 ended"
}

fn=case_${case_name}
declare -F "$fn" >/dev/null || {
  echo "unknown case $case_name" >&2
  exit 2
}
kr_init "$bin"
QZCTL=$KR_BIN/qzctl
"$fn"
echo "PASSED: $case_name"
