#!/usr/bin/env bash
# A real SIP call on this machine: KR615 on the simulated adapter, krsip (the
# SIP client on KR615's link, driving the baresip engine), and SIPp as a
# second SIP user agent, "bob", on the loopback address.
#   (e) the telephone dials bob with speed dial 7#; the call is set up over
#       SIP (INVITE, 180 Ringing, 200 OK, ACK) and hung up (BYE);
#   (f) carol (SIPp again) calls alice: the telephone rings, lifting the
#       handset answers.
# Exits 0 when every step happened, 1 with the step that did not.
#
#   bash tools/demo/sip-call.sh [BIN_DIR]     (default: build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$here/build/bin}
scenarios=$here/tests/sipclient/scenarios

# shellcheck source=harness.sh
source "$here/tools/demo/harness.sh"
KR_ECHO=1
# Hidden from the live transcripts: the engine's own chatter and the chip's
# tone generators, stopped at every key.
KR_FOLLOW_HIDE='engine \||tones stopped$|^<- .* answer 1$'
command -v sipp >/dev/null || kr_fail "sipp is not installed (Debian package sip-tester)"
command -v baresip >/dev/null || kr_fail "baresip is not installed (Debian package baresip-core)"
[[ -x $bin/krsip ]] || kr_fail "$bin/krsip is missing: build first (bash tools/build.sh)"
kr_init "$bin"
QZCTL=$KR_BIN/qzctl
LOGS=$KR_SCRATCH/logs
export QT_QPA_PLATFORM=offscreen
unset DISPLAY

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    [[ -z $(ss -Hlnu "sport = :$p") && -z $(ss -Hlnt "sport = :$p") ]] && { echo "$p"; return; }
  done
}
telephone() {
  kr_note "telephone: qzctl $*"
  "$QZCTL" "$@" >/dev/null || kr_fail "qzctl $* failed"
}
# What went over the wire, one line per SIP message, from SIPp's trace.
show_wire() {
  awk -v who="$1" '/^(UDP|TCP) message (sent|received)/ { dir = ($3 == "sent") ? who " ->" : who " <-" ; want = 1; next }
       want && /^[A-Z]/ { sub(/\r$/, ""); print "    wire    | " dir " " $0; want = 0 }' "$LOGS/sipp.msg"
}
# bob_wait SECONDS: SIPp's call ends within SECONDS, successfully.
bob_wait() {
  local i rc=0
  for ((i = 0; i < $1 * 20; i++)); do
    kr_alive "$BOB_PID" || break
    sleep 0.05
  done
  kr_alive "$BOB_PID" && kr_fail "bob's call did not end within $1 s"
  wait "$BOB_PID" || rc=$?
  ((rc == 0)) || kr_fail "bob's side of the call failed (SIPp exit code $rc; see $LOGS/sipp.out)"
}

kr_say "(e)-(f) Real SIP calls: setting up in $KR_SCRATCH"
kr_start_bus
BOB_PORT=$(free_port)
KRSIP_PORT=$(free_port)
mkdir -p "$KR_SCRATCH/config/kr615"
cat >"$KR_SCRATCH/config/kr615/sip.ini" <<EOF
# alice: a direct SIP account on this machine (no registrar)
[account]
aor=sip:alice@127.0.0.1
listen=127.0.0.1:$KRSIP_PORT
[dialplan]
number=sip:{number}@127.0.0.1:$BOB_PORT
[speeddial]
7=sip:bob@127.0.0.1:$BOB_PORT
[audio]
# no sound card needed: nothing is played or recorded
device=none
EOF
chmod 600 "$KR_SCRATCH/config/kr615/sip.ini"
kr_note "sip.ini: alice@127.0.0.1 listens on port $KRSIP_PORT; speed dial 7 is sip:bob@127.0.0.1:$BOB_PORT"
kr_note "krsip --init: $("$KR_BIN/krsip" --init | tail -n 1)"
kr_note "starting krsip; its transcript follows as 'krsip   |' (the engine's own output is hidden)"
"$KR_BIN/krsip" >>"$LOGS/client.log" 2>&1 &
kr_track $! krsip
kr_follow client "krsip  "
kr_wait client "engine control connected" 15 || kr_fail "krsip's engine did not come up"
kr_prepare_workdir
kr_note "starting KR615 on the simulated adapter"
kr_start_kr615
kr_expect client "<- Attach answer" 20 "KR615 did not attach to krsip"
kr_wait_ready 40
kr_note "KR615 is attached to krsip and ready"

