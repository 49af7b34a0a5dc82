// The store: opening, literals, the company name and the tracking lookups.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <iomanip>

#include "import/Errors.h"
#include "import/RawChargeTable.h"
#include "reconcile/TrackingLookups.h"
#include "store/CompanyName.h"
#include "store/SqlLiterals.h"
#include "store/StoreQuery.h"
#include "store/TrackingRows.h"
#include "store/TrackingValues.h"
#include "store/journal/RowChanges.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::TrackingSeed;

// Integers are written as plain digits with their sign, and empty or all-blank text becomes Null.
// Other text is kept exactly, blanks included, inside double quotes, and each quote inside it is
// doubled so the whole value stays one literal. Dates go between # marks in the regional short
// date order, and the year keeps four digits even when the format says yy.
TEST(SqlLiterals, Forms) {
    EXPECT_EQ(SqlIntLiteral(-1), "-1");
    EXPECT_EQ(SqlTextLiteral(""), "Null");
    EXPECT_EQ(SqlTextLiteral(" \t"), "Null");
    EXPECT_EQ(SqlTextLiteral(" 1Z1 "), "\" 1Z1 \"");
    EXPECT_EQ(SqlTextLiteral("1Z\" OR \"1\"=\"1"), "\"1Z\"\" OR \"\"1\"\"=\"\"1\"");
    RegionalSettings us;
    // Default RegionalSettings give month/day/year with no leading zeros, so 15 March 2009 reads
    // 3/15/2009.
    EXPECT_EQ(SqlDateLiteral(*CivilDate::FromYmd(2009, 3, 15), us), "#3/15/2009#");
    RegionalSettings de;
    de.shortDateFormat = "dd.MM.yy";
    EXPECT_EQ(SqlDateLiteral(*CivilDate::FromYmd(2009, 3, 5), de), "#05.03.2009#");
}

// Every text form SQLite's date functions read is read as the moment they give.
TEST(DateAdded, TextFormsAreReadAsSqliteReadsThem) {
    // An in-memory database lets SQLite's own julianday() produce the expected moment for each
    // text, so the reader is checked against SQLite itself and not against hand-written values.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    {
        // The reader lives in its own block, so it is gone before sqlite3_close runs on the handle
        // it was given.
        DateAddedReader reader(db);
        // The list mixes plain dates, fractional seconds, time zone suffixes, extra blanks, days
        // past the month's end, the extreme years, a time with no date and a bare Julian day
        // number.
        for (const char* text :
             {"2026-04-14", "2026-04-14 00:00:00", "2026-04-14T00:00:00", "2026-04-14 10:30",
              "2026-04-14T10:30:15.250", "2026-04-14 10:30:15.123456", "2026-04-14 10:30:15Z",
              "2026-04-14 10:30:15+02:00", "2026-04-14T10:30-05:30", "2026-04-14   10:30:15",
              "2026-02-31", "2026-02-30 24:00:00", "0000-01-01", "9999-12-31 23:59:59", "12:00",
              "2460000.5", " 2460000.5 "}) {
            SCOPED_TRACE(text);
            sqlite3_stmt* query = nullptr;
            sqlite3_prepare_v2(db, "SELECT julianday(?1)", -1, &query, nullptr);
            sqlite3_bind_text(query, 1, text, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
            // Each listed text has to be one SQLite reads as a moment and not as NULL, or the case
            // would compare nothing.
            ASSERT_NE(sqlite3_column_type(query, 0), SQLITE_NULL);
            // julianday() gives days. Multiplying by 86,400,000 gives milliseconds, and adding 0.5
            // before the cast rounds them. The constant subtracted equals 2440587.5 × 86,400,000,
            // the same Julian day that FromJulianDay maps to moment 0 further down.
            const auto expected =
                static_cast<int64_t>(sqlite3_column_double(query, 0) * 86400000.0 + 0.5) -
                210866760000000;
            sqlite3_finalize(query);
            EXPECT_EQ(reader.ReadText(text), expected);
        }
    }
    sqlite3_close(db);
}

