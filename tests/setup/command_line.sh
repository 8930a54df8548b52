#!/usr/bin/env bash
# Setup reads no command line: options the toolkit would take (here
# "-platform", which ends a toolkit program at once when the platform does
# not exist) leave it running with its window as usual.
#   bash command_line.sh SETUP_BINARY
set -uo pipefail
setup=${1:?usage: command_line.sh SETUP_BINARY}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QT_QPA_PLATFORM=offscreen

"$setup" -platform no-such-platform -reverse -style no-such-style >"$work/out" 2>&1 &
pid=$!
# A program that took the option ends within a few hundred ms; one that did
# not is still up after 3 s (generous on a loaded machine: nothing is awaited
# that could come late).
for _ in $(seq 30); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "FAIL: Setup ended (status $?) on a command line it must ignore:"
    cat "$work/out"
    exit 1
  fi
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" 2>/dev/null
if grep -qi "platform plugin\|no-such" "$work/out"; then
  echo "FAIL: Setup passed its command line on:"
  cat "$work/out"
  exit 1
fi
echo "PASS"
