#pragma once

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
};

// Renders the cost report into a PDF file at path, replacing a file of that name, telling
// progress (when given) how far it has come. Throws ReportError when it cannot be written.
void PrintAndSaveReport(const ReportInputs& inputs, const std::string& path,
                        ReportProgress* progress = nullptr);

}  // namespace tarnvale
