// Whole runs against a PostgreSQL store: its journal, the guard against applying a file twice
// from two desks, and a server or a user that lets the run down.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "run/CsvExport.h"
#include "run/RunJournalHook.h"
#include "run/TApps.h"
#include "store/journal/JournalUndo.h"
#include "store/journal/RowChanges.h"
#include "store/journal/RunJournal.h"
#include "store/postgres/PgConnection.h"
#include "tests/support/CarrierText.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale {
namespace {

using test::TrackingSeed;

// Builds one Billing Center line of 31 fields through test::JoinFields, each pair giving a field's
// position and its text. An adjustment (type "A") puts its charge at position 29 and any other
// type puts it at 28; the type itself always goes to 30. For example, BcLine("1ZA", "2.00", "A")
// sets 29 to "2.00" and 30 to "A", and this call puts nothing at 28.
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
// The file bills 1ZA 5.00 and 1ZB 7.25, then adjusts 1ZA by 2.00. The file writes 1ZB in capitals
// while the seed holds "1zb", and the tests still expect that row to take 7.25, so the run matches
// it across that difference.
std::string DataFile() {
    return test::BillingCenterFile(
        {BcLine("1ZA", "5.00"), BcLine("1ZB", "7.25"), BcLine("1ZA", "2.00", "A")});
}

// Gives each test its own database, named after the test: "runs_" plus the test name, lowercased,
// with every character that is not a letter or digit turned into '_', cut to 60 characters. That
// keeps the name under PostgreSQL's 63-byte identifier limit. For example,
// TwoDesksRunningOneFileApplyItOnce gives "runs_twodesksrunningonefileapplyitonce". It reads the
// running test's info, so it must be called from inside a test body.
std::string TestDatabase() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("runs_") + info->name();
    for (char& c : name)
        c = static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
    return name.substr(0, 60);
}

// One desk: its own connection, settings as the command line makes them.
struct Desk {
    // Sets the desk up as the tests expect of a command-line run: no report file, weights updated,
    // US regional settings, a Billing Center file, and a clock that always returns the same local
    // moment, so runs do not depend on when they happen. The store is opened last, after every
    // setting is in place.
    explicit Desk(const std::string& store, const std::string& dataFile) {
        apps.Settings.WriteReport = false;
        apps.Settings.UpdateWeight = true;
        apps.Regional = RegionalSettings::UnitedStates();
        apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2010, 7, 4), 12, 0, 0}; };
        apps.Settings.Kind = FileKind::BillingCenter;
        apps.Settings.DataFile = dataFile;
        apps.OpenStore(store);
    }
    // Each desk owns its TApps and with it its own store connection, TurboDB. This is what lets
    // two desks race against one store.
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
    // 5.00 from the shipment line plus the 2.00 adjustment gives 7.
    EXPECT_EQ(rows[0].Cost, "7");  // 5.00 billed, 2.00 adjusted on top
    EXPECT_EQ(rows[1].Cost, "7.25");
    // One cost update for each of the two rows, plus the adjustment of 1ZA.
    EXPECT_EQ(desk.apps.LastRunChanges().size(), 3u);

    // The journal is in the store's database, under the store's identity.
    const std::unique_ptr<JournalReader> reader = JournalOf(desk.apps.TurboDB, "");
    const std::string identity = StoreIdentity(desk.apps.TurboDB);
    EXPECT_EQ(identity, "postgresql:///" + TestDatabase() + "?schema=public");
    const std::vector<JournalRun> runs = reader->Runs(identity);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].rowsWritten, 3);
    EXPECT_EQ(reader->Changes(runs[0].runId).size(), 3u);
    // tarnvale.billed holds 2 rows after this run, against the 3 journaled changes.
    EXPECT_EQ(test::PgColumn(uri, "SELECT count(*) FROM tarnvale.billed"),
              std::vector<std::string>{"2"});
    // A server row has no rowid that lasts: changes.csv names it by order and tracking number.
    WriteChangesCsv(desk.apps.LastRunChanges(), dir.Path());
    std::ifstream csv(dir.File("changes.csv"));
    std::string line;
    std::getline(csv, line);
    // rfind with position 0 is a prefix test: the header must start with these three columns.
    EXPECT_EQ(line.rfind("RowId,NumericKey,TrackingID,", 0), 0u) << line;
    int changeLines = 0;
    while (std::getline(csv, line)) {
        // Each data line has an empty RowId and names the row by its order and by the tracking
        // number as the store holds it. That is "1zb" in lower case, although the file wrote 1ZB.
        EXPECT_EQ(line.rfind(",1,1ZA,", 0) == 0 || line.rfind(",2,1zb,", 0) == 0, true) << line;
        ++changeLines;
    }
    // Two lines, while the journal holds three changes.
    EXPECT_EQ(changeLines, 2);
    // An unknown run is not in the journal of the store's own database, which is named.
    try {
        // Run 999 was never journaled. The error names the tarnvale schema and the store's path,
        // and nothing is undone.
        UndoRun(desk.apps.TurboDB, "", 999, false, "2010-07-05");
        FAIL() << "an unknown run was undone";
    } catch (const JournalError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Run 999 is not in the run journal in schema \"tarnvale\" of the store \"" +
                      desk.apps.TurboDB.Path() + "\".")
            << error.what();
    }

    // Not forced: no row was edited since the run, so all three changes are restored, and none is
    // skipped or listed as changed since.
    const UndoOutcome undo = UndoRun(desk.apps.TurboDB, "", runs[0].runId, false, "2010-07-05");
    EXPECT_EQ(undo.rowsRestored, 3);
    EXPECT_TRUE(undo.rowsChangedSince.empty());
    EXPECT_TRUE(undo.rowsSkipped.empty());
    rows = test::ReadPgTracking(uri);
    EXPECT_EQ(rows, before);
    // The journal links the undone run to the run that undid it.
    EXPECT_EQ(reader->Run(runs[0].runId)->undoneBy, undo.undoRunId);
}

