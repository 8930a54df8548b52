#!/usr/bin/env bash
# End-to-end cases of krsip: the real krsip and its engine on a private
# session bus, SIPp as the far end on the loopback address, and the
# program's end of the link played by sip_link_driver (or the real KR615 on
# the simulated adapter).
#   bash sip_e2e.sh BIN_DIR CASE
# Transcripts in $KR_SCRATCH/logs: client.log (krsip), program.log (the
# driver), sipp.log / sipp.msg / sipp.out (SIPp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: sip_e2e.sh BIN_DIR CASE}
case_name=${2:?usage: sip_e2e.sh BIN_DIR CASE}
scenarios=$here/scenarios

# shellcheck source=../../tools/demo/harness.sh
source "$here/../../tools/demo/harness.sh"

KR_MARK[program]=0
KR_MARK[sipp]=0
KRSIP_PID=""
PROGRAM_PID=""
PROGRAM_FD=""
SIPP_PID=""
SIPP_PORT=0
KRSIP_PORT=0
LOGS=""

fail() {
  local f
  for f in program sipp.out sipp.log sipp.err; do
    [[ -s $LOGS/$f || -s $LOGS/$f.log ]] || continue
    printf -- '---- %s (last 40 lines) ----\n' "$f" >&2
    tail -n 40 "$LOGS/$f" 2>/dev/null >&2 || tail -n 40 "$LOGS/$f.log" >&2
  done
  kr_fail "$@"
}

# A UDP and TCP port on the loopback address that nobody uses.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    [[ -z $(ss -Hlnu "sport = :$p") && -z $(ss -Hlnt "sport = :$p") ]] && { echo "$p"; return; }
  done
}

setup() {
  command -v sipp >/dev/null || kr_fail "sipp is not installed (Debian package sip-tester)"
  command -v baresip >/dev/null || kr_fail "baresip is not installed (Debian package baresip-core)"
  kr_init "$bin"
  LOGS=$KR_SCRATCH/logs
  : >"$LOGS/program.log"
  : >"$LOGS/sipp.log"
  kr_start_bus
  SIPP_PORT=$(free_port)
  KRSIP_PORT=$(free_port)
  mkdir -p "$KR_SCRATCH/config/kr615"
  CONFIG=$KR_SCRATCH/config/kr615/sip.ini
}

# write_config [EXTRA-INI-LINES...]: a direct account on the loopback
# address; the dial plan and speed dial 7 lead to SIPp.
write_config() {
  {
    printf '[account]\naor=sip:alice@127.0.0.1\nlisten=127.0.0.1:%s\n' "$KRSIP_PORT"
    printf '[dialplan]\nnumber=sip:{number}@127.0.0.1:%s\n' "$SIPP_PORT"
    printf '[speeddial]\n7=sip:bob@127.0.0.1:%s\n' "$SIPP_PORT"
    printf '[audio]\ndevice=none\n'
    local line
    for line in "$@"; do printf '%s\n' "$line"; done
  } >"$CONFIG"
  chmod 600 "$CONFIG"
}

start_krsip() {
  "$KR_BIN/krsip" "$@" >>"$LOGS/client.log" 2>&1 &
  KRSIP_PID=$!
  kr_track "$KRSIP_PID" krsip
  kr_expect client "ready " 10 "krsip did not come up on the bus"
  kr_expect client "engine control connected" 10 "krsip's engine did not come up"
}

start_program() {
  local fifo=$KR_SCRATCH/run/program.in
  mkfifo "$fifo"
  exec {PROGRAM_FD}<>"$fifo"
  "$KR_BIN/sip_link_driver" <"$fifo" >>"$LOGS/program.log" 2>&1 &
  PROGRAM_PID=$!
  kr_track "$PROGRAM_PID" sip_link_driver
  kr_expect program "ready " 10 "the link driver did not come up"
}

program() { printf '%s\n' "$*" >&"$PROGRAM_FD"; }
expect() { kr_wait program "$1" "${2:-10}" || fail "${3:-no \"$1\" on the link}"; }

attach() {
  program discover
  expect "<- Attach 0 " 10 "krsip did not attach the program"
}

