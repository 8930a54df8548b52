#!/usr/bin/env bash
# The demo's tools as a newcomer meets them: its help, the transcript merged
# by time, the package step's output, and the README pointing the way.
#   bash demo-tools-test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?usage: demo-tools-test.sh SOURCE_DIR}" && pwd)
failures=0
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kr615-demo-tools.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# ---- --help: the comment block at the top, no line of code -----------------
help=$(bash "$src/tools/demo.sh" --help) || fail "--help did not exit 0"
[[ $help == "The demo: "* ]] || fail "--help does not start with the description: ${help%%$'\n'*}"
grep -q -- '--interactive' <<<"$help" || fail "--help does not mention --interactive"
grep -q -E '^(set |here=|interactive=|[a-z_]+\(\))' <<<"$help" && fail "--help prints code: $(grep -E '^(set |here=)' <<<"$help")"
expected=$(awk 'NR > 1 && /^#/ { n++ } NR > 1 && !/^#/ { exit } END { print n }' "$src/tools/demo.sh")
(($(wc -l <<<"$help") == expected)) || fail "--help printed $(wc -l <<<"$help") lines, the comment block has $expected"

# ---- where to go next: README and the demo's end -----------------------------
grep -q 'tools/demo.sh --interactive' "$src/README.md" || fail "README does not mention tools/demo.sh --interactive"
grep -q -i '1.5 GB' "$src/README.md" || fail "README does not say how much the first run installs"
tail -n 15 "$src/tools/demo.sh" | grep -q -- '--interactive' || fail "the demo's end does not point to --interactive"

# ---- the transcript merged by time -------------------------------------------
(
  # shellcheck source=../../tools/demo/harness.sh
  source "$src/tools/demo/harness.sh"
  KR_SCRATCH=$scratch/merge
  mkdir -p "$KR_SCRATCH/logs" "$KR_SCRATCH/run"
  # The client's CALL reaches its transcript before the adapter's # (the
  # watch sends every 20 ms), though it happened 20 ms after it.
  printf '10:00:00.050 ## ring 16\n10:00:01.520 <- Command from :1.7: CALL +4930123\n' >"$KR_SCRATCH/logs/client.log"
  printf '10:00:00.010 hook off (handset lifted)\n10:00:01.500 dtmf #\n10:00:02.000 bell on\n' >"$KR_SCRATCH/logs/adapter.log"
  KR_FOLLOW_HIDE=''
  # In this shell, not in $( ): a pass remembers how far it read.
  kr_merge_pass $((36001 * 1000)) >"$KR_SCRATCH/first"  # up to 10:00:01.000
  kr_merge_pass 999999999 >"$KR_SCRATCH/rest"
  first=$(<"$KR_SCRATCH/first")
  rest=$(<"$KR_SCRATCH/rest")
  want_first=$'    adapter | 10:00:00.010 hook off (handset lifted)\n    client  | 10:00:00.050 ## ring 16'
  want_rest=$'    adapter | 10:00:01.500 dtmf #\n    client  | 10:00:01.520 <- Command from :1.7: CALL +4930123\n    adapter | 10:00:02.000 bell on'
  [[ $first == "$want_first" ]] || { printf 'FAILED: merged lines up to the cut:\n%s\n' "$first" >&2; exit 1; }
  [[ $rest == "$want_rest" ]] || { printf 'FAILED: merged lines after the cut:\n%s\n' "$rest" >&2; exit 1; }
  # Nothing is shown twice.
  kr_merge_pass 999999999 >"$KR_SCRATCH/third"
  [[ ! -s $KR_SCRATCH/third ]] || { echo "FAILED: a third pass repeated lines" >&2; exit 1; }
  stamped=$(printf 'ready :1.4\n' | kr_stamp_lines)
  [[ $stamped =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3}\ ready\ :1\.4$ ]] ||
    { echo "FAILED: a client line stamped as \"$stamped\"" >&2; exit 1; }
) || failures=$((failures + 1))

# ---- the package step: a line per phase, the rest in the log -----------------
fake=$scratch/fakebin
mkdir -p "$fake"
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
# An installer's progress: many lines.
i=0
while [ $i -lt 900 ]; do echo "Get:$i http://deb.example/ pkg$i [1 kB]"; i=$((i + 1)); done
echo "Setting up the last one ($*)"
EOF
chmod +x "$fake/dpkg-query" "$fake/apt-get"
out=$(PATH=$fake:$PATH bash "$src/tools/install-deps.sh" --log "$scratch/deps.log" 2>&1) || fail "install-deps.sh failed: $out"
(($(wc -l <<<"$out") <= 5)) || fail "install-deps.sh printed $(wc -l <<<"$out") lines: $(head -n 8 <<<"$out")"
grep -q 'unpacking and setting up' <<<"$out" || fail "install-deps.sh did not name its phases: $out"
(($(grep -c '^Get:' "$scratch/deps.log") == 2700)) || fail "the log does not hold the installer's output of all three phases"
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "E: Unable to locate package nonsense"
exit 100
EOF
out=$(PATH=$fake:$PATH bash "$src/tools/install-deps.sh" --log "$scratch/deps.log" 2>&1) && fail "a failing installer was reported as success"
grep -q 'Unable to locate package' <<<"$out" || fail "a failure does not show the installer's last lines: $out"

((failures == 0)) || exit 1
echo "PASSED"
