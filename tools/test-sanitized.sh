#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $1) and runs the whole test suite there; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-asan}"
jobs="${TARNVALE_JOBS:-$(nproc)}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNVALE_SANITIZE=ON -DTARNVALE_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep caches for the life of the program; only real errors should fail.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
