/*
 * Builds a read-only report on a store, its journal and, when asked, a data file, as plain lines
 * plus a count of problems. CheckStore runs CheckStoreItself, which reports the store's inspection
 * and goes on to the journal and then the data file only when the store is usable. Every check
 * appends to one StoreCheckReport through the Report wrapper. Only problems raise the count that
 * the closing summary line states. The journal and data-file checks turn their exceptions into
 * report lines instead of letting them escape.
 */
#include "run/StoreCheck.h"

#include <filesystem>
#include <optional>
#include <unordered_map>

#include "import/CarrierReaders.h"
#include "import/Conversions.h"
#include "import/Errors.h"
#include "import/Text.h"
#include "reconcile/TrackingLookups.h"
#include "store/StoreFindings.h"
#include "store/TrackingRows.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

namespace {

// Appends to the caller's report, which must outlive it; only Problem raises the count, so notes
// never turn the summary into a failure.
class Report {
  public:
    explicit Report(StoreCheckReport& report) : report_(report) {}
    void Line(const std::string& text) { report_.lines.push_back(text); }
    void Problem(const std::string& text) {
        report_.lines.push_back("  problem: " + text);
        ++report_.problems;
    }
    void Note(const std::string& text) { report_.lines.push_back("  note: " + text); }

  private:
    StoreCheckReport& report_;
};

// Lists only the journal's runs that belong to this store's identity. For example, three runs with
// the last one undone give "holds 3 runs on this store; the last, run N (kind), on <start>, undone
// by run M." Any failure to open or read the journal counts as a problem.
void CheckJournal(const StoreCheckRequest& request, Report& report) {
    try {
        const StoreJournal journal = JournalOfStore(request.storePath, request.journalPath);
        const std::string label = journal.journal->Name();
        const std::vector<JournalRun> runs = journal.journal->Runs(journal.identity);
        if (runs.empty()) {
            report.Line("  journal: " + label + " holds no run on this store.");
            return;
        }
        const JournalRun& last = runs.back();
        std::string text = "  journal: " + label + " holds " + std::to_string(runs.size()) +
                           (runs.size() == 1 ? " run" : " runs") +
                           " on this store; the last, run " + std::to_string(last.runId) + " (" +
                           last.header.kind + "), on " + last.header.startedAt;
        if (last.undoneBy) text += ", undone by run " + std::to_string(*last.undoneBy);
        report.Line(text + ".");
    } catch (const std::exception& error) {
        report.Problem(std::string(error.what()) + " A run that writes cannot be journaled.");
    }
}

void CheckDataFile(const StoreCheckRequest& request, Report& report) {
    const std::string& path = *request.dataFile;
    FileLines lines;
    RawChargeTable table;
    NullProgressSink silent;
    FileKind kind = FileKind::BillingCenter;
    try {
        FieldDelimiter delimiter = FieldDelimiter::Comma;
        try {
            // Detection still runs when a kind is given, because it fills the lines and the
            // delimiter the readers need.
            kind = DetectFileKind(path, lines, delimiter);
        } catch (const ListIndexError&) {
            if (!request.kind) throw;  // with a kind given, a short file is one without rows
        }
        if (request.kind) kind = *request.kind;
        switch (kind) {
            case FileKind::BillingCenter:
                ReadBillingCenterFile(path, delimiter, lines, table, silent);
                break;
            case FileKind::AnalysisTool: ReadAnalysisToolFile(path, lines, table, silent); break;
            case FileKind::MailInnovations:
                ReadMailInnovationsFile(path, lines, table, silent);
                break;
        }
    } catch (const std::exception& error) {
        // A file that cannot be read ends this check with one problem and no tracking counts.
        report.Line("File \"" + path + "\":");
        report.Problem(std::string("it cannot be read: ") + error.what());
        return;
    }
    report.Line("File \"" + path + "\" (" + std::string(FileKindName(kind)) + "):");

    StoreConnection store;
    try {
        store.Open(request.storePath);
        // This is a read-only transaction. A failure here is only a note, since the store check
        // before this one already reports on the store itself.
        store.BeginTransaction(false);
    } catch (const std::exception& error) {
        report.Note(std::string("its tracking numbers cannot be looked up: ") + error.what());
        return;
    }
    TrackingRows rows(store);
    const ConversionContext context{kind, request.regional, request.today};
    struct Seen {
        bool known = false, inWindow = false;
    };
    std::unordered_map<std::string, Seen> numbers;  // by the number with ASCII letters folded
    try {
        rows.BeginRun();
        auto trackOf = [&](const RawRow& raw) {
            const std::string_view track = raw[RawColumn::TrackNbr];
            return kind == FileKind::MailInnovations ? TrimControl(track) : track;
        };
        // Every row's number is asked for, charge or not, so that ReadWanted fetches them all in
        // one pass before the rows are matched.
        for (size_t i = 0; i < table.Count(); ++i)
            rows.Want(trackOf(table.Row(i)));
        rows.ReadWanted();
        for (size_t i = 0; i < table.Count(); ++i) {
            const RawRow raw = table.Row(i);
            const std::string_view track = trackOf(raw);
            // Only charge lines whose number is not blank after trimming control characters are
            // counted.
            if (!IsChargeType(kind, raw[RawColumn::Type]) || TrimControl(track).empty()) continue;
            std::string key;
            // ASCII a-z become A-Z, so "1zA" and "1Za" share one key and count once; other bytes
            // stay as they are.
            for (char c : track)
                key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
            Seen& seen = numbers[key];
            const TrackingRows::Span span = rows.Of(track);
            // A number is known as soon as any of its lines finds store rows, even a line whose
            // pickup date cannot be read.
            seen.known = seen.known || span.count > 0;
            CivilDate pickup;
            try {
                pickup = ParseFileDate(raw[RawColumn::PickupDate], context);
            } catch (const ConversionError&) {
                continue;  // the run fails on this line and says so
            }
            // The window runs from the start of the day kWindowDays before pickup to the start of
            // the day kWindowDays after. A row counts only when dateRead is set and its added
            // moment lies between.
            const StoreMoment start = DayStart(pickup.AddDays(-TrackingLookups::kWindowDays));
            const StoreMoment end = DayStart(pickup.AddDays(TrackingLookups::kWindowDays));
            for (uint32_t r = span.begin; r < span.begin + span.count; ++r) {
                const TrackingRows::Row& row = rows.At(r);
                if (row.dateRead && row.added >= start && row.added <= end) seen.inWindow = true;
            }
        }
    } catch (const std::exception& error) {
        report.Problem(std::string("its tracking numbers cannot be looked up: ") + error.what());
        return;
    }
    int64_t known = 0, outside = 0;
    // A number seen on several lines counts once. It is outside only if no window of its lines
    // caught any of its store rows.
    for (const auto& [key, seen] : numbers) {
        known += seen.known ? 1 : 0;
        outside += seen.known && !seen.inWindow ? 1 : 0;
    }
    report.Line("  " + std::to_string(numbers.size()) + " tracking numbers; the store knows " +
                std::to_string(known) + " of them, and " + std::to_string(outside) +
                " of those only outside the date window (30 days either side of the pickup "
                "date), so a run lists them as missing.");
}

// Declared here so that CheckStore can call it; it is defined below.
void CheckStoreItself(const StoreCheckRequest& request, Report& report);

}  // namespace

