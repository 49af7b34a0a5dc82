#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/CivilDate.h"
#include "import/FileKind.h"
#include "import/RegionalSettings.h"

namespace tarnvale {

// What `tarnvale check` and the window's Check button are asked.
struct StoreCheckRequest {
    std::string storePath;
    std::string journalPath;
    std::optional<std::string> dataFile;  // also: how many of its tracking numbers the store knows
    std::optional<FileKind> kind;         // the data file's kind; detected when not given
    RegionalSettings regional;            // for the file's pickup dates
    CivilDate today;
};

// The report in plain lines. Nothing is written anywhere: the store is opened read-only.
struct StoreCheckReport {
    std::vector<std::string> lines;
    int problems = 0;  // findings that would make a run go wrong
    std::string Text() const;
};

// Reads the store (and the data file) and reports whatever would make a run go wrong or slow,
// and the journal's state for this store.
StoreCheckReport CheckStore(const StoreCheckRequest& request);

// Whether the row loop hands a raw row of this type code to a consolidation step.
bool IsChargeType(FileKind kind, std::string_view type);

}  // namespace tarnvale
