// Times whole writing runs with and without the run journal on a generated store and Billing
// Center file. Usage: journal_bench [LINES] [WORKDIR]   (default 1,000,000 lines, /tmp)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run/TApps.h"

namespace {

using namespace tarnvale;

// Both the data file and the store build their tracking numbers here, so each shipment in the file
// finds its Tracking row; 7 becomes 1Z0000000000000007.
std::string TrackNbr(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "1Z%016ld", i);
    return text;
}

// Two charge lines per shipment and an adjustment for every tenth, until `lines` lines.
long WriteDataFile(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    out << "Download Invoice Data\r\nHeading one\r\nHeading two\r\n";
    long shipments = 0;
    auto line = [&](long i, const char* charge, const char* credit, const char* type) {
        // Fields 1, 5, 10 to 13, then 28 to 30 (1-based); the others stay empty.
        out << "A12345,,,," << TrackNbr(i) << ",,,,,2.5,2,Ground,03/15/2024";
        for (int f = 14; f <= 28; ++f)
            out << ',';
        out << charge << ',' << credit << ',' << type << "\r\n";
    };
    for (long written = 0; written < lines; ++shipments) {
        line(shipments, "9.10", "0", "O");
        if (++written < lines) line(shipments, "1.25", "0", "O"), ++written;
        if (shipments % 10 == 0 && written < lines) line(shipments, "0", "0.75", "A"), ++written;
    }
    return shipments;
}

// Any earlier store at the path is removed first, so a second benchmark starts from an empty file.
void CreateStore(const std::string& path, long rows) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The trailing BEGIN opens one transaction that the COMMIT below closes, so all the inserts
    // are written together rather than one by one.
    sqlite3_exec(db,
                 "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, "
                 "DateAdded TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);"
                 "CREATE INDEX TrackingByID ON Tracking (TrackingID);"
                 "CREATE TABLE SystemParametersBackEnd (ParameterName TEXT, ParameterText TEXT);"
                 "INSERT INTO SystemParametersBackEnd VALUES ('CompanyName', 'Bench Shop');"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Tracking VALUES (?, ?, '2024-03-14 10:00:00', 5, 1, 0)", -1,
                       &insert, nullptr);
    // Tracking gets one row per shipment, with NumericKey counting up from 1000.
    for (long i = 0; i < rows; ++i) {
        const std::string track = TrackNbr(i);
        sqlite3_bind_int64(insert, 1, 1000 + i);
        sqlite3_bind_text(insert, 2, track.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Each run starts from a fresh copy of the pristine store, since a run with UpdateWeight writes
// into it, and from no journal file, so every round does the same work.
double TimedRun(const std::string& pristine, const std::string& store, const std::string& data,
                const std::string& journal) {
    std::filesystem::copy_file(pristine, store, std::filesystem::copy_options::overwrite_existing);
    if (!journal.empty()) std::filesystem::remove(journal);
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.OpenStore(store);
    apps.Settings.DataFile = data;
    apps.Settings.UpdateWeight = true;
    apps.Settings.WriteReport = false;
    // An empty journal path runs without a journal; that is the baseline.
    apps.Settings.JournalFile = journal;
    const auto start = std::chrono::steady_clock::now();
    apps.ProcessFile();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run that committed nothing or found no shipment would time no work, so the benchmark stops
    // rather than print a misleading number.
    if (!apps.LastRunCommitted() || apps.Tables.mdsUPS.Count() == 0) {
        std::fprintf(stderr, "the run wrote nothing; the benchmark would measure nothing\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string dir = (std::filesystem::path(argc > 2 ? argv[2] : "/tmp") /
                             ("tarnvale-journal-bench-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string data = dir + "/invoice.csv", pristine = dir + "/pristine.db";
    const long shipments = WriteDataFile(data, lines);
    CreateStore(pristine, shipments);
    std::printf("%ld lines, %ld shipments\n", lines, shipments);

    // Alternate the two so that disk caches and the machine's load favour neither.
    double plain = 1e9, journaled = 1e9;
    // Each figure keeps the faster of its two rounds, and each round prints the best so far.
    for (int round = 0; round < 2; ++round) {
        plain = std::min(plain, TimedRun(pristine, dir + "/store.db", data, ""));
        journaled =
            std::min(journaled, TimedRun(pristine, dir + "/store.db", data, dir + "/journal.db"));
        std::printf("round %d: without journal %.2f s, with journal %.2f s\n", round + 1, plain,
                    journaled);
    }
    // With 10 s plain and 11 s journaled, this prints +10.0 %.
    std::printf("journal overhead: %+.1f %%\n", 100.0 * (journaled - plain) / plain);
    std::filesystem::remove_all(dir);
    return 0;
}