bool IsChargeType(FileKind kind, std::string_view type) {
    switch (kind) {
        case FileKind::BillingCenter: return type == "O" || type == "I" || type == "A";
        case FileKind::AnalysisTool: return type == "SHP" || type == "RTN" || type == "ADJ";
        case FileKind::MailInnovations: return type == "SHP";
    }
    return false;
}

// Each line ends in a newline, so a report with no lines gives an empty text.
std::string StoreCheckReport::Text() const {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

StoreCheckReport CheckStore(const StoreCheckRequest& request) {
    StoreCheckReport result;
    Report report(result);
    CheckStoreItself(request, report);
    // The summary is added after all checks, so it comes last and never counts itself. For
    // example, two problems give "2 problems found that would make a run go wrong."
    report.Line(result.problems == 0 ? "Nothing found that would make a run go wrong."
                                     : std::to_string(result.problems) +
                                           (result.problems == 1 ? " problem" : " problems") +
                                           " found that would make a run go wrong.");
    return result;
}

namespace {

void CheckStoreItself(const StoreCheckRequest& request, Report& report) {
    const StoreInspection inspection = InspectStore(request.storePath);
    report.Line(inspection.name.empty() ? "Store:" : "Store \"" + inspection.name + "\":");
    // A store that cannot be inspected gives one problem, and the check stops here.
    if (inspection.failure) return report.Problem(*inspection.failure);
    for (const StoreFinding& finding : inspection.findings) {
        if (finding.kind == StoreFinding::Kind::Problem) {
            report.Problem(finding.text);
        } else {
            report.Note(finding.text);
        }
    }
    // An unusable store skips the journal and data-file checks, which read it.
    if (!inspection.usable) return;
    CheckJournal(request, report);
    if (request.dataFile) CheckDataFile(request, report);
}

}  // namespace

}  // namespace tarnvale