TEST(PgRunTest, UndoFindsARowWrittenAgainAfterItsChangeWentIntoTheJournal) {
    REQUIRE_PG_CLUSTER(cluster);
    // More shipments than the journal takes in one batch: the first row's cost update is in
    // the journal before the adjustment moves the row again.
    std::vector<TrackingSeed> seeds;
    std::vector<std::string> lines;
    // kBatch + 10 shipments: the first batch of changes reaches the journal before the later
    // shipments and the adjustment are written. So order 1's journaled cost update is already out
    // when the adjustment writes that row again, and undo must still find the row.
    for (int i = 0; i < static_cast<int>(ChangeRecorder::kBatch) + 10; ++i) {
        const std::string track = "1ZM" + std::to_string(100000 + i);
        // The order is i + 1 and every seed cost is "1", so order 1 is 1ZM100000.
        seeds.push_back({i + 1, track, "2010-03-01", "1", 0, 0});
        lines.push_back(BcLine(track, "3.00"));
    }
    lines.push_back(BcLine("1ZM100000", "2.00", "A"));
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), seeds);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", test::BillingCenterFile(lines)));
    desk.apps.ProcessFile();
    // 3.00 from its line plus the 2.00 adjustment.
    EXPECT_EQ(test::ReadPgTracking(uri)[0].Cost, "5");
    const std::vector<JournalRun> runs =
        JournalOf(desk.apps.TurboDB, "")->Runs(StoreIdentity(desk.apps.TurboDB));
    ASSERT_EQ(runs.size(), 1u);
    const UndoOutcome undo = UndoRun(desk.apps.TurboDB, "", runs[0].runId, false, "2010-07-05");
    // The streamed front() is evaluated only when the expectation fails, that is, only when the
    // list is not empty.
    EXPECT_TRUE(undo.rowsSkipped.empty()) << undo.rowsSkipped.front();
    EXPECT_EQ(test::ReadPgTracking(uri), before);
}