# sipp_run SCENARIO [SIPP-ARGS...]: SIPp in the background in the working
# directory, one call, listening on SIPP_PORT.
sipp_run() {
  local scenario=$1
  shift
  (cd "$KR_SCRATCH/work" && exec sipp -sf "$scenarios/$scenario" -i 127.0.0.1 -p "$SIPP_PORT" -m 1 -nostdin \
    -timeout 60s -trace_msg -message_file "$LOGS/sipp.msg" -trace_logs -log_file "$LOGS/sipp.log" \
    -trace_err -error_file "$LOGS/sipp.err" "$@") >"$LOGS/sipp.out" 2>&1 &
  SIPP_PID=$!
  kr_track "$SIPP_PID" sipp
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -n $(ss -Hlnu "sport = :$SIPP_PORT") ]] && return 0
    sleep 0.05
  done
  fail "SIPp did not open its port"
}

# sipp_done SECONDS: SIPp ends within SECONDS, its one call successful.
sipp_done() {
  local i rc=0
  for ((i = 0; i < ${1:-20} * 20; i++)); do
    kr_alive "$SIPP_PID" || break
    sleep 0.05
  done
  kr_alive "$SIPP_PID" && fail "SIPp's call did not end within ${1:-20} s"
  wait "$SIPP_PID" || rc=$?
  ((rc == 0)) || fail "SIPp's call failed (exit code $rc)"
}

# The time ("HH:MM:SS.mmm") at which SIPp sent or received the first
# message starting with TEXT.
wire_time() {
  awk -v text="$1" '/^-+ [0-9]+-[0-9]+-[0-9]+ [0-9:.]+$/ { t = $NF }
    index($0, text) == 1 { print substr(t, 1, 12); exit }' "$LOGS/sipp.msg"
}

# The id of the call in the last notification found.
call_id() { sed -n 's/.*Notify: CALL \([0-9]*\) STATUS .*/\1/p' <<<"$KR_LINE"; }

# ---- cases -------------------------------------------------------------------

# Dialled through the dial plan: the peer sees INVITE to the dial plan's
# address, ACK, then our BYE. A speed-dial number without an entry is a
# call error.
case_outgoing_answered() {
  setup
  write_config
  start_krsip
  start_program
  attach
  kr_mark program
  local before=${KR_MARK[program]}
  program "command CALL 9"
  expect "<- Command answer true"
  # The call error may come before or after the command's answer.
  KR_MARK[program]=$before
  expect "Notify: ERROR 11 call error" 5 "a speed-dial number without an entry gave no call error"
  sipp_run answer_then_bye_in.xml
  program "command CALL +4930123"
  expect "Notify: CALL 1 STATUS ROUTING" 5
  expect "Notify: CALL 1 STATUS INPROGRESS" 10 "the answered call was not reported in progress"
  program "command SET CALL 1 STATUS FINISHED"
  expect "Notify: CALL 1 STATUS FINISHED" 5 "hanging up was not reported finished"
  sipp_done 10
  # SIPp's log is complete once it has ended.
  grep -q "request-uri sip:4930123@127.0.0.1:$SIPP_PORT " "$LOGS/sipp.log" ||
    fail "the INVITE did not go to the dial plan's address: $(grep request-uri "$LOGS/sipp.log")"
}

case_hung_up_by_peer() {
  setup
  write_config
  start_krsip
  start_program
  attach
  sipp_run answer_then_hang_up.xml
  program "command CALL 7"
  expect "Notify: CALL 1 STATUS ROUTING" 5
  expect "Notify: CALL 1 STATUS INPROGRESS" 10
  expect "Notify: CALL 1 STATUS FINISHED" 10 "the peer's BYE was not reported finished"
  sipp_done 10
  grep -q "request-uri sip:bob@127.0.0.1:$SIPP_PORT " "$LOGS/sipp.log" || fail "speed dial 7 did not call its address"
}

case_busy() {
  setup
  write_config
  start_krsip
  start_program
  attach
  sipp_run busy.xml
  program "command CALL 7"
  expect "Notify: CALL 1 STATUS ROUTING" 5
  expect "Notify: CALL 1 STATUS" 10
  [[ $KR_LINE == *"STATUS REFUSED" ]] || fail "486 Busy Here gave \"${KR_LINE#*Notify: }\", expected REFUSED"
  sipp_done 10
}

