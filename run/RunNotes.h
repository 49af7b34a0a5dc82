#pragma once

#include <cstdint>
#include <string>

#include "import/RegionalSettings.h"
#include "report/CostReport.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

// What a run had to guess or shorten, counted so that it is said after the run instead of
// passing without a word.
struct RunNotes {
    int64_t datesTakenAsToday = 0;     // dates of the file that could not be read
    int64_t unreadableCharacters = 0;  // of a UTF-8 file, beyond Windows-1252, read as "?"
    ReportNotes report;                // values cut to fit the report

    // One line for the user, counts with the regional thousands separator; empty when there
    // is nothing to say.
    [[nodiscard]] std::string Text(const RegionalSettings& regional) const;
    // The same in a few words, for a status line: "Note: 3 dates taken as today, 2 values cut."
    [[nodiscard]] std::string ShortText(const RegionalSettings& regional) const;

    // As the journal keeps them for `history`.
    [[nodiscard]] RunNoteCounts Counts() const;
    static RunNotes FromCounts(const RunNoteCounts& counts);
};

}  // namespace tarnvale
