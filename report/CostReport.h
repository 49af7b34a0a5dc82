#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "import/Clock.h"
#include "import/Errors.h"
#include "import/FileKind.h"
#include "import/RegionalSettings.h"
#include "reconcile/ResultTables.h"
#include "report/engine/Pagination.h"

namespace tarnvale {

// A report that could not be laid out or written; its text names the file and the reason.
class ReportError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// What the cost report prints, besides the four result tables.
struct ReportInputs {
    const ResultTables& tables;
    std::string company;  // UTF-8
    FileKind kind = FileKind::BillingCenter;
    RegionalSettings regional;
    LocalMoment now;  // when the report starts
    // For a report drawn while the run still applies its adjustments: returns once their costs
    // are final (or throws when they never will be). None when they are final already.
    std::function<void()> adjustmentsApplied = nullptr;
};

// What the report had to shorten: cells and totals that did not fit their column even
// condensed to 80 % and were cut, ending in an ellipsis (cutTexts: tracking numbers).
struct ReportNotes {
    int64_t cutAmounts = 0, cutWeights = 0, cutDates = 0, cutTexts = 0;
};

// Renders the cost report into a PDF file at path, replacing a file of that name, telling
// progress (when given) how far it has come. Throws ReportError when it cannot be written or
// laid out (a total out of range).
// beforeNaming, when given, is called once the file is whole, before it takes its name; it
// may throw to drop the file.
ReportNotes PrintAndSaveReport(const ReportInputs& inputs, const std::string& path,
                               ReportProgress* progress = nullptr,
                               std::function<void()> beforeNaming = {});

}  // namespace tarnvale