// Store costs kept as numbers are written as text the way SQLite reads them as text.
TEST(NumberText, NumbersAreWrittenAsSqliteReadsThemAsText) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1", -1, &query, nullptr), SQLITE_OK);
    // One prepared "SELECT ?1" is reset and bound again for every value. sqlite3_column_text then
    // returns SQLite's own text form of whatever was bound, which is the expected string.
    const auto sqliteText = [query](auto bind) {
        sqlite3_reset(query);
        bind(query);
        sqlite3_step(query);
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    };
    // Edge cases: both zeros, a sum with a binary tail, repeating and tiny fractions, the switch
    // into exponent form around 1e15 and 1e16, huge and subnormal values, and the neighbours just
    // below 1e-4 and 1e15.
    std::vector<double> reals = {0.0,
                                 -0.0,
                                 0.1 + 0.2,
                                 1.0 / 3,
                                 2.5,
                                 1e-4,
                                 1e-5,
                                 1e15,
                                 1e16,
                                 1e300,
                                 -1e300,
                                 5e-324,
                                 1e14 + 0.5,
                                 999999999999999.0,
                                 123456789012345.6,
                                 std::nextafter(1e-4, 0.0),
                                 std::nextafter(1e15, 0.0)};
    // 400,001 values from -2,000.00 to 2,000.00 in steps of 0.01.
    for (int k = -200000; k <= 200000; ++k)
        reals.push_back(k / 100.0);  // every amount in cents up to 2,000.00
    // Every ten-thousandth from 0 to 10, the precision the costs are counted in.
    for (int k = 0; k <= 100000; ++k)
        reals.push_back(k / 10000.0);
    uint64_t state = 88172645463325252ULL;  // xorshift: the same numbers on every run
    for (int i = 0; i < 100000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits of the state, divided by 2^53, give a mantissa in [0, 1).
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
        // state % 80 - 20 scales the mantissa by a power of two from 2^-20 to 2^59, spreading the
        // values across many magnitudes.
        reals.push_back(std::ldexp(mantissa, static_cast<int>(state % 80) - 20));
    }
    size_t differing = 0;
    for (const double real : reals) {
        // A fresh NumberTextRoom is used for each value.
        NumberTextRoom room;
        const std::string expected =
            sqliteText([real](sqlite3_stmt* s) { sqlite3_bind_double(s, 1, real); });
        // Because of &&, differing only grows on a mismatch, and only the first five mismatches
        // are reported. The final EXPECT_EQ still counts all of them.
        if (RealAsStoreText(real, room) != expected && ++differing <= 5) {
            ADD_FAILURE() << std::setprecision(17) << real << ": " << RealAsStoreText(real, room)
                          << " against " << expected;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Zero, a negative, an ordinary value and both int64 extremes have to match SQLite's integer
    // text as well.
    for (const int64_t whole : {int64_t{0}, int64_t{-1}, int64_t{1234}, INT64_MIN, INT64_MAX}) {
        NumberTextRoom room;
        EXPECT_EQ(IntegerAsStoreText(whole, room),
                  sqliteText([whole](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, whole); }));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
}

TEST(DateAdded, SlashDatesJulianDaysUnixSecondsAndWhatIsNoDate) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    {
        DateAddedReader reader(db);
        // StoreMoment counts milliseconds. FromJulianDay below shows that 2026-03-10 is day 20,522
        // after 1970-01-01.
        const StoreMoment day = DayStart(*CivilDate::FromYmd(2026, 3, 10));
        const int64_t hour = 3600000;
        struct Case {
            const char* text;
            std::optional<StoreMoment> moment;
        };
        // Slash dates are month/day/year with a four-digit year. 12 AM is midnight and 12:30 pm is
        // half past noon, and blanks around the text are dropped. Impossible days, two-digit
        // years, hour 13 with PM, 24:00, one-digit minutes, unknown day halves, month 13, words
        // and empty text give no moment.
        for (const Case& c : std::vector<Case>{{"3/10/2026", day},
                                               {"03/10/2026", day},
                                               {"3/10/2026 10:00:00", day + 10 * hour},
                                               {"3/10/2026 9:05", day + 9 * hour + 300000},
                                               {"3/10/2026 10:00 PM", day + 22 * hour},
                                               {"3/10/2026 12:00:00 AM", day},
                                               {"3/10/2026 12:30:00 pm", day + 12 * hour + 1800000},
                                               {" 3/10/2026 1:00:00 AM ", day + hour},
                                               {"2/30/2026", std::nullopt},
                                               {"3/10/26", std::nullopt},
                                               {"3/10/2026 13:00 PM", std::nullopt},
                                               {"3/10/2026 24:00", std::nullopt},
                                               {"3/10/2026 10:5", std::nullopt},
                                               {"3/10/2026 10:00 XM", std::nullopt},
                                               {"2026-13-01", std::nullopt},
                                               {"now", std::nullopt},
                                               {"N/A", std::nullopt},
                                               {"", std::nullopt}}) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(reader.ReadText(c.text), c.moment);
        }
        // Julian day 2440587.5 is moment 0, so adding 20,522 days gives the start of 2026-03-10.
        EXPECT_EQ(DateAddedReader::FromJulianDay(2440587.5 + 20522), day);
        // Unix seconds are the moment divided by 1000. Adding 36,000 seconds moves it ten hours
        // on.
        EXPECT_EQ(DateAddedReader::FromUnixSeconds(day / 1000 + 36000), day + 10 * hour);
        EXPECT_EQ(DateAddedReader::FromJulianDay(-1), std::nullopt);
        // 300,000,000,000 seconds after 1970 falls beyond year 9999, so the reader gives no
        // moment.
        EXPECT_EQ(DateAddedReader::FromUnixSeconds(300000000000), std::nullopt);  // past 9999
    }
    sqlite3_close(db);
}

