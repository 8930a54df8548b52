#!/usr/bin/env bash
# End-to-end cases with the real binaries: KR615 on the simulated adapter,
# skypesim on a private session bus, a scratch working directory.
#   bash e2e.sh BIN_DIR CASE
# Each case brings up its own processes and stops them all at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: e2e.sh BIN_DIR CASE}
case_name=${2:?usage: e2e.sh BIN_DIR CASE}

# shellcheck source=cases.sh
source "$here/cases.sh"

check() {
  # check CONDITION-TEXT COMMAND...: fails the case with the text.
  local what=$1
  shift
  "$@" || kr_fail "$what"
}

# Places an outgoing call to NUMBER (dialled with #) and waits until it is in
# progress; leaves the handset lifted. Sets CALL_ID.
place_call() {
  local dialled=$1 sent=$2
  kr_mark
  kr_lift
  qz dial "$dialled#"
  kr_expect client ": CALL $sent" 10 "dialling $dialled# sent no \"CALL $sent\""
  kr_expect client "STATUS ROUTING" 5 "the call to $sent was not routed"
  kr_expect client "STATUS INPROGRESS" 5 "the call to $sent did not come through"
  CALL_ID=$(call_id_of)
}

hang_up_call() {
  qz hangup
  kr_expect client "SET CALL $CALL_ID STATUS FINISHED" 5 "hanging up did not finish call $CALL_ID"
  kr_expect client "Notify: CALL $CALL_ID STATUS FINISHED" 5 "call $CALL_ID was not reported finished"
}

# ---- cases -------------------------------------------------------------------

# A call that rings: the bell after ~4 s (3 s + 1 s of the cadence), answered
# by lifting the handset, ended by hanging up.
case_incoming_call() {
  offscreen
  kr_bring_up
  kr_mark
  local t0 bell
  t0=$(kr_clock_ms)
  kr_client "ring 16"
  kr_expect adapter "bell on" 10 "the incoming call did not ring the telephone"
  bell=$(($(kr_stamp_ms "$KR_LINE") - t0))
  ((bell >= 3500 && bell <= 7000)) || kr_fail "the bell came on after $bell ms; the cadence gives about 4000 ms"
  qz lift
  kr_expect client "<- Command from" 5 "lifting the handset sent nothing"
  [[ $KR_LINE == *": SET CALL 16 STATUS INPROGRESS" ]] || kr_fail "lifting sent \"$KR_LINE\" instead of answering call 16"
  kr_expect client "Notify: CALL 16 STATUS INPROGRESS" 5 "call 16 was not reported in progress"
  check "the bell still rings after the call was answered" \
    bash -c "'$QZCTL' status | grep -q 'bell: off'"
  qz hangup
  kr_expect client "<- Command from" 5 "hanging up sent nothing"
  [[ $KR_LINE == *": SET CALL 16 STATUS FINISHED" ]] || kr_fail "hanging up sent \"$KR_LINE\" instead of finishing call 16"
  kr_expect client "Notify: CALL 16 STATUS FINISHED" 5 "call 16 was not reported finished"
  # The handset went down while idle again: nothing more is sent.
  kr_mark client
  qz lift
  qz hangup
  sleep 1
  (($(kr_count client "<- Command from") == 0)) || kr_fail "lifting and hanging up while idle sent a command"
}

# An incoming call that the caller gives up: the bell stops, lifting the
# handset afterwards answers nothing.
case_missed_call() {
  offscreen
  kr_bring_up
  kr_mark
  kr_client "ring 21"
  kr_expect adapter "bell on" 10 "the incoming call did not ring the telephone"
  kr_client "status 21 MISSED"
  local i off=0
  for ((i = 0; i < 30; i++)); do
    "$QZCTL" status | grep -q 'bell: off' && { off=1; break; }
    sleep 0.1
  done
  ((off)) || kr_fail "the bell kept ringing after the call was missed"
  kr_mark adapter
  sleep 5  # a whole cadence (4 s): the bell must stay off
  (($(kr_count adapter "bell on") == 0)) || kr_fail "the bell rang again after the call was missed"
  kr_mark client
  qz lift
  sleep 1
  (($(kr_count client "<- Command from") == 0)) || kr_fail "lifting after a missed call sent a command"
  qz hangup
}