// A hand edit in Order Manager moves the row on the server; undo finds it again by its order
// and tracking number, refuses over the edit and puts the row back only when forced. A row
// that no longer holds them, or whose numbers several rows hold now, is skipped and says why.
TEST(PgRunTest, UndoFindsARowEditedByHandAfterTheRunByItsOrderAndTrackingNumber) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::vector<TrackingSeed> seeds = {{1, "1ZA", "2010-03-01 09:00:00", "1", 0, 0},
                                             {2, "1zb", "2010-03-02", std::nullopt, 0, 0},
                                             {3, "1ZC", "2010-03-03", "1", 0, 0},
                                             {4, "1ZD", "2010-03-04", "1", 0, 0}};
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), seeds);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv",
                             test::BillingCenterFile({BcLine("1ZA", "5.00"), BcLine("1ZB", "7.25"),
                                                      BcLine("1ZC", "1.00"), BcLine("1ZD", "2.00"),
                                                      BcLine("1ZA", "2.00", "A")})));
    desk.apps.ProcessFile();
    const std::vector<JournalRun> runs =
        JournalOf(desk.apps.TurboDB, "")->Runs(StoreIdentity(desk.apps.TurboDB));
    ASSERT_EQ(runs.size(), 1u);
    // Order 1 goes from the 7 the run left to 9, a conflict on a column the run wrote.
    test::PgExecute(uri, "UPDATE \"Tracking\" SET \"Cost\" = 9 WHERE \"NumericKey\" = 1");
    // Order 2 gets a Pounds other than the one the run left.
    test::PgExecute(uri, "UPDATE \"Tracking\" SET \"Pounds\" = 3 WHERE \"NumericKey\" = 2");
    // Order 3 no longer holds 1ZC, so no row matches its order and tracking number.
    test::PgExecute(uri,
                    "UPDATE \"Tracking\" SET \"TrackingID\" = '1ZX' "
                    "WHERE \"NumericKey\" = 3");
    test::PgExecute(uri, "UPDATE \"Tracking\" SET \"Ounces\" = 2 WHERE \"NumericKey\" = 4");
    // A second row with order 4 and '1zd' is added. The expected message below shows that it
    // matches order 4's 1ZD with letter case aside, so undo cannot tell which row was the run's.
    test::PgExecute(uri,
                    "INSERT INTO \"Tracking\" (\"NumericKey\", \"TrackingID\") "
                    "VALUES (4, '1zd')");

    // Without force, the undo refuses and lists every conflict, one line per journaled change.
    try {
        UndoRun(desk.apps.TurboDB, "", runs[0].runId, false, "2010-07-05");
        FAIL() << "the undo went over the hand edits";
    } catch (const UndoRefused& refused) {
        std::string all;
        for (const std::string& conflict : refused.Rows())
            all += conflict + "\n";
        EXPECT_NE(all.find("order 1, tracking 1ZA, written by adjustments) was changed since: "
                           "Cost is \"9\", the run left \"7\""),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("order 2, tracking 1zb, written by cost update) was changed since: "
                           "Pounds is \"3\""),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("order 3, tracking 1ZC, written by cost update) no longer exists: no "
                           "row holds its order and tracking number any more"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("order 4, tracking 1ZD, written by cost update) no longer exists: "
                           "several rows hold its order and tracking number now"),
                  std::string::npos)
            << all;
    }

    // Forced: order 1's two changes and order 2's one are written back. Orders 3 and 4 are skipped
    // because no single row holds their numbers.
    const UndoOutcome undo = UndoRun(desk.apps.TurboDB, "", runs[0].runId, true, "2010-07-05");
    EXPECT_EQ(undo.rowsRestored, 3) << "both changes of order 1 and the one of order 2";
    EXPECT_EQ(undo.rowsSkipped.size(), 2u);
    const auto rows = test::ReadPgTracking(uri);
    // Forcing overwrites the hand-set 9 with the cost from before the run.
    EXPECT_EQ(rows[0].Cost, before[0].Cost) << "the hand-edited Cost goes back to before the run";
    EXPECT_EQ(rows[1].Cost, before[1].Cost);
    EXPECT_EQ(rows[1].Pounds, before[1].Pounds);
}

