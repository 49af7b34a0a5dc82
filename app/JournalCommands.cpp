/*
 * Implements two command-line subcommands: history prints a store's journaled runs as a
 * fixed-width table, and undo reverses one run through UndoRun. Both parse with a
 * QCommandLineParser that shares kStoreOption. Both return at once when ParseCommandLine yields an
 * exit code. Both turn any exception into a message on stderr and an exit code. Undo reports a
 * refusal, with the rows behind it, as kRefused; every other failure is kFailed.
 */
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

#include "app/CommandLine.h"
#include "import/Clock.h"
#include "run/RunNotes.h"
#include "run/RunPaths.h"
#include "store/StoreConnection.h"
#include "store/StoreLocation.h"
#include "store/journal/JournalUndo.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

namespace {

// Process exit codes: kRefused is used only when UndoRun throws UndoRefused; any other exception
// gives kFailed.
enum ExitCode { kOk = 0, kFailed = 1, kRefused = 4 };
// With 25 rows, PrintRows prints the first 20 and then "... and 5 more".
constexpr size_t kRowsShown = 20;  // rows listed when an undo stops; the rest are counted

void PrintError(const std::string& text) {
    std::fprintf(stderr, "tarnvale: %s\n", text.c_str());
}

// Each row is indented by two spaces and then by lead; an empty vector prints nothing at all.
void PrintRows(const std::vector<std::string>& rows, const char* lead) {
    for (size_t i = 0; i < rows.size() && i < kRowsShown; ++i) {
        std::fprintf(stderr, "  %s%s\n", lead, rows[i].c_str());
    }
    if (rows.size() > kRowsShown)
        std::fprintf(stderr, "  ... and %zu more\n", rows.size() - kRowsShown);
}

// Builds the ISO date followed by " HH:MM:SS", zero-padded, from one NowLocal reading; the 16-byte
// buffer holds those 9 characters and the terminator. UndoCommand passes the result to UndoRun.
std::string Now() {
    const LocalMoment now = NowLocal();
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", now.hour, now.minute, now.second);
    return now.date.ToIsoText() + time;
}

// Defined once at namespace scope so that history and undo accept the same --store option with the
// same help text.
const QCommandLineOption kStoreOption("store",
                                      "The Order Manager store (SQLite file or postgresql:// URI).",
                                      "STORE");

}  // namespace

// --store is required. The store text is resolved through JournalOfStore, and runs are listed
// under the identity it returns, not under the text as typed; an empty list is a normal exit.
int HistoryCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the journaled runs that wrote into a store, oldest "
        "first. The journal is " +
        QString::fromStdString(DefaultJournalPath()) + ".");
    parser.addPositionalArgument("history", "The history command.");
    parser.addOption(kStoreOption);
    // A value here means parsing already finished the command, and it is that command's exit code.
    if (const std::optional<int> done = ParseCommandLine(parser, arguments, 1)) return *done;
    if (!parser.isSet(kStoreOption)) return UsageError(parser, "--store is needed");
    const std::string storeText = parser.value(kStoreOption).toStdString();
    try {
        const StoreJournal journal = JournalOfStore(storeText, DefaultJournalPath());
        const std::string& store = journal.identity;
        const std::vector<JournalRun> runs = journal.journal->Runs(store);
        if (runs.empty()) {
            std::printf("No journaled runs on the store \"%s\".\n", store.c_str());
            return kOk;
        }
        std::printf("%5s  %-19s  %-4s  %6s  %8s  %9s  %7s  %7s  %7s  %s\n", "Run", "Started",
                    "Kind", "Rows", "Trans", "Shipments", "Missing", "Returns", "Adjmnts",
                    "Data file");
        const RegionalSettings regional = RegionalSettings::FromSystem();
        for (const JournalRun& run : runs) {
            // Each note starts with two spaces and is appended after the data file column, so the
            // fixed columns before it stay aligned.
            std::string note;
            if (run.header.undoOf)
                note += "  (undoes run " + std::to_string(*run.header.undoOf) + ")";
            if (run.undoneBy) note += "  (undone by run " + std::to_string(*run.undoneBy) + ")";
            if (!run.atomic) note += "  (store in WAL mode)";
            if (run.counters.unreadableDates > 0) {
                note += "  (" + std::to_string(run.counters.unreadableDates) +
                        (run.counters.unreadableDates == 1 ? " Tracking row" : " Tracking rows") +
                        " with a DateAdded that is not a date)";
            }
            // What the run guessed or cut, as it said after the run.
            if (std::string said = RunNotes::FromCounts(run.counters.notes).Text(regional);
                !said.empty()) {
                // The text is known to be non-empty here, so pop_back is defined; "Guessed X."
                // becomes "(note: Guessed X)".
                said.pop_back();  // its full stop, inside the parentheses
                note += "  (note: " + said + ")";
            }
            // Every count is cast to long long to match %lld, whatever the counter field types
            // are.
            const RunCounters& c = run.counters;
            std::printf("%5lld  %-19s  %-4s  %6lld  %8lld  %9lld  %7lld  %7lld  %7lld  %s%s\n",
                        static_cast<long long>(run.runId), run.header.startedAt.c_str(),
                        run.header.kind.c_str(), static_cast<long long>(run.rowsWritten),
                        static_cast<long long>(c.trans), static_cast<long long>(c.shipments),
                        static_cast<long long>(c.missing), static_cast<long long>(c.returns),
                        static_cast<long long>(c.adjmnts), run.header.dataFile.c_str(),
                        note.c_str());
        }
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kFailed;
    }
    return kOk;
}

