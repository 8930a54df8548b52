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

# ThreadSanitizer: only the suites that run real threads (targets named
# *_thread_test or *_thread_tests, ctest label "thread").
tsan=$here/build-tsan
cmake -S "$here" -B "$tsan" -G Ninja -DKR_TSAN=ON -DKR_BUILD_BENCHMARKS=OFF >/dev/null
mapfile -t thread_targets < <(ninja -C "$tsan" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_thread_tests\{0,1\}\): .*/\1/p' | grep -v '^cmake_' | sort -u)
cmake --build "$tsan" -j"$(nproc)" --target "${thread_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" --output-on-failure --timeout 300 -L thread

# The Debian package: built from build/ and checked by lintian. Errors and
# warnings fail; the warnings that stay are overridden, with their reasons,
# in packaging/lintian-overrides.
(cd "$here/build" && cpack -G DEB >/dev/null)
lintian --fail-on error,warning --info "$here"/build/kr615_*_amd64.deb
