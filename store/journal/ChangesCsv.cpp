/*
 * Writes a run's row changes as a CSV file, first merging every change of one rowid into a single
 * line. The whole file is built in memory and written in one go. A failure either to create the
 * directory or to write the stream is raised as one TarnvaleError.
 */
#include "store/journal/ChangesCsv.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "import/Errors.h"

namespace tarnvale {

namespace {

void AppendField(std::string& line, std::string_view text) {
    // A comma goes before every field except the first of a line. The header and each row end in
    // "\r\n", so a line starts where the text is empty or ends in '\n'.
    if (!line.empty() && line.back() != '\n') line.push_back(',');
    // Only a field holding a comma, quote, CR or LF is quoted, with each quote doubled, so a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line.append(text);
        return;
    }
    line.push_back('"');
    for (char c : text) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

}  // namespace

void WriteChangesCsv(const std::vector<RowChange>& changes, const std::string& dir) {
    // A row posted by both stages is one line: its value before the run and after it.
    std::vector<RowChange> rows;
    std::unordered_map<int64_t, size_t> byRowid;
    for (const RowChange& change : changes) {
        // The first change of a rowid keeps its before values and its place in the order. Later
        // changes only replace after and add their stage once.
        auto [found, inserted] = byRowid.try_emplace(change.rowid, rows.size());
        if (inserted) {
            rows.push_back(change);
            continue;
        }
        RowChange& row = rows[found->second];
        row.after = change.after;
        if (row.stage.find(change.stage) == std::string::npos) row.stage += "; " + change.stage;
    }

    std::string text =
        "RowId,NumericKey,TrackingID,Stage,OldCost,NewCost,OldPounds,NewPounds,OldOunces,"
        "NewOunces\r\n";
    for (const RowChange& row : rows) {
        AppendField(text, std::to_string(row.rowid));
        AppendField(text, row.numericKey.ToText());
        AppendField(text, row.trackingId.ToText());
        AppendField(text, row.stage);
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            AppendField(text, row.before[c].ToText());
            AppendField(text, row.after[c].ToText());
        }
        text += "\r\n";
    }

    const std::filesystem::path path = std::filesystem::path(dir) / "changes.csv";
    std::error_code error;
    // The error is kept rather than thrown, so one message covers both failures; the write is
    // still attempted.
    std::filesystem::create_directories(dir, error);
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (error || !out) {
        // Without a directory error, the stream itself failed, and errno holds the last reason the
        // system gave.
        const std::string reason = error ? error.message() : std::strerror(errno);
        throw TarnvaleError("The file \"" + path.string() + "\" cannot be written: " + reason +
                            ".");
    }
}

}  // namespace tarnvale