TEST(StoreConnection, OpenErrorsNameTheStore) {
    test::TempDir dir;
    StoreConnection store;
    const std::string missing = dir.File("missing.db");
    // The inner try checks the message and then rethrows, so EXPECT_THROW still sees a StoreError
    // for a file that does not exist.
    EXPECT_THROW(
        {
            try {
                store.Open(missing);
            } catch (const StoreError& error) {
                EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
                throw;
            }
        },
        StoreError);
    // A file of 4,096 'x' bytes exists but is no SQLite database, and the error has to carry
    // SQLite's "not a database" text.
    const std::string text = dir.Write("notes.db", std::string(4096, 'x'));
    try {
        store.Open(text);
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("not a database"), std::string::npos)
            << error.what();
    }
    const std::string other = dir.File("other.db");
    // A real database that has no Tracking table is refused with a message naming Tracking.
    test::ExecuteSql(other, "CREATE TABLE Orders (x)");
    try {
        store.Open(other);
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("Tracking"), std::string::npos);
    }
    // None of the three failed opens leaves the connection marked as connected.
    EXPECT_FALSE(store.IsConnected());
}

TEST(CompanyName, ReadOrEmpty) {
    SQLITE_STORE_ONLY("part of it declares the parameter table in SQLite's terms");
    test::TempDir dir;
    StoreConnection store;
    StoreQuery query(store);
    // The third argument of CreateStore is the CompanyName parameter's value.
    store.Open(test::CreateStore(dir.File("a.db"), {}, "Brindle & Oak"));
    EXPECT_EQ(ReadCompanyName(query), "Brindle & Oak");
    // The query is closed again once the name has been read, and its SQL stays available. The
    // fourth line holds the WHERE clause with the name quoted as a literal.
    EXPECT_FALSE(query.IsOpen());
    const auto lines = query.SqlLines(RegionalSettings());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "WHERE (SystemParametersBackEnd.ParameterName = \"CompanyName\") ");
    // A store with no CompanyName parameter gives an empty name and no error.
    store.Open(test::CreateStore(dir.File("b.db"), {}, std::nullopt));
    EXPECT_EQ(ReadCompanyName(query), "");
    // There was a bug where a row named "companyname" was passed over: the name is case-free.
    test::StoreLayout layout;
    // The parameter row here is stored in capitals, and the lookup still finds it because the
    // name's letter case is ignored.
    layout.companyParameter = "COMPANYNAME";
    // This store's Tracking columns are declared with no types.
    layout.tracking =
        "CREATE TABLE Tracking (NumericKey, TrackingID, DateAdded, Cost, Pounds, Ounces);";
    store.Open(test::CreateStore(dir.File("c.db"), {}, "Brindle & Oak", layout));
    EXPECT_EQ(ReadCompanyName(query), "Brindle & Oak");
}

// The layouts a store may have that change how its rows are found: Order Manager's (TrackingID
// compared ignoring case, with an index), and one made by another tool (no collation, no index),
// which a run reads in one pass.
struct LookupLayout {
    const char* name;
    test::StoreLayout layout;
};
// Google Test prints a parameter through PrintTo, so failures name the layout instead of dumping
// its bytes.
void PrintTo(const LookupLayout& layout, std::ostream* out) {
    *out << layout.name;
}
const std::vector<LookupLayout>& LookupLayouts() {
    // The empty StoreLayout is the default layout. The second entry declares typed columns and
    // passes the remaining layout fields exactly as listed here.
    static const std::vector<LookupLayout> layouts = {
        {"CaseFreeIndex", {}},
        {"NoIndex",
         {"CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT, DateAdded TEXT, "
          "Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);",
          "", "CompanyName"}},
    };
    // The vector is static, so the test instantiation and the ScanAhead test below share one copy.
    return layouts;
}

