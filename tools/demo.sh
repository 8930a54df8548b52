#!/usr/bin/env bash
# The demo: installs what is needed, builds, and runs KR615 on the simulated
# adapter beside the simulated client on a private session bus, then plays a
# narrated scenario:
#   (a) an incoming call rings the telephone, is answered by lifting the
#       handset and ended by hanging up;
#   (b) a number dialled with # becomes a call;
#   (c) speed dial 7# plays row 7's playback, then places the call;
#   (d) a PSTN call in "Auto" mode switches the telephone to the PSTN line
#       and back to VoIP once the line is idle.
# Exits 0 when every step happened, 1 with the step that did not.
#
#   bash tools/demo.sh                  the scenario
#   bash tools/demo.sh --interactive    set up, then leave it to you
#   bash tools/demo.sh --no-build       skip package installation and build
# The first run installs about 1.5 GB of Debian packages and takes a few
# minutes; the installer's full output goes to build/install-deps.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

interactive=0
build=1
for arg in "$@"; do
  case $arg in
    --interactive) interactive=1 ;;
    --no-build) build=0 ;;
    -h | --help)
      # The comment block at the top of this file, up to its first code line.
      awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"
      exit 0
      ;;
    *)
      echo "usage: bash tools/demo.sh [--interactive] [--no-build]" >&2
      exit 2
      ;;
  esac
done

if ((build)); then
  echo "==> Installing the Debian packages (tools/install-deps.sh)"
  mkdir -p "$here/build"
  bash "$here/tools/install-deps.sh" --log "$here/build/install-deps.log"
  echo "==> Building (tools/build.sh)"
  bash "$here/tools/build.sh" "$here/build"
fi

# shellcheck source=demo/harness.sh
source "$here/tools/demo/harness.sh"
KR_ECHO=1
KR_FOLLOW_HIDE='tones stopped$'  # the chip's tone generators, stopped at every key
kr_init "$here/build/bin"
QZCTL=$KR_BIN/qzctl

# The transcript is shown a moment late (merged by time): let it catch up
# before the next narration.
catch_up() { sleep 0.5; }
step() {
  catch_up
  kr_say "$*"
}
telephone() {
  kr_note "telephone: qzctl $*"
  "$QZCTL" "$@" >/dev/null || kr_fail "qzctl $* failed"
}
client() {
  kr_note "client:    $*"
  kr_client "$@"
}
# Waits for "TEXT" in the adapter's status (qzctl status), polled.
status_shows() {
  local text=$1 deadline
  deadline=$(($(kr_now_ms) + $(kr_to_ms "$2")))
  while (($(kr_now_ms) < deadline)); do
    "$QZCTL" status 2>/dev/null | grep -q -F -- "$text" && return 0
    sleep 0.1
  done
  return 1
}
seconds() { printf '%d.%d s' $(($1 / 1000)) $((($1 % 1000) / 100)); }

step "Setting up in $KR_SCRATCH"
if [[ -z ${DISPLAY:-} ]]; then
  kr_note "no display: starting Xvfb with the tray host trayer, so that KR615 can hide into the tray"
  kr_start_display tray
  kr_note "display $DISPLAY"
fi
kr_start_bus
kr_note "private session bus: $DBUS_SESSION_BUS_ADDRESS"
kr_note "starting skypesim (the simulated VoIP client); its transcript follows as 'client  |'"
kr_start_client --progress-delay 1500
kr_prepare_workdir
kr_note "working directory: $KR_SCRATCH/work"
kr_note "  $(cd "$KR_SCRATCH/work" && echo *.wav) wav/7.wav, wavefilesetup.ini: $(cat "$KR_SCRATCH/work/wavefilesetup.ini")"
kr_note "starting KR615 on the simulated adapter (product 50076, a gateway); what the adapter does follows as 'adapter |'"
kr_start_kr615
kr_expect client "<- Attach answer" 15 "KR615 did not attach to the client"

step "Waiting until KR615 is ready (its status poll runs every 2 s): lift the handset until KR615 reports it to the adapter (key report 0x8000), then put it down"
kr_wait_ready 40
kr_note "KR615 is ready"
if command -v xdotool >/dev/null && [[ -n ${DISPLAY:-} ]]; then
  if xdotool search --onlyvisible --name '^RiZU Veror Irodora Zidezu$' >/dev/null 2>&1; then
    kr_note "its window \"RiZU Veror Irodora Zidezu\" is shown (no tray to hide in)"
  else
    kr_note "its window is hidden: KR615 lives in the tray"
  fi
fi

if ((interactive)); then
  cat <<EOF

==> Everything runs; try it by hand in another terminal:
    export QZSIM_SOCKET=$QZSIM_SOCKET
    export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS${DISPLAY:+
    export DISPLAY=$DISPLAY}
    $QZCTL status                 what the telephone and the adapter show
    $QZCTL lift | hangup          lift the handset / put it down
    $QZCTL dial 4930123#          dial a number (7# is speed dial 7)
    $QZCTL pstn-ring on | off     a call on the PSTN line
    $QZCTL unplug | plug          pull the adapter out / plug it in
    echo 'ring 16' > $KR_SCRATCH/run/client.in          an incoming call 16
    echo 'status 16 MISSED' > $KR_SCRATCH/run/client.in the caller gives up
  (see docs/simadapter.md and docs/simclient.md for all commands)
  Ctrl-C stops everything.
