#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test; then runs the
# threaded tests again under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
"$here/tools/build.sh" "$here/build"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$here/build" --output-on-failure --timeout 300 -j2

# ThreadSanitizer: only the suites that run real threads (ctest label
# "thread"), which the target thread_tests collects.
tsan=$here/build-tsan
cmake -S "$here" -B "$tsan" -G Ninja -DKR_TSAN=ON -DKR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target thread_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" --output-on-failure --timeout 300 -L thread

# AddressSanitizer with UndefinedBehaviorSanitizer: the unit, scenario and
# end-to-end suites again, in build-asan/. Any UBSan finding ends its test.
# The two-minute soak (its failure paths are the fault cases' too) and the
# package's installation are left to the first pass.
asan=$here/build-asan
cmake -S "$here" -B "$asan" -G Ninja -DKR_ASAN=ON -DKR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
# A small quarantine keeps the memory figures of the bad-peer case meaningful
# (the default holds 256 MB of freed blocks).
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:quarantine_size_mb=16" \
LSAN_OPTIONS="suppressions=$here/tools/lsan.supp" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$asan" --output-on-failure --timeout 300 -j2 -L 'unit|scenario|e2e' \
  -E '^e2e\.(fault_soak_short|debian_package)$'

# Fuzz targets (clang and libFuzzer, with ASan and UBSan), each from its
# committed corpus and the inputs that once found faults, for a bounded time,
# two at a time. New inputs go to build-fuzz/corpus/<name>, a failing input
# to build-fuzz/artifacts/.
fuzz=$here/build-fuzz
fuzz_seconds=${KR_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz" -G Ninja -DKR_FUZZ=ON -DKR_ASAN=ON \
  -DKR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz" -j"$(nproc)" --target fuzz_targets
mkdir -p "$fuzz/artifacts"
run_fuzzer() {
  local name=$1
  local seeds=("$here/tests/fuzz/corpus/$name")
  [[ -d $here/tests/fuzz/found/$name ]] && seeds+=("$here/tests/fuzz/found/$name")
  mkdir -p "$fuzz/corpus/$name"
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$fuzz/bin/fuzz_$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$fuzz/artifacts/$name-" "$fuzz/corpus/$name" "${seeds[@]}" \
    >"$fuzz/fuzz_$name.log" 2>&1 || { tail -n 60 "$fuzz/fuzz_$name.log"; return 1; }
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$fuzz/fuzz_$name.log" | sed "s/^/fuzz_$name: /"
}
fuzzers=()
for program in "$fuzz"/bin/fuzz_*; do
  name=${program##*/fuzz_}
  if [[ -x $program && $name != *_replay ]]; then fuzzers+=("$name"); fi
done
for ((i = 0; i < ${#fuzzers[@]}; i += 2)); do
  pids=()
  for name in "${fuzzers[@]:i:2}"; do run_fuzzer "$name" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid"; done
done
# The Debian package: built from build/ and checked by lintian. Errors and
# warnings fail; the warnings that stay are overridden, with their reasons,
# in packaging/lintian-overrides.
(cd "$here/build" && cpack -G DEB >/dev/null)
lintian --fail-on error,warning --info "$here"/build/kr615_*_amd64.deb