# Numbers dialled with #: three or more characters get "+", one or two are
# speed dial (row 7 has a playback, which plays before the call is placed).
case_dialled_numbers() {
  offscreen
  kr_bring_up
  local playback_ms row dialled sent playback hash_ms delay
  playback_ms=$(kr_wave_ms "$KR_SCRATCH/work/wav/7.wav")
  ((playback_ms >= 500)) || kr_fail "wav/7.wav is missing or too short ($playback_ms ms) to see it played"
  # dialled | sent | row 7's playback first
  for row in "4930123|+4930123|0" "7|7|1" "21|21|0" "07|07|0" "*5|*5|0"; do
    IFS='|' read -r dialled sent playback <<<"$row"
    kr_mark
    kr_lift
    qz dial "$dialled#"
    kr_expect adapter "dtmf #" 5 "the adapter did not hear # after $dialled"
    hash_ms=$(kr_stamp_ms "$KR_LINE")
    kr_expect client "<- Command from" 10 "dialling $dialled# sent nothing"
    delay=$(($(kr_clock_ms) - hash_ms))
    [[ $KR_LINE == *": CALL $sent" ]] || kr_fail "dialling $dialled# sent \"${KR_LINE#*: }\", expected \"CALL $sent\""
    if ((playback)); then
      ((delay + 150 >= playback_ms)) || kr_fail "CALL $sent came $delay ms after #, before row 7's playback ($playback_ms ms) could have ended"
    else
      ((delay < playback_ms)) || kr_fail "CALL $sent came $delay ms after #: a playback seems to have played for $dialled"
    fi
    kr_expect client "STATUS INPROGRESS" 5 "the call to $sent did not come through"
    CALL_ID=$(call_id_of)
    hang_up_call
  done
}

# "Auto" mode: a ringing PSTN line takes the telephone (line mode 0); after
# the call, with the line idle, the telephone goes back to VoIP (mode 1).
case_pstn_auto() {
  offscreen
  kr_bring_up
  kr_mark
  qz pstn-ring on
  kr_expect adapter "line mode PSTN" 15 "the ringing PSTN line did not get the telephone"
  kr_expect adapter "bell on" 10 "the PSTN call did not ring the telephone"
  qz lift
  qz pstn-ring off
  check "the lifted handset did not take the PSTN line" bash -c "'$QZCTL' status | grep -q 'pstn line: busy'"
  # While the PSTN call goes on, a VoIP call is turned away.
  kr_client "ring 30"
  kr_expect client "<- Command from" 5 "a VoIP call ringing during the PSTN call was not rejected"
  [[ $KR_LINE == *": SET CALL 30 STATUS FINISHED" ]] || kr_fail "during the PSTN call KR615 sent \"${KR_LINE#*: }\""
  kr_mark adapter
  sleep 2
  (($(kr_count adapter "line mode VoIP") == 0)) || kr_fail "the telephone left the PSTN line during the PSTN call"
  local t0 back
  t0=$(kr_clock_ms)
  qz hangup
  kr_expect adapter "line mode VoIP" 20 "the telephone did not come back to VoIP after the PSTN call"
  back=$(($(kr_stamp_ms "$KR_LINE") - t0))
  ((back >= 900)) || kr_fail "back to VoIP after $back ms; the PSTN line must be idle for 1 s first"
  # VoIP works again.
  place_call 555 +555
  hang_up_call
}

# The adapter pulled out during a call and plugged in again: the device is
# released once, started again 2 s after the arrival, and keys work again.
case_unplug_during_call() {
  offscreen
  kr_bring_up
  place_call 4930 +4930
  kr_mark adapter
  qz unplug
  kr_expect adapter "unplugged" 5 "the adapter did not go"
  kr_expect adapter "device closed" 10 "KR615 did not release the device after the removal"
  qz hangup
  sleep 1
  (($(kr_count adapter "device closed") == 0)) || kr_fail "the device was released more than once after the removal"
  kr_mark
  local t0
  t0=$(kr_clock_ms)
  qz plug
  kr_expect adapter "plugged 50076" 5 "the adapter did not come back"
  kr_expect adapter "mixer" 10 "KR615 did not start the device again after the arrival"
  local started=$(($(kr_stamp_ms "$KR_LINE") - t0))
  ((started >= 1800)) || kr_fail "the device started $started ms after the arrival, before the 2 s start-up"
  # The client still has the old call; it ends it.
  kr_client "status $CALL_ID FINISHED"
  kr_wait_ready 20
  place_call 4567 +4567
  hang_up_call
}

