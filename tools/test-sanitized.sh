#!/usr/bin/env bash
# Builds the project under the sanitizers and runs the test suite there; any report fails the
# run. Usage: tools/test-sanitized.sh [address|threads] [BUILD_DIR]
#   address (the default): AddressSanitizer and UndefinedBehaviorSanitizer, the whole suite, in
#     build-asan/.
#   threads: ThreadSanitizer, in build-tsan/, the suite but for the window's tests. The run's
#     threads (the store read ahead, the charge facts, the cost writes planned ahead, the reports
#     drawn beside the writes) are all reached through the tests of the run itself; Qt is not
#     built with the sanitizer, and its own threads (image scaling, the file dialog's gatherer)
#     are reported at every turn of the window's event loop. The installed package's tests run
#     the program as a user would, not the suite's code.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-address}"
jobs="${TARNVALE_JOBS:-$(nproc)}"
case "$mode" in
  address)
    build_dir="${2:-build-asan}"
    option=TARNVALE_SANITIZE
    left_out=()
    # Qt and fontconfig keep caches for the life of the program; only real errors should fail.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ;;
  threads)
    build_dir="${2:-build-tsan}"
    option=TARNVALE_SANITIZE_THREADS
    left_out=(-E "Window|HistoryDialog|^packaging\.")
    export TSAN_OPTIONS="halt_on_error=1:report_signal_unsafe=0:suppressions=$PWD/tools/tsan-suppressions.txt"
    ;;
  *)
    echo "usage: tools/test-sanitized.sh [address|threads] [BUILD_DIR]" >&2
    exit 2
    ;;
esac
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$option=ON" \
    -DTARNVALE_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "${left_out[@]}"
