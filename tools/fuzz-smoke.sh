#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for a short time
# ($1 seconds, default 25) over its seed corpus in fuzz/corpus/. A crash, a leak, a broken
# check or a hang fails the script and leaves the input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
build_dir=build-fuzz
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build_dir" --parallel "${TARNVALE_JOBS:-$(nproc)}"
mkdir -p "$build_dir/artifacts"
export ASAN_OPTIONS="halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  echo "== $target: $seconds s"
  # New inputs go to the work folder; the seeds in the repository stay as they are.
  status=0
  "$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/artifacts/$target-" -print_final_stats=1 \
    "$work" "$seeds" >"$build_dir/$target.log" 2>&1 || status=$?
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|SUMMARY|fuzz check)' \
    "$build_dir/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$build_dir/$target.log" >&2
    echo "$target failed (exit $status)" >&2
    exit 1
  fi
done
