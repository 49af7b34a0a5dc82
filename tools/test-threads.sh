#!/usr/bin/env bash
# Builds the project with ThreadSanitizer into build-tsan/ (or $1) and runs the test suite there
# but for the window's tests; any report fails the run. The run's threads (the store read ahead,
# the charge facts, the cost writes planned ahead, the reports drawn beside the writes) are all
# reached through the tests of the run itself. The window's tests are left out: Qt is not built
# with the sanitizer, and its own threads (image scaling, the file dialog's gatherer) are reported
# at every turn of its event loop.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-tsan}"
jobs="${TARNVALE_JOBS:-$(nproc)}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNVALE_SANITIZE_THREADS=ON -DTARNVALE_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:report_signal_unsafe=0:suppressions=$PWD/tools/tsan-suppressions.txt"
# The installed package's tests run the program as a user would, not the suite's code.
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" \
  -E "Window|HistoryDialog|^packaging\."