// Shipments enough for several batches of writes sent before their outcomes are read.
struct ManyShipments {
    // Twice the writes PgConnection sends per batch, plus 10: two full batches and 10 writes into
    // a third.
    static constexpr int kCount = static_cast<int>(PgConnection::kWritesPerBatch) * 2 + 10;
    // Track(i) is the tracking number of the seed with order i + 1. For example, Track(1499) is
    // "1ZN101499", order 1500, and Track(1) is order 2.
    static std::string Track(int i) { return "1ZN" + std::to_string(100000 + i); }
    ManyShipments() {
        for (int i = 0; i < kCount; ++i) {
            seeds.push_back({i + 1, Track(i), "2010-03-01", "1", 0, 0});
            lines.push_back(BcLine(Track(i), "3.00"));
        }
    }
    std::vector<TrackingSeed> seeds;
    std::vector<std::string> lines;
};

TEST(PgRunTest, RowsThatDoNotTakeTheirWriteInABatchAreNamedAndTheRestIsKept) {
    REQUIRE_PG_CLUSTER(cluster);
    ManyShipments many;
    // A second row of order 1500 and a row of order 2, both in the middle of a batch; order
    // 1500's two rows count it once.
    many.seeds.push_back({1500, ManyShipments::Track(1499), "2010-03-01", "1", 0, 0});
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), many.seeds);
    // A BEFORE UPDATE trigger that returns NULL makes PostgreSQL skip that row's update without an
    // error. Orders 2 and 1500 therefore keep their cost while the statement succeeds.
    test::PgExecute(uri,
                    "CREATE FUNCTION pass_over() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                    "IF old.\"NumericKey\" IN (2, 1500) THEN RETURN NULL; END IF; RETURN new; "
                    "END$$; CREATE TRIGGER pass_over BEFORE UPDATE ON \"Tracking\" FOR EACH ROW "
                    "EXECUTE FUNCTION pass_over()");
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", test::BillingCenterFile(many.lines)));
    try {
        desk.apps.ProcessFile();
        FAIL() << "rows that did not take their write were passed over";
    } catch (const UnwrittenRowsError& error) {
        const std::string text = error.what();
        // Order 1500's two rows count once, so the message counts 2. It lists them as tracking
        // number and order.
        EXPECT_EQ(text.rfind("2 shipments or adjustments", 0), 0u) << text;
        EXPECT_NE(text.find(": " + ManyShipments::Track(1) + " (order 2), " +
                            ManyShipments::Track(1499) + " (order 1500)."),
                  std::string::npos)
            << text;
    }
    // The run still commits: the error only names the rows that did not take their write, and
    // every other row keeps its write.
    EXPECT_TRUE(desk.apps.LastRunCommitted());
    const auto rows = test::ReadPgTracking(uri);
    ASSERT_EQ(rows.size(), many.seeds.size());
    for (const auto& row : rows) {
        const bool passedOver = row.NumericKey == 2 || row.NumericKey == 1500;
        EXPECT_EQ(row.Cost, passedOver ? "1" : "3") << row.NumericKey;
    }
    // Every post is journaled in order, the passed-over rows as they stayed.
    const std::vector<RowChange> changes = desk.apps.LastRunChanges();
    // One change per seed row, in posting order, with order 1500's second row included. changes[1]
    // is order 2, journaled with the cost "1" it kept.
    ASSERT_EQ(changes.size(), many.seeds.size());
    EXPECT_EQ(changes[1].trackingId.ToText(), ManyShipments::Track(1));
    EXPECT_EQ(changes[1].after[0].ToText(), "1");
    EXPECT_EQ(changes[2].after[0].ToText(), "3");
}

