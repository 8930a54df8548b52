# Shared by tools/demo.sh and the end-to-end tests (sourced, not run).
#
# Starts KR615 with everything around it in a scratch directory: a private
# session bus, the simulated client skypesim, an X server with a tray host
# when wanted, the simulated adapter's event watch; waits for events in the
# transcripts with time-outs; stops every process it started.
#
# Transcripts (in $KR_SCRATCH/logs): adapter.log (qzctl watch), client.log
# (skypesim), kr615.log (the program's own output). The adapter's and the
# client's lines start with the same clock ("HH:MM:SS.mmm"), so that they can
# be merged by time.

KR_PIDS=()           # processes started here, stopped in reverse order
KR_NAMES=()
KR_SCRATCH=""
KR_BIN=${KR_BIN:-}
KR_PID=""            # KR615
KR_WATCH_PID=""      # qzctl watch
KR_CLIENT_FD=""      # skypesim's standard input
KR_EXPECT_EXIT=0     # KR615 may end without it being a failure
KR_ECHO=${KR_ECHO:-0}  # 1: show the transcripts live (the demo)
KR_KEEP=${KR_KEEP:-0}  # 1: keep the scratch directory
KR_LINE=""           # the line kr_wait found last
declare -A KR_MARK=([adapter]=0 [client]=0 [kr615]=0)

kr_now_ms() { local t; t=$(date +%s%N); echo $((t / 1000000)); }