// Needs --store and exactly one positive run number after "undo"; --force lets rows changed since
// the run be restored.
int UndoCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Puts back the values that run RUN found in every store row it wrote, in one "
        "transaction. Refuses when a row was changed since, unless --force is given.");
    parser.addPositionalArgument("undo", "The undo command.");
    parser.addPositionalArgument("RUN", "The run's number, as tarnvale history lists it.");
    const QCommandLineOption force("force", "Restore rows that were changed since the run.");
    parser.addOptions({kStoreOption, force});
    if (const std::optional<int> done = ParseCommandLine(parser, arguments, 2)) return *done;
    const QStringList positional = parser.positionalArguments();
    bool isNumber = false;
    // "12x" fails toLongLong and gets the "not a run number" message; "0" or "-3" parse, but runId
    // <= 0 gives the general usage message instead.
    const qlonglong runId = positional.size() == 2 ? positional[1].toLongLong(&isNumber) : 0;
    if (!parser.isSet(kStoreOption) || positional.size() != 2 || !isNumber || runId <= 0) {
        return UsageError(
            parser, positional.size() == 2 && !isNumber
                        ? "the run \"" + positional[1].toStdString() + "\" is not a run number"
                        : "--store and one run number are needed");
    }
    try {
        // The journal must be a file of its own, never the store under another name.
        RefuseJournalOverStore(DefaultJournalPath(), parser.value(kStoreOption).toStdString());
        StoreConnection store;
        store.Open(parser.value(kStoreOption).toStdString());
        // Rows restored despite later changes come back in rowsChangedSince, and rows left alone
        // in rowsSkipped; both are warnings on stderr, while the success line goes to stdout.
        const UndoOutcome outcome =
            UndoRun(store, DefaultJournalPath(), runId, parser.isSet(force), Now());
        if (!outcome.rowsChangedSince.empty()) {
            std::fprintf(stderr, "tarnvale: restored although changed since the run:\n");
            PrintRows(outcome.rowsChangedSince, "");
        }
        if (!outcome.rowsSkipped.empty()) {
            std::fprintf(stderr, "tarnvale: left alone:\n");
            PrintRows(outcome.rowsSkipped, "");
        }
        std::printf("Run %lld undone: %lld row changes restored (journaled as run %lld).\n", runId,
                    static_cast<long long>(outcome.rowsRestored),
                    static_cast<long long>(outcome.undoRunId));
    } catch (const UndoRefused& refused) {
        PrintError(refused.what());
        PrintRows(refused.Rows(), "");
        PrintError(
            "use --force to restore the changed rows anyway; rows that are gone or now "
            "hold another shipment are never written");
        return kRefused;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kFailed;
    }
    return kOk;
}

}  // namespace tarnvale
