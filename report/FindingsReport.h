#pragma once

#include <string>
#include <vector>

#include "reconcile/Findings.h"
#include "report/CostReport.h"

namespace tarnvale {

// Renders the findings into a PDF of their own, drawn as the cost report is: a title, one
// group per kind with its headings, rows and a count and total, and the cost report's page
// footer. Throws ReportError when it cannot be written.
void PrintFindingsReport(const std::vector<Finding>& findings, const ReportInputs& inputs,
                         const std::string& path);

}  // namespace tarnvale