EOF
  while kr_alive "$KR_PID"; do sleep 1; done
  echo "KR615 has ended."
  exit 0
fi

# ---- (a) an incoming call ---------------------------------------------------
step "(a) An incoming call: the client reports call 16 ringing; the bell comes on after about 4 s"
kr_mark
t0=$(kr_clock_ms)
client "ring 16"
kr_expect adapter "bell on" 10 "the telephone did not ring for the incoming call"
bell_ms=$(($(kr_stamp_ms "$KR_LINE") - t0))
kr_note "the bell came on after $(seconds "$bell_ms")"
((bell_ms >= 3000)) || kr_fail "the bell came on after $(seconds "$bell_ms"), before the 4 s cadence"
step "(a) Lifting the handset answers the call"
telephone lift
kr_expect client "SET CALL 16 STATUS INPROGRESS" 5 "lifting the handset did not answer the call"
kr_expect client "CALL 16 STATUS INPROGRESS" 5 "the client did not report the call in progress"
status_shows "bell: off" 3 || kr_fail "the bell still rings after the call was answered"
kr_note "the call is in progress and the bell is off"
step "(a) Hanging up ends the call"
telephone hangup
kr_expect client "SET CALL 16 STATUS FINISHED" 5 "hanging up did not end the call"
kr_expect client "CALL 16 STATUS FINISHED" 5 "the client did not report the call finished"

# ---- (b) a number dialled with # -------------------------------------------
step "(b) Lift the handset, wait for the dial tone and dial 4930123#: a number of three or more digits is called with + in front"
kr_mark
telephone lift
kr_expect adapter "key report 0x8000" 5 "KR615 did not see the handset lifted"
kr_note "dial tone: KR615 has seen the handset lifted"
telephone dial 4930123#
kr_expect client ": CALL +4930123" 10 "the dialled number did not become a call"
kr_expect client "STATUS ROUTING" 5 "the client did not route the call"
kr_expect client "STATUS INPROGRESS" 5 "the call did not come through"
call_id=$(sed -n 's/.*Notify: CALL \([^ ]*\) STATUS INPROGRESS.*/\1/p' <<<"$KR_LINE")
kr_note "call $call_id is in progress"
telephone hangup
kr_expect client "SET CALL $call_id STATUS FINISHED" 5 "hanging up did not end the call"
kr_expect client "CALL $call_id STATUS FINISHED" 5 "the client did not report the call finished"

# ---- (c) speed dial ---------------------------------------------------------
playback_ms=$(kr_wave_ms "$KR_SCRATCH/work/wav/7.wav")
step "(c) Speed dial: lift and dial 7#; row 7's playback (wav/7.wav, $(seconds "$playback_ms")) plays first, then CALL 7"
kr_mark
telephone lift
kr_expect adapter "key report 0x8000" 5 "KR615 did not see the handset lifted"
telephone dial 7#
kr_expect adapter "dtmf #" 5 "the adapter did not hear #"
hash_ms=$(kr_stamp_ms "$KR_LINE")
kr_expect client ": CALL 7" 10 "speed dial 7 did not become a call"
call_ms=$(($(kr_clock_ms) - hash_ms))
kr_note "CALL 7 came $(seconds "$call_ms") after #: the playback had played"
((call_ms + 150 >= playback_ms)) || kr_fail "CALL 7 came $(seconds "$call_ms") after #, before the playback ($(seconds "$playback_ms")) could have ended"
kr_expect client "STATUS INPROGRESS" 5 "the speed-dial call did not come through"
call_id=$(sed -n 's/.*Notify: CALL \([^ ]*\) STATUS INPROGRESS.*/\1/p' <<<"$KR_LINE")
telephone hangup
kr_expect client "SET CALL $call_id STATUS FINISHED" 5 "hanging up did not end the speed-dial call"
kr_expect client "CALL $call_id STATUS FINISHED" 5 "the client did not report the call finished"

# ---- (d) a PSTN call in "Auto" mode -----------------------------------------
step "(d) A call on the PSTN line in \"Auto\" mode: KR615 switches the telephone to the PSTN line"
kr_mark
telephone pstn-ring on
kr_expect adapter "line mode PSTN" 15 "the ringing PSTN line did not get the telephone"
kr_note "line mode 0: the telephone is on the PSTN line"
step "(d) Lift the handset to talk on the PSTN line; the caller stops ringing"
telephone lift
telephone pstn-ring off
status_shows "pstn line: busy" 3 || kr_fail "the lifted handset did not take the PSTN line"
step "(d) Hang up: once the PSTN line has been idle, KR615 puts the telephone back on VoIP"
t0=$(kr_clock_ms)
telephone hangup
kr_expect adapter "line mode VoIP" 20 "the telephone did not come back to VoIP after the PSTN call"
kr_note "line mode 1 after $(seconds $(($(kr_stamp_ms "$KR_LINE") - t0))): back on VoIP"

catch_up
bash "$here/tools/demo/sip-call.sh" "$here/build/bin" || kr_fail "the real SIP calls (tools/demo/sip-call.sh) did not complete"
kr_say "All steps happened: the demo is complete."
cat <<EOF
    Next: try it yourself with  bash tools/demo.sh --interactive --no-build
    (everything is set up, then you lift, dial and ring with qzctl and the
    client's control lines; see docs/simadapter.md and docs/simclient.md).
EOF
exit 0
