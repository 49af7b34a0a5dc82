// The store: opening, literals, the company name and the tracking lookups.
#include <gtest/gtest.h>

#include "import/Errors.h"
#include "reconcile/TrackingLookups.h"
#include "store/CompanyName.h"
#include "store/SqlLiterals.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::TrackingSeed;

TEST(SqlLiterals, Forms) {
    EXPECT_EQ(SqlIntLiteral(-1), "-1");
    EXPECT_EQ(SqlTextLiteral(""), "Null");
    EXPECT_EQ(SqlTextLiteral(" \t"), "Null");
    EXPECT_EQ(SqlTextLiteral(" 1Z1 "), "\" 1Z1 \"");
    EXPECT_EQ(SqlTextLiteral("1Z\" OR \"1\"=\"1"), "\"1Z\"\" OR \"\"1\"\"=\"\"1\"");
    RegionalSettings us;
    EXPECT_EQ(SqlDateLiteral(*CivilDate::FromYmd(2009, 3, 15), us), "#3/15/2009#");
    RegionalSettings de;
    de.shortDateFormat = "dd.MM.yy";
    EXPECT_EQ(SqlDateLiteral(*CivilDate::FromYmd(2009, 3, 5), de), "#05.03.2009#");
}

TEST(StoreConnection, OpenErrorsNameTheStore) {
    test::TempDir dir;
    StoreConnection store;
    const std::string missing = dir.File("missing.db");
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
    const std::string text = dir.Write("notes.db", std::string(4096, 'x'));
    try {
        store.Open(text);
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("not a database"), std::string::npos)
            << error.what();
    }
    const std::string other = dir.File("other.db");
    test::ExecuteSql(other, "CREATE TABLE Orders (x)");
    try {
        store.Open(other);
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("Tracking"), std::string::npos);
    }
    EXPECT_FALSE(store.IsConnected());
}

TEST(CompanyName, ReadOrEmpty) {
    test::TempDir dir;
    StoreConnection store;
    StoreQuery query(store);
    store.Open(test::CreateStore(dir.File("a.db"), {}, "Brindle & Oak"));
    EXPECT_EQ(ReadCompanyName(query), "Brindle & Oak");
    EXPECT_FALSE(query.IsOpen());
    const auto lines = query.SqlLines(RegionalSettings());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "WHERE (SystemParametersBackEnd.ParameterName = \"CompanyName\") ");
    store.Open(test::CreateStore(dir.File("b.db"), {}, std::nullopt));
    EXPECT_EQ(ReadCompanyName(query), "");
}

class LookupTest : public ::testing::Test {
  protected:
    void Open(const std::vector<TrackingSeed>& rows) {
        store_.Open(test::CreateStore(dir_.File("store.db"), rows));
    }
    test::TempDir dir_;
    StoreConnection store_;
    StoreQuery query_{store_};
    TrackingLookups lookups_{query_};
};

// The row loop answers from one query per tracking number; every answer must be the one the
// two queries give. So each lookup test runs both ways.
class LookupBothWays : public LookupTest, public ::testing::WithParamInterface<bool> {
  protected:
    void Open(const std::vector<TrackingSeed>& rows) {
        LookupTest::Open(rows);
        lookups_.SetMemo(GetParam());
    }
};
INSTANTIATE_TEST_SUITE_P(Memo, LookupBothWays, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memo" : "Direct"; });

TEST_P(LookupBothWays, WindowBoundsIncludedTimeOfDayMatters) {
    // Pickup 2009-03-15: the window runs from 2009-02-13 00:00 to 2009-04-14 00:00.
    Open({{1, "1ZLOW", "2009-02-13 00:00:00", "1"},
          {2, "1ZHIGH", "2009-04-14 00:00:00", "2"},
          {3, "1ZLATE", "2009-04-14 00:00:01", "3"},
          {4, "1ZOUT", "2009-02-12 23:59:59", "4"},
          {5, "1ZDAY", "2009-04-14", "5"},
          {6, "1ZFAR", "2009-04-15", "6"}});
    const CivilDate pickup = *CivilDate::FromYmd(2009, 3, 15);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZLOW", pickup), 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1zhigh", pickup), 2);  // case ignored
    EXPECT_EQ(lookups_.FindTrackingKey("1ZLATE", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZOUT", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDAY", pickup), 5);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZFAR", pickup), -1);
    EXPECT_FALSE(query_.IsOpen());
}

