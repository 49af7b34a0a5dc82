/*
 * Turns a run's counts of guessed dates, cut report values and unreadable characters into a long
 * and a short sentence for the user, and converts them to and from the journal's RunNoteCounts.
 */
#include "run/RunNotes.h"

#include <vector>

namespace tarnvale {

namespace {

std::string Counted(int64_t n, const char* one, const char* many,
                    const RegionalSettings& regional) {
    // The singular is used only for exactly 1; every caller passes only counts above zero.
    return FormatCount(n, regional) + " " + (n == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        // " and " goes before the last part, ", " before the other later parts, and nothing before
        // the first.
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string RunNotes::Text(const RegionalSettings& regional) const {
    std::vector<std::string> sentences;
    if (datesTakenAsToday > 0) {
        sentences.push_back(
            Counted(datesTakenAsToday, "date of the file", "dates of the file", regional) +
            (datesTakenAsToday == 1 ? " was" : " were") +
            " unreadable in the regional date format and taken as today");
    }
    std::vector<std::string> cut;
    if (report.cutAmounts > 0)
        cut.push_back(Counted(report.cutAmounts, "amount", "amounts", regional));
    if (report.cutWeights > 0)
        cut.push_back(Counted(report.cutWeights, "weight", "weights", regional));
    if (report.cutDates > 0) cut.push_back(Counted(report.cutDates, "date", "dates", regional));
    if (report.cutTexts > 0)
        cut.push_back(Counted(report.cutTexts, "other text", "other texts", regional));
    if (!cut.empty()) {
        // The verb follows the sum, not the number of kinds: 1 amount and 1 weight make 2, so
        // "were".
        const int64_t total =
            report.cutAmounts + report.cutWeights + report.cutDates + report.cutTexts;
        sentences.push_back(Listed(cut) + (total == 1 ? " was" : " were") +
                            " too wide for the report and cut, marked with \xE2\x80\xA6");
    }
    if (unreadableCharacters > 0) {
        sentences.push_back(Counted(unreadableCharacters, "character", "characters", regional) +
                            " of the UTF-8 file had no Windows-1252 form and read as \"?\"");
    }
    std::string text;
    // Sentences are joined with semicolons, and the full stop is added only when there is
    // something to say, so a run with no notes gives an empty string.
    for (const std::string& sentence : sentences)
        text += (text.empty() ? "" : "; ") + sentence;
    return text.empty() ? text : text + ".";
}

std::string RunNotes::ShortText(const RegionalSettings& regional) const {
    std::vector<std::string> parts;
    if (datesTakenAsToday > 0)
        parts.push_back(Counted(datesTakenAsToday, "date", "dates", regional) + " taken as today");
    // One count covers all four kinds of cut: 2 amounts and 1 date give "3 values cut".
    const int64_t cut = report.cutAmounts + report.cutWeights + report.cutDates + report.cutTexts;
    if (cut > 0) parts.push_back(Counted(cut, "value", "values", regional) + " cut");
    if (unreadableCharacters > 0) {
        parts.push_back(Counted(unreadableCharacters, "character", "characters", regional) +
                        " read as \"?\"");
    }
    // Empty, without the "Note: " prefix, when nothing was counted.
    if (parts.empty()) return {};
    std::string text = "Note: ";
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? ", " : "") + parts[i];
    return text + ".";
}

RunNoteCounts RunNotes::Counts() const {
    // The values are filled by position, so their order must follow the fields of RunNoteCounts,
    // which FromCounts reads back by name.
    return RunNoteCounts{datesTakenAsToday, report.cutAmounts, report.cutWeights,
                         report.cutDates,   report.cutTexts,   unreadableCharacters};
}

RunNotes RunNotes::FromCounts(const RunNoteCounts& counts) {
    RunNotes notes;
    notes.datesTakenAsToday = counts.datesAsToday;
    notes.unreadableCharacters = counts.unreadableCharacters;
    // ReportNotes is filled by position too, in the order amounts, weights, dates, texts.
    notes.report =
        ReportNotes{counts.cutAmounts, counts.cutWeights, counts.cutDates, counts.cutTexts};
    return notes;
}

}  // namespace tarnvale