# ---- (e) the telephone calls bob ----------------------------------------------
kr_say "(e) bob (SIPp) waits on 127.0.0.1:$BOB_PORT and will answer; lift the handset and dial 7#"
(cd "$KR_SCRATCH/work" && exec sipp -sf "$scenarios/answer_then_bye_in.xml" -i 127.0.0.1 -p "$BOB_PORT" -m 1 \
  -nostdin -timeout 60s -trace_msg -message_file "$LOGS/sipp.msg" -trace_logs -log_file "$LOGS/sipp.log") \
  >"$LOGS/sipp.out" 2>&1 &
BOB_PID=$!
kr_track "$BOB_PID" sipp
sleep 0.5
kr_mark
telephone lift
kr_expect adapter "key report 0x8000" 5 "KR615 did not see the handset lifted"
telephone dial 7#
kr_note "row 7's playback (wav/7.wav) plays first; then KR615 sends CALL 7 and krsip dials speed dial 7"
kr_expect client "CALL 7" 15 "speed dial 7 did not reach krsip"
kr_expect client "engine <- dial sip:bob@" 5 "krsip did not dial bob"
kr_expect client "STATUS INPROGRESS" 10 "bob did not answer"
call_id=$(sed -n 's/.*Notify: CALL \([0-9]*\) STATUS INPROGRESS.*/\1/p' <<<"$KR_LINE")
kr_note "bob answered: call $call_id is up over SIP"
sleep 1
kr_say "(e) Hang up: krsip ends the call with BYE"
telephone hangup
kr_expect client "Notify: CALL $call_id STATUS FINISHED" 5 "hanging up did not end the SIP call"
bob_wait 10
kr_note "what bob saw on the wire:"
show_wire bob

# ---- (f) bob calls in ------------------------------------------------------------
kr_say "(f) carol (SIPp again) calls alice: the telephone rings after KR615's 4 s ring cadence; lifting answers"
: >"$LOGS/sipp.msg"
kr_mark
(cd "$KR_SCRATCH/work" && exec sipp "127.0.0.1:$KRSIP_PORT" -sf "$scenarios/call_in_answered.xml" -i 127.0.0.1 \
  -p "$BOB_PORT" -m 1 -nostdin -timeout 60s -trace_msg -message_file "$LOGS/sipp.msg") >"$LOGS/sipp.out" 2>&1 &
BOB_PID=$!
kr_track "$BOB_PID" sipp
kr_expect client "STATUS RINGING" 10 "carol's call did not reach KR615"
call_id=$(sed -n 's/.*Notify: CALL \([0-9]*\) STATUS RINGING.*/\1/p' <<<"$KR_LINE")
kr_expect adapter "bell on" 10 "the telephone did not ring"
kr_note "the telephone rings"
telephone lift
kr_expect client "SET CALL $call_id STATUS INPROGRESS" 5 "lifting the handset did not answer"
kr_expect client "Notify: CALL $call_id STATUS INPROGRESS" 5 "the answer did not go out over SIP"
kr_note "answered; carol talks for 3 s and hangs up"
kr_expect client "Notify: CALL $call_id STATUS FINISHED" 15 "carol's hang-up was not reported"
bob_wait 10
telephone hangup
kr_note "what carol saw on the wire:"
show_wire carol
kr_say "The SIP calls are complete."