# The recording driver library in front of the simulated one: the adapter's
# own watch cannot see what happens in the last moment before the library is
# unloaded. Sets GATE (its record).
GATE=""
use_gate() {
  [[ -n ${KR_GATE_DIR:-} && -f $KR_GATE_DIR/libQzIpSys.so ]] || kr_fail "KR_GATE_DIR does not hold the recording driver library"
  GATE=$KR_SCRATCH/logs/gate.log
  : >"$GATE"
  export KR_GATE_LOG=$GATE KR_GATE_REAL=$KR_BIN/libQzIpSys.so
  export LD_LIBRARY_PATH=$KR_GATE_DIR:$LD_LIBRARY_PATH
}

# Waits up to 15 s for KR615 to end; it must end with exit code 0.
expect_exit_zero() {
  local what=$1 i rc=0
  for ((i = 0; i < 300; i++)); do
    kr_alive "$KR_PID" || break
    sleep 0.05
  done
  kr_alive "$KR_PID" && kr_fail "KR615 did not end within 15 s of $what"
  wait "$KR_PID" || rc=$?
  ((rc == 0)) || kr_fail "KR615 ended with exit code $rc after $what"
}

# The client ends call 40, which it answered for KR615, once KR615 is gone.
expect_call_ended() {
  kr_expect client "** call 40 FINISHED (answered for" 5 "call 40 answered for KR615 stayed up after it ended"
}

# check_release BEFORE DEVICE: the driver calls after line BEFORE of the
# record are the destroy step's, each once, in its order: the device object
# released (line mode 0) when DEVICE is 1, the window unregistered, mixer and
# driver connection closed (once by the monitor thread's end, once by the
# destroy step, which issues them again), nothing after the last close.
check_release() {
  local before=$1 device=$2 calls
  calls=$(tail -n +"$((before + 1))" "$GATE")
  printf 'driver calls while ending:\n%s\n' "$calls"
  count() { grep -c -- "^$1" <<<"$calls" || true; }
  (($(count "set-line-mode 0 ") == device)) || kr_fail "the device object was released $(count "set-line-mode 0 ") times (line mode 0 on release), expected $device"
  (($(count "set-line-mode 1 ") == 0)) || kr_fail "the telephone was put back on VoIP while ending"
  (($(count unregister-window) == 1)) || kr_fail "the window was unregistered $(count unregister-window) times"
  (($(count register-window) == 0)) || kr_fail "the window was registered again while ending"
  local mixers devices
  mixers=$(count close-mixer)
  devices=$(count close-device)
  ((mixers >= 1 && mixers <= 2)) || kr_fail "the mixer was closed $mixers times"
  ((devices >= 1 && devices <= 2)) || kr_fail "the device was closed $devices times"
  # The object goes first; after the last close nothing touches the device.
  local first_close release
  first_close=$(grep -n -m 1 '^close-device' <<<"$calls" | cut -d: -f1)
  if ((device)); then
    release=$(grep -n -m 1 '^set-line-mode 0 ' <<<"$calls" | cut -d: -f1)
    ((release < first_close)) || kr_fail "the device was closed before its object was released"
  fi
  # The window is unregistered before the destroy step's own release.
  local unregister last_mixer
  unregister=$(grep -n -m 1 '^unregister-window' <<<"$calls" | cut -d: -f1)
  last_mixer=$(grep -n '^close-mixer' <<<"$calls" | tail -n 1 | cut -d: -f1)
  ((unregister < last_mixer)) || kr_fail "the window was unregistered after the destroy step's release"
  [[ $(tail -n 1 <<<"$calls") == close-device* ]] || kr_fail "driver calls followed the last close: $(tail -n 1 <<<"$calls")"
}

# In a call (an incoming call answered); the gate's record line count before
# the end is in BEFORE.
BEFORE=0
in_a_call() {
  kr_mark
  kr_client "ring 40"
  kr_expect adapter "bell on" 10 "the incoming call did not ring the telephone"
  qz lift
  kr_expect client "Notify: CALL 40 STATUS INPROGRESS" 5 "call 40 was not answered"
  BEFORE=$(wc -l <"$GATE")
}

# Asked to exit during a call (Escape in the main window, as a user would),
# KR615 ends with exit code 0 and releases the device once.
case_exit_during_call() {
  command -v xdotool >/dev/null || kr_fail "xdotool is not installed (Debian package xdotool)"
  use_gate
  kr_start_display  # no tray host: the main window stays shown
  kr_bring_up
  grep -q '^register-window' "$GATE" || kr_fail "KR615 did not load the driver library through LD_LIBRARY_PATH"
  in_a_call
  local win
  win=$(xdotool search --name '^RiZU Veror Irodora Zidezu$' | head -n 1 || true)
  [[ -n $win ]] || kr_fail "the main window \"RiZU Veror Irodora Zidezu\" is not on the display"
  KR_EXPECT_EXIT=1
  xdotool windowfocus --sync "$win" key --clearmodifiers Escape ||
    kr_fail "xdotool could not press Escape in the main window"
  expect_exit_zero "Escape during a call"
  expect_call_ended
  check_release "$BEFORE" 1
}

