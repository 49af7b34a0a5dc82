#pragma once

#include <string>

#include "import/Clock.h"

namespace tarnvale {

// The report path for a data file picked at a moment: the data file's folder and name, its
// extension replaced by ".pdf", and "_" plus MMDDYYhhmmss inserted before the name's first dot.
// bill.csv gives bill_031509143005.pdf; inv.2009.csv gives inv_031509143005.2009.pdf.
std::string MakeReportFileName(const std::string& dataFile, const LocalMoment& picked);

// The findings report beside a cost report: bill_031509143005.pdf gives
// bill_031509143005_findings.pdf; a name without ".pdf" gets "_findings.pdf" added.
std::string FindingsReportFileName(const std::string& reportFile);
// The findings as CSV beside a cost report, as the window writes them:
// bill_031509143005.pdf gives bill_031509143005_findings.csv.
std::string FindingsCsvFileName(const std::string& reportFile);

}  // namespace tarnvale
