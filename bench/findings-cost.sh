#!/usr/bin/env bash
# What looking for findings costs a run without PDF: the same Billing Center file on fresh
# copies of one store, with and without findings, taken in turns; prints each run's processor
# time and the medians. The machine may be shared: the turns spread its load over both.
# Usage: bench/findings-cost.sh BUILD_DIR STORE FILE [ROUNDS] [WORK_DIR]
set -euo pipefail
build="$1"
store="$2"
file="$3"
rounds="${4:-3}"
work="${5:-$(mktemp -d)}"
mkdir -p "$work"
with=()
without=()
for ((i = 1; i <= rounds; i++)); do
  for mode in run run-no-findings; do
    cp "$store" "$work/run.db"
    rm -f "$work/run.db-journal"
    cpu=$("$build/bench/core/tarnvale-bench" "$mode" "$work/run.db" "$file" |
      sed -n 's/.*processor time \([0-9.]*\) s.*/\1/p')
    echo "round $i $mode: $cpu s"
    if [ "$mode" = run ]; then with+=("$cpu"); else without+=("$cpu"); fi
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
m_with=$(median "${with[@]}")
m_without=$(median "${without[@]}")
awk -v a="$m_with" -v b="$m_without" 'BEGIN {
  printf "median processor time: %.3f s with findings, %.3f s without: %+.1f %%\n", a, b, (a - b) / b * 100 }'