// Every lookup test runs on both layouts, which must give the same answers.
class LookupTest : public ::testing::TestWithParam<LookupLayout> {
  protected:
    void SetUp() override {
        // Only the default layout also runs on a server store, because the other one is written in
        // SQLite's column types.
        if (std::string(GetParam().name) != "CaseFreeIndex") {
            SQLITE_STORE_ONLY("it declares Tracking in SQLite's own terms");
        }
    }
    // Opens a store of these rows and begins a run that asks for these tracking numbers.
    void Open(const std::vector<TrackingSeed>& rows, const std::vector<std::string>& asked,
              const std::string& thenSql = "") {
        const std::string path =
            test::CreateStore(dir_.File("store.db"), rows, "Sample Shop", GetParam().layout);
        // The extra SQL runs on the file before the connection opens, so the run sees the changed
        // rows from its start.
        if (!thenSql.empty()) test::ExecuteSql(path, thenSql);
        store_.Open(path);
        // The charge file only fills the TrackNbr column. From it the lookups learn which tracking
        // numbers the run names.
        RawChargeTable file;
        for (const std::string& track : asked) {
            RawFields fields{};
            fields[static_cast<size_t>(RawColumn::TrackNbr)] = track;
            file.Append(fields);
        }
        // BeginRun is called inside the open transaction.
        store_.BeginTransaction(false);
        lookups_.BeginRun(file);
    }
    test::TempDir dir_;
    StoreConnection store_;
    // lookups_ is declared after store_, so it is built from a connection that already exists.
    TrackingLookups lookups_{store_};
};
INSTANTIATE_TEST_SUITE_P(Layouts, LookupTest, ::testing::ValuesIn(LookupLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LookupTest, WindowBoundsIncludedTimeOfDayMatters) {
    // Pickup 2009-03-15: the window runs from 2009-02-13 00:00 to 2009-04-14 00:00.
    Open({{1, "1ZLOW", "2009-02-13 00:00:00", "1"},
          {2, "1ZHIGH", "2009-04-14 00:00:00", "2"},
          {3, "1ZLATE", "2009-04-14 00:00:01", "3"},
          {4, "1ZOUT", "2009-02-12 23:59:59", "4"},
          {5, "1ZDAY", "2009-04-14", "5"},
          {6, "1ZFAR", "2009-04-15", "6"},
          {7, "1ZT", "2009-04-14T00:00:00", "7"},
          {8, "1ZFRACTION", "2009-04-14 00:00:00.001", "8"}},
         {"1ZLOW", "1zhigh", "1ZLATE", "1ZOUT", "1ZDAY", "1ZFAR", "1ZT", "1ZFRACTION"});
    const CivilDate pickup = *CivilDate::FromYmd(2009, 3, 15);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZLOW", pickup), 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1zhigh", pickup), 2);  // case ignored
    EXPECT_EQ(lookups_.FindTrackingKey("1ZLATE", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZOUT", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDAY", pickup), 5);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZFAR", pickup), -1);
    // There was a bug where a DateAdded with a "T" compared as text and was never found.
    EXPECT_EQ(lookups_.FindTrackingKey("1ZT", pickup), 7);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZFRACTION", pickup), -1);
}

// Pickup 2010-03-01 gives a window from 2010-01-30 to 2010-03-31. Rows 1 (key 8), 2 (key 9) and 5
// (key 10) fall inside it. Row 1 decides because it comes first in the store, even though row 2
// has an earlier date.
TEST_P(LookupTest, FirstDeliveredRowDecidesAmongSeveral) {
    SQLITE_STORE_ONLY("a numeric Cost column cannot hold text that is no number");
    // Two rows of one tracking number in the window, and costs under two keys.
    Open({{8, "1ZDUP", "2010-03-20", "4.25"},
          {9, "1zdup", "2010-03-02", "7"},
          {8, "1ZDUP", "2010-01-01", "99"},
          {9, "1ZDUP", "2011-01-01", std::nullopt},
          {10, "1ZDUP", "2010-03-03", "x"}},
         {"1ZDUP"});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDUP", pickup), 8);
    // For pickup 2010-12-20 only the 2011-01-01 row is in the window, so key 9 answers.
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDUP", *CivilDate::FromYmd(2010, 12, 20)), 9);
    // The cost ignores the window and comes from the key's first row with that tracking number, in
    // any letter case. 4.25 is 42,500 ten-thousandths. Key 9's first row costs 7, and its Null
    // cost row after it is not used. A key with no row costs 0, and non-numeric text throws.
    EXPECT_EQ(lookups_.GetTrackingCost(8, "1Zdup").TenThousandths(), 42500);
    EXPECT_EQ(lookups_.GetTrackingCost(9, "1ZDUP").TenThousandths(), 70000);
    EXPECT_EQ(lookups_.GetTrackingCost(11, "1ZDUP").TenThousandths(), 0);
    EXPECT_THROW(lookups_.GetTrackingCost(10, "1ZDUP"), ConversionError);
    std::vector<int64_t> rowids;
    // SelectRows keeps only the rows inside the pickup window. Key 8's 2010-01-01 row and key 9's
    // 2011 row drop out, leaving rowid 1 and rowid 2.
    lookups_.SelectRows(8, "1zDUP", pickup, rowids);
    EXPECT_EQ(rowids, (std::vector<int64_t>{1}));
    lookups_.SelectRows(9, "1ZDUP", pickup, rowids);
    EXPECT_EQ(rowids, (std::vector<int64_t>{2}));
}

TEST_P(LookupTest, CostsAndEmptyTrackingNumbers) {
    // The third row's tracking number is empty text, and both "" and blanks are asked for.
    Open({{10, "1ZA", "2010-03-01", "12.5"},
          {11, "1ZB", "2010-03-01", std::nullopt},
          {12, "", "2010-03-01", "9"}},
         {"1ZA", "1ZB", "", "  "});
    // 12.5 is 125,000 ten-thousandths. A Null cost, key -1 (the not-found answer) and a blank
    // tracking number all give 0. Row 12's cost of 9 is never reached through an empty number.
    EXPECT_EQ(lookups_.GetTrackingCost(10, "1ZA").TenThousandths(), 125000);
    EXPECT_EQ(lookups_.GetTrackingCost(11, "1ZB").TenThousandths(), 0);
    EXPECT_EQ(lookups_.GetTrackingCost(-1, "1ZA").TenThousandths(), 0);
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("", pickup), -1);  // Null matches nothing
    EXPECT_EQ(lookups_.FindTrackingKey("  ", pickup), -1);
    EXPECT_EQ(lookups_.GetTrackingCost(12, "").TenThousandths(), 0);
}