TEST(PgRunTest, RowsWritingDifferentColumnsInOneBatchKeepTheirValuesAndPostingOrder) {
    REQUIRE_PG_CLUSTER(cluster);
    ManyShipments many;
    // Only a cost the store holds as 0 or none is written; the weight always is. The two kinds
    // of write take turns within each batch.
    for (size_t i = 0; i < many.seeds.size(); i += 3)
        many.seeds[i].Cost = i % 2 ? std::nullopt : std::optional<std::string>("0");
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), many.seeds);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", test::BillingCenterFile(many.lines)));
    // ZeroOrMissingOnly writes the cost only to those rows, while the weight is written to every
    // row. Each batch therefore mixes writes of two column sets.
    desk.apps.Settings.DataOption = DataOption::ZeroOrMissingOnly;
    desk.apps.ProcessFile();
    const auto rows = test::ReadPgTracking(uri);
    ASSERT_EQ(rows.size(), many.seeds.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Cost, i % 3 == 0 ? "3" : "1") << i;
        EXPECT_EQ(rows[i].Pounds, "1") << i;
    }
    const std::vector<RowChange> changes = desk.apps.LastRunChanges();
    ASSERT_EQ(changes.size(), many.seeds.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(changes[i].trackingId.ToText(), ManyShipments::Track(static_cast<int>(i)));
        // A missing cost is journaled as empty text.
        EXPECT_EQ(changes[i].before[0].ToText(), many.seeds[i].Cost.value_or("")) << i;
        EXPECT_EQ(changes[i].after[0].ToText(), i % 3 == 0 ? "3" : "1") << i;
        EXPECT_EQ(changes[i].after[1].ToText(), "1") << i;
    }
}

TEST(PgRunTest, AdjustmentsOfAShipmentNotInTheFileStartFromTheCostTheOneBeforeLeft) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = test::CreatePgStore(
        cluster, TestDatabase(),
        {{1, "1ZA", "2010-03-01", "1", 0, 0}, {2, "1ZB", "2010-03-01", "4", 0, 0}});
    test::TempDir dir;
    // 1ZB has no shipment line here, only two adjustments.
    Desk desk(uri, dir.Write("bill.csv", test::BillingCenterFile({BcLine("1ZA", "5.00"),
                                                                  BcLine("1ZB", "2.00", "A"),
                                                                  BcLine("1ZB", "0.50", "A")})));
    desk.apps.ProcessFile();
    // The store's 4, then 2 and 0.50 on top.
    EXPECT_EQ(test::ReadPgTracking(uri)[1].Cost, "6.5");
}

TEST(PgRunTest, AWriteRefusedInTheMiddleOfABatchTakesTheWholeRunBack) {
    REQUIRE_PG_CLUSTER(cluster);
    ManyShipments many;
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), many.seeds);
    // The trigger raises for order 1500 only. Writes sent before it in the same transaction must
    // go back as well.
    test::PgExecute(uri,
                    "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                    "IF old.\"NumericKey\" = 1500 THEN RAISE EXCEPTION 'row is locked by Order "
                    "Manager'; END IF; RETURN new; END$$; CREATE TRIGGER refuse BEFORE UPDATE ON "
                    "\"Tracking\" FOR EACH ROW EXECUTE FUNCTION refuse()");
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", test::BillingCenterFile(many.lines)));
    try {
        desk.apps.ProcessFile();
        FAIL() << "a refused write was passed over";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("row is locked by Order Manager"),
                  std::string::npos)
            << error.what();
    }
    // Nothing committed, no transaction left open on the connection, and every row as before.
    EXPECT_FALSE(desk.apps.LastRunCommitted());
    EXPECT_FALSE(desk.apps.TurboDB.InTransaction());
    EXPECT_EQ(test::ReadPgTracking(uri), before);
    // Not even the journal's schema, made in the run's transaction, is left.
    EXPECT_EQ(test::PgColumn(uri, "SELECT to_regnamespace('tarnvale') IS NULL"),
              std::vector<std::string>{"t"});
    // The connection is left fit for the next run.
    test::PgExecute(uri, "DROP TRIGGER refuse ON \"Tracking\"");
    // The same desk runs again on the connection the failure left. Order 1500, at index 1499, now
    // takes 3.
    desk.apps.ProcessFile();
    EXPECT_EQ(test::ReadPgTracking(uri)[1499].Cost, "3");
}

