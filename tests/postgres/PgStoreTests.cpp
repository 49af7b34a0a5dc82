/*
 * Tests the PostgreSQL store layer against live or private clusters: URI parsing and redaction,
 * opening a schema, the wording of connection and rights failures, the advisory lock that orders
 * writing runs, rollback after the server is lost, tracking lookups read in one pass or by key,
 * and journal changes that name each row's last place. Tests that need a server create a database
 * named by TestDatabase, seed it through the test support helpers, then drive a PgConnection or
 * StoreConnection. Each test that loops begins its own transaction per case and rolls it back, so
 * every case starts from the same seeded rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "import/RawChargeTable.h"
#include "reconcile/TrackingLookups.h"
#include "store/StoreError.h"
#include "store/StoreLocation.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/ServerJournal.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale {
namespace {

using test::TrackingSeed;

// The name of the running test, usable as a database name.
std::string TestDatabase() {
    // The database name comes from the running test's suite and test names, so each test works in
    // its own database.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For example, suite PgUriTest and test Foo give "t_PgUriTest_Foo", which the loop below
    // lowers to "t_pguritest_foo".
    std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        c = static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_');
    // PostgreSQL identifiers keep at most 63 bytes, so the name is cut to 60 characters.
    return name.substr(0, 60);
}

TEST(PgUriTest, TakesApartWhatTheConnectionNeeds) {
    // Each case pairs an input URI with the connect string, schema and redacted form expected from
    // ParsePgUri.
    struct Case {
        const char* name;
        const char* uri;
        const char* connect;
        const char* schema;
        const char* redacted;
    };
    // The schema parameter is removed from connect and percent-decoded ("shop%202" gives "shop
    // 2"), other parameters stay, a missing schema means "public", and the scheme matches in any
    // letter case.
    const Case cases[] = {
        {"plain", "postgresql://clerk@db/orders", "postgresql://clerk@db/orders", "public",
         "postgresql://clerk@db/orders"},
        {"schema named", "postgres://clerk@db:5433/orders?sslmode=require&schema=shop%202",
         "postgres://clerk@db:5433/orders?sslmode=require", "shop 2",
         "postgres://clerk@db:5433/orders?sslmode=require&schema=shop%202"},
        {"socket folder", "postgresql:///orders?host=/run/pg&schema=s",
         "postgresql:///orders?host=/run/pg", "s", "postgresql:///orders?host=/run/pg&schema=s"},
        {"scheme in capitals", "PostgreSQL://db/x", "PostgreSQL://db/x", "public",
         "PostgreSQL://db/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PgUri uri = ParsePgUri(c.uri);
        EXPECT_EQ(uri.connect, c.connect);
        EXPECT_EQ(uri.schema, c.schema);
        EXPECT_EQ(uri.redacted, c.redacted);
    }
    EXPECT_TRUE(IsServerStoreUri("postgres://x"));
    EXPECT_FALSE(IsServerStoreUri("/home/shop/postgresql://store.db"));
    EXPECT_FALSE(IsServerStoreUri("store.db"));
}

TEST(PgUriTest, RefusesPasswordsWithoutShowingThem) {
    // A password is refused whether it sits in the user part or in a password parameter.
    for (const char* uri : {"postgresql://clerk:Hunter2xyz@db/orders",
                            "postgresql://clerk@db/orders?password=Hunter2xyz&sslmode=require"}) {
        SCOPED_TRACE(uri);
        try {
            (void)ParsePgUri(uri);
            ADD_FAILURE() << "a URI with a password was taken";
        } catch (const StoreError& error) {
            // The message must leave out the password, point to PGPASSWORD, and still show the URI
            // up to its database path.
            const std::string text = error.what();
            EXPECT_EQ(text.find("Hunter2xyz"), std::string::npos) << text;
            EXPECT_NE(text.find("PGPASSWORD"), std::string::npos) << text;
            EXPECT_NE(text.find("postgresql://clerk@db/orders"), std::string::npos) << text;
        }
    }
    // An empty schema parameter is refused instead of falling back to "public".
    EXPECT_THROW((void)ParsePgUri("postgresql://db/orders?schema="), StoreError);
}

TEST(PgConnectionTest, OpensTheSchemaTheUriNamesAndRefusesOneWithoutTheTables) {
    REQUIRE_PG_CLUSTER(cluster);
    // The fourth argument is read back below as the ParameterText of SystemParametersBackEnd, and
    // the fifth names the schema the tables go in.
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(), {}, "Shop", "shop2");
    PgConnection store;
    store.Open(uri);
    EXPECT_EQ(store.Schema(), "shop2");
    // The identity drops host and user and keeps only the database path and the schema.
    EXPECT_EQ(store.Identity(), "postgresql:///" + TestDatabase() + "?schema=shop2");
    PgResult name =
        store.Execute("SELECT \"ParameterText\" FROM \"SystemParametersBackEnd\"", {}, "to read");
    ASSERT_EQ(name.Rows(), 1);
    EXPECT_EQ(name.Text(0, 0), "Shop");

    // public holds no Order Manager tables in this database.
    const std::string publicUri = test::PgUriFor(cluster, TestDatabase());
    // Opening an already open connection again, on a schema without the tables, must fail with a
    // message that quotes the schema name.
    try {
        store.Open(publicUri);
        FAIL() << "a schema without the tables was opened";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("not an Order Manager store"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("\"public\""), std::string::npos) << error.what();
    }
    // After that failure the connection is closed, so the earlier open schema is not kept.
    EXPECT_FALSE(store.IsConnected());
}

TEST(PgConnectionTest, AWrongPasswordGetsAClearMessageThatDoesNotEchoIt) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    test::CreatePgStore(cluster, database, {});
    // The DO block swallows duplicate_object, so the role can be created again in a cluster that
    // already holds it.
    test::PgExecute(cluster.uri,
                    "DO $$BEGIN CREATE ROLE tv_password LOGIN PASSWORD 'right-one'; "
                    "EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    const std::string uri = test::PgUriFor(cluster, database, "tv_password");
    // The password reaches the connection only through PGPASSWORD, so the earlier value is saved
    // and restored once both opens are done.
    const char* before = std::getenv("PGPASSWORD");
    setenv("PGPASSWORD", "Wr0ngPassw0rd", 1);
    PgConnection store;
    std::string text;
    try {
        store.Open(uri);
    } catch (const StoreError& error) {
        text = error.what();
    }
    // With the right password the same URI and connection open, which shows that the first failure
    // came from the password alone.
    setenv("PGPASSWORD", "right-one", 1);
    EXPECT_NO_THROW(store.Open(uri));
    if (before)
        setenv("PGPASSWORD", before, 1);
    else
        unsetenv("PGPASSWORD");
    // The checks run after PGPASSWORD is restored.
    EXPECT_NE(text.find("cannot be opened"), std::string::npos) << text;
    EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
    EXPECT_NE(text.find(uri), std::string::npos) << text;
    EXPECT_EQ(text.find("Wr0ngPassw0rd"), std::string::npos) << text;
}

TEST(PgConnectionTest, NoServerAtTheAddressIsAClearMessage) {
    PgConnection store;
    try {
        // A socket folder that does not exist and port 1 make sure that no server answers; the
        // test needs no cluster.
        store.Open("postgresql://nobody@/orders?host=/nonexistent-folder&port=1");
        FAIL() << "opened a store without a server";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be opened"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder"), std::string::npos);
    }
    EXPECT_FALSE(store.IsConnected());
}

TEST(PgConnectionTest, AUserWithoutUpdateRightsIsToldBeforeAnythingChanges) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    // The seeded row holds NumericKey 7, tracking "1ZA" and Cost "5"; the last test reads Pounds
    // back as "1".
    test::CreatePgStore(cluster, database, {{7, "1ZA", "2026-03-01 10:00:00", "5", 1, 2}});
    test::PgExecute(cluster.uri,
                    "DO $$BEGIN CREATE ROLE tv_reader LOGIN; "
                    "EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    // The reader role gets only SELECT on public, so it may read but cannot update.
    test::PgExecute(test::PgUriFor(cluster, database),
                    "GRANT SELECT ON ALL TABLES IN SCHEMA public TO tv_reader");
    PgConnection store;
    store.Open(test::PgUriFor(cluster, database, "tv_reader"));
    // A transaction that will not write does not check update rights.
    EXPECT_NO_THROW(store.BeginTransaction(false));  // a report-only run may read
    store.RollbackTransaction();
    try {
        // A writing transaction checks update rights when it begins and throws before any row is
        // touched.
        store.BeginTransaction(true);
        FAIL() << "a writing run began without UPDATE rights";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be written by this user"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("nothing was changed"), std::string::npos);
    }
    // The failed begin leaves no transaction open behind it.
    EXPECT_FALSE(store.InTransaction());
}

TEST(PgConnectionTest, ASecondWritingRunOnTheSameStoreWaitsForTheFirst) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string database = TestDatabase();
    const std::string uri = test::CreatePgStore(cluster, database, {}, "Shop", "shop");
    PgConnection first, second;
    first.Open(uri);
    // Another desk may name the same store by another spelling of its URI.
    second.Open(test::PgUriFor(cluster, database, "postgres", "shop") + "&application_name=b");
    // A writing begin takes a transaction-level advisory lock keyed on the schema, so the other
    // spelling of the URI still meets the same lock.
    first.BeginTransaction(true);
    // lock_timeout caps any lock wait on the second session at 200 ms, so the test cannot hang.
    second.Execute("SET lock_timeout = '200ms'", {}, "to set up");
    // The key is computed the same way here: "tarnvale store " plus the schema name, hashed with
    // seed 0.
    PgResult held = second.Execute(
        "SELECT pg_try_advisory_xact_lock(hashtextextended('tarnvale store ' || $1, 0))", {"shop"},
        "to try the lock");
    // "f" means the first connection's transaction holds the lock.
    EXPECT_EQ(held.Text(0, 0), "f");
    first.CommitTransaction();
    // The commit released the lock, so the second writing begin goes through.
    second.BeginTransaction(true);
    second.RollbackTransaction();
}

TEST(PgConnectionTest, TheServerGoingAwayFailsTheRunAndKeepsNothingOfIt) {
    // A private cluster is stopped and started here, so the shared one stays up for the other
    // tests.
    test::PrivatePgCluster server;
    // A non-empty missing text says why no server can be started, and the test is skipped.
    if (!server.Cluster().missing.empty()) GTEST_SKIP() << server.Cluster().missing;
    const std::string uri = test::CreatePgStore(server.Cluster(), "gone",
                                                {{7, "1ZA", "2026-03-01 10:00:00", "5", 1, 2}});
    PgConnection store;
    store.Open(uri);
    store.BeginTransaction(true);
    // This update stays inside the open transaction and is never committed.
    store.Execute("UPDATE \"Tracking\" SET \"Cost\" = 9", {}, "to write");
    // Stopping the server makes the next Execute fail with a lost connection.
    server.Stop();
    try {
        store.Execute("UPDATE \"Tracking\" SET \"Pounds\" = 9", {}, "to write a row");
        FAIL() << "a write went through without a server";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("connection to the server was lost"),
                  std::string::npos)
            << error.what();
    }
    // A rollback on the lost connection must not throw.
    EXPECT_NO_THROW(store.RollbackTransaction());
    server.Start();
    // After the restart the row still holds the seeded Cost 5 and Pounds 1, so the uncommitted
    // update was lost.
    const auto rows = test::ReadPgTracking(uri);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Cost, "5");
    EXPECT_EQ(rows[0].Pounds, "1");
}

TEST(PgLookupTest, ALargeStoreIsReadInOnePassOrByKeyAndEitherWayFindsTheSameRows) {
    REQUIRE_PG_CLUSTER(cluster);
    // 100,000 rows besides a tracking number held by three rows in two letter cases, one with
    // a tab and a backslash (escaped in COPY's text), and one with no tracking number.
    const std::string uri = test::CreatePgStore(cluster, TestDatabase(),
                                                {{1, "1ZA", "2010-03-01", "1"},
                                                 {2, "1za", "2010-03-02", "2"},
                                                 {1, "1ZA", "2010-03-03", "5"},
                                                 {3, "1Z\tTAB\\B", "2010-03-01", "3"}});
    // Keys 10 to 100009 get tracking "1ZBULK"||i, and key 4 gets a row with no tracking number.
    test::PgExecute(uri,
                    "INSERT INTO \"Tracking\" (\"NumericKey\", \"TrackingID\", \"DateAdded\", "
                    "\"Cost\") SELECT i, '1ZBULK' || i, '2010-03-01', '1' FROM "
                    "generate_series(10, 100009) i; INSERT INTO \"Tracking\" (\"NumericKey\", "
                    "\"DateAdded\") VALUES (4, '2010-03-01')");
    // Every seeded row is dated 2010-03-01, 03-02 or 03-03 around this pickup date.
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    // Each type a shop's DateAdded may have, read in its own text form or through to_char.
    for (const char* type : {"text", "date", "timestamptz", "timestamp"}) {
        // A fifth of the store is read in one pass, a handful by key.
        for (const size_t asked : {20000, 5}) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(asked));
            // The column type is altered once per type, on the first pass; the by-key pass reuses
            // that type.
            if (asked == 20000) {
                test::PgExecute(
                    uri, std::string("ALTER TABLE \"Tracking\" ALTER \"DateAdded\" TYPE ") + type +
                             " USING \"DateAdded\"::" + type);
            }
            RawChargeTable file;
            // Each asked row fills only the TrackNbr field, the one the lookups read.
            auto ask = [&](const std::string& track) {
                RawFields fields{};
                fields[static_cast<size_t>(RawColumn::TrackNbr)] = track;
                file.Append(fields);
            };
            // Numbers are asked in lower case, every fifth key: with 5 asked, the keys are 10, 15,
            // 20, 25 and 30.
            for (size_t i = 0; i < asked; ++i)
                ask("1zbulk" + std::to_string(10 + i * 5));
            // "1ZNONE" is absent from the store, and the tab-backslash number differs from the
            // stored one only in letter case.
            for (const char* track : {"1ZA", "1z\tTAB\\b", "1ZNONE"})
                ask(track);
            StoreConnection store;
            store.Open(uri);
            store.BeginTransaction(false);
            TrackingLookups lookups(store);
            lookups.BeginRun(file);
            // 20000 asked rows make the lookups read the whole table, while 5 make them read by
            // key.
            EXPECT_EQ(lookups.ReadsWholeTable(), asked == 20000);
            // Matching ignores letter case in both directions: "1zbulk10" finds key 10 and
            // "1ZBULK15" finds key 15.
            EXPECT_EQ(lookups.FindTrackingKey("1zbulk10", pickup), 10);
            EXPECT_EQ(lookups.FindTrackingKey("1ZBULK15", pickup), 15);
            // A number with no row gives -1.
            EXPECT_EQ(lookups.FindTrackingKey("1ZNONE", pickup), -1);
            EXPECT_EQ(lookups.FindTrackingKey("1Z\tTAB\\B", pickup), 3);
            // The rows of a number in the order of their places, as the store holds them.
            EXPECT_EQ(lookups.FindTrackingKey("1za", pickup.AddDays(1)), 1);
            // Costs come back in ten-thousandths: Cost "1" gives 10000, and key 2 is found under
            // "1ZA" though it is stored as "1za".
            EXPECT_EQ(lookups.GetTrackingCost(1, "1ZA").TenThousandths(), 10000);
            EXPECT_EQ(lookups.GetTrackingCost(2, "1ZA").TenThousandths(), 20000);
            std::vector<int64_t> rows;
            // Key 1 holds two "1ZA" rows, dated 03-01 and 03-03, and both are selected.
            lookups.SelectRows(1, "1ZA", pickup, rows);
            ASSERT_EQ(rows.size(), 2u);
            // The selected rows come in the order of their physical places in the table.
            EXPECT_LT(store.Server()->PlaceKey(store.Server()->CtidOf(rows[0])),
                      store.Server()->PlaceKey(store.Server()->CtidOf(rows[1])));
            lookups.EndRun();
            store.RollbackTransaction();
        }
    }
}

// A run keeps its changes until its end, when every row is at its last place; a run too large
// for that sends them early, and a row written again after that is given its last place then.
// A store's trigger that changes a written column leaves its value in the change: the one the
// row held when the change was sent.
TEST(PgJournalTest, EachChangeNamesItsRowsLastPlaceWheneverItWasSent) {
    REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = test::CreatePgStore(
        cluster, TestDatabase(), {{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}});
    // trigger adds the Fee trigger, limit is the journal's unsent-text limit, and firstCost is the
    // value the first row's change should keep.
    struct Case {
        bool trigger;
        size_t limit;
        const char* firstCost;  // as the first row's change keeps it
    };
    // A limit of 1 makes the journal send changes at once, while kUnsentTextLimit keeps them until
    // FinishRun.
    for (const Case& c : {Case{false, 1, ""}, Case{false, ServerJournal::kUnsentTextLimit, ""},
                          Case{true, 1, "4"}, Case{true, ServerJournal::kUnsentTextLimit, "6"}}) {
        SCOPED_TRACE(std::to_string(c.trigger) + " " + std::to_string(c.limit));
        // The trigger is created on its own connection, so it is committed and stays for the last
        // case as well.
        if (c.trigger && c.limit == 1) {
            // The trigger adds 1 to every Cost update, and pg_trigger_depth() = 1 stops its own
            // update from firing it again. So 3 becomes 4, 4 becomes 5, and the later 5 becomes 6.
            test::PgExecute(uri,
                            "CREATE FUNCTION Fee() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                            "pg_trigger_depth() = 1 THEN UPDATE \"Tracking\" SET \"Cost\" = "
                            "\"Cost\" + 1 WHERE ctid = NEW.ctid; END IF; RETURN NULL; END $$; "
                            "CREATE TRIGGER Fee AFTER UPDATE OF \"Cost\" ON \"Tracking\" FOR "
                            "EACH ROW EXECUTE FUNCTION Fee()");
        }
        const size_t limit = c.limit;
        StoreConnection store;
        store.Open(uri);
        PgConnection& server = *store.Server();
        store.BeginTransaction(true);
        ServerJournal journal(server, limit);
        // The writing lock is taken before the run begins.
        journal.LockForWriting();
        RunHeader header;
        header.storePath = server.Identity();
        header.startedAt = "2024-04-03 08:00:00";
        const int64_t run = journal.BeginRun(header);
        PgResult places = server.Execute(
            "SELECT ctid::text FROM \"Tracking\" WHERE \"NumericKey\" = ANY($1::int[]) ORDER BY "
            "\"NumericKey\"",
            {std::string("{1,2}")}, "a query");
        ASSERT_EQ(places.Rows(), 2);
        // HandleOf turns a ctid into a handle that CtidOf maps back to the row's current ctid,
        // even after the row has moved.
        const int64_t first = server.HandleOf(places.Text(0, 0));
        const int64_t second = server.HandleOf(places.Text(1, 0));
        std::vector<RowChange> changes(2);
        changes[0].rowid = first;
        changes[1].rowid = second;
        for (RowChange& change : changes)
            change.stage = "cost update";
        // Each update writes a new row version at a new ctid.
        ASSERT_TRUE(server.UpdateTrackingRow(first, {{"Cost", std::string("3")}}));
        ASSERT_TRUE(server.UpdateTrackingRow(second, {{"Cost", std::string("4")}}));
        journal.WriteChanges(run, 1, changes);
        // The first row is written again after its change was handed to the journal.
        ASSERT_TRUE(server.UpdateTrackingRow(first, {{"Cost", std::string("5")}}));
        // With the large limit, changes are sent here, when the first row's Cost is 6 under the
        // trigger; with limit 1 they were sent at WriteChanges, when it was 4.
        journal.FinishRun(run, RunCounters{}, 2);
        const std::vector<RowChange> kept = journal.Changes(run);
        ASSERT_EQ(kept.size(), 2u);
        // Both rowids must equal the ctid the rows hold after the first row's second write,
        // whichever time they were sent.
        EXPECT_EQ(kept[0].rowid, PgPlaceNumber(server.CtidOf(first)));
        EXPECT_EQ(kept[1].rowid, PgPlaceNumber(server.CtidOf(second)));
        // The changes handed over hold no values; on a store with triggers the rows give them.
        EXPECT_EQ(kept[0].after[0].ToText(), c.firstCost);
        // The second row is written only once, so under the trigger its value is 5 in both cases.
        EXPECT_EQ(kept[1].after[0].ToText(), c.trigger ? "5" : "");
        // The rollback drops the journal rows and the cost updates, so the next case starts again
        // from costs 1 and 2.
        store.RollbackTransaction();
    }
}

}  // namespace
}  // namespace tarnvale
