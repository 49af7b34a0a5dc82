// How the cost report breaks into pages: groups and sections kept together when they fit,
// flowing on when they do not, headings repeated only for the account groups.

#include "CostReportFixture.h"

namespace tarnvale::test {
namespace {

// The body of a page runs from the top margin to the page footer: 190.5 mm.
// With the title band (11.113) and an account group of 12 rows (16.933 + 12 * 8.731 + 18.521)
// the first page has 39.16 mm left.
void AddAccount(ResultTables& tables, const std::string& account, int rows, int firstOrder) {
    for (int i = 0; i < rows; ++i) {
        tables.mdsUPS.Add(
            Shipment(firstOrder + i, account, "1Z" + account + std::to_string(i), 700, 800));
    }
}

TEST_F(CostReportTest, EveryPageSaysPageNOfM) {
    AddAccount(tables, "A", 70, 1);
    LayOut();
    ASSERT_GE(pages.size(), 4u);
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto items = pages[p].TextsNamed("CalcPage");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->text,
                  "Page " + std::to_string(p + 1) + " of " + std::to_string(pages.size()));
        EXPECT_NEAR(items[0]->box.top, kFooterTop + 7.673, kMm);
    }
}

TEST_F(CostReportTest, GroupThatDoesNotFitStartsOnANewPage) {
    AddAccount(tables, "A", 12, 1);
    AddAccount(tables, "B", 3, 100);  // 61.6 mm: fits on a page, not in the 39.2 mm left
    LayOut();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].TextsNamed("edtOrdNbr").size(), 12u);
    EXPECT_EQ(pages[0].TextsNamed("calcShip").size(), 1u);
    EXPECT_EQ(pages[1].TextsNamed("edtOrdNbr").size(), 3u);
    EXPECT_EQ(pages[1].FirstText("edtOrdNbr")->text, "100");
    EXPECT_NEAR(pages[1].FirstText("lblShipTitle")->box.top, kMarginTop + 5.027, kMm);
}

TEST_F(CostReportTest, GroupThatFitsInTheRoomLeftStaysOnThePage) {
    AddAccount(tables, "A", 11, 1);
    AddAccount(tables, "B", 1, 100);  // 44.2 mm in the 47.9 mm left
    LayOut();
    EXPECT_EQ(pages.size(), 2u);  // the sections follow on page 2
    EXPECT_EQ(pages[0].TextsNamed("calcShip").size(), 2u);
}

TEST_F(CostReportTest, LongAccountGroupRepeatsItsHeadingsOnTheNextPage) {
    AddAccount(tables, "A", 30, 1);
    LayOut();
    ASSERT_GE(pages.size(), 2u);
    size_t rows = 0;
    for (const auto& page : pages)
        rows += page.TextsNamed("edtOrdNbr").size();
    EXPECT_EQ(rows, 30u);
    EXPECT_EQ(pages[0].TextsNamed("edtOrdNbr").size(), 18u);  // as many as the room holds
    EXPECT_TRUE(pages[0].TextsNamed("calcShip").empty());
    // Page 2 starts with "Shipments" and the column headings, then the rows go on.
    EXPECT_EQ(pages[1].FirstText("lblShipTitle")->text, "Shipments");
    EXPECT_NEAR(pages[1].FirstText("lblShipTitle")->box.top, kMarginTop + 5.027, kMm);
    EXPECT_NEAR(pages[1].FirstText("lblOrderNbr")->box.top, kMarginTop + 11.642, kMm);
    EXPECT_EQ(pages[1].RectsNamed("shpTitle").size(), 1u);
    EXPECT_EQ(pages[1].FirstText("edtOrdNbr")->text, "19");
    EXPECT_NEAR(pages[1].FirstText("edtOrdNbr")->box.top, kMarginTop + 16.933 + 1.588, kMm);
    EXPECT_EQ(pages[1].TextsNamed("calcShip").at(0)->text, "30");
}

TEST_F(CostReportTest, SectionThatFitsIsKeptTogether) {
    AddAccount(tables, "A", 12, 1);
    for (int i = 0; i < 3; ++i) {  // 58.5 mm: fits on a page, not in the 39.2 mm left
        tables.mdsMiss.Add(Shipment(-1, "A", "1ZM" + std::to_string(i), 700, 0));
    }
    LayOut();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].TextsNamed("lblMissTitle").empty());
    EXPECT_NEAR(pages[1].FirstText("lblMissTitle")->box.top, kMarginTop + 4.763, kMm);
    EXPECT_EQ(pages[1].TextsNamed("edtMissTrackingNbr").size(), 3u);
    EXPECT_EQ(pages[1].TextsNamed("calcMissNbr").size(), 1u);
}

TEST_F(CostReportTest, LongSectionFlowsOnWithoutRepeatingItsHeadings) {
    AddAccount(tables, "A", 2, 1);
    for (int i = 0; i < 45; ++i) {
        tables.mdsMiss.Add(Shipment(-1, "A", "1ZM" + std::to_string(i), 700, 0));
    }
    LayOut();
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(All("lblMissTitle").size(), 1u);
    EXPECT_EQ(All("lblMissOrderNbr").size(), 1u);
    // It starts right below the shipments, 0.529 mm under where the summary band begins.
    const double shipmentsEnd = kMarginTop + 11.113 + 16.933 + 2 * 8.731 + 18.521;
    EXPECT_NEAR(pages[0].FirstText("lblMissTitle")->box.top, shipmentsEnd + 4.763, kMm);
    EXPECT_EQ(All("edtMissTrackingNbr").size(), 45u);
    EXPECT_FALSE(pages[1].TextsNamed("edtMissTrackingNbr").empty());
    EXPECT_TRUE(pages[1].TextsNamed("lblMissTitle").empty());
    // A following page starts with a row, not headings.
    EXPECT_NEAR(pages[1].FirstText("edtMissTrackingNbr")->box.top, kMarginTop + 1.588, kMm);
    EXPECT_EQ(All("calcMissNbr").at(0).second->text, "45");
}

TEST_F(CostReportTest, LongReturnsStartJustBelowShortMissingOrders) {
    tables.mdsMiss.Add(Shipment(-1, "A", "1ZM", 700, 0));
    for (int i = 0; i < 40; ++i)
        tables.mdsRtns.Add(Shipment(i, "A", "1ZR" + std::to_string(i), 1, 2));
    LayOut();
    const double missingEnd = kMarginTop + 11.113 + 16.933 + 8.202 + 16.933;
    EXPECT_NEAR(pages[0].FirstText("lblRtnsTitle")->box.top, missingEnd + 0.529 + 4.763, kMm);
}

}  // namespace
}  // namespace tarnvale::test
