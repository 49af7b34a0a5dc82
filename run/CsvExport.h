#pragma once

#include <string>

#include "reconcile/ResultTables.h"

namespace tarnvale {

// Writes shipments.csv, missing.csv, returns.csv and adjustments.csv into dir (created when
// missing): RFC 4180, UTF-8, a header of RecId and the columns in their defined order, rows in
// table order. Throws TarnvaleError naming the file that could not be written.
void ExportResultTables(const ResultTables& tables, const std::string& dir);

}  // namespace tarnvale