TEST_P(LookupTest, QuotesAndSqlInTrackingNumbersAreLookedUpAsThemselves) {
    // The quotes and SQL words in these numbers are matched as plain characters. Only the number
    // that really contains a quote finds its row, and the rest match nothing.
    Open({{1, "1Z\"Q", "2010-03-01", "1"}, {2, "1ZPLAIN", "2010-03-01", "2"}},
         {"1Z\"Q", "1Z\" OR \"1\"=\"1", "1ZPLAIN' OR '1'='1", "1ZPLAIN\" --"});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1Z\"Q", pickup), 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1Z\" OR \"1\"=\"1", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZPLAIN' OR '1'='1", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZPLAIN\" --", pickup), -1);
}

TEST_P(LookupTest, TheStoreIsAskedOncePerTrackingNumberOrOncePerRun) {
    SQLITE_STORE_ONLY("it counts SQLite's lookups; a server is asked in batches (tests/postgres)");
    // 1ZA and 1za count as one tracking number.
    Open({{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}}, {"1ZA", "1za", "1ZB"});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZA", pickup), 1);
    // The row dated 2010-03-01 is still inside the window of a pickup five days later.
    EXPECT_EQ(lookups_.FindTrackingKey("1za", pickup.AddDays(5)), 1);
    EXPECT_EQ(lookups_.GetTrackingCost(1, "1ZA").TenThousandths(), 10000);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZB", pickup), 2);
    EXPECT_EQ(lookups_.ReadsWholeTable(), std::string(GetParam().name) == "NoIndex");
    // With the index the store is asked once per distinct number, 1ZA and 1ZB, and the cost lookup
    // adds no query. Without it, one pass reads the whole table.
    EXPECT_EQ(lookups_.StoreQueries(), lookups_.ReadsWholeTable() ? 1u : 2u);
}

// The rows another thread selects are the run's own, and it never gives an answer only the
// store has: a number the run has not asked for yet, or never named, is left to the run.
TEST_P(LookupTest, RowsSelectedAsideAreTheRunsOwnOnceItAskedForThem) {
    SQLITE_STORE_ONLY("a server store's rows are never selected aside");
    // For pickup 2010-03-01, key 1's rows inside the window are rowids 1 and 3 (case ignored).
    // Rowid 4 is outside it, and rowid 2 belongs to key 2.
    Open({{1, "1ZA", "2010-03-01", "1"},
          {2, "1ZA", "2010-03-01", "2"},
          {1, "1za", "2010-03-20", "3"},
          {1, "1ZA", "2011-01-01", "4"},
          {3, "1ZB", "2010-03-01", "5"}},
         {"1ZA", "1ZB"});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    std::vector<int64_t> aside{99}, own;
    std::string key;
    // SelectReadRows clears its output even when it returns false, so the 99 is gone.
    EXPECT_FALSE(lookups_.SelectReadRows(1, "1ZA", pickup, aside, key));  // not asked yet
    EXPECT_TRUE(aside.empty());
    lookups_.SelectRows(1, "1ZA", pickup, own);
    EXPECT_EQ(own, (std::vector<int64_t>{1, 3}));
    for (const char* track : {"1ZA", "1za"}) {
        EXPECT_TRUE(lookups_.SelectReadRows(1, track, pickup, aside, key)) << track;
        EXPECT_EQ(aside, own) << track;
    }
    // Once 1ZA has been read, other keys of that same number are answered as well. 1ZB was named
    // in the file but not yet asked for, so it is still left to the run.
    EXPECT_TRUE(lookups_.SelectReadRows(2, "1ZA", pickup, aside, key));
    EXPECT_EQ(aside, (std::vector<int64_t>{2}));
    EXPECT_FALSE(lookups_.SelectReadRows(3, "1ZB", pickup, aside, key));
    EXPECT_FALSE(lookups_.SelectReadRows(1, "1ZNEVER", pickup, aside, key));  // never named
    // An all-blank number matches nothing, and that is answered at once with no rows.
    EXPECT_TRUE(lookups_.SelectReadRows(1, "   ", pickup, aside, key));       // all blank: none
    EXPECT_TRUE(aside.empty());
    const uint64_t queries = lookups_.StoreQueries();
    // A number the file never named goes to the store, and this takes exactly one more query.
    lookups_.SelectRows(1, "1ZNEVER", pickup, own);
    EXPECT_TRUE(own.empty());
    EXPECT_EQ(lookups_.StoreQueries(), queries + 1);  // only the run's own thread asked the store
}

