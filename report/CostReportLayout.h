#pragma once

#include <memory>

#include "report/CostReport.h"
#include "report/engine/ReportDesign.h"

namespace tarnvale {

// The cost report `Rpt`: the shipments of mdsUPS grouped by account, then the sections
// "Missing Orders", "Returns" and "Adjustments", with the run-time texts, colours and totals
// wired in. The report reads the tables of `inputs` while it is laid out, so they must
// outlive it and stay unchanged.
[[nodiscard]] std::unique_ptr<report::Report> BuildCostReport(const ReportInputs& inputs);

}  // namespace tarnvale
