#!/usr/bin/env bash
# The same Billing Center run on an SQLite store and on a PostgreSQL store of the same rows,
# side by side: wall time and this program's processor time (the server's own processor time
# is not counted, it runs in other processes). The server is a throw-away local cluster with
# fsync on, started and stopped here; the machine is shared, so figures vary between runs.
# Usage: bench/compare-server-store.sh [BUILD_DIR] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
lines="${2:-1000000}"
work="${TARNVALE_BENCH_DIR:-/tmp/tarnvale-bench}/server-$lines"
cluster="$(mktemp -d /tmp/tarnvale-benchpg-XXXXXX)"
trap 'tools/pg-test-server.sh stop "$cluster"' EXIT
TARNVALE_PG_DURABLE=1 tools/pg-test-server.sh start "$cluster"
if [ -f "$cluster/missing" ]; then cat "$cluster/missing" >&2; exit 1; fi
uri="$(cat "$cluster/uri")"
mkdir -p "$work"
# As many store orders as lines, as bench/run-benchmarks.sh makes them.
"$build/tools/tarnvale-gen" --dir "$work" --orders "$lines" --lines "$lines" --kinds bc \
  --server "$uri" >/dev/null
journal="$work/journal.db"
measure() {  # store label
  rm -f "$journal"
  /usr/bin/time -f "%e %U %S" -o "$work/time" env TARNVALE_JOURNAL="$journal" \
    "$build/bench/core/tarnvale-bench" run "$1" "$work/billing-center.csv" >"$work/out-$2"
  read -r wall user sys <"$work/time"
  grep -v '^|' "$work/out-$2" | sed "s/^/[$2] /"
  printf '| %s | %s | %.2f | %.2f |\n' "$2" "$lines" "$wall" "$(echo "$user + $sys" | bc)" \
    >>"$work/table"
}
rm -f "$work/table"
cp "$work/store.db" "$work/run.db"
measure "$work/run.db" sqlite
measure "$uri" postgresql
echo
echo "| store | lines | wall seconds | processor seconds (tarnvale) |"
echo "|---|---|---|---|"
cat "$work/table"