# A termination signal during a call ends KR615 as Exit does: exit code 0,
# the device released once. A second signal while it ends (the release takes
# over a second) does not cut the release short.
signal_during_call() {
  local sig=$1
  use_gate
  offscreen
  kr_bring_up
  in_a_call
  KR_EXPECT_EXIT=1
  kill -"$sig" "$KR_PID"
  # The destroy step waits 1 s after unregistering the window: signal again
  # inside that second.
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q '^unregister-window' <(tail -n +"$((BEFORE + 1))" "$GATE") && break
    sleep 0.02
  done
  kr_alive "$KR_PID" && kill -"$sig" "$KR_PID" 2>/dev/null
  expect_exit_zero "SIG$sig during a call"
  expect_call_ended
  check_release "$BEFORE" 1
  grep -q 'Notify: CALL 40' "$KR_SCRATCH/logs/client.log" || kr_fail "the call never came through"
}
case_sigterm_during_call() { signal_during_call TERM; }
case_sigint_during_call() { signal_during_call INT; }
case_sighup_during_call() { signal_during_call HUP; }

# SIGTERM while KR615 starts: here while it waits the 5 s for the client it
# has just started, before it has registered with the driver library. The
# request waits for the window, which then ends the program as Exit does.
case_sigterm_at_start() {
  use_gate
  offscreen
  kr_start_bus
  kr_prepare_workdir
  # The "client" only says that it was started: KR615 is then in its wait.
  local started=$KR_SCRATCH/run/client-started starter=$KR_SCRATCH/run/client
  printf '#!/bin/sh\n: >"%s"\n' "$started" >"$starter"
  chmod +x "$starter"
  mkdir -p "$XDG_CONFIG_HOME/Skype"
  printf '[Software]\nSkype\\Phone\\SkypePath=%s\n' "$starter" >"$XDG_CONFIG_HOME/Skype/Phone.conf"
  KR_EXPECT_EXIT=1
  (cd "$KR_SCRATCH/work" && exec "$KR_BIN/KR615") >>"$KR_SCRATCH/logs/kr615.log" 2>&1 &
  KR_PID=$!
  kr_track "$KR_PID" KR615
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -e $started ]] && break
    kr_alive "$KR_PID" || kr_fail "KR615 ended at start-up"
    sleep 0.05
  done
  [[ -e $started ]] || kr_fail "KR615 did not start the client within 15 s"
  grep -q '^register-window' "$GATE" && kr_fail "KR615 registered with the library before its wait for the client"
  kill -TERM "$KR_PID"
  expect_exit_zero "SIGTERM at start-up"
  # The start-up finished (the device came up), then the end released it.
  local opened
  opened=$(grep -n -m 1 '^open-mixer' "$GATE" | cut -d: -f1)
  [[ -n $opened ]] || kr_fail "KR615 ended without finishing its start-up"
  check_release "$opened" 1
}

# SIGTERM with the adapter not plugged in, so that no device ever came up:
# exit code 0, the window unregistered and the driver closed, no device
# object released.
case_sigterm_without_device() {
  use_gate
  offscreen
  export QZSIM_ABSENT=1
  kr_start_bus
  kr_start_client
  kr_prepare_workdir
  kr_start_kr615
  kr_expect client "<- Attach answer" 15 "KR615 did not attach to the client"
  grep -q '^register-window' "$GATE" || kr_fail "KR615 did not register with the driver library"
  KR_EXPECT_EXIT=1
  BEFORE=$(wc -l <"$GATE")
  kill -TERM "$KR_PID"
  expect_exit_zero "SIGTERM without a device"
  check_release "$BEFORE" 0
}

