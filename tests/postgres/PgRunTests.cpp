// Whole runs against a PostgreSQL store: its journal, the guard against applying a file twice
// from two desks, and a server or a user that lets the run down.
#include <gtest/gtest.h>

#include <thread>

#include "run/RunJournalHook.h"
#include "run/TApps.h"
#include "store/journal/JournalUndo.h"
#include "store/journal/RunJournal.h"
#include "tests/support/CarrierText.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale {
namespace {

using test::TrackingSeed;

std::string BcLine(const std::string& track, const std::string& charge,
                   const std::string& type = "O") {
    return test::JoinFields({{1, "0000X1234A"},
                             {3, "03/06/2010"},
                             {5, track},
                             {10, "1"},
                             {13, "03/01/2010"},
                             {type == "A" ? 29 : 28, charge},
                             {30, type}},
                            31);
}

// Two shipments and an adjustment of the first: applied twice, the adjustment would add twice.
const std::vector<TrackingSeed> kSeeds = {{1, "1ZA", "2010-03-01 09:00:00", "1", 0, 0},
                                          {2, "1zb", "2010-03-02", std::nullopt, 0, 0}};
std::string DataFile() {
    return test::BillingCenterFile(
        {BcLine("1ZA", "5.00"), BcLine("1ZB", "7.25"), BcLine("1ZA", "2.00", "A")});
}

std::string TestDatabase() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("runs_") + info->name();
    for (char& c : name)
        c = static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
    return name.substr(0, 60);
}

// One desk: its own connection, settings as the command line makes them.
struct Desk {
    explicit Desk(const std::string& store, const std::string& dataFile) {
        apps.Settings.WriteReport = false;
        apps.Settings.UpdateWeight = true;
        apps.Regional = RegionalSettings::UnitedStates();
        apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2010, 7, 4), 12, 0, 0}; };
        apps.Settings.Kind = FileKind::BillingCenter;
        apps.Settings.DataFile = dataFile;
        apps.OpenStore(store);
    }
    TApps apps;
};

TEST(PgRunTest, TheJournalKeepsTheRunAndItsUndoPutsTheRowsBack) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), kSeeds);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", DataFile()));
    desk.apps.ProcessFile();
    auto rows = test::ReadPgTracking(uri);
    EXPECT_EQ(rows[0].Cost, "7");  // 5.00 billed, 2.00 adjusted on top
    EXPECT_EQ(rows[1].Cost, "7.25");
    EXPECT_EQ(desk.apps.LastRunChanges().size(), 3u);

    // The journal is in the store's database, under the store's identity.
    JournalReader reader(desk.apps.TurboDB);
    const std::string identity = StoreIdentity(desk.apps.TurboDB);
    EXPECT_EQ(identity, "postgresql:///" + TestDatabase() + "?schema=public");
    const std::vector<JournalRun> runs = reader.Runs(identity);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].rowsWritten, 3);
    EXPECT_EQ(reader.Changes(runs[0].runId).size(), 3u);
    EXPECT_EQ(test::PgColumn(uri, "SELECT count(*) FROM tarnvale.billed"),
              std::vector<std::string>{"2"});

    const UndoOutcome undo = UndoRun(desk.apps.TurboDB, "", runs[0].runId, false, "2010-07-05");
    EXPECT_EQ(undo.rowsRestored, 3);
    EXPECT_TRUE(undo.rowsChangedSince.empty());
    EXPECT_TRUE(undo.rowsSkipped.empty());
    rows = test::ReadPgTracking(uri);
    EXPECT_EQ(rows, before);
    EXPECT_EQ(reader.Run(runs[0].runId)->undoneBy, undo.undoRunId);
}

