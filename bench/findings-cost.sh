#!/usr/bin/env bash
# What looking for findings costs a run without PDF: the same Billing Center file on fresh
# copies of one store, with and without findings, taken in turns; prints each run's wall and
# processor time and the medians of both. The machine may be shared: the turns spread its load
# over both. With JOURNALED=1 each run is journaled in a fresh journal, as the command line
# journals, which adds what the findings keep there.
# Usage: [JOURNALED=1] bench/findings-cost.sh BUILD_DIR STORE FILE [ROUNDS] [WORK_DIR]
set -euo pipefail
build="$1"
store="$2"
file="$3"
rounds="${4:-3}"
work="${5:-$(mktemp -d)}"
mkdir -p "$work"
wall_with=()
wall_without=()
cpu_with=()
cpu_without=()
for ((i = 1; i <= rounds; i++)); do
  for mode in run run-no-findings; do
    cp "$store" "$work/run.db"
    rm -f "$work/run.db-journal" "$work/journal.db"*
    if [ "${JOURNALED:-0}" = 1 ]; then
      out=$(TARNVALE_JOURNAL="$work/journal.db" "$build/bench/core/tarnvale-bench" "$mode" "$work/run.db" "$file")
    else
      out=$(env -u TARNVALE_JOURNAL "$build/bench/core/tarnvale-bench" "$mode" "$work/run.db" "$file")
    fi
    cpu=$(sed -n 's/.*processor time \([0-9.]*\) s.*/\1/p' <<<"$out")
    wall=$(sed -n 's/^  total \([0-9.]*\) s.*/\1/p' <<<"$out")
    echo "round $i $mode: wall $wall s, processor $cpu s"
    if [ "$mode" = run ]; then
      wall_with+=("$wall")
      cpu_with+=("$cpu")
    else
      wall_without+=("$wall")
      cpu_without+=("$cpu")
    fi
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
compare() {
  awk -v what="$1" -v a="$2" -v b="$3" 'BEGIN {
    printf "median %s: %.3f s with findings, %.3f s without: %+.1f %%\n", what, a, b, (a - b) / b * 100 }'
}
compare "wall time" "$(median "${wall_with[@]}")" "$(median "${wall_without[@]}")"
compare "processor time" "$(median "${cpu_with[@]}")" "$(median "${cpu_without[@]}")"
