/*
 * Implements the `check` command. It reads --store, an optional --file and an optional --kind, and
 * fills a StoreCheckRequest with the default journal path, the system's regional settings and
 * today's local date. It passes the request to CheckStore and prints the report's text on stdout.
 * The exit code is whatever ParseCommandLine ends with, kUsageExitCode for a missing --store or an
 * unknown kind, 1 when stdout cannot be written or the report counts any problem, and 0 otherwise.
 */
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

#include "app/CommandLine.h"
#include "import/CarrierReaders.h"
#include "import/Clock.h"
#include "run/StoreCheck.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

int CheckCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads a store (read-only) and reports whatever would make a run go wrong or slow: "
        "missing tables or columns, TrackingID without a case-free collation or index, "
        "DateAdded values that are not dates, Cost values that are not numbers, tracking numbers "
        "held by several rows, NumericKeys that are no order number, WAL mode, and the run "
        "journal's state for the store. With --file, also how many of the file's tracking "
        "numbers the store knows. Exits 0 when nothing would go wrong, 1 otherwise.");
    parser.addPositionalArgument("check", "The check command.");
    const QCommandLineOption store(
        "store", "The Order Manager store (SQLite file or postgresql:// URI).", "STORE");
    const QCommandLineOption file("file", "A UPS data file to look up in the store.", "DATAFILE");
    const QCommandLineOption kind(
        "kind", "billing-center, analysis-tool or mail-innovations (default: detected).", "KIND");
    parser.addOptions({store, file, kind});
    // A maxWords of 1 allows only the word "check" besides the options, so `tarnvale check extra`
    // is a usage error.
    if (const std::optional<int> done = ParseCommandLine(parser, arguments, 1)) return *done;
    if (!parser.isSet(store)) return UsageError(parser, "--store is needed");

    StoreCheckRequest request;
    request.storePath = parser.value(store).toStdString();
    request.journalPath = DefaultJournalPath();
    if (parser.isSet(file)) {
        // A relative path is made absolute against the current directory before the check uses it.
        request.dataFile = QFileInfo(parser.value(file)).absoluteFilePath().toStdString();
    }
    if (parser.isSet(kind)) {
        // FileKindFromName yields an empty optional for a name it does not know. Without --kind,
        // request.kind stays unset.
        request.kind = FileKindFromName(parser.value(kind).toStdString());
        if (!request.kind) {
            return UsageError(parser,
                              "unknown --kind \"" + parser.value(kind).toStdString() +
                                  "\"; use billing-center, analysis-tool or mail-innovations");
        }
    }
    request.regional = RegionalSettings::FromSystem();
    request.today = NowLocal().date;
    const StoreCheckReport report = CheckStore(request);
    std::fputs(report.Text().c_str(), stdout);
    // The report may count no problems and still exit with 1 here: a failed flush or a write error
    // on stdout means the report never reached its reader.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    return report.problems == 0 ? 0 : 1;
}

}  // namespace tarnvale