TEST_P(LookupTest, ALargeStoreIsReadInOnePassWhenTheFileAsksForAFairShareOfIt) {
    SQLITE_STORE_ONLY("it counts SQLite's lookups; a server is asked in batches (tests/postgres)");
    // 100,000 rows; the first file asks for a fifth of them (letter case changed), the second
    // for a handful, which the index finds quicker than one pass over the table.
    const std::string bulk =
        "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 100009) "
        "INSERT INTO Tracking (NumericKey, TrackingID, DateAdded, Cost) "
        "SELECT i, '1ZBULK' || i, '2010-03-01', '1' FROM n";
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    for (const size_t asked : {20000, 5}) {
        SCOPED_TRACE(asked);
        std::vector<std::string> numbers;
        // The numbers asked are every fifth key, written in lower case: 20,000 of them in the
        // first pass and 5 in the second. An unknown number is added to both.
        for (size_t i = 0; i < asked; ++i)
            numbers.push_back("1zbulk" + std::to_string(10 + i * 5));
        numbers.push_back("1ZNONE");
        Open({{1, "1ZA", "2010-03-01", "1"}}, numbers, bulk);
        // 20,000 of 100,000 rows is enough to choose a single pass. Five rows are looked up
        // through the index unless the layout has none.
        EXPECT_EQ(lookups_.ReadsWholeTable(),
                  asked == 20000 || std::string(GetParam().name) == "NoIndex");
        EXPECT_EQ(lookups_.FindTrackingKey("1zbulk10", pickup), 10);
        EXPECT_EQ(lookups_.FindTrackingKey("1ZBULK15", pickup), 15);
        EXPECT_EQ(lookups_.FindTrackingKey("1ZNONE", pickup), -1);
        // The run's transaction is rolled back and the store closed before the next iteration
        // opens it again.
        store_.RollbackTransaction();
        store_.Close();
    }
}

// A key that is no order number fails naming its row, instead of becoming order 0.
TEST_P(LookupTest, KeyThatIsNoOrderNumberFailsNamingTheRow) {
    SQLITE_STORE_ONLY("a bigint NumericKey column cannot hold text that is no order number");
    // The extra SQL makes one NumericKey non-numeric text, one Null and one a number with blanks
    // around it.
    Open({{1, "1ZA", "2010-03-01", "1"},
          {2, "1ZB", "2010-03-01", "2"},
          {3, "1ZC", "2010-03-01", "3"}},
         {"1ZA", "1ZB", "1ZC"},
         "UPDATE Tracking SET NumericKey = 'A-7' WHERE TrackingID = '1ZA';"
         "UPDATE Tracking SET NumericKey = NULL WHERE TrackingID = '1ZB';"
         "UPDATE Tracking SET NumericKey = ' 3 ' WHERE TrackingID = '1ZC';");
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    // Each failure names both the bad key, or the lack of one, and the tracking number of its row.
    for (const auto& [track, named] : std::vector<std::pair<const char*, const char*>>{
             {"1ZA", "the NumericKey 'A-7'"}, {"1ZB", "has no NumericKey"}}) {
        try {
            lookups_.FindTrackingKey(track, pickup);
            ADD_FAILURE() << track;
        } catch (const ConversionError& error) {
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(track), std::string::npos) << error.what();
        }
    }
    // Blanks around a key are no part of it.
    EXPECT_EQ(lookups_.FindTrackingKey("1ZC", pickup), 3);
    // The trimmed key 3 also gives its row's cost, 3 as 30,000 ten-thousandths.
    EXPECT_EQ(lookups_.GetTrackingCost(3, "1ZC").TenThousandths(), 30000);
}

