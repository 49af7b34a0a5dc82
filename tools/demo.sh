#!/usr/bin/env bash
# Installs what is missing, builds, generates a demo store with one data file of each kind,
# and runs `tarnvale run` on each.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build
demo=demo
if [ ! -f "$demo/store.db" ] || [ tools/GenerateDemo.cpp -nt "$demo/store.db" ]; then
  build/tools/tarnvale-gen --dir "$demo" --orders 2000 --lines 6000
fi
# Each demo starts from a fresh copy of the store and a journal of its own, so it can be repeated
# and leaves the user's journal alone.
export TARNVALE_JOURNAL="$PWD/$demo/journal.db"
rm -f "$TARNVALE_JOURNAL"
for kind in billing-center analysis-tool mail-innovations; do
  cp "$demo/store.db" "$demo/store-$kind.db"
  echo "== $kind: build/app/tarnvale run --store $demo/store-$kind.db --file $demo/$kind.csv"
  build/app/tarnvale run --store "$demo/store-$kind.db" --file "$demo/$kind.csv" \
    --report "$demo/$kind-report.pdf" --export "$demo/$kind-tables"
done
