#!/usr/bin/env bash
# Generates stores and carrier files of 10,000 to 1,000,000 lines and measures whole runs,
# PDF report included, then prints a table of the figures.
# Usage: bench/run-benchmarks.sh [BUILD_DIR] [SIZES...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
sizes=("${@:-10000 100000 1000000}")
work="${TARNVALE_BENCH_DIR:-/tmp/tarnvale-bench}"
mkdir -p "$work"
table=()
for lines in ${sizes[@]}; do
  dir="$work/$lines"
  if [ ! -f "$dir/store.db" ]; then
    # As many store orders as lines, so the largest store holds 1,000,000 tracking rows.
    "$build/tools/tarnvale-gen" --dir "$dir" --orders "$lines" --lines "$lines" >/dev/null
  fi
  "$build/bench/core/tarnvale-bench" import "$dir/billing-center.csv"
  for kind in billing-center analysis-tool mail-innovations; do
    cp "$dir/store.db" "$dir/run.db"
    out=$("$build/bench/core/tarnvale-bench" run "$dir/run.db" "$dir/$kind.csv" "$dir/$kind.pdf")
    echo "$out" | grep -v '^|'
    table+=("$(echo "$out" | grep '^|') $(du -m "$dir/$kind.csv" | cut -f1) |")
  done
  # The same Billing Center file on a store without any index on Tracking, as other tools make
  # them: its rows are read in one pass instead of looked up.
  cp "$dir/store.db" "$dir/run.db"
  out=$("$build/bench/core/tarnvale-bench" run-without-index "$dir/run.db" \
    "$dir/billing-center.csv" "$dir/billing-center.pdf")
  echo "$out" | grep -v '^|'
  table+=("$(echo "$out" | grep '^|' | sed 's/^| billing-center/| billing-center, no index/') \
$(du -m "$dir/billing-center.csv" | cut -f1) |")
done
echo
echo "| kind | rows | seconds (whole run with PDF) | peak MB | file MB |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