TEST(PgRunTest, TwoDesksRunningOneFileApplyItOnce) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    const std::string uri = test::CreatePgStore(cluster, database, kSeeds);
    test::TempDir dir;
    // The same content under two names, from two desks naming the store two ways.
    Desk first(uri, dir.Write("a.csv", DataFile()));
    Desk second(uri + "&application_name=desk2", dir.Write("b.csv", DataFile()));
    int refused = 0;
    std::mutex mutex;
    auto run = [&](Desk& desk) {
        try {
            desk.apps.ProcessFile();
        } catch (const RepeatRefused&) {
            std::lock_guard<std::mutex> lock(mutex);
            ++refused;
        }
    };
    std::thread a(run, std::ref(first)), b(run, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(test::ReadPgTracking(uri)[0].Cost, "7");
    EXPECT_EQ(test::PgColumn(uri, "SELECT count(*) FROM tarnvale.runs"),
              std::vector<std::string>{"1"});
}

TEST(PgRunTest, AUserWithoutUpdateRightsChangesNothingAndMakesNoJournal) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    const std::string uri = test::CreatePgStore(cluster, database, kSeeds);
    test::PgExecute(cluster.uri,
                    "DO $$BEGIN CREATE ROLE tv_reader LOGIN; "
                    "EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    test::PgExecute(uri, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO tv_reader");
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(test::PgUriFor(cluster, database, "tv_reader"), dir.Write("bill.csv", DataFile()));
    try {
        desk.apps.ProcessFile();
        FAIL() << "a user without UPDATE rights ran";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be written by this user"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(test::ReadPgTracking(uri), before);
    EXPECT_EQ(test::PgColumn(uri, "SELECT to_regnamespace('tarnvale') IS NULL"),
              std::vector<std::string>{"t"});
    // Report only needs no more than reading.
    desk.apps.Settings.ReportOption = ReportOption::ReportOnly;
    EXPECT_NO_THROW(desk.apps.ProcessFile());
    EXPECT_EQ(desk.apps.Tables.mdsUPS.Count(), 2u);
}

// Stops the server when the write-back has begun: the run's progress reaches the cost update.
class ServerStopper final : public ProgressSink {
  public:
    explicit ServerStopper(test::PrivatePgCluster& server) : server_(server) {}
    void SetStatus(const std::string& text) override {
        if (text.find("Updating UPS charge amounts") != std::string::npos) armed_ = true;
    }
    void SetCounter(Counter, int64_t) override {}
    void SetProgressMax(int64_t) override {}
    void SetProgressPosition(int64_t) override {}
    void ProcessEvents() override {
        if (armed_ && !stopped_) {
            stopped_ = true;
            server_.Stop();
        }
    }

  private:
    test::PrivatePgCluster& server_;
    bool armed_ = false, stopped_ = false;
};

TEST(PgRunTest, TheServerStoppedMidRunFailsItAndLeavesNothingHalfWritten) {
    test::PrivatePgCluster server;
    if (!server.Cluster().missing.empty()) GTEST_SKIP() << server.Cluster().missing;
    const std::string uri = test::CreatePgStore(server.Cluster(), "midrun", kSeeds);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", DataFile()));
    ServerStopper stopper(server);
    desk.apps.Settings.Display = &stopper;
    try {
        desk.apps.ProcessFile();
        FAIL() << "the run went on without its server";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("connection to the server was lost"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(desk.apps.LastRunCommitted());
    server.Start();
    EXPECT_EQ(test::ReadPgTracking(uri), before);
    EXPECT_EQ(test::PgColumn(uri, "SELECT to_regnamespace('tarnvale') IS NULL"),
              std::vector<std::string>{"t"});
}

TEST(PgRunTest, AConnectionLostAtCommitSaysTheOutcomeIsAllOrNothing) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), kSeeds);
    // A check deferred to the commit ends the run's own connection there.
    test::PgExecute(uri,
                    "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                    "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(1); "
                    "RETURN NULL; END$$; CREATE CONSTRAINT TRIGGER cut AFTER UPDATE ON "
                    "\"Tracking\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                    "cut()");
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", DataFile()));
    try {
        desk.apps.ProcessFile();
        FAIL() << "a lost commit passed as done";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("was lost while the run was being committed"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(desk.apps.LastRunCommitted());
    EXPECT_EQ(test::ReadPgTracking(uri), before);
}

}  // namespace
}  // namespace tarnvale
