// Ordering and lookups of the in-memory result tables.
#include <gtest/gtest.h>

#include "reconcile/Consolidation.h"
#include "reconcile/ResultTables.h"

namespace tarnvale {
namespace {

// Builds a row with only the order number, tracking number and type set, so each test states just
// the fields it checks. The type defaults to "O".
ShipmentRow Row(int32_t orderNbr, const std::string& track, const std::string& type = "O") {
    ShipmentRow row;
    row.OrderNbr = orderNbr;
    row.TrackNbr = track;
    row.Type = type;
    return row;
}

// Lists the tracking numbers in the table's InOrder sequence, so an expected order can be written
// as a plain list of strings.
std::vector<std::string> TracksInOrder(const ShipmentTable& table) {
    std::vector<std::string> out;
    for (auto id : table.InOrder())
        out.push_back(table.Get(id).TrackNbr.str());
    return out;
}

// Rows are kept by ascending OrderNbr, and among equal OrderNbr the row added last comes first.
// For example, A, B and C are all added with -1, so they read back as C, B, A.
TEST(ResultTable, AscendingOrderNbrWithLastPlacedFirstAmongEquals) {
    ShipmentTable missing;
    missing.Add(Row(-1, "A"));
    missing.Add(Row(-1, "B"));
    missing.Add(Row(-1, "C"));
    EXPECT_EQ(TracksInOrder(missing), (std::vector<std::string>{"C", "B", "A"}));

    ShipmentTable known;
    known.Add(Row(7, "X"));
    known.Add(Row(5, "A"));
    known.Add(Row(5, "B"));
    known.Add(Row(3, "W"));
    // W holds 3, so it comes first. B and A both hold 5; B was added after A, so B comes first
    // among them. X holds 7, so it comes last.
    EXPECT_EQ(TracksInOrder(known), (std::vector<std::string>{"W", "B", "A", "X"}));
    // Row ids count from zero and record ids count from one.
    EXPECT_EQ(ShipmentTable::RecId(0), 1);

    // A change that keeps OrderNbr keeps the place; one that alters it places the row anew.
    auto setOrderNbr = [&](ShipmentTable::RowId id, int32_t orderNbr) {
        // Every change goes through Change, which lets the table compare OrderNbr before and after
        // the callback.
        known.Change(id, [&](ShipmentRow& row) { row.OrderNbr = orderNbr; });
    };
    // FindByTrackNbr returns an optional id. Dereferencing it is only sound here because A was
    // just added.
    auto a = *known.FindByTrackNbr("A");
    // This change touches the charge only, so OrderNbr is the same before and after and A keeps
    // its place behind B.
    known.Change(a, [](ShipmentRow& row) { row.Charge = Currency::FromCents(100); });
    EXPECT_EQ(TracksInOrder(known), (std::vector<std::string>{"W", "B", "A", "X"}));
    auto b = *known.FindByTrackNbr("B");
    // B already holds 5, so this change leaves its place as it was.
    setOrderNbr(b, 5);
    EXPECT_EQ(TracksInOrder(known), (std::vector<std::string>{"W", "B", "A", "X"}));
    // If this equal value placed A anew, A would move ahead of B. The expected order below shows
    // it does not.
    setOrderNbr(a, 5);  // same value: stays
    // A now holds 7. Placed anew, it becomes the last-placed row among the 7s, so it sorts ahead
    // of X. W, B, A, X happens to read the same as before.
    setOrderNbr(a, 7);  // now before X, which holds 7 already
    EXPECT_EQ(TracksInOrder(known), (std::vector<std::string>{"W", "B", "A", "X"}));
    // A moves to 6 first. Then X is placed anew among the 6s after A, so X sorts first: W, B, X,
    // A.
    setOrderNbr(a, 6);
    setOrderNbr(*known.FindByTrackNbr("X"), 6);
    EXPECT_EQ(TracksInOrder(known), (std::vector<std::string>{"W", "B", "X", "A"}));
}

// Tracking number and type are compared without regard to case, and only whole values match. A
// prefix does not match, and neither does a value with a trailing space.
TEST(ResultTable, LookupsIgnoreCaseAndNeedWholeValues) {
    ShipmentTable table;
    table.Add(Row(1, "1Zab", "SHP"));
    EXPECT_TRUE(table.FindByTrackNbr("1ZAB"));
    EXPECT_FALSE(table.FindByTrackNbr("1ZA"));
    EXPECT_FALSE(table.FindByTrackNbr("1ZAB "));
    EXPECT_TRUE(table.FindByTrackNbrAndType("1zAB", "shp"));
    EXPECT_FALSE(table.FindByTrackNbrAndType("1ZAB", "RTN"));
    // Two rows of one tracking number: the first in table order is found.
    table.Add(Row(0, "1ZAB", "RTN"));
    // The RTN row holds OrderNbr 0, which sorts before the SHP row's 1. So it is first in table
    // order and it is the row found.
    EXPECT_EQ(table.Get(*table.FindByTrackNbr("1zab")).Type, "RTN");
    // Empty drops the rows together with what the lookups find, and the count returns to zero.
    table.Empty();
    EXPECT_FALSE(table.FindByTrackNbr("1ZAB"));
    EXPECT_EQ(table.Count(), 0u);
}

TEST(ResultTable, LookupsStayRightAsTheIndexesGrow) {
    ShipmentTable table;
    // With 5000 rows, the lookup indexes must grow several times while rows are added. This checks
    // that each row is still found after all that growth.
    constexpr int kRows = 5000;  // many times the first index size
    for (int i = 0; i < kRows; ++i)
        table.Add(Row(i % 7, "1z" + std::to_string(i), i % 2 ? "O" : "I"));
    for (int i = 0; i < kRows; ++i) {
        const std::string track = "1Z" + std::to_string(i);
        const auto found = table.FindByTrackNbr(track);
        ASSERT_TRUE(found) << track;
        EXPECT_EQ(table.Get(*found).TrackNbr, "1z" + std::to_string(i));
        EXPECT_TRUE(table.FindByTrackNbrAndType(track, i % 2 ? "o" : "i")) << track;
        EXPECT_FALSE(table.FindByTrackNbrAndType(track, i % 2 ? "I" : "O")) << track;
    }
    EXPECT_FALSE(table.FindByTrackNbr("1Z" + std::to_string(kRows)));
}

TEST(ResultTable, WidthsAndCalculatedOrderNumber) {
    ShipmentTable table;
    ShipmentRow row = Row(1, "T");
    row.Customer = std::string(60, 'c');
    table.Add(row);
    // Customer is held at 50 characters, so the 60-character value is cut to its first 50.
    EXPECT_EQ(table.Get(0).Customer, std::string(50, 'c'));

    // The short columns keep their texts inline and cut them to the column's width.
    ShipmentRow wide = Row(2, std::string(35, 't'));
    // Each short column is cut to its width: TrackNbr 30, AcctNbr 10, InvNbr 20, Type and Zone 5,
    // State 3 and ZipCode 10. The expectations below check each one.
    wide.AcctNbr = std::string(12, 'a');
    wide.InvNbr = std::string(25, 'i');
    wide.Type = "TYPE-LONG";
    wide.Zone = "ZONE-LONG";
    wide.State = "ABCD";
    wide.ZipCode = std::string(11, '9');
    const auto id = table.Add(wide);
    const ShipmentRow& stored = table.Get(id);
    EXPECT_EQ(stored.TrackNbr, std::string(30, 't'));
    EXPECT_EQ(stored.AcctNbr, std::string(10, 'a'));
    EXPECT_EQ(stored.InvNbr, std::string(20, 'i'));
    EXPECT_EQ(stored.Type, "TYPE-");
    EXPECT_EQ(stored.Zone, "ZONE-");
    EXPECT_EQ(stored.State, "ABC");
    EXPECT_EQ(stored.ZipCode, std::string(10, '9'));
    // The index holds the cut 30-character value, so a search for that value in uppercase finds
    // the row.
    EXPECT_TRUE(table.FindByTrackNbr(std::string(30, 'T')));
    // A text assigned a part of itself keeps the right bytes.
    ShipmentRow self = Row(3, "1Z999AA10123456784");
    // The source view points into the same text that is being assigned. The expected result shows
    // that the first two characters are dropped without corrupting the rest.
    self.TrackNbr = self.TrackNbr.view().substr(2);
    EXPECT_EQ(self.TrackNbr, "999AA10123456784");
    self.TrackNbr = "";
    EXPECT_TRUE(self.TrackNbr.empty());

    AdjustmentRow adjustment;
    adjustment.OrderNbr = -1;
    // OrdNbr() is empty for the OrderNbr -1 used for unknown shipments. Zero is still a real order
    // number.
    EXPECT_FALSE(adjustment.OrdNbr());
    adjustment.OrderNbr = 0;
    EXPECT_EQ(adjustment.OrdNbr(), 0);
}

TEST(ShipmentRules, AccountZoneLocationOunces) {
    // CutAccountNbr keeps the text from an uppercase X onward, so "0000X1234Y" becomes "X1234Y". A
    // lowercase x does not count, as "00x12X3" giving "X3" shows. Text with no X is left whole.
    EXPECT_EQ(CutAccountNbr("0000X1234Y"), "X1234Y");
    EXPECT_EQ(CutAccountNbr("00001234RT"), "00001234RT");
    EXPECT_EQ(CutAccountNbr("X1234"), "X1234");
    EXPECT_EQ(CutAccountNbr("00x12X3"), "X3");
    // CutFirstTwo drops the first two characters, so a two-character input becomes empty.
    EXPECT_EQ(CutFirstTwo("IN0001234X"), "0001234X");
    EXPECT_EQ(CutFirstTwo("004"), "4");
    EXPECT_EQ(CutFirstTwo("04"), "");

    struct Case {
        const char *city, *state, *zip, *location;
    };
    // MakeLocation trims each part and uppercases the state. It joins the parts as "City, ST  ZIP"
    // and drops the pieces of an empty part. An empty state still leaves the comma and the two
    // spaces before the zip.
    for (const Case& c : std::vector<Case>{{"Springfield", "il", "12345", "Springfield, IL  12345"},
                                           {"", "IL", "12345", "IL  12345"},
                                           {"Springfield", "", "12345", "Springfield,  12345"},
                                           {"Springfield", "IL", "", "Springfield, IL"},
                                           {"", "", " 12345 ", "12345"},
                                           {" Anytown ", " oh ", "12345", "Anytown, OH  12345"}}) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(MakeLocation(c.city, c.state, c.zip), c.location);
    }

    // Ounces are cut to whole ounces before dividing by 16. So 12.9 gives 12/16 = 0.75, and 40.5
    // gives 40/16 = 2.5. Text that is not a number throws ConversionError.
    EXPECT_EQ(OuncesToPounds("12.0"), 0.75);
    EXPECT_EQ(OuncesToPounds("12.9"), 0.75);
    EXPECT_EQ(OuncesToPounds("40.5"), 2.5);
    EXPECT_EQ(OuncesToPounds("12"), 0.75);  // whole ounces without a point
    EXPECT_THROW(OuncesToPounds("1a.0"), ConversionError);
}

}  // namespace
}  // namespace tarnvale