TEST(PgRunTest, TwoDesksRunningOneFileApplyItOnce) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    const std::string uri = test::CreatePgStore(cluster, database, kSeeds);
    test::TempDir dir;
    // The same content under two names, from two desks naming the store two ways.
    Desk first(uri, dir.Write("a.csv", DataFile()));
    // The added application_name gives the second desk a different store text that still names the
    // same database.
    Desk second(uri + "&application_name=desk2", dir.Write("b.csv", DataFile()));
    int refused = 0;
    // Both threads increment refused, so the mutex guards it.
    std::mutex mutex;
    // Any exception other than RepeatRefused would leave the thread function, and that ends the
    // process through std::terminate.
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
    // Exactly one desk is refused; the other applies the file.
    EXPECT_EQ(refused, 1);
    // 7 shows the 2.00 adjustment was added once; applied twice, the cost would be 9.
    EXPECT_EQ(test::ReadPgTracking(uri)[0].Cost, "7");
    EXPECT_EQ(test::PgColumn(uri, "SELECT count(*) FROM tarnvale.runs"),
              std::vector<std::string>{"1"});
}

TEST(PgRunTest, AUserWithoutUpdateRightsChangesNothingAndMakesNoJournal) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    const std::string uri = test::CreatePgStore(cluster, database, kSeeds);
    // The role is made on the cluster, not in the test's database. If it already exists, CREATE
    // ROLE raises duplicate_object, which the block swallows.
    test::PgExecute(cluster.uri,
                    "DO $$BEGIN CREATE ROLE tv_reader LOGIN; "
                    "EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    // SELECT only: tv_reader can read Tracking but not update it.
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
    // Nothing was written, and no journal schema was made.
    EXPECT_EQ(test::ReadPgTracking(uri), before);
    EXPECT_EQ(test::PgColumn(uri, "SELECT to_regnamespace('tarnvale') IS NULL"),
              std::vector<std::string>{"t"});
    // Report only needs no more than reading.
    desk.apps.Settings.ReportOption = ReportOption::ReportOnly;
    // Report only needs no more than reading, so the same desk runs as tv_reader without an error.
    EXPECT_NO_THROW(desk.apps.ProcessFile());
    EXPECT_EQ(desk.apps.Tables.mdsUPS.Count(), 2u);
}

// Stops the server when the write-back has begun: the run's progress reaches the cost update.
class ServerStopper final : public ProgressSink {
  public:
    // Arms when a status text names the cost update. At the next ProcessEvents it stops the server
    // once; stopped_ keeps later calls from stopping it again.
    explicit ServerStopper(test::PrivatePgCluster& server) : server_(server) {}
    void SetStatus(const std::string& text) override {
        if (text.find("Updating UPS charge amounts") != std::string::npos) armed_ = true;
    }
    // Counters and progress are ignored; only the status text and the event pump matter here.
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
    // A cluster of the test's own that it can stop and start. If it lacks something, missing says
    // what, and the test is skipped.
    test::PrivatePgCluster server;
    if (!server.Cluster().missing.empty()) GTEST_SKIP() << server.Cluster().missing;
    const std::string uri = test::CreatePgStore(server.Cluster(), "midrun", kSeeds);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", DataFile()));
    ServerStopper stopper(server);
    // As the run's display, the stopper sees the status texts and each ProcessEvents call.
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
    // The server is started again before reading. The unchanged rows and the absent schema show
    // that neither the run's writes nor its journal were kept.
    server.Start();
    EXPECT_EQ(test::ReadPgTracking(uri), before);
    EXPECT_EQ(test::PgColumn(uri, "SELECT to_regnamespace('tarnvale') IS NULL"),
              std::vector<std::string>{"t"});
}

TEST(PgRunTest, AConnectionLostAtCommitSaysTheOutcomeIsAllOrNothing) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), kSeeds);
    // Sets the store up so the run's connection is lost during its commit. The run must then raise
    // CommitOutcomeUnknown rather than report success or an ordinary store error.
    test::CutTheRunsConnectionAtCommit(uri);
    const auto before = test::ReadPgTracking(uri);
    test::TempDir dir;
    Desk desk(uri, dir.Write("bill.csv", DataFile()));
    try {
        desk.apps.ProcessFile();
        FAIL() << "a lost commit passed as done";
    } catch (const CommitOutcomeUnknown& error) {
        EXPECT_NE(std::string(error.what()).find("was lost while the run was being committed"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(desk.apps.LastRunCommitted());
    // Here the rows are as before: the cut commit did not take effect.
    EXPECT_EQ(test::ReadPgTracking(uri), before);
}

}  // namespace
}  // namespace tarnvale