// Tracking read on a second connection while the file loads gives the very rows the run's own
// pass and the keyed lookups give: letter case, several rows of a number, rows outside any
// window, dates that are no dates, numbers the store lacks, rows of numbers never asked for.
TEST(ScanAhead, SameRowsAsTheRunsOwnPassAndTheLookups) {
    SQLITE_STORE_ONLY("the read ahead is made on a store file");
    // The seeds cover letter case, several rows for one number, a row outside every window, an
    // unreadable date, blanks inside a number, a non-numeric cost and a number that is never asked
    // for.
    const std::vector<TrackingSeed> seeds = {{1, "1ZAB", "2009-03-01 10:00:00", "1.5"},
                                             {2, "1zab", "2009-03-02", "2"},
                                             {3, "1ZAB", "2009-03-01", std::nullopt},
                                             {4, "1ZOUT", "2001-01-01", "9"},
                                             {5, "1ZBAD", "no date", "3"},
                                             {6, "1ZNEVER", "2009-03-01", "4"},
                                             {7, " 1ZPAD ", "2009-03-01", "5"},
                                             {8, "1Zab", "2009-03-03", "abc"},
                                             {9, "1ZNUM", "2009-03-01", "1"},
                                             {10, "1ZNUM", "2009-03-01", "1"},
                                             {11, "1ZNUM", "2009-03-01", "1"}};
    const std::vector<std::string> asked = {"1zAb",    "1ZOUT", "1ZBAD", "1ZNONE",
                                            " 1ZPAD ", "1ZAB",  "1ZNUM"};
    // Costs the store holds as numbers read as the store's own text of them: a real of more
    // digits than it shows, a large whole number, a real past the whole numbers' range; and a
    // NumericKey that is no order number, kept as its text.
    const char* kNumberCosts =
        "UPDATE Tracking SET Cost = 0.1 + 0.2 WHERE rowid = 9;"
        "UPDATE Tracking SET Cost = 12345678901234567 WHERE rowid = 10;"
        "UPDATE Tracking SET Cost = -1.5e300 WHERE rowid = 11;"
        "UPDATE Tracking SET NumericKey = 'K-4' WHERE rowid = 4;";
    // Rows before the seeds, one of them named: enough for the rows read ahead to be matched in
    // two halves, each keeping rows.
    const char* kRowsBefore =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
        "INSERT INTO Tracking (rowid, NumericKey, TrackingID, DateAdded, Cost) "
        "SELECT -i, 100000 + i, 'FILL' || i, '2009-03-01', '1' FROM n;"
        "UPDATE Tracking SET TrackingID = '1ZNUM', Cost = 7.25 WHERE rowid = -50000;";
    // indexed picks the layout and writes is passed to BeginTransaction. ahead asks for ScanAhead,
    // while scannedAhead and wholeTable are what the rows are expected to report afterwards.
    struct Way {
        const char* name;
        bool indexed, writes, ahead;
        bool scannedAhead, wholeTable;
    };
    const LookupLayout& indexed = LookupLayouts()[0];
    const LookupLayout& noIndex = LookupLayouts()[1];
    // Read ahead only sticks on the unindexed layout when the write lock is held. It is dropped
    // when the index is used and refused when writes is false.
    const Way ways[] = {
        {"keyed lookups", true, true, false, false, false},
        {"read ahead, then dropped for the lookups", true, true, true, false, false},
        {"the run's own pass", false, true, false, false, true},
        {"read ahead", false, true, true, true, true},
        {"read ahead refused without the write lock", false, false, true, false, true},
    };
    // The first way's output becomes the expected text, and every later way has to reproduce it
    // byte for byte.
    std::string expected;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        test::TempDir dir;
        StoreConnection store;
        const std::string path = test::CreateStore(dir.File("store.db"), seeds, "Sample Shop",
                                                   (way.indexed ? indexed : noIndex).layout);
        test::ExecuteSql(path, std::string(kNumberCosts) + kRowsBefore);
        store.Open(path);
        store.BeginTransaction(way.writes);
        TrackingRows rows(store);
        // ScanAhead comes before BeginRun. Every number is passed to Want before ReadWanted, and
        // only then are the spans read.
        if (way.ahead) rows.ScanAhead();
        rows.BeginRun();
        for (const std::string& track : asked)
            rows.Want(track);
        rows.ReadWanted();
        std::string seen;
        for (const std::string& track : asked) {
            const TrackingRows::Span span = rows.Of(track);
            seen += track + ":";
            for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
                const TrackingRows::Row& row = rows.At(i);
                // Each row prints as rowid/key/moment/cost text, with "-" when the date was
                // unreadable, then #key text when the key was kept as text.
                seen += " " + std::to_string(row.rowid) + "/" + std::to_string(row.key.value) +
                        "/" + (row.dateRead ? std::to_string(row.added) : "-") + "/" +
                        std::string(rows.CostText(row)) +
                        (row.keyLength > 0 ? "#" + std::string(rows.KeyText(row)) : "");
            }
            seen += "\n";
        }
        seen += "unreadable " + std::to_string(rows.UnreadableDates());
        EXPECT_EQ(rows.ScannedAhead(), way.scannedAhead);
        EXPECT_EQ(rows.ReadsWholeTable(), way.wholeTable);
        if (expected.empty()) {
            expected = seen;
            EXPECT_NE(seen.find("1zAb: 1/1/"), std::string::npos) << seen;
            EXPECT_NE(seen.find("/9#K-4"), std::string::npos) << seen;
            // Fill row -50000 was renamed 1ZNUM with key 150000, and it comes before rowid 9.
            // 1235865600000 is 14,304 days × 86,400,000 ms, the start of 2009-03-01.
            EXPECT_NE(seen.find("1ZNUM: -50000/150000/1235865600000/7.25 9/9/"), std::string::npos)
                << seen;
            // Number costs come back as SQLite's text: 0.1 + 0.2 as 0.3, the large integer in
            // full, and the huge real in exponent form.
            EXPECT_NE(
                seen.find(
                    "/0.3 10/10/1235865600000/12345678901234567 11/11/1235865600000/-1.5e+300"),
                std::string::npos)
                << seen;
        } else {
            EXPECT_EQ(seen, expected);
        }
        // EndRun comes before the rollback that ends the way's transaction.
        rows.EndRun();
        store.RollbackTransaction();
    }
}

