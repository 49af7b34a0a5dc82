/*
 * Parses the program's command lines and runs one whole run without the window. ParseCommandLine
 * deals with --help, --version, parse errors and stray words for every command, and UsageError and
 * ProgramUsage supply the texts. RunCommand checks the threshold options through Threshold, opens
 * the store, reads the company name, then detects or takes the file kind before it fills the TApps
 * settings and calls ProcessFile. After the run it prints counters, notes and warnings, writes any
 * CSV exports and the findings file, and reports errors. Its exit code comes from ExitCode or
 * kUsageExitCode.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/TerminalProgress.h"
#include "import/CarrierReaders.h"
#include "run/CsvExport.h"
#include "run/FindingsCsv.h"
#include "run/ReportFileName.h"
#include "run/RunJournalHook.h"
#include "run/TApps.h"
#include "store/StoreError.h"

namespace tarnvale {

namespace {

// The value 2 is skipped because kUsageExitCode in the header already uses it. kRefused is
// returned when the store already took the file and --force was not given.
enum ExitCode { kOk = 0, kRunFailed = 1, kReportFailed = 3, kRefused = 4 };

void PrintError(const std::string& text) {
    std::fprintf(stderr, "tarnvale: %s\n", text.c_str());
}

// The counter values are read back from the TerminalProgress that the run fed as its display. The
// findings count comes from apps, and every number is formatted with apps.Regional.
void PrintCounters(const TApps& apps, const TerminalProgress& progress) {
    auto line = [&](const char* name, Counter counter) {
        std::printf("%s: %s\n", name, FormatCount(progress.Value(counter), apps.Regional).c_str());
    };
    line("Trans", Counter::Trans);
    line("Shipments", Counter::Shipments);
    line("Missing", Counter::Missing);
    line("Returns", Counter::Returns);
    line("Adjmnts", Counter::Adjmnts);
    std::printf("Findings: %s\n", FormatCount(apps.LastFindingsCount(), apps.Regional).c_str());
}

// A threshold option's value: a finite number not below zero, else a usage error names it.
std::optional<double> Threshold(const QCommandLineParser& parser, const QCommandLineOption& option,
                                double current, std::string& error) {
    // An unset option returns the current value unchanged, so a nullopt result always means a bad
    // value was given.
    if (!parser.isSet(option)) return current;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) {
        // The first name of the option builds the message, for example `--weight-min-lb needs a
        // number of 0 or more, not "abc"`.
        error = "--" + option.names().front().toStdString() +
                " needs a number of 0 or more, not \"" + parser.value(option).toStdString() + "\"";
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                    int maxWords, const QString& usage) {
    // process() would end the program itself, with exit code 1, on a usage error.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    auto fail = [&](const QString& error) {
        std::fprintf(stderr, "tarnvale: %s\n\n%s", qPrintable(error),
                     qPrintable(usage.isEmpty() ? parser.helpText() : usage));
        return kUsageExitCode;
    };
    // parse() fails on an unknown option or an option without its value, and errorText() holds
    // Qt's message for it.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    // Help is checked before version, so when both are given only the help is printed.
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(usage.isEmpty() ? parser.helpText() : usage));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tarnvale %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    const QStringList words = parser.positionalArguments();
    // words[maxWords] is the first word past the allowed count. For example, with maxWords 1, `run
    // extra` names "extra".
    if (words.size() > maxWords) return fail("unexpected argument \"" + words[maxWords] + "\"");
    return std::nullopt;
}

// Unlike the fail helper in ParseCommandLine, this always prints the parser's own help text and
// never a custom usage.
int UsageError(const QCommandLineParser& parser, const std::string& error) {
    std::fprintf(stderr, "tarnvale: %s\n\n%s", error.c_str(), qPrintable(parser.helpText()));
    return kUsageExitCode;
}

QString ProgramUsage() {
    return QStringLiteral(
        "Usage: tarnvale                      open the main window\n"
        "       tarnvale run --store STORE --file DATAFILE [options]\n"
        "                                     one whole run without the window\n"
        "       tarnvale run --help           the options of a run\n"
        "       tarnvale history --store STORE\n"
        "                                     the journaled runs that wrote into a store\n"
        "       tarnvale undo --store STORE RUN [--force]\n"
        "                                     put back what run RUN wrote into the store\n"
        "       tarnvale check --store STORE [--file DATAFILE]\n"
        "                                     what would make a run on the store go wrong\n"
        "       tarnvale --screenshot FILE [--store STORE] [--file DATAFILE] [--run]\n"
        "                                     save the main window as a PNG picture\n"
        "       tarnvale --version\n");
}

// The exit code is kUsageExitCode for bad options, kRunFailed when the store or file cannot be
// opened or the run fails, kRefused when a repeat is refused without --force, kReportFailed when
// the PDF report was not written, and kOk otherwise.
int RunCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads a UPS data file, writes the billed costs into the Order Manager store and writes "
        "the cost report beside the data file.");
    parser.addPositionalArgument("run", "The run command.");
    const QCommandLineOption store(
        "store", "The Order Manager store (SQLite file or postgresql:// URI).", "STORE");
    const QCommandLineOption file("file", "The UPS data file.", "DATAFILE");
    const QCommandLineOption kind(
        "kind", "billing-center, analysis-tool or mail-innovations (default: detected).", "KIND");
    const QCommandLineOption reportOnly("report-only", "Run every query but write nothing.");
    const QCommandLineOption zeroOnly("zero-or-missing-only",
                                      "Write a cost only where the store holds 0 or none.");
    const QCommandLineOption noWeight("no-weight", "Leave Pounds and Ounces alone.");
    const QCommandLineOption noAdjustments("no-adjustments", "Do not apply adjustments.");
    const QCommandLineOption report("report", "Where to write the PDF report.", "PATH");
    const QCommandLineOption noReport("no-report", "Write no PDF report.");
    const QCommandLineOption exportDir("export", "Write the result tables as CSV files into DIR.",
                                       "DIR");
    const QCommandLineOption force("force",
                                   "Apply a file again that this store already took (its "
                                   "adjustments are applied a second time).");
    const QCommandLineOption findings("findings", "Write the findings as CSV at PATH.", "PATH");
    const QCommandLineOption noFindings("no-findings",
                                        "Write no findings report beside the report.");
    const QCommandLineOption weightLb(
        "weight-min-lb", "A billed weight this many pounds above the store's is a finding (1).",
        "LB");
    const QCommandLineOption weightPercent("weight-min-percent",
                                           "... and this many percent above it (10).", "PERCENT");
    const QCommandLineOption quoteAmount(
        "above-quote-min", "A charge this much above the store's cost is a finding (5.00).",
        "AMOUNT");
    const QCommandLineOption quotePercent("above-quote-percent",
                                          "... or this many percent of it, whichever is more (20).",
                                          "PERCENT");
    parser.addOptions({store, file, kind, reportOnly, zeroOnly, noWeight, noAdjustments, report,
                       noReport, exportDir, force, findings, noFindings, weightLb, weightPercent,
                       quoteAmount, quotePercent});
    if (const std::optional<int> done = ParseCommandLine(parser, arguments, 1)) return *done;

    if (!parser.isSet(store) || !parser.isSet(file)) {
        return UsageError(parser, "both --store and --file are needed");
    }
    std::optional<FileKind> forcedKind;
    if (parser.isSet(kind)) {
        forcedKind = FileKindFromName(parser.value(kind).toStdString());
        if (!forcedKind) {
            return UsageError(parser, "unknown --kind \"" + parser.value(kind).toStdString() +
                                          "\"; use billing-center, analysis-tool or "
                                          "mail-innovations");
        }
    }

    FindingThresholds thresholds;
    std::string thresholdError;
    // Each default from FindingThresholds is passed in as the current value, so an option that is
    // not given keeps it. The shares are held as fractions but typed as percents, which is why
    // they are multiplied by 100 here and divided by 100 at the assignment below.
    const auto minLb = Threshold(parser, weightLb, thresholds.weightMinPounds, thresholdError);
    const auto minWeightPercent =
        Threshold(parser, weightPercent, thresholds.weightMinShare * 100, thresholdError);
    const auto minAbove =
        Threshold(parser, quoteAmount, thresholds.aboveQuoteMin.ToDouble(), thresholdError);
    const auto abovePercent =
        Threshold(parser, quotePercent, thresholds.aboveQuoteShare * 100, thresholdError);
    // Currency::FromDouble can refuse an amount that Threshold accepted, for example one too large
    // to hold, and then yields nullopt.
    const auto minAboveMoney = minAbove ? Currency::FromDouble(*minAbove) : std::nullopt;
    // All four Threshold calls run before this test, and each failing call overwrites
    // thresholdError. With both --weight-min-lb and --above-quote-percent bad, only the
    // --above-quote-percent message is shown.
    if (!minLb || !minWeightPercent || !minAbove || !abovePercent || !minAboveMoney) {
        // thresholdError is empty only when every Threshold call passed, so the failure came from
        // FromDouble refusing the amount.
        if (thresholdError.empty()) thresholdError = "--above-quote-min is too large";
        return UsageError(parser, thresholdError);
    }
    // The values are given in the field order weightMinPounds, weightMinShare, aboveQuoteMin,
    // aboveQuoteShare. A --weight-min-percent of 10 becomes a share of 0.1.
    thresholds = {*minLb, *minWeightPercent / 100, *minAboveMoney, *abovePercent / 100};

    TApps apps;
    apps.Settings.Thresholds = thresholds;
    TerminalProgress progress;
    // The counters printed after the run are read back from this progress object.
    apps.Settings.Display = &progress;
    const std::string dataFile = QFileInfo(parser.value(file)).absoluteFilePath().toStdString();

    try {
        apps.OpenStore(parser.value(store).toStdString());
        apps.ReadCompanyName();
        // detected is preset to the given kind, or to BillingCenter, so that it holds a value when
        // detection throws below and a kind was given.
        FileKind detected = forcedKind.value_or(FileKind::BillingCenter);
        try {
            // Detection runs even when --kind is given. In that case its result only decides
            // ApplyAdjustments below, because Kind takes the forced kind first.
            detected = apps.DetectFileKind(dataFile);
        } catch (const ListIndexError& error) {
            // As the window allows: with the kind given, a file too short to detect (fewer than
            // four lines) is run, and yields no rows.
            if (!forcedKind) {
                PrintError("The file \"" + dataFile +
                           "\" is too short to tell which kind of UPS data file it is (" +
                           error.what() +
                           "); nothing was changed. Give its kind with --kind to "
                           "run it anyway.");
                return kRunFailed;
            }
        }
        apps.Settings.Kind = forcedKind.value_or(detected);
        // As in the window: a Mail Innovations file has no adjustments to apply.
        apps.Settings.ApplyAdjustments =
            !parser.isSet(noAdjustments) && detected != FileKind::MailInnovations;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kRunFailed;
    }

    apps.Settings.DataFile = dataFile;
    apps.Settings.ReportFile =
        parser.isSet(report) ? QFileInfo(parser.value(report)).absoluteFilePath().toStdString()
                             : MakeReportFileName(dataFile, apps.Clock());
    apps.Settings.WriteReport = !parser.isSet(noReport);
    apps.Settings.ReportOption =
        parser.isSet(reportOnly) ? ReportOption::ReportOnly : ReportOption::UpdateData;
    apps.Settings.DataOption =
        parser.isSet(zeroOnly) ? DataOption::ZeroOrMissingOnly : DataOption::UpdateAll;
    apps.Settings.UpdateWeight = !parser.isSet(noWeight);
    apps.Settings.JournalFile = DefaultJournalPath();
    if (parser.isSet(exportDir)) apps.Settings.ExportDir = parser.value(exportDir).toStdString();
    apps.Settings.WriteFindingsReport = !parser.isSet(noFindings);
    if (parser.isSet(findings)) {
        apps.Settings.FindingsFile =
            QFileInfo(parser.value(findings)).absoluteFilePath().toStdString();
    }
    const bool forced = parser.isSet(force);
    // The file name passed to the callback is ignored; the answer to whether a repeat may be
    // applied again is simply whether --force was given.
    apps.Settings.ConfirmRepeat = [forced](const std::string&) { return forced; };

    std::optional<std::string> runError;
    bool outcomeUnknown = false;
    try {
        apps.ProcessFile();
    } catch (const RepeatRefused& refused) {
        // The progress display is finished before the refusal is printed, so the message does not
        // land inside the progress output.
        progress.Finish();
        PrintError(std::string(refused.what()) + " Use --force to apply it again.");
        return kRefused;
    } catch (const CommitOutcomeUnknown& error) {
        runError = error.what();
        outcomeUnknown = true;
    } catch (const std::exception& error) {
        runError = error.what();
    }
    progress.Finish();
    // An error after a committed run does not stop here. It falls through, the committed work is
    // reported first, and the error is printed at the end.
    if (runError && !apps.LastRunCommitted()) {
        PrintError(*runError);
        // Until its commit a run's writes are in its transaction, which the error took back: said
        // as the window says it, unless the message says so itself or the commit was cut off.
        if (outcomeUnknown || QString::fromStdString(*runError).contains(
                                  QStringLiteral("nothing was changed"), Qt::CaseInsensitive)) {
            return kRunFailed;
        }
        PrintError("nothing was changed in the store.");
        return kRunFailed;
    }
    // The run committed: what it did is shown, exported and then any error reported.
    PrintCounters(apps, progress);
    if (apps.Settings.WriteReport) std::printf("Report: %s\n", apps.Settings.ReportFile.c_str());
    if (!apps.LastFindingsReport().empty()) {
        std::printf("Findings report: %s\n", apps.LastFindingsReport().c_str());
    }
    // stdout is flushed before anything goes to stderr, so that the counters come out ahead of the
    // notes when both streams reach one terminal.
    std::fflush(stdout);
    // What the run guessed or cut, said where scripts and people both see it.
    if (const std::string notes = apps.LastRunNotes().Text(apps.Regional); !notes.empty())
        std::fprintf(stderr, "tarnvale: note: %s\n", notes.c_str());
    if (apps.LastRunUnreadableDates() > 0) {
        PrintError("warning: " + UnreadableDatesText(apps.LastRunUnreadableDates()));
    }
    // Later steps can each change the exit code, and the last one wins. A failed export sets 1, a
    // report error then sets 3, and an error from the row loop sets 1 again.
    int exitCode = kOk;
    if (!apps.Settings.ExportDir.empty()) {
        try {
            // All three exports share one try block, so a throw in any of them skips the ones
            // after it.
            ExportResultTables(apps.Tables, apps.Settings.ExportDir);
            WriteChangesCsv(apps.LastRunChanges(), apps.Settings.ExportDir);
            WriteFindingsCsv(
                apps.LastFindings(),
                (std::filesystem::path(apps.Settings.ExportDir) / kFindingsCsvName).string());
        } catch (const std::exception& error) {
            PrintError(error.what());
            exitCode = kRunFailed;
        }
    }
    // The --findings file is written on its own, even when --export also wrote the findings.
    if (!apps.Settings.FindingsFile.empty()) {
        try {
            WriteFindingsCsv(apps.LastFindings(), apps.Settings.FindingsFile);
        } catch (const std::exception& error) {
            PrintError(error.what());
            exitCode = kRunFailed;
        }
    }
    if (apps.LastReportError()) {
        PrintError("the report \"" + apps.Settings.ReportFile +
                   "\" was not written: " + *apps.LastReportError());
        exitCode = kReportFailed;
    }
    if (runError) {
        // An error in the row loop: the lines before it were committed and reported.
        PrintError(*runError);
        PrintError(apps.Settings.ReportOption == ReportOption::UpdateData
                       ? "the charge lines before the error were applied to the store."
                       : "the charge lines before the error were read; nothing was changed in the "
                         "store (Report only).");
        exitCode = kRunFailed;
    } else if (!apps.LastRunFoundChargeLines()) {
        // Any text file runs as some kind of carrier file; say when nothing in it was a charge.
        PrintError("No UPS charge lines were found in " + dataFile + ": is it a UPS data file?");
    }
    return exitCode;
}

}  // namespace tarnvale
