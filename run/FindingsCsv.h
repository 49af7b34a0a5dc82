#pragma once

#include <string>
#include <vector>

#include "reconcile/Findings.h"

namespace tarnvale {

// Writes the findings as CSV at path (RFC 4180, UTF-8): Kind, Group, TrackNbr, OrderNbr,
// AtStake (four decimals), Evidence; one line per finding in their order. Throws TarnvaleError
// naming the file when it cannot be written.
void WriteFindingsCsv(const std::vector<Finding>& findings, const std::string& path);

inline constexpr const char* kFindingsCsvName = "findings.csv";

}  // namespace tarnvale