# A private system bus with the stand-in logind on it (KR_LOGIND); its
# control lines go through LOGIND_FD, its output to logs/logind.log.
LOGIND_FD=""
start_logind() {
  [[ -n ${KR_LOGIND:-} && -x $KR_LOGIND ]] || kr_fail "KR_LOGIND does not name the stand-in logind"
  local out=$KR_SCRATCH/run/system-bus.out pid address
  dbus-daemon --session --fork --nopidfile --address="unix:path=$KR_SCRATCH/run/system_bus" \
    --print-address=1 --print-pid=1 >"$out" || kr_fail "the private system bus did not start"
  address=$(sed -n 1p "$out")
  pid=$(sed -n 2p "$out")
  [[ -n $address && -n $pid ]] || kr_fail "the private system bus gave no address"
  kr_track "$pid" "system dbus-daemon"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
  local fifo=$KR_SCRATCH/run/logind.in
  mkfifo "$fifo"
  exec {LOGIND_FD}<>"$fifo"
  : >"$KR_SCRATCH/logs/logind.log"
  KR_MARK[logind]=0
  "$KR_LOGIND" <"$fifo" >>"$KR_SCRATCH/logs/logind.log" 2>&1 &
  kr_track $! logind
  kr_wait logind ready 10 || kr_fail "the stand-in logind did not come up: $(cat "$KR_SCRATCH/logs/logind.log")"
}
logind() {
  printf '%s\n' "$1" >&"$LOGIND_FD"
  kr_wait logind "emitted $2" 5 || kr_fail "the stand-in logind did not emit PrepareForSleep($2)"
}

# Suspend and resume: logind's PrepareForSleep(true) changes nothing; after
# PrepareForSleep(false) KR615 initialises the device again, so that a line
# chip that lost its configuration while the computer slept works again.
INIT_MARK="gateway prepared"  # the adapter's note of the gateway's Initialize
case_resume_from_suspend() {
  offscreen
  start_logind
  kr_bring_up
  kr_mark
  logind sleep true
  sleep 1
  (($(kr_count adapter "$INIT_MARK") == 0)) || kr_fail "the device was initialised on PrepareForSleep(true)"
  kr_mark adapter
  logind wake false
  kr_expect adapter "$INIT_MARK" 5 "the device was not initialised after PrepareForSleep(false)"
  # A chip that lost its configuration while asleep: after the resume the
  # telephone works again.
  kr_wait_ready 30
  logind sleep true
  qz reset-chip
  logind wake false
  kr_wait_ready 30
  place_call 4930 +4930
  hang_up_call
}

# A second start while KR615 runs ends at once; the first keeps working.
case_second_copy() {
  offscreen
  kr_bring_up
  local rc=0
  (cd "$KR_SCRATCH/work" && timeout 10 "$KR_BIN/KR615") >>"$KR_SCRATCH/logs/kr615.log" 2>&1 || rc=$?
  ((rc != 124)) || kr_fail "a second KR615 did not end within 10 s"
  ((rc == 0)) || kr_fail "a second KR615 ended with exit code $rc"
  kr_alive "$KR_PID" || kr_fail "the first KR615 ended when a second one was started"
  place_call 123 +123
  hang_up_call
}

# The installed program started by the desktop launcher's script: it runs in
# $XDG_DATA_HOME/kr615, finds the sound files there (a user's own file is
# kept), finds the driver library beside itself, and works.
case_desktop_launcher() {
  offscreen
  local build=${KR_BUILD_DIR:-$KR_BIN/..} prefix=$KR_SCRATCH/prefix data f
  cmake --install "$build" --prefix "$prefix" >"$KR_SCRATCH/logs/install.log" 2>&1 ||
    kr_fail "cmake --install failed: $(tail -n 5 "$KR_SCRATCH/logs/install.log")"
  [[ -x $prefix/bin/kr615 ]] || kr_fail "the start script bin/kr615 was not installed"
  local desktop=$prefix/share/applications/kr615.desktop
  [[ -f $desktop ]] || kr_fail "the desktop launcher was not installed"
  grep -qx 'Exec=kr615' "$desktop" || kr_fail "the desktop launcher does not run the start script"
  grep -qx 'Type=Application' "$desktop" || kr_fail "the desktop launcher is no application entry"
  data=$XDG_DATA_HOME/kr615
  mkdir -p "$data"
  printf 'my own tone\n' >"$data/tone.wav"
  # The installed program must find its library without help.
  unset LD_LIBRARY_PATH
  kr_start_bus
  kr_start_client
  kr_start_kr615 "$prefix/bin/kr615"
  kr_expect client "<- Attach answer" 15 "the installed KR615 did not attach to the client"
  [[ $(readlink "/proc/$KR_PID/cwd") == "$data" ]] ||
    kr_fail "KR615 runs in $(readlink "/proc/$KR_PID/cwd"), not in $data"
  [[ $(cat "$data/tone.wav") == "my own tone" ]] || kr_fail "the start script replaced the user's tone.wav"
  for f in notify.wav error.wav; do
    cmp -s "$data/$f" "$KR_BIN/$f" || kr_fail "the start script did not put $f into $data"
  done
  [[ -d $data/wav ]] || kr_fail "there is no wav/ in $data"
  kr_wait_ready 40
  place_call 4930 +4930
  hang_up_call
}

