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

# ThreadSanitizer: the suites that run real threads.
"$here/tools/build.sh" "$here/build-tsan" -DKR_TSAN=ON -DKR_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$here/build-tsan" --output-on-failure --timeout 300 -L thread