# "HH:MM:SS.mmm" (the adapter's stamps) as ms of the day.
kr_stamp_ms() {
  local s=$1 h m rest sec ms
  IFS=: read -r h m rest <<<"${s%% *}"
  sec=${rest%.*}
  ms=${rest#*.}
  echo $(((10#$h * 3600 + 10#$m * 60 + 10#$sec) * 1000 + 10#$ms))
}

kr_clock_ms() { kr_stamp_ms "$(date +%H:%M:%S.%3N)"; }

# Seconds, possibly with a fraction ("2.5"), as ms.
kr_to_ms() {
  local s=$1 whole frac
  whole=${s%%.*}
  frac=0
  [[ $s == *.* ]] && frac=${s#*.}
  frac=${frac}000
  echo $((10#${whole:-0} * 1000 + 10#${frac:0:3}))
}

kr_say() { printf '\n==> %s\n' "$*"; }
kr_note() { printf '    %s\n' "$*"; }

kr_dump_logs() {
  local name
  [[ -n $KR_SCRATCH ]] || return 0
  for name in adapter client kr615; do
    [[ -s $KR_SCRATCH/logs/$name.log ]] || continue
    printf -- '---- %s (last 60 lines) ----\n' "$name"
    tail -n 60 "$KR_SCRATCH/logs/$name.log"
  done
}

kr_fail() {
  printf '\nFAILED: %s\n' "$*" >&2
  [[ $KR_ECHO == 1 ]] || kr_dump_logs >&2
  exit 1
}

kr_track() { KR_PIDS+=("$1"); KR_NAMES+=("$2"); }

kr_alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# Stops one process: TERM, then KILL after 3 s.
kr_stop_pid() {
  local pid=$1 i
  kr_alive "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 60; i++)); do
    kr_alive "$pid" || break
    sleep 0.05
  done
  if kr_alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
  return 0
}

kr_cleanup() {
  local i
  trap - EXIT INT TERM
  for ((i = ${#KR_PIDS[@]} - 1; i >= 0; i--)); do
    kr_stop_pid "${KR_PIDS[i]}"
  done
  KR_PIDS=()
  [[ -n $KR_CLIENT_FD ]] && exec {KR_CLIENT_FD}>&-
  KR_CLIENT_FD=""
  if [[ -n $KR_SCRATCH && -d $KR_SCRATCH ]]; then
    if [[ $KR_KEEP == 1 ]]; then
      printf 'transcripts kept in %s/logs\n' "$KR_SCRATCH"
    else
      rm -rf "$KR_SCRATCH"
    fi
  fi
}

# kr_init BIN_DIR: scratch directory, private run-time and settings folders.
kr_init() {
  KR_BIN=$(cd "$1" && pwd)
  local f
  for f in KR615 skypesim qzctl libQzIpSys.so; do
    [[ -e $KR_BIN/$f ]] || kr_fail "$KR_BIN/$f is missing: build first (bash tools/build.sh)"
  done
  KR_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/kr615-run.XXXXXX")
  trap kr_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$KR_SCRATCH"/{work,run,config,data,logs}
  chmod 700 "$KR_SCRATCH/run"
  : >"$KR_SCRATCH/logs/adapter.log"
  : >"$KR_SCRATCH/logs/client.log"
  : >"$KR_SCRATCH/logs/kr615.log"
  # Nothing of the user's session is touched: own run-time directory (the
  # single-instance lock lives there), own settings, own adapter socket.
  export XDG_RUNTIME_DIR=$KR_SCRATCH/run
  export XDG_CONFIG_HOME=$KR_SCRATCH/config
  export XDG_DATA_HOME=$KR_SCRATCH/data
  export QZSIM_SOCKET=$KR_SCRATCH/run/qzsim.sock
  # Keys held 250 ms with 250 ms between them: the monitor polls the line
  # chip, whose decoder shows a digit only while its tone lasts, and on a
  # busy machine a poll can come 100 ms late.
  export QZSIM_DTMF_MS=${QZSIM_DTMF_MS:-250} QZSIM_DTMF_PAUSE_MS=${QZSIM_DTMF_PAUSE_MS:-250}
  export LD_LIBRARY_PATH=$KR_BIN${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
}

# A private session bus for this run.
kr_start_bus() {
  local out=$KR_SCRATCH/run/bus.out pid address
  dbus-daemon --session --fork --nopidfile --address="unix:path=$KR_SCRATCH/run/bus" \
    --print-address=1 --print-pid=1 >"$out" || kr_fail "dbus-daemon did not start"
  address=$(sed -n 1p "$out")
  pid=$(sed -n 2p "$out")
  [[ -n $address && -n $pid ]] || kr_fail "dbus-daemon gave no address"
  kr_track "$pid" dbus-daemon
  export DBUS_SESSION_BUS_ADDRESS=$address
  unset DBUS_SESSION_BUS_PID
}

# An X server of our own (Xvfb) on a free display; with "tray", a tray host.
kr_start_display() {
  local want_tray=${1:-}
  local fdfile=$KR_SCRATCH/run/display i
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$KR_SCRATCH/logs/xvfb.log" 2>&1 &
  kr_track $! Xvfb
  for ((i = 0; i < 200; i++)); do
    [[ -s $fdfile ]] && break
    sleep 0.05
  done
  [[ -s $fdfile ]] || kr_fail "Xvfb did not start (see $KR_SCRATCH/logs/xvfb.log)"
  export DISPLAY=:$(head -n 1 "$fdfile")
  export QT_QPA_PLATFORM=xcb
  if [[ $want_tray == tray ]]; then
    trayer --edge top --align right --SetDockType true --SetPartialStrut true \
      --widthtype request --height 28 --transparent false --tint 0x404040 \
      >"$KR_SCRATCH/logs/trayer.log" 2>&1 &
    kr_track $! trayer
    for ((i = 0; i < 100; i++)); do
      xwininfo -root -tree 2>/dev/null | grep -q '"trayer"' && break
      sleep 0.05
    done
  fi
}

# Each line of standard input with the wall clock in front, "HH:MM:SS.mmm"
# as the adapter stamps its events (no process per line: $EPOCHREALTIME).
kr_stamp_lines() {
  local line t
  while IFS= read -r line; do
    t=$EPOCHREALTIME
    printf '%(%H:%M:%S)T.%s %s\n' "${t%.*}" "${t:${#t}-6:3}" "$line"
  done
}

KR_FOLLOW_HIDE=${KR_FOLLOW_HIDE:-}

# Shows one transcript live, each line with a prefix; lines that match
# KR_FOLLOW_HIDE (an extended regular expression) are left out.
kr_follow() {
  local name=$1 label=$2
  # The tail is the one to stop: the filters end with its output.
  tail -n +1 -F "$KR_SCRATCH/logs/$name.log" 2>/dev/null \
    > >(grep --line-buffered -v -E -e "${KR_FOLLOW_HIDE:-^\$^}" | sed -u "s/^/    $label | /") &
  kr_track $! "tail $name"
}

# Shows the adapter's and the client's transcripts live as one, in the order
# of their time stamps, each line with its source (the demo). A line is held
# for KR_FOLLOW_HOLD_MS, so that an event that reaches its transcript late
# (the adapter's watch sends every 20 ms) is still shown in its place. Lines
# that match KR_FOLLOW_HIDE (an extended regular expression) are left out.
KR_FOLLOW_HOLD_MS=${KR_FOLLOW_HOLD_MS:-300}
kr_follow_merged() {
  kr_merge_loop &
  kr_track $! "merged transcript"
}

# One pass of the merge: new lines of both transcripts into the pending
# list; those older than the hold time (all of them with "flush") out, sorted
# by time. Lines keep their order within a transcript.
kr_merge_pass() {
  local cut=$1 pending=$KR_SCRATCH/run/merge.pending src label n
  for src in adapter client; do
    label=$src
    [[ $src == client ]] && label="client "
    n=$(wc -l <"$KR_SCRATCH/logs/$src.log")
    ((n > KR_MERGE_SEEN[$src])) || continue
    sed -n "$((KR_MERGE_SEEN[$src] + 1)),${n}p" "$KR_SCRATCH/logs/$src.log" |
      grep -v -E -e "${KR_FOLLOW_HIDE:-^\$^}" |
      awk -v label="$label" -v src="$src" '
        match($0, /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9] /) {
          ms = ((substr($0,1,2) * 60 + substr($0,4,2)) * 60 + substr($0,7,2)) * 1000 + substr($0,10,3)
          printf "%d\t%s\t%s\n", ms, src, "    " label " | " $0; next }
        { printf "%d\t%s\t%s\n", 0, src, "    " label " | " $0 }' >>"$pending"
    KR_MERGE_SEEN[$src]=$n
  done
  [[ -s $pending ]] || return 0
  sort -s -n -k1,1 "$pending" | awk -F '\t' -v cut="$cut" -v rest="$pending.next" '
    $1 <= cut { sub(/^[^\t]*\t[^\t]*\t/, ""); print; fflush(); next }
    { print > rest }'
  if [[ -e $pending.next ]]; then mv "$pending.next" "$pending"; else : >"$pending"; fi
}

declare -A KR_MERGE_SEEN=([adapter]=0 [client]=0)
kr_merge_loop() {
  trap 'kr_merge_pass 999999999; exit 0' TERM
  while :; do
    kr_merge_pass $(($(kr_clock_ms) - KR_FOLLOW_HOLD_MS))
    sleep 0.1
  done
}

# The simulated client with the given options; control lines through a fifo.
kr_start_client() {
  local fifo=$KR_SCRATCH/run/client.in
  mkfifo "$fifo"
  exec {KR_CLIENT_FD}<>"$fifo"
  "$KR_BIN/skypesim" "$@" <"$fifo" > >(kr_stamp_lines >>"$KR_SCRATCH/logs/client.log") 2>&1 &
  kr_track $! skypesim
  [[ $KR_ECHO == 1 ]] && kr_follow_merged
  kr_wait client "ready " 10 || kr_fail "skypesim did not come up on the bus"
}

# One control line to skypesim; waits for its echo.
kr_client() {
  printf '%s\n' "$*" >&"$KR_CLIENT_FD"
  kr_wait client "## $*" 5 || kr_fail "skypesim did not take \"$*\""
}

# One qzctl command (its output goes to standard output).
kr_qzctl() {
  "$KR_BIN/qzctl" "$@" || kr_fail "qzctl $* failed"
}

# The working directory: sound files, "wav/" with row 7's playback, and
# "wavefilesetup.ini" naming it.
kr_prepare_workdir() {
  local work=$KR_SCRATCH/work f
  for f in tone.wav notify.wav error.wav; do
    if [[ -f $KR_BIN/$f ]]; then
      cp "$KR_BIN/$f" "$work/"
    else
      printf 'note: %s is not in %s; KR615 plays nothing for it\n' "$f" "$KR_BIN" >&2
    fi
  done
  mkdir -p "$work/wav"
  # Speed dial 7's playback: a 660 Hz tone of 2.5 s, long enough to tell
  # from outside that the call waited for it.
  gst-launch-1.0 -q audiotestsrc num-buffers=25 samplesperbuffer=800 freq=660 volume=0.3 \
    ! audio/x-raw,rate=8000,channels=1,format=S16LE ! wavenc \
    ! filesink location="$work/wav/7.wav" >/dev/null 2>&1 ||
    kr_fail "gst-launch-1.0 could not write wav/7.wav"
  printf '7.-->7.wav\n' >"$work/wavefilesetup.ini"
}

# Length of a PCM wave file in ms (0 when it is not one we can read).
kr_wave_ms() {
  local f=$1 rate channels bits size
  [[ -f $f ]] || { echo 0; return; }
  rate=$(od -An -t u4 -j 24 -N 4 "$f" | tr -d ' ')
  channels=$(od -An -t u2 -j 22 -N 2 "$f" | tr -d ' ')
  bits=$(od -An -t u2 -j 34 -N 2 "$f" | tr -d ' ')
  size=$(stat -c %s "$f")
  # The data chunk's own size when it follows the format chunk directly.
  [[ $(dd if="$f" bs=1 skip=36 count=4 2>/dev/null) == data ]] &&
    size=$(($(od -An -t u4 -j 40 -N 4 "$f" | tr -d ' ') + 44))
  if ((rate > 0 && channels > 0 && bits > 0)); then
    echo $(((size - 44) * 1000 / (rate * channels * bits / 8)))
  else
    echo 0
  fi
}

# Starts KR615 in the working directory (or the given command instead); then
# the adapter's watch, once the adapter's socket is there.
kr_start_kr615() {
  local i
  (($#)) || set -- "$KR_BIN/KR615"
  (cd "$KR_SCRATCH/work" && exec "$@") >>"$KR_SCRATCH/logs/kr615.log" 2>&1 &
  KR_PID=$!
  kr_track "$KR_PID" KR615
  for ((i = 0; i < 300; i++)); do
    [[ -S $QZSIM_SOCKET ]] && break
    kr_alive "$KR_PID" || kr_fail "KR615 ended at start-up"
    sleep 0.05
  done
  [[ -S $QZSIM_SOCKET ]] || kr_fail "KR615 did not load the adapter's driver library within 15 s"
  "$KR_BIN/qzctl" watch >>"$KR_SCRATCH/logs/adapter.log" 2>&1 &
  KR_WATCH_PID=$!
  kr_track "$KR_WATCH_PID" "qzctl watch"
  return 0
}

# kr_mark [SOURCE...]: later waits look only at lines written from now on.
kr_mark() {
  local src
  (($#)) || set -- adapter client kr615
  for src in "$@"; do
    KR_MARK[$src]=$(wc -l <"$KR_SCRATCH/logs/$src.log")
  done
}

# kr_wait SOURCE TEXT SECONDS: waits for a line containing TEXT after the
# source's mark; sets KR_LINE and moves the mark past it, so that waits in a
# row find events in that order. Returns 1 after SECONDS without it, or when
# KR615 ended unexpectedly.
kr_wait() {
  local src=$1 text=$2 deadline hit n
  deadline=$(($(kr_now_ms) + $(kr_to_ms "${3:-10}")))
  local file=$KR_SCRATCH/logs/$src.log
  while :; do
    hit=$(tail -n +"$((KR_MARK[$src] + 1))" "$file" | grep -n -F -m 1 -- "$text" || true)
    if [[ -n $hit ]]; then
      n=${hit%%:*}
      KR_LINE=${hit#*:}
      KR_MARK[$src]=$((KR_MARK[$src] + n))
      return 0
    fi
    if [[ $KR_EXPECT_EXIT != 1 && -n $KR_PID ]] && ! kr_alive "$KR_PID"; then
      printf 'KR615 ended while waiting for "%s"\n' "$text" >&2
      return 1
    fi
    (($(kr_now_ms) >= deadline)) && return 1
    sleep 0.05
  done
}

# kr_expect SOURCE TEXT SECONDS WHAT: kr_wait, or the run fails saying WHAT.
kr_expect() {
  kr_wait "$1" "$2" "$3" || kr_fail "$4 (no \"$2\" from the $1 within $3 s)"
}

# kr_count SOURCE TEXT: lines containing TEXT after the source's mark.
kr_count() {
  tail -n +"$((KR_MARK[$1] + 1))" "$KR_SCRATCH/logs/$1.log" | grep -c -F -- "$2" || true
}

# Waits until KR615 takes telephone keys. The system is ready only after
# the 2 s status poll has seen device, client, attachment and line good,
# which shows nowhere outside; but from then on the monitor reads the hook
# and reports it to the adapter (key report 0x8000 lifted, 0x0000 down). So:
# lift the handset until that report comes, then put it down again.
kr_wait_ready() {
  local deadline=$(($(kr_now_ms) + $(kr_to_ms "${1:-30}")))
  while (($(kr_now_ms) < deadline)); do
    kr_mark adapter
    "$KR_BIN/qzctl" lift >/dev/null || kr_fail "qzctl lift failed"
    if kr_wait adapter "key report 0x8000" 1.5; then
      "$KR_BIN/qzctl" hangup >/dev/null || kr_fail "qzctl hangup failed"
      kr_expect adapter "key report 0x0000" 5 "KR615 did not see the handset put down"
      return 0
    fi
    "$KR_BIN/qzctl" hangup >/dev/null || kr_fail "qzctl hangup failed"
    kr_alive "$KR_PID" || kr_fail "KR615 ended while starting up"
    sleep 0.5
  done
  kr_fail "KR615 did not take telephone keys within ${1:-30} s (never ready)"
}

# Lifts the handset and waits, as a person waits for the dial tone, until
# KR615 has seen it: a digit dialled at the same moment as the hook change
# is lost by the adapter's line chip.
kr_lift() {
  kr_mark adapter
  "$KR_BIN/qzctl" lift >/dev/null || kr_fail "qzctl lift failed"
  kr_expect adapter "key report 0x8000" 5 "KR615 did not see the handset lifted"
}

# Starts everything for one run: bus, client (with the given options),
# working directory, KR615; waits until it is ready.
kr_bring_up() {
  kr_start_bus
  kr_start_client "$@"
  kr_prepare_workdir
  kr_start_kr615
  kr_expect client "<- Attach answer" 15 "KR615 did not attach to the client"
  kr_wait_ready 40
}
