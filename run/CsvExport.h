#pragma once

#include <array>
#include <string>
#include <vector>

#include "reconcile/ResultTables.h"
#include "store/journal/RowChanges.h"

namespace tarnvale {

// Writes shipments.csv, missing.csv, returns.csv and adjustments.csv into dir (created when
// missing): RFC 4180, UTF-8, a header of RecId and the columns in their defined order, rows in
// table order. Throws TarnvaleError naming the file that could not be written.
void ExportResultTables(const ResultTables& tables, const std::string& dir);

// Writes changes.csv into dir (created when missing): one line per Tracking row the run wrote,
// in the order first written, with its values before the run and after it and the stages that
// wrote it; values as the store shows them (empty for no value). RowId is the row's SQLite
// rowid, empty for a server store's row, which has none that lasts. Throws TarnvaleError naming the
// file when it cannot be written.
void WriteChangesCsv(const std::vector<RowChange>& changes, const std::string& dir);

// Every file the two functions above write into their folder.
inline constexpr std::array<const char*, 5> kExportFileNames = {
    "shipments.csv", "missing.csv", "returns.csv", "adjustments.csv", "changes.csv"};

}  // namespace tarnvale
