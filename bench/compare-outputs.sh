#!/usr/bin/env bash
# Runs two builds of tarnvale on fresh copies of the same stores and files, journal on, and
# compares what each left: the result tables, changes.csv and findings.csv (--export), every
# Tracking row, the journal's changes, billed shipments and counters, and the text of the report
# and of the findings report (pdftotext; the report's date line is left out, as it names the
# minute).
# Usage: bench/compare-outputs.sh BASE_BUILD NEW_BUILD DIR...   (each DIR as tarnvale-gen makes)
set -euo pipefail
base="$1"
new="$2"
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for dir in "$@"; do
  for kind in billing-center analysis-tool mail-innovations; do
    for side in base new; do
      build="$base"
      [ "$side" = new ] && build="$new"
      out="$scratch/$side"
      rm -rf "$out"
      mkdir -p "$out"
      cp "$dir/store.db" "$out/store.db"
      TARNVALE_JOURNAL="$out/journal.db" "$build/app/tarnvale" run --store "$out/store.db" \
        --file "$dir/$kind.csv" --report "$out/report.pdf" --export "$out/tables" \
        >"$out/stdout.txt" 2>"$out/stderr.txt" || echo "exit $?" >>"$out/stdout.txt"
      sqlite3 "$out/store.db" 'SELECT rowid, quote(NumericKey), quote(TrackingID), quote(Cost),
        quote(Pounds), quote(Ounces) FROM Tracking ORDER BY rowid' >"$out/tracking.txt"
      sqlite3 "$out/journal.db" 'SELECT * FROM Changes ORDER BY RunId, Seq' >"$out/changes.txt"
      sqlite3 "$out/journal.db" 'SELECT Kind, Trans, Shipments, Missing, Returns, Adjmnts,
        RowsWritten, UnreadableDates FROM Runs' >"$out/runs.txt"
      sqlite3 "$out/journal.db" 'SELECT * FROM Billed ORDER BY RunId, TrackNbr' >"$out/billed.txt"
      for pdf in "$out"/*.pdf; do
        pdftotext -layout "$pdf" - |
          sed -E 's/[A-Z][a-z]{2}, [0-9]{2} [0-9]{4} - [0-9]{1,2}:[0-9]{2} [ap]m//' >"$pdf.txt"
        rm "$pdf"
      done
      # The two sides differ only in where they wrote; the databases were compared as text.
      sed -i "s|$out|OUT|g" "$out/stdout.txt" "$out/stderr.txt"
      rm "$out/store.db" "$out/journal.db"
      ls "$out/tables" >"$out/exported.txt"
    done
    if diff -r "$scratch/base" "$scratch/new" >"$scratch/diff.txt"; then
      echo "same: $dir/$kind ($(wc -l <"$scratch/new/tracking.txt") Tracking rows," \
        "$(wc -l <"$scratch/new/changes.txt") changes," \
        "$(cat "$scratch"/new/*.pdf.txt | wc -l) report lines)"
    else
      echo "DIFFERENT: $dir/$kind"
      head -20 "$scratch/diff.txt"
      status=1
    fi
  done
done
exit $status
