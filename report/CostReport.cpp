#include "report/CostReport.h"

namespace tarnvale {

// The banded report lands with the report engine; until then a run writes no PDF.
void PrintAndSaveReport(const ReportInputs&, const std::string&) {}

}  // namespace tarnvale
