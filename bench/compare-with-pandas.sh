#!/usr/bin/env bash
# Runs tarnvale (without and with the PDF, with and without the journal) and the pandas peer on
# fresh copies of the same store, N times each in turns, and prints medians and ranges of wall
# and processor seconds, with each ratio against the peer measured in the same sitting.
# Usage: bench/compare-with-pandas.sh [BUILD_DIR] [LINES] [N]
# The data is made once, by tools/tarnvale-gen, in $TARNVALE_BENCH_DIR/LINES.
# With BASELINE=OTHER_BUILD_DIR the runs of that build are taken in the same turns, as "base-...".
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
lines="${2:-1000000}"
n="${3:-5}"
work="${TARNVALE_BENCH_DIR:-/tmp/tarnvale-bench}"
dir="$work/$lines"
python="${PYTHON:-/usr/bin/python3}"
if [ ! -f "$dir/store.db" ]; then
  "$build/tools/tarnvale-gen" --dir "$dir" --orders "$lines" --lines "$lines" >/dev/null
fi
file="$dir/billing-center.csv"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One measurement: "wall cpu peakMB" of the command, on a fresh copy of the store.
measure() {
  cp "$dir/store.db" "$scratch/run.db"
  rm -f "$scratch/journal.db" "$scratch/report.pdf"
  /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || {
    cat "$scratch/err" >&2
    return 1
  }
  awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 / 1024 }' "$scratch/time"
}

declare -A results
configs=(pandas bare pdf journal journal-pdf)
if [ -n "${BASELINE:-}" ]; then configs+=(base-bare base-pdf base-journal base-journal-pdf); fi
for ((i = 1; i <= n; i++)); do
  for config in "${configs[@]}"; do
    bench="$build/bench/core/tarnvale-bench"
    if [[ "$config" == base-* ]]; then bench="$BASELINE/bench/core/tarnvale-bench"; fi
    case "${config#base-}" in
      pandas) out=$(measure "$python" bench/pandas/peer_billing_center.py "$scratch/run.db" "$file") ;;
      bare) out=$(measure "$bench" run "$scratch/run.db" "$file") ;;
      pdf)
        out=$(measure "$bench" run "$scratch/run.db" "$file" "$scratch/report.pdf")
        ;;
      journal)
        out=$(TARNVALE_JOURNAL="$scratch/journal.db" measure "$bench" run "$scratch/run.db" "$file")
        ;;
      journal-pdf)
        out=$(TARNVALE_JOURNAL="$scratch/journal.db" measure \
          "$bench" run "$scratch/run.db" "$file" "$scratch/report.pdf")
        ;;
    esac
    results[$config]+="$out"$'\n'
    echo "run $i $config: $out (wall s, cpu s, peak MB)" >&2
  done
done

# Median and range of one column of a config's measurements.
stat() {
  printf '%s' "${results[$1]}" | awk -v c="$2" 'NF { print $c }' | sort -g |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
           printf "%.2f %.2f %.2f", m, v[1], v[NR] }'
}

read -r peer _ _ <<<"$(stat pandas 1)"
echo
echo "Billing Center, $lines lines, store of $(sqlite3 "$dir/store.db" 'SELECT count(*) FROM Tracking') Tracking rows, $n runs each"
echo "| run | wall s median (range) | cpu s median (range) | peak MB median | pandas ÷ this |"
echo "|---|---|---|---|---|"
for config in "${configs[@]}"; do
  read -r wm wl wh <<<"$(stat "$config" 1)"
  read -r cm cl ch <<<"$(stat "$config" 2)"
  read -r mm _ _ <<<"$(stat "$config" 3)"
  ratio=$(awk -v p="$peer" -v w="$wm" 'BEGIN { printf "%.2f", p / w }')
  echo "| $config | $wm ($wl–$wh) | $cm ($cl–$ch) | ${mm%.*} | $ratio |"
done
