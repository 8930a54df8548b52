#!/usr/bin/env bash
# The real KR615 and skypesim on adapters that the program does not start
# itself (their driver does): a call dialled and an incoming call answered.
#   bash models-e2e.sh BIN_DIR PRODUCT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: models-e2e.sh BIN_DIR PRODUCT}
product=${2:?usage: models-e2e.sh BIN_DIR PRODUCT}

# shellcheck source=../../tools/demo/harness.sh
source "$here/../../tools/demo/harness.sh"

qz() { "$KR_BIN/qzctl" "$@" >/dev/null || kr_fail "qzctl $* failed"; }
call_id_of() { sed -n 's/.*Notify: CALL \([^ ]*\) STATUS .*/\1/p' <<<"$KR_LINE"; }

# Ready means the monitor polls the adapter. Neither adapter reports keys to
# the bridge, so look for the poll itself: on the line-chip phone every
# event read stops the tone generators ("tones stopped"); on the keypad
# handset the scan reads the pressed key ("keypad key back read"; Back
# changes no call state).
wait_ready_phone() {
  local deadline=$(($(kr_now_ms) + 40000))
  while (($(kr_now_ms) < deadline)); do
    kr_mark adapter
    qz lift
    if kr_wait adapter "tones stopped" 1.5; then
      qz hangup
      kr_expect adapter "tones stopped" 5 "KR615 did not see the handset put down"
      # One event read may log several lines; let them all land before the
      # next wait marks, so that it cannot match a line of this read.
      sleep 0.5
      return 0
    fi
    qz hangup
    sleep 0.5
  done
  kr_fail "KR615 did not poll the adapter within 40 s (never ready)"
}

wait_ready_keypad() {
  local deadline=$(($(kr_now_ms) + 40000))
  while (($(kr_now_ms) < deadline)); do
    kr_mark adapter
    qz key back
    kr_wait adapter "keypad key back read" 1.5 && return 0
    sleep 0.5
  done
  kr_fail "KR615 did not scan the keypad within 40 s (never ready)"
}

kr_init "$bin"
export QZSIM_PRODUCT=$product
command -v xdotool >/dev/null || kr_fail "xdotool is not installed (Debian package xdotool)"
kr_start_display  # no tray host: the main window stays shown, Escape ends the program
kr_start_bus
kr_start_client
kr_prepare_workdir
kr_start_kr615
kr_expect client "<- Attach answer" 15 "KR615 did not attach to the client"
# Read whole before matching: grep -q may end first and cut qzctl's output.
status=$("$KR_BIN/qzctl" status) || kr_fail "qzctl status failed"
grep -q "adapter: $product " <<<"$status" || kr_fail "the adapter is not $product"

case $product in
33565)
  wait_ready_phone
  # Dialled: lift, digits, #; put down to end.
  kr_mark
  qz lift
  kr_expect adapter "tones stopped" 5 "KR615 did not see the handset lifted"
  sleep 0.3  # a person dials after the dial tone, not within its first pass
  qz dial "4930#"
  kr_expect client ": CALL +4930" 10 "dialling 4930# sent no \"CALL +4930\""
  kr_expect client "STATUS INPROGRESS" 5 "the call to +4930 did not come through"
  id=$(call_id_of)
  qz hangup
  kr_expect client "SET CALL $id STATUS FINISHED" 5 "hanging up did not finish call $id"
  # Incoming: the bell rings, lifting answers.
  kr_mark
  kr_client "ring 16"
  kr_expect adapter "bell on" 10 "the incoming call did not ring the telephone"
  qz lift
  kr_expect client "SET CALL 16 STATUS INPROGRESS" 5 "lifting the handset did not answer call 16"
  kr_expect client "Notify: CALL 16 STATUS INPROGRESS" 5 "call 16 was not reported in progress"
  status=$("$KR_BIN/qzctl" status) || kr_fail "qzctl status failed"
  grep -q 'bell: off' <<<"$status" || kr_fail "the bell still rings after the call was answered"
  qz hangup
  kr_expect client "SET CALL 16 STATUS FINISHED" 5 "hanging up did not finish call 16"
  ;;
45585)
  wait_ready_keypad
  # The handset has no hook switch (always lifted): dial and #; the other
  # side ends the call.
  kr_mark
  qz dial "4930#"
  kr_expect adapter "keypad key hash read" 10 "the keypad scan did not read #"
  kr_expect client ": CALL +4930" 10 "dialling 4930# sent no \"CALL +4930\""
  kr_expect client "STATUS INPROGRESS" 5 "the call to +4930 did not come through"
  id=$(call_id_of)
  kr_client "status $id FINISHED"
  # Incoming: lifted already, so no bell; star answers.
  kr_mark
  kr_client "ring 16"
  kr_expect client "Notify answer" 5 "KR615 did not take the ringing notification"
  sleep 0.5
  qz key star
  kr_expect client "SET CALL 16 STATUS INPROGRESS" 5 "the star key did not answer call 16"
  kr_expect client "Notify: CALL 16 STATUS INPROGRESS" 5 "call 16 was not reported in progress"
  kr_client "status 16 FINISHED"
  ;;
*) kr_fail "no case for product $product" ;;
esac
# Ended by the user (Escape in the main window): the library is unloaded
# and its control socket file goes with it.
KR_EXPECT_EXIT=1
win=$(xdotool search --name '^RiZU Veror Irodora Zidezu$' | head -n 1 || true)
[[ -n $win ]] || kr_fail "the main window is not on the display"
xdotool windowfocus --sync "$win" key --clearmodifiers Escape || kr_fail "xdotool could not press Escape"
for ((i = 0; i < 300; i++)); do
  kr_alive "$KR_PID" || break
  sleep 0.05
done
kr_alive "$KR_PID" && kr_fail "KR615 did not end within 15 s of Escape"
[[ ! -e $QZSIM_SOCKET ]] || kr_fail "the control socket file $QZSIM_SOCKET stayed after KR615 ended"
echo "PASSED: product $product"