TEST_F(LookupTest, KeyQueryText) {
    Open({});
    lookups_.FindTrackingKey("1ZA", *CivilDate::FromYmd(2009, 3, 15));
    const auto lines = query_.SqlLines(RegionalSettings());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "WHERE (Tracking.TrackingID = \"1ZA\") ");
    EXPECT_EQ(lines[4], "AND (Tracking.DateAdded BETWEEN #2/13/2009# AND #4/14/2009#) ");
}

TEST_P(LookupBothWays, FirstDeliveredRowDecidesAmongSeveral) {
    // Two rows of one tracking number in the window, and costs under two keys.
    Open({{8, "1ZDUP", "2010-03-20", "4.25"},
          {9, "1zdup", "2010-03-02", "7"},
          {8, "1ZDUP", "2010-01-01", "99"},
          {9, "1ZDUP", "2011-01-01", std::nullopt},
          {10, "1ZDUP", "2010-03-03", "x"}});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDUP", pickup), 8);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZDUP", *CivilDate::FromYmd(2010, 12, 20)), 9);
    EXPECT_EQ(lookups_.GetTrackingCost(8, "1Zdup").TenThousandths(), 42500);
    EXPECT_EQ(lookups_.GetTrackingCost(9, "1ZDUP").TenThousandths(), 70000);
    EXPECT_EQ(lookups_.GetTrackingCost(11, "1ZDUP").TenThousandths(), 0);
    EXPECT_THROW(lookups_.GetTrackingCost(10, "1ZDUP"), ConversionError);
}

TEST_P(LookupBothWays, CostsAndEmptyTrackingNumbers) {
    Open({{10, "1ZA", "2010-03-01", "12.5"},
          {11, "1ZB", "2010-03-01", std::nullopt},
          {12, "", "2010-03-01", "9"}});
    EXPECT_EQ(lookups_.GetTrackingCost(10, "1ZA").TenThousandths(), 125000);
    EXPECT_EQ(lookups_.GetTrackingCost(11, "1ZB").TenThousandths(), 0);
    EXPECT_EQ(lookups_.GetTrackingCost(-1, "1ZA").TenThousandths(), 0);
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("", pickup), -1);  // Null matches nothing
    EXPECT_EQ(lookups_.FindTrackingKey("  ", pickup), -1);
    EXPECT_EQ(lookups_.GetTrackingCost(12, "").TenThousandths(), 0);
}

TEST_P(LookupBothWays, QuotesAndSqlInTrackingNumbersAreLookedUpAsThemselves) {
    Open({{1, "1Z\"Q", "2010-03-01", "1"}, {2, "1ZPLAIN", "2010-03-01", "2"}});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1Z\"Q", pickup), 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1Z\" OR \"1\"=\"1", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZPLAIN' OR '1'='1", pickup), -1);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZPLAIN\" --", pickup), -1);
}

TEST_F(LookupTest, MemoAsksTheStoreOncePerTrackingNumber) {
    Open({{1, "1ZA", "2010-03-01", "1"}});
    const CivilDate pickup = *CivilDate::FromYmd(2010, 3, 1);
    lookups_.SetMemo(true);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZA", pickup), 1);
    EXPECT_EQ(lookups_.FindTrackingKey("1za", pickup.AddDays(5)), 1);
    EXPECT_EQ(lookups_.GetTrackingCost(1, "1ZA").TenThousandths(), 10000);
    EXPECT_EQ(lookups_.StoreQueries(), 1u);
    lookups_.SetMemo(false);
    EXPECT_EQ(lookups_.FindTrackingKey("1ZA", pickup), 1);
    EXPECT_EQ(lookups_.StoreQueries(), 2u);
}

}  // namespace
}  // namespace tarnvale