// Rows opened to be written are not read first: each post learns what its row held just before
// it, value for value as a read would give it, and a row posted again shows the post before.
// The journal's recorder hears the same posts. A table with a trigger or a generated column, or
// no transaction, has its rows read first.
TEST(RowsOpenedToWrite, EachPostTellsWhatItsRowHeldBefore) {
    SQLITE_STORE_ONLY("the posts are heard through SQLite's pre-update hook");
    test::TempDir dir;
    // The last two seed fields fill Pounds and Ounces, and the updates then store Pounds as text
    // and Ounces and Cost as numbers.
    const std::string path = test::CreateStore(
        dir.File("store.db"), {{1, "1ZA", "2009-03-01", "1.5", 5, std::nullopt},
                               {2, "1ZB", "2009-03-01", "abc", 7, 3},
                               {3, "1ZC", "2009-03-01", std::nullopt, std::nullopt, std::nullopt}});
    test::ExecuteSql(path,
                     "UPDATE Tracking SET Pounds = '12', Ounces = 2.75 WHERE rowid = 2;"
                     "UPDATE Tracking SET Cost = 4 WHERE rowid = 3;");
    StoreConnection store;
    store.Open(path);
    StoreQuery tracking(store);
    // The columns are chosen again before each check, so each check runs against a fresh SQL
    // statement.
    auto selectColumns = [&] {
        tracking.ClearSql();
        tracking.AddLine({"SELECT "});
        tracking.AddLine({"Tracking.Cost, "});
        tracking.AddLine({"Tracking.Pounds, "});
        tracking.AddLine({"Tracking.Ounces "});
        tracking.AddLine({"FROM Tracking "});
    };
    auto cells = [&] {
        std::string text;
        // Each row prints as rowid followed by Cost, Pounds and Ounces, either as null or as
        // text/integer. FieldInt reads "abc" as 0 and 2.75 as 2.
        for (tracking.First(); !tracking.AtEnd(); tracking.Next()) {
            text += std::to_string(tracking.RowId()) + ":";
            for (size_t k = 0; k < 3; ++k) {
                text += tracking.FieldIsNull(k) ? " null"
                                                : " " + tracking.FieldText(k) + "/" +
                                                      std::to_string(tracking.FieldInt(k));
            }
            text += "\n";
        }
        return text;
    };
    const std::vector<int64_t> rowids = {3, 1, 2};
    selectColumns();
    // Outside a transaction the rows cannot be opened to write.
    EXPECT_FALSE(tracking.CanOpenRowsToWrite()) << "outside a transaction";
    store.BeginTransaction(true);
    selectColumns();
    // The rows come back in the order the rowids were given: 3, 1, 2.
    tracking.OpenRows(rowids);
    const std::string read = cells();
    EXPECT_EQ(read, "3: 4/4 null null\n1: 1.5/1 5/5 null\n2: abc/0 12/12 2.75/2\n");

    ChangeRecorder recorder(store);
    tracking.SetPostObserver(&recorder);
    ASSERT_TRUE(tracking.CanOpenRowsToWrite());
    tracking.OpenRowsToWrite(rowids);
    // Rows opened to write are not read, so every field starts as null.
    EXPECT_EQ(cells(), "3: null null null\n1: null null null\n2: null null null\n");
    auto post = [&](const std::string& pounds) {
        for (tracking.First(); !tracking.AtEnd(); tracking.Next()) {
            tracking.Edit();
            tracking.SetField("Pounds", pounds);
            ASSERT_TRUE(tracking.Post());
        }
    };
    // Each post sets Pounds to 9. Afterwards the cells show what each row held just before its
    // post, which is exactly the earlier read.
    post("9");
    EXPECT_EQ(cells(), read);
    // Posting row 1 again shows 9, the value from the previous post.
    tracking.OpenRowsToWrite(std::vector<int64_t>{1});
    post("10");
    EXPECT_EQ(cells(), "1: 1.5/1 9/9 null\n");
    tracking.SetPostObserver(nullptr);
    // Three posts in the first pass and one in the second make four changes. The last one's second
    // value is Pounds, from 9 to 10.
    ASSERT_EQ(recorder.Changes().size(), 4u);
    EXPECT_EQ(recorder.Changes()[3].before[1].ToText(), "9");
    EXPECT_EQ(recorder.Changes()[3].after[1].ToText(), "10");

    // The temporary trigger is created straight on the connection inside the transaction, and the
    // rollback below removes it.
    sqlite3_exec(store.Handle(),
                 "CREATE TEMP TRIGGER Audit AFTER UPDATE ON main.Tracking BEGIN SELECT 1; END",
                 nullptr, nullptr, nullptr);
    selectColumns();
    EXPECT_FALSE(tracking.CanOpenRowsToWrite()) << "a trigger on the table";
    store.RollbackTransaction();
    // The store is closed before another connection adds the generated column, then reopened so
    // its new schema is seen.
    store.Close();
    test::ExecuteSql(path,
                     "ALTER TABLE Tracking ADD COLUMN Twice GENERATED ALWAYS AS (Pounds * 2)");
    store.Open(path);
    store.BeginTransaction(true);
    selectColumns();
    EXPECT_FALSE(tracking.CanOpenRowsToWrite()) << "a generated column, which SQLite versions "
                                                   "place differently for the hook";
    store.RollbackTransaction();
}

}  // namespace
}  // namespace tarnvale
