#pragma once

#include <string>
#include <vector>

#include "store/journal/RowChanges.h"

namespace tarnvale {

// Writes changes.csv into dir (created when missing): one line per Tracking row the run wrote,
// in the order first written, with its values before the run and after it and the stages that
// wrote it. RFC 4180, UTF-8, values as the store shows them (empty for no value).
// Throws TarnvaleError naming the file when it cannot be written.
void WriteChangesCsv(const std::vector<RowChange>& changes, const std::string& dir);

}  // namespace tarnvale