# The Debian package: built with cpack from the build, unpacked into a
# scratch root; its start script runs KR615 from there on the simulated
# adapter under Xvfb with a tray: it finds its driver library and sound
# files, hides into the tray, and works.
# A window of KR615 shown inside another program's window: its tray icon,
# embedded by the tray host.
tray_icon_shown() {
  local root w parent
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  for w in $(xdotool search --pid "$KR_PID" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    parent=$(xwininfo -children -id "$w" 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [[ -n $parent && $((parent)) != $((root)) ]] && return 0
  done
  return 1
}

case_debian_package() {
  command -v xdotool >/dev/null || kr_fail "xdotool is not installed (Debian package xdotool)"
  local build=${KR_BUILD_DIR:?KR_BUILD_DIR is not set} out=$KR_SCRATCH/package root=$KR_SCRATCH/root deb f
  mkdir -p "$out"
  cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$KR_SCRATCH/logs/cpack.log" 2>&1 ||
    kr_fail "cpack failed: $(tail -n 20 "$KR_SCRATCH/logs/cpack.log")"
  deb=$(find "$out" -maxdepth 1 -name 'kr615_*_amd64.deb' | head -n 1)
  [[ -n $deb ]] || kr_fail "cpack made no kr615_<version>_amd64.deb: $(ls "$out")"
  [[ $(basename "$deb") =~ ^kr615_[0-9]+\.[0-9]+\.[0-9]+_amd64\.deb$ ]] || kr_fail "the package is named $(basename "$deb")"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for f in libqt6widgets6 libqt6dbus6 libgstreamer1.0-0 libsndfile1 libc6; do
    grep -q "$f" <<<"$depends" || kr_fail "the package does not depend on $f (shlibdeps): $depends"
  done
  dpkg-deb -x "$deb" "$root" || kr_fail "dpkg-deb -x failed"

  # Only programs in bin: executables, either ELF or a script.
  for f in "$root"/usr/bin/*; do
    [[ -x $f ]] || kr_fail "$(basename "$f") in /usr/bin is not a program"
    file -b "$f" | grep -q -E 'ELF .*executable|script' || kr_fail "$(basename "$f") in /usr/bin is $(file -b "$f")"
  done
  for f in usr/bin/kr615 usr/bin/qzctl usr/bin/skypesim usr/lib/x86_64-linux-gnu/kr615/KR615 usr/lib/x86_64-linux-gnu/kr615/Setup \
    usr/lib/x86_64-linux-gnu/kr615/libQzIpSys.so usr/share/kr615/tone.wav usr/share/kr615/notify.wav usr/share/kr615/error.wav \
    usr/share/applications/kr615.desktop etc/xdg/autostart/kr615.desktop usr/share/metainfo/org.kr615.KR615.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/kr615.png usr/share/icons/hicolor/256x256/apps/kr615.png usr/share/doc/kr615/copyright; do
    [[ -e $root/$f ]] || kr_fail "the package has no /$f"
  done
  if [[ -n ${KR_HAVE_KRSIP:-} ]]; then [[ -x $root/usr/bin/krsip ]] || kr_fail "the package has no /usr/bin/krsip"; fi
  grep -qx 'Exec=kr615' "$root/etc/xdg/autostart/kr615.desktop" || kr_fail "the autostart entry does not run the start script"
  grep -qx 'Icon=kr615' "$root/usr/share/applications/kr615.desktop" || kr_fail "the launcher does not show the program's icon"
  file -b "$root/usr/share/icons/hicolor/48x48/apps/kr615.png" | grep -q 'PNG image data, 48 x 48' ||
    kr_fail "the 48 px icon is $(file -b "$root/usr/share/icons/hicolor/48x48/apps/kr615.png")"
  # A driver library of the hardware in the system's folders must win over
  # the simulated one: the installed program has no search path of its own.
  if readelf -d "$root/usr/lib/x86_64-linux-gnu/kr615/KR615" | grep -q -E 'RUNPATH|RPATH'; then
    kr_fail "the installed KR615 has a library search path: $(readelf -d "$root/usr/lib/x86_64-linux-gnu/kr615/KR615" | grep -E 'RUNPATH|RPATH')"
  fi

  # Run from the scratch root, with nothing pointing at the build.
  unset LD_LIBRARY_PATH
  kr_start_display tray
  kr_start_bus
  kr_start_client
  kr_start_kr615 "$root/usr/bin/kr615"
  kr_expect client "<- Attach answer" 15 "the installed KR615 did not attach to the client"
  local data=$XDG_DATA_HOME/kr615
  [[ $(readlink "/proc/$KR_PID/cwd") == "$data" ]] || kr_fail "KR615 runs in $(readlink "/proc/$KR_PID/cwd"), not in $data"
  [[ $(readlink "/proc/$KR_PID/exe") == "$root/usr/lib/x86_64-linux-gnu/kr615/KR615" ]] || kr_fail "the start script ran $(readlink "/proc/$KR_PID/exe")"
  grep -q "$root/usr/lib/x86_64-linux-gnu/kr615/libQzIpSys.so" "/proc/$KR_PID/maps" || kr_fail "KR615 did not load the packaged driver library"
  for f in tone.wav notify.wav error.wav; do
    cmp -s "$data/$f" "$root/usr/share/kr615/$f" || kr_fail "the start script did not put the packaged $f into $data"
  done
  # Into the tray: the main window is shown for its first painting only.
  local i shown=1
  for ((i = 0; i < 100; i++)); do
    xdotool search --onlyvisible --name '^RiZU Veror Irodora Zidezu$' >/dev/null 2>&1 || { shown=0; break; }
    sleep 0.1
  done
  ((shown == 0)) || kr_fail "the main window did not hide into the tray"
  xdotool search --name '^RiZU Veror Irodora Zidezu$' >/dev/null 2>&1 || kr_fail "KR615 has no main window"
  local icon=0
  for ((i = 0; i < 100; i++)); do
    tray_icon_shown && { icon=1; break; }
    sleep 0.1
  done
  ((icon)) || kr_fail "KR615 shows no icon in the tray"
  kr_wait_ready 40
  place_call 4930 +4930
  hang_up_call
  # Logging out sends SIGTERM: the program ends cleanly.
  KR_EXPECT_EXIT=1
  kill -TERM "$KR_PID"
  expect_exit_zero "SIGTERM"
}

# A call whose id is longer than seven characters is hung up from the
# telephone like any other.
case_long_call_id() {
  offscreen
  kr_bring_up --first-id 123456789
  place_call 4930123 +4930123
  [[ $CALL_ID == 123456789 ]] || kr_fail "the call got id \"$CALL_ID\", expected 123456789"
  hang_up_call
}

# A call in progress that the client reports failed: the program leaves call
# mode, so its status poll runs again and sees the client quit (keys are no
# longer taken).
case_failed_call_in_progress() {
  offscreen
  kr_bring_up --progress-delay 300
  place_call 4930123 +4930123
  kr_client "status $CALL_ID FAILED"
  kr_expect client "<- Notify answer 1" 5 "the failure of call $CALL_ID was not answered"
  qz hangup
  kr_expect adapter "key report 0x0000" 5 "KR615 did not see the handset put down"
  kr_client quit
  # A status poll (every 2 s) must notice the client gone: from then on a
  # lift is no longer reported.
  local deadline=$(($(kr_now_ms) + 15000)) taken=1
  while (($(kr_now_ms) < deadline)); do
    kr_mark adapter
    qz lift
    if ! kr_wait adapter "key report 0x8000" 1.5; then
      taken=0
      qz hangup
      break
    fi
    qz hangup
    # The poll may notice the client gone between the lift and the hang-up;
    # then the hang-up goes unreported, as keys are no longer taken.
    if ! kr_wait adapter "key report 0x0000" 5; then
      taken=0
      break
    fi
    sleep 0.5
  done
  ((taken == 0)) ||
    kr_fail "KR615 still takes keys 15 s after the client quit: it stayed in call mode after the failed call"
}

# KR615 killed during a call: skypesim sees it leave the bus and ends the call
# placed for it.
case_killed_during_call() {
  offscreen
  kr_bring_up
  place_call 4930123 +4930123
  KR_EXPECT_EXIT=1
  kill -KILL "$KR_PID"
  kr_expect client "** program" 5 "skypesim did not notice that KR615 left the bus"
  kr_expect client "** call $CALL_ID FINISHED (placed for" 5 "call $CALL_ID placed for KR615 stayed up after it was killed"
}

kr_rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$KR_PID/status"; }

# A stranger calls the program's link object with wrong signatures, texts of
# a megabyte and a flood of calls: the program keeps answering promptly,
# believes none of it, still hears the client, and its memory stays flat.
case_bad_peers() {
  offscreen
  local peer=${KR_BAD_PEER:-}
  [[ -n $peer && -x $peer ]] || kr_fail "KR_BAD_PEER does not name the kr_bad_peer program"
  kr_bring_up
  local target rss_warm rss_first rss_second out=$KR_SCRATCH/logs/peer.log
  target=$(sed -n 's/^\([0-9:.]* \)\{0,1\}<- Discover from \(:[0-9.]*\) .*/\2/p' "$KR_SCRATCH/logs/client.log" | tail -n 1)
  [[ -n $target ]] || kr_fail "KR615's bus name is not in the client's transcript"

  # Warm-up: the first run's buffers are the program's to keep.
  "$peer" "$target" 1000 10 >>"$out" 2>&1 || kr_fail "the warm-up run of the stranger failed: $(tail -n 6 "$out")"
  rss_warm=$(kr_rss_kb)

  # While the window's thread waits in a 20 s playback (speed dial 7), the
  # stranger is still answered: its calls must not wait for that thread.
  gst-launch-1.0 -q audiotestsrc num-buffers=200 samplesperbuffer=800 freq=440 volume=0.3 \
    ! audio/x-raw,rate=8000,channels=1,format=S16LE ! wavenc \
    ! filesink location="$KR_SCRATCH/work/wav/7.wav" >/dev/null 2>&1 ||
    kr_fail "gst-launch-1.0 could not write a 20 s wav/7.wav"
  kr_mark
  kr_lift
  qz dial "7#"
  kr_expect adapter "dtmf #" 5 "the adapter did not hear # after 7"
  sleep 1
  "$peer" "$target" 10000 70 12000 >>"$out" 2>&1 ||
    kr_fail "the stranger waited for the window's thread during a playback: $(tail -n 6 "$out")"
  (($(kr_count client "<- Command from") == 0)) || kr_fail "the playback of speed dial 7 ended before the stranger was done"
  kr_expect client ": CALL 7" 30 "speed dial 7 was not called after its playback"
  kr_expect client "STATUS INPROGRESS" 5 "the call to 7 did not come through"
  CALL_ID=$(call_id_of)
  hang_up_call

  # The flood, with the client ringing in the middle of it.
  kr_mark
  "$peer" "$target" 10000 70 >>"$out" 2>&1 &
  local peer_pid=$!
  sleep 0.5
  kr_client "ring 50"
  # It queues behind what the stranger has sent already (up to 70 MB), as the
  # stranger's pings do: seconds at most, where a cut link never answers.
  kr_expect client "<- Notify answer 1" 5 "the client's ringing was not answered promptly during the flood"
  kr_expect adapter "bell on" 10 "the client's call did not ring the telephone during the flood"
  wait "$peer_pid" || kr_fail "the stranger's calls were not all answered promptly: $(tail -n 6 "$out")"
  rss_first=$(kr_rss_kb)
  (($(kr_count client "<- Command from") == 0)) ||
    kr_fail "KR615 sent a command during the flood: a stranger's call was believed"
  kr_lift
  kr_expect client "<- Command from" 5 "lifting the handset did not answer the client's call"
  [[ $KR_LINE == *": SET CALL 50 STATUS INPROGRESS" ]] || kr_fail "lifting sent \"$KR_LINE\" instead of answering call 50"
  kr_expect client "Notify: CALL 50 STATUS INPROGRESS" 5 "call 50 was not reported in progress"
  qz hangup
  kr_expect client "Notify: CALL 50 STATUS FINISHED" 5 "call 50 was not finished"

  "$peer" "$target" 10000 70 >>"$out" 2>&1 || kr_fail "the second flood was not all answered promptly: $(tail -n 6 "$out")"
  rss_second=$(kr_rss_kb)
  kr_note "VmRSS: $rss_warm kB after the warm-up, $rss_first kB after the first flood, $rss_second kB after the second"
  sed 's/^/    stranger: /' "$out"
  ((rss_second - rss_first <= 4096)) ||
    kr_fail "memory grew by $((rss_second - rss_first)) kB from the first flood to the second (more than 4 MB)"
  ((rss_first - rss_warm <= 32768)) ||
    kr_fail "memory grew by $((rss_first - rss_warm)) kB in the first flood (more than 32 MB)"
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
