#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "report/engine/Pagination.h"
#include "report/engine/PdfDevice.h"

namespace tarnvale::report {

struct WriteOptions {
    // How many parts a long report is drawn in at once; 0: one per processor core, four at
    // most, and one piece on a machine of two cores or fewer.
    unsigned parts = 0;
    // A report shorter than this many pages a part is drawn in one piece: a shorter range
    // saves well under a second, against a copy of the report and a join.
    int minPagesPerPart = 400;
    // Called once the whole file is written, before it takes its name (ReportFile).
    std::function<void()> beforeNaming = nullptr;
};

// Lays out and writes a report into a PDF file at path, telling progress (when given) how far
// it has come; gives how many values of each kind were cut. A long report is drawn in page
// ranges at once, each range by its own copy of the report (bands change while they print) on
// a thread of its own, and the ranges joined into one file; every range knows the whole
// report's page count and adds up the totals of the pages before it. A short one, or one whose
// threads cannot be started, is laid out on a second thread and drawn on this one. A failure or
// a stop asked for in the progress ends every range and leaves no file behind.
// build makes a copy of the report; every copy must lay out the same. The cuts are counted by
// ValueKind.
std::array<int64_t, 4> WriteReport(const std::function<std::unique_ptr<Report>()>& build,
                                   const std::string& path, const PdfMetadata& metadata,
                                   ReportProgress* progress, const WriteOptions& options = {});

}  // namespace tarnvale::report