# The peer rings and does not answer; our side gives up: CANCEL.
case_no_answer_cancel() {
  setup
  write_config
  start_krsip
  start_program
  attach
  sipp_run no_answer_cancelled.xml
  program "command CALL 7"
  expect "Notify: CALL 1 STATUS ROUTING" 5
  kr_expect client "engine event CALL_RINGING" 10 "the peer's 180 Ringing was not seen"
  program "command SET CALL 1 STATUS FINISHED"
  expect "Notify: CALL 1 STATUS FINISHED" 5 "the cancelled call was not reported finished"
  sipp_done 10
  grep -qE "^cancel [0-9]+ CANCEL" "$LOGS/sipp.log" || fail "the peer saw no CANCEL"
}

# A call comes in, is answered: the peer gets 200 OK and RTP flows both
# ways (we send a 1000 Hz tone, SIPp echoes it back, and the engine's
# recording of what it received holds the tone).
case_incoming_answered() {
  setup
  local rec=$KR_SCRATCH/rec media
  mkdir -p "$rec"
  media=$(free_port)
  write_config "tone=1000" "record=$rec"
  start_krsip
  start_program
  attach
  (cd "$KR_SCRATCH/work" && exec sipp "127.0.0.1:$KRSIP_PORT" -sf "$scenarios/call_in_answered.xml" -i 127.0.0.1 \
    -p "$SIPP_PORT" -m 1 -nostdin -timeout 60s -rtp_echo -mp "$media" -trace_msg -message_file "$LOGS/sipp.msg" \
    -trace_err -error_file "$LOGS/sipp.err") >"$LOGS/sipp.out" 2>&1 &
  SIPP_PID=$!
  kr_track "$SIPP_PID" sipp
  expect "Notify: CALL 1 STATUS RINGING" 10 "the incoming INVITE was not reported ringing"
  program "command SET CALL 1 STATUS INPROGRESS"
  expect "Notify: CALL 1 STATUS INPROGRESS" 5 "answering was not reported in progress"
  expect "Notify: CALL 1 STATUS FINISHED" 15 "the peer's BYE was not reported finished"
  sipp_done 10
  local dec
  dec=$(ls "$rec"/*-dec.wav 2>/dev/null | head -n 1)
  [[ -n $dec ]] || fail "the engine recorded nothing it received ($(ls "$rec"))"
  local measure seconds share
  measure=$("$KR_BIN/sip_wav_tone" "$dec" 1000)
  echo "received: $measure"
  seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$measure")
  share=$(sed -n 's/.*share=\([0-9.]*\).*/\1/p' <<<"$measure")
  (($(kr_to_ms "$seconds") >= 1500)) || fail "only $seconds s of audio came back"
  (($(kr_to_ms "$share") >= 500)) || fail "what came back is not our 1000 Hz tone ($measure)"
}

case_incoming_cancelled() {
  setup
  write_config
  start_krsip
  start_program
  attach
  (cd "$KR_SCRATCH/work" && exec sipp "127.0.0.1:$KRSIP_PORT" -sf "$scenarios/call_in_cancelled.xml" -i 127.0.0.1 \
    -p "$SIPP_PORT" -m 1 -nostdin -timeout 60s -trace_msg -message_file "$LOGS/sipp.msg" \
    -trace_err -error_file "$LOGS/sipp.err") >"$LOGS/sipp.out" 2>&1 &
  SIPP_PID=$!
  kr_track "$SIPP_PID" sipp
  expect "Notify: CALL 1 STATUS RINGING" 10
  expect "Notify: CALL 1 STATUS" 10
  [[ $KR_LINE == *"STATUS MISSED" ]] || fail "a call cancelled before the answer gave \"${KR_LINE#*Notify: }\", expected MISSED"
  sipp_done 10
}

# The far end plays a 440 Hz tone; what the engine receives is recorded
# and measured. No sound card: [audio] device=none.
case_audio_tone() {
  setup
  local rec=$KR_SCRATCH/rec
  mkdir -p "$rec"
  gst-launch-1.0 -q audiotestsrc freq=440 volume=0.5 num-buffers=40 samplesperbuffer=1600 \
    ! audio/x-raw,rate=8000,channels=1,format=S16LE ! mulawenc ! filesink location="$KR_SCRATCH/work/tone.ulaw" ||
    fail "gst-launch-1.0 could not write the tone"
  write_config "record=$rec"
  start_krsip
  start_program
  attach
  sipp_run answer_with_tone.xml
  program "command CALL 7"
  expect "Notify: CALL 1 STATUS INPROGRESS" 10
  sleep 3
  program "command SET CALL 1 STATUS FINISHED"
  expect "Notify: CALL 1 STATUS FINISHED" 5
  sipp_done 10
  local dec measure share
  dec=$(ls "$rec"/*-dec.wav 2>/dev/null | head -n 1)
  [[ -n $dec ]] || fail "the engine recorded nothing it received"
  measure=$("$KR_BIN/sip_wav_tone" "$dec" 440)
  echo "received: $measure"
  share=$(sed -n 's/.*share=\([0-9.]*\).*/\1/p' <<<"$measure")
  (($(kr_to_ms "$share") >= 500)) || fail "the engine did not receive the far end's 440 Hz tone ($measure)"
  (($(kr_to_ms "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$measure")") >= 2000)) || fail "too little audio received ($measure)"
}

# Registration with a digest challenge; the link attaches once registered;
# on SIGTERM krsip unregisters. The password is in no log, on no command
# line, and in no file others can read.
case_register() {
  setup
  local password=s3cret-pw
  write_config
  sed -i "s/^listen=.*/&\nregistrar=127.0.0.1:$SIPP_PORT\nauth_user=alice\npassword=$password/" "$CONFIG"
  sipp_run registrar.xml
  # Others may read the file: refused, with the way out.
  chmod 644 "$CONFIG"
  local rc=0 out i
  out=$("$KR_BIN/krsip" 2>&1) || rc=$?
  ((rc == 1)) || fail "krsip ran (exit code $rc) with a password file others can read"
  [[ $out == *"chmod 600"* ]] || fail "the refusal does not say how to mend it: $out"
  [[ $out != *"$password"* ]] || fail "the refusal shows the password"
  chmod 600 "$CONFIG"
  start_krsip
  start_program
  program discover
  expect "<- Attach 0 " 10 "krsip did not attach the program once registered"
  grep -q '^Authorization: Digest username="alice"' "$LOGS/sipp.msg" || fail "no digest answer reached the registrar"

  local engine
  engine=$(pgrep -P "$KRSIP_PID" baresip || true)
  [[ -n $engine ]] || fail "krsip's engine is not its child"
  tr '\0' ' ' <"/proc/$engine/cmdline" | grep -q -F -- "$password" && fail "the password is on the engine's command line"
  local rundir
  rundir=$(tr '\0' '\n' <"/proc/$engine/cmdline" | sed -n '/^-f$/{n;p}')
  [[ $(stat -c %a "$rundir") == 700 ]] || fail "the engine's run directory is $(stat -c %a "$rundir"), not 700"
  [[ $(stat -c %a "$rundir/accounts") == 600 ]] || fail "the engine's account file is $(stat -c %a "$rundir/accounts"), not 600"

  kill -TERM "$KRSIP_PID"
  rc=0
  for ((i = 0; i < 200; i++)); do kr_alive "$KRSIP_PID" || break; sleep 0.05; done
  kr_alive "$KRSIP_PID" && fail "krsip did not end within 10 s of SIGTERM"
  wait "$KRSIP_PID" || rc=$?
  ((rc == 0)) || fail "krsip ended with exit code $rc on SIGTERM"
  [[ ! -e $rundir ]] || fail "the run directory $rundir stayed behind"
  sipp_done 10
  grep -qiE '^(Expires: 0|Contact: .*expires=0)' "$LOGS/sipp.msg" || fail "krsip did not unregister when it ended"
  grep -q -F -- "$password" "$LOGS/client.log" "$LOGS/program.log" && fail "the password appears in a log"
  return 0
}

# The registrar refuses the account: the link does not attach and then
# says LOGGEDOUT; commands are refused.
case_register_refused() {
  setup
  write_config
  sed -i "s/^listen=.*/&\nregistrar=127.0.0.1:$SIPP_PORT\nauth_user=alice\npassword=wrong-pw/" "$CONFIG"
  sipp_run registrar_refuses.xml
  start_krsip
  start_program
  program discover
  expect "<- Attach 3 " 5 "krsip attached before the account was registered"
  expect "Notify: CONNSTATUS LOGGEDOUT" 10 "the refused registration was not reported LOGGEDOUT"
  program "command CALL 7"
  expect "<- Command answer false" 5 "a command was taken while the account cannot call"
  sipp_done 10
}

# start_call SCENARIO: an answered outgoing call to SIPp, as call 1.
start_call() {
  sipp_run "$1"
  program "command CALL 7"
  expect "Notify: CALL 1 STATUS INPROGRESS" 10 "the call was not answered"
}

# The engine dies mid-call: the call FAILED, the link LOGGEDOUT, the engine
# starts again and the program may attach again.
case_engine_dies() {
  setup
  write_config
  start_krsip
  start_program
  attach
  start_call answer_then_bye_in.xml
  local engine
  engine=$(pgrep -P "$KRSIP_PID" baresip || true)
  [[ -n $engine ]] || fail "krsip's engine is not its child"
  kill -KILL "$engine"
  expect "Notify: CALL 1 STATUS FAILED" 5 "the call was not reported FAILED when the engine died"
  expect "Notify: CONNSTATUS LOGGEDOUT" 5 "the link did not say LOGGEDOUT when the engine died"
  expect "<- Attach 32769 " 10 "the restarted engine was not announced"
  expect "<- Attach 0 " 10 "the program could not attach again"
  local again
  again=$(pgrep -P "$KRSIP_PID" baresip || true)
  [[ -n $again && $again != "$engine" ]] || fail "the engine was not started again"
  program "command CALL 9"
  expect "Notify: ERROR 11 call error" 5 "commands are not taken after the restart"
}

# SIGTERM mid-call: the call is hung up (the peer gets BYE), the program
# hears FINISHED, krsip ends with 0.
case_sigterm() {
  setup
  write_config
  start_krsip
  start_program
  attach
  start_call answer_then_bye_in.xml
  kill -TERM "$KRSIP_PID"
  expect "Notify: CALL 1 STATUS FINISHED" 5 "the call ended by SIGTERM was not reported"
  sipp_done 10
  local rc=0 i
  for ((i = 0; i < 200; i++)); do kr_alive "$KRSIP_PID" || break; sleep 0.05; done
  kr_alive "$KRSIP_PID" && fail "krsip did not end within 10 s of SIGTERM"
  wait "$KRSIP_PID" || rc=$?
  ((rc == 0)) || fail "krsip ended with exit code $rc"
  pgrep -f "baresip -f $KR_SCRATCH" >/dev/null && fail "the engine outlived krsip"
  return 0
}

# The program is killed mid-call: krsip hangs up the call it placed for it.
case_program_vanishes() {
  setup
  write_config
  start_krsip
  start_program
  attach
  start_call answer_then_bye_in.xml
  kill -KILL "$PROGRAM_PID"
  sipp_done 10
  kr_expect client "the program left: ending call 1" 5 "krsip did not end the call of the vanished program"
}

# The session bus goes away: krsip ends (hanging up, stopping its engine)
# instead of running on where nobody can reach it.
case_bus_gone() {
  setup
  write_config
  start_krsip
  local engine bus
  engine=$(pgrep -P "$KRSIP_PID" baresip || true)
  [[ -n $engine ]] || fail "krsip's engine is not its child"
  bus=${KR_PIDS[0]}
  kill -TERM "$bus"
  local i rc=0
  for ((i = 0; i < 200; i++)); do kr_alive "$KRSIP_PID" || break; sleep 0.05; done
  kr_alive "$KRSIP_PID" && fail "krsip ran on for 10 s after the session bus was gone"
  wait "$KRSIP_PID" || rc=$?
  ((rc == 0)) || fail "krsip ended with exit code $rc"
  kr_alive "$engine" && fail "the engine outlived krsip"
  kr_expect client "the session bus is gone" 1 "krsip did not say why it ended"
}

# The whole chain: telephone on the simulated adapter -> KR615 -> krsip ->
# SIPp, and back. Prints the time from '#' to the INVITE on the wire and
# from the peer's INVITE to the ringing notification and the bell.
case_whole_chain() {
  setup
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY
  write_config
  # KR615 starts its client from "SkypePath": krsip, as "krsip --init" sets it.
  "$KR_BIN/krsip" --init >"$LOGS/init.log" 2>&1 || fail "krsip --init failed: $(cat "$LOGS/init.log")"
  grep -q "exists; left as it is" "$LOGS/init.log" || fail "krsip --init overwrote the configuration"
  QZCTL=$KR_BIN/qzctl
  kr_prepare_workdir
  sipp_run answer_then_bye_in.xml
  kr_start_kr615
  kr_expect kr615 "engine control connected" 20 "KR615 did not start krsip from SkypePath"
  # The krsip of this run (other runs may have one too): the one on our bus.
  local pid
  KRSIP_PID=""
  for pid in $(pgrep -f "^$KR_BIN/krsip\$" || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$KR_SCRATCH/run" && KRSIP_PID=$pid
  done
  [[ -n $KRSIP_PID ]] || fail "krsip is not running"
  kr_track "$KRSIP_PID" krsip
  kr_expect kr615 "<- Attach answer" 20 "KR615 did not attach to krsip"
  kr_wait_ready 40
  kr_mark
  kr_lift
  "$QZCTL" dial "4930123#" >/dev/null
  kr_expect adapter "dtmf #" 10 "the adapter did not hear #"
  local hash_ms invite_ms
  hash_ms=$(kr_stamp_ms "$KR_LINE")
  kr_expect kr615 "Notify: CALL 1 STATUS INPROGRESS" 15 "the call through KR615 was not answered"
  "$QZCTL" hangup >/dev/null
  kr_expect kr615 "SET CALL 1 STATUS FINISHED" 5 "hanging up did not end the call"
  kr_expect kr615 "Notify: CALL 1 STATUS FINISHED" 5 "the end of the call was not reported"
  sipp_done 10
  grep -q "request-uri sip:4930123@127.0.0.1:$SIPP_PORT " "$LOGS/sipp.log" || fail "the INVITE went elsewhere"
  invite_ms=$(kr_stamp_ms "$(wire_time 'INVITE sip:4930123')")
  echo "measured: '#' to INVITE on the wire: $((invite_ms - hash_ms)) ms"

  # And back: the far end calls, the bell rings, lifting answers.
  kr_mark
  local t0 bell_ms
  : >"$LOGS/sipp.msg"
  (cd "$KR_SCRATCH/work" && exec sipp "127.0.0.1:$KRSIP_PORT" -sf "$scenarios/call_in_answered.xml" -i 127.0.0.1 \
    -p "$SIPP_PORT" -m 1 -nostdin -timeout 60s -trace_msg -message_file "$LOGS/sipp.msg" \
    -trace_err -error_file "$LOGS/sipp.err") >"$LOGS/sipp.out" 2>&1 &
  SIPP_PID=$!
  kr_track "$SIPP_PID" sipp
  kr_expect kr615 "Notify: CALL 2 STATUS RINGING" 10 "the incoming call did not reach KR615"
  kr_expect adapter "bell on" 10 "the incoming call did not ring the telephone"
  bell_ms=$(kr_stamp_ms "$KR_LINE")
  "$QZCTL" lift >/dev/null
  kr_expect kr615 "SET CALL 2 STATUS INPROGRESS" 5 "lifting did not answer"
  kr_expect kr615 "Notify: CALL 2 STATUS INPROGRESS" 5 "the answer was not reported"
  kr_expect kr615 "Notify: CALL 2 STATUS FINISHED" 15 "the far end's BYE was not reported"
  sipp_done 10
  t0=$(kr_stamp_ms "$(wire_time 'INVITE sip:alice')")
  echo "measured: peer's INVITE to the bell: $((bell_ms - t0)) ms (the ring cadence's first 4 s included)"
  "$QZCTL" hangup >/dev/null
}

fn=case_$case_name
declare -F "$fn" >/dev/null || kr_fail "unknown case $case_name"
"$fn"
echo "case $case_name: passed"
