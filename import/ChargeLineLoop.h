#pragma once

#include <string>

#include "import/FileLines.h"
#include "import/ProgressSink.h"
#include "import/RawChargeTable.h"

namespace tarnvale {

// What the three readers share: load the file, empty the table, then for each line from
// firstLine (1-based) show its number on the Trans counter, split it into a new row and let the
// window take its events. split(line, fields) fills the row's fields and says whether the row
// is kept.
template <class SplitLine>
void ReadChargeLines(const std::string& path, size_t firstLine, FileLines& lines,
                     RawChargeTable& table, ProgressSink& progress, SplitLine split) {
    lines.Load(path);
    table.Empty();
    const size_t count = lines.Count();
    table.Reserve(count, lines.ContentBytes());
    RawFields fields;
    for (size_t n = firstLine; n <= count; ++n) {
        progress.SetCounter(Counter::Trans, static_cast<int64_t>(n));
        if (split(lines[n - 1], fields)) table.Append(fields);
        progress.ProcessEvents();
    }
}

}  // namespace tarnvale
