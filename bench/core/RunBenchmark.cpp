// Measures reading a carrier file and whole runs, with where the time goes and peak memory.
//   tarnvale-bench import FILE          read the file into the raw charge table
//   tarnvale-bench run STORE FILE [PDF] a whole run (on the store given; copy it first)
//   tarnvale-bench run-no-findings STORE FILE [PDF]
//                                       the same without looking for findings, to tell their cost
//   tarnvale-bench run-without-index STORE FILE [PDF]
//                                       drops every index of Tracking first, as a store made
//                                       by another tool may have none, then a whole run
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/CarrierReaders.h"
#include "run/TApps.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

long CurrentRssMb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * 4096 / (1024 * 1024);
}

// User and system time of the process so far: on a machine others share, a steadier measure of
// the work done than the wall clock.
double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Notes when each stage starts, from the status texts and the row loop's progress maximum.
class StageTimer final : public tarnvale::ProgressSink {
  public:
    void SetStatus(const std::string& text) override { Mark(text); }
    void SetCounter(tarnvale::Counter counter, int64_t value) override {
        if (counter == tarnvale::Counter::Trans) rows = value;
    }
    int64_t rows = 0;  // the Trans counter: rows of the raw charge table at the end
    void SetProgressMax(int64_t) override {
        if (!sawRowLoop_) {
            sawRowLoop_ = true;
            Mark("Row loop (lookups and consolidation)");
        }
    }
    void SetProgressPosition(int64_t) override {}
    void ProcessEvents() override {}
    void Mark(const std::string& name) {
        stages_.emplace_back(name, Clock::now());
        rss_.push_back(CurrentRssMb());
    }
    void Print(Clock::time_point end) const {
        for (size_t i = 0; i < stages_.size(); ++i) {
            const auto to = i + 1 < stages_.size() ? stages_[i + 1].second : end;
            std::printf("  %-55s %8.3f s  (%ld MB at its start)\n", stages_[i].first.c_str(),
                        Seconds(stages_[i].second, to), rss_[i]);
        }
    }

  private:
    bool sawRowLoop_ = false;
    std::vector<std::pair<std::string, Clock::time_point>> stages_;
    std::vector<long> rss_;
};

int Import(const char* path) {
    tarnvale::FileLines lines;
    tarnvale::RawChargeTable table;
    tarnvale::FieldDelimiter delimiter = tarnvale::FieldDelimiter::Comma;
    tarnvale::NullProgressSink progress;
    const auto start = Clock::now();
    tarnvale::FileLines detectionLines;
    const tarnvale::FileKind kind = tarnvale::DetectFileKind(path, detectionLines, delimiter);
    detectionLines.Clear();
    const auto detected = Clock::now();
    switch (kind) {
        case tarnvale::FileKind::BillingCenter:
            tarnvale::ReadBillingCenterFile(path, delimiter, lines, table, progress);
            break;
        case tarnvale::FileKind::AnalysisTool:
            tarnvale::ReadAnalysisToolFile(path, lines, table, progress);
            break;
        case tarnvale::FileKind::MailInnovations:
            tarnvale::ReadMailInnovationsFile(path, lines, table, progress);
            break;
    }
    const auto end = Clock::now();
    const double seconds = Seconds(detected, end);
    const double megabytes = static_cast<double>(lines.ContentBytes()) / 1e6;
    std::printf("import %s: %zu lines, %.1f MB, %zu rows\n", path, lines.Count(), megabytes,
                table.Count());
    std::printf("  detection              %.3f s\n", Seconds(start, detected));
    std::printf("  read, split, store     %.3f s  = %.0f MB/s, %.0f lines/s (file read included)\n",
                seconds, megabytes / seconds, lines.Count() / seconds);
    std::printf("  peak memory            %ld MB\n", PeakRssMb());
    return 0;
}

void DropTrackingIndexes(const char* store) {
    sqlite3* db = nullptr;
    if (sqlite3_open(store, &db) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'Tracking' AND sql IS NOT NULL",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const std::string& name : names) {
        const std::string sql = "DROP INDEX \"" + name + "\"";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    std::printf("dropped %zu index(es) of Tracking\n", names.size());
}

int Run(const char* store, const char* file, const char* pdf, bool findings = true) {
    tarnvale::TApps apps;
    apps.Settings.LookForFindings = findings;
    StageTimer timer;
    apps.Settings.Display = &timer;
    apps.Settings.UpdateWeight = true;
    apps.Settings.WriteReport = pdf != nullptr;
    apps.Settings.ReportFile = pdf ? pdf : "";
    // With TARNVALE_JOURNAL set the run is journaled there, as the command line does; without
    // it the bare run is measured, and the user's own journal is left alone.
    if (std::getenv("TARNVALE_JOURNAL") == nullptr) apps.Settings.JournalFile.clear();
    const auto start = Clock::now();
    const double processorStart = ProcessorSeconds();
    timer.Mark("Open store, detect kind");
    apps.OpenStore(store);
    apps.ReadCompanyName();
    apps.Settings.Kind = apps.DetectFileKind(file);
    apps.Settings.DataFile = file;
    apps.ProcessFile();
    const auto end = Clock::now();
    const double processor = ProcessorSeconds() - processorStart;
    const double seconds = Seconds(start, end);
    std::printf("run %s: %zu lines, %zu shipments, %zu missing, %zu returns, %zu adjustments\n",
                file, static_cast<size_t>(timer.rows), apps.Tables.mdsUPS.Count(),
                apps.Tables.mdsMiss.Count(), apps.Tables.mdsRtns.Count(),
                apps.Tables.mdsAdjmnts.Count());
    timer.Print(end);
    std::printf("  total %.3f s = %.0f lines/s; %llu store queries%s; peak memory %ld MB\n",
                seconds, timer.rows / seconds,
                static_cast<unsigned long long>(apps.Lookups.StoreQueries()),
                apps.Lookups.ScannedAhead()      ? " (Tracking read in one pass, ahead)"
                : apps.Lookups.ReadsWholeTable() ? " (Tracking read in one pass)"
                                                 : "",
                PeakRssMb());
    std::printf("  processor time %.3f s; %lld findings%s\n", processor,
                static_cast<long long>(apps.LastFindingsCount()),
                apps.Settings.LookForFindings ? "" : " (not looked for)");
    if (apps.LastReportError())
        std::printf("  report failed: %s\n", apps.LastReportError()->c_str());
    std::printf("| %s | %zu | %.2f | %ld |\n",
                std::string(tarnvale::FileKindName(apps.Settings.Kind)).c_str(),
                static_cast<size_t>(timer.rows), seconds, PeakRssMb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && !std::strcmp(argv[1], "import")) return Import(argv[2]);
        if ((argc == 4 || argc == 5) && !std::strcmp(argv[1], "run")) {
            return Run(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
        }
        if ((argc == 4 || argc == 5) && !std::strcmp(argv[1], "run-no-findings")) {
            return Run(argv[2], argv[3], argc == 5 ? argv[4] : nullptr, false);
        }
        if ((argc == 4 || argc == 5) && !std::strcmp(argv[1], "run-without-index")) {
            DropTrackingIndexes(argv[2]);
            return Run(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarnvale-bench: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "Usage: tarnvale-bench import FILE | run STORE FILE [PDF] | "
                 "run-no-findings STORE FILE [PDF] | run-without-index STORE FILE [PDF]\n");
    return 2;
}
