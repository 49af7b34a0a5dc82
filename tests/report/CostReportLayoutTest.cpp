// The cost report's components: where they stand, what they say and in which colour.

#include "CostReportFixture.h"

namespace tarnvale::test {
namespace {

using report::Box;
using report::Colour;
using report::kBlack;
using report::kGreen;
using report::kRed;
using report::kWhite;

// Band tops on the first page of a report with one shipment: the title band, then the
// account group's header, the shipment row and the group's footer.
constexpr double kTitleTop = kMarginTop;
// The title band is 11.113 mm tall.
constexpr double kHeaderTop = kTitleTop + 11.113;
// The account group's header band is 16.933 mm tall.
constexpr double kDetailTop = kHeaderTop + 16.933;
// One shipment row is 8.731 mm tall, the same pitch GreyRuleMovesDownWithAGrownRow expects between
// rows.
constexpr double kFooterGroupTop = kDetailTop + 8.731;

// One expected position: a component, the absolute top of its band and its box as designed.
struct BoxCase {
    const char* name;
    // Absolute page position in mm, taken from the constants above.
    double bandTop;
    Box box;  // as designed, within its band
};

// Designed boxes are relative to the left margin and the band top, so both are added before
// comparing; width and height are compared as they stand, each to 0.001 mm.
void ExpectBox(const Box& actual, double bandTop, const Box& designed) {
    EXPECT_NEAR(actual.left, kMarginLeft + designed.left, kMm);
    EXPECT_NEAR(actual.top, bandTop + designed.top, kMm);
    EXPECT_NEAR(actual.width, designed.width, kMm);
    EXPECT_NEAR(actual.height, designed.height, kMm);
}

// One shipment gives exactly one group header, row and group footer on the first page, so the band
// tops above hold.
TEST_F(CostReportTest, TextsStandWhereDesigned) {
    tables.mdsUPS.Add(Shipment(7, "12345A", "1ZAAA", 725, 800));
    LayOut();
    // Boxes in mm as left, top, width and height within the band; a width of 0 marks a text sized
    // to its content.
    const BoxCase cases[] = {
        {"lblShipTitle", kHeaderTop, {3.175, 5.027, 0, 4.763}},
        {"lblOrderNbr", kHeaderTop, {4.763, 11.642, 13.229, 3.704}},
        {"lblTrackNbr", kHeaderTop, {21.167, 11.642, 41.010, 3.704}},
        {"lblServiceType", kHeaderTop, {64.029, 11.642, 42.333, 3.704}},
        {"lblLocation", kHeaderTop, {107.686, 11.642, 43.656, 3.704}},
        {"lblShipDate", kHeaderTop, {152.136, 11.642, 15.875, 3.704}},
        {"lblWeight", kHeaderTop, {168.805, 11.642, 10.583, 3.704}},
        {"lblQuote", kHeaderTop, {180.711, 11.642, 15.875, 3.704}},
        {"lblCredit", kHeaderTop, {197.644, 11.642, 15.875, 3.704}},
        {"lblCharge", kHeaderTop, {214.048, 11.642, 15.875, 3.704}},
        {"lblEstimated", kHeaderTop, {231.775, 11.642, 15.875, 3.704}},
        {"lblDiff", kHeaderTop, {248.180, 11.642, 14.552, 3.704}},
        {"edtOrdNbr", kDetailTop, {4.763, 1.588, 13.229, 3.979}},
        {"edtTrackNbr", kDetailTop, {21.167, 1.588, 41.010, 3.979}},
        {"memCustomer", kDetailTop, {64.029, 1.588, 42.333, 3.969}},
        {"memLocation", kDetailTop, {107.686, 1.588, 43.656, 3.969}},
        {"edtShipDate", kDetailTop, {152.136, 1.588, 15.875, 3.979}},
        {"edtActualWeight", kDetailTop, {168.805, 1.588, 10.583, 3.969}},
        {"edtQuote", kDetailTop, {180.711, 1.588, 15.875, 3.969}},
        {"edtEstimated", kDetailTop, {231.775, 1.588, 15.875, 3.969}},
        {"edtDiff", kDetailTop, {248.180, 1.588, 14.552, 4.022}},
        {"lblNbrShip", kFooterGroupTop, {3.175, 1.323, 27.781, 3.704}},
        {"calcShip", kFooterGroupTop, {32.808, 1.323, 13.494, 3.704}},
        {"calcQuote", kFooterGroupTop, {180.711, 1.323, 15.875, 3.704}},
        {"calcDiff", kFooterGroupTop, {248.180, 1.323, 14.552, 3.704}},
        {"lblPowered", kFooterTop, {100.013, 3.704, 60.854, 3.810}},
        {"lblRptDateTime", kFooterTop, {215.900, 3.704, 47.625, 3.704}},
        {"CalcPage", kFooterTop, {215.900, 7.673, 47.625, 3.979}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const report::TextItem& item = Text(c.name);
        // A text-sized item's width and height follow its text, so only where it starts is
        // checked.
        if (c.box.width == 0) {  // sized to its text
            EXPECT_NEAR(item.box.left, kMarginLeft + c.box.left, kMm);
            EXPECT_NEAR(item.box.top, c.bandTop + c.box.top, kMm);
        } else {
            ExpectBox(item.box, c.bandTop, c.box);
        }
    }
}

TEST_F(CostReportTest, TitleTextsAreSizedToTheirText) {
    tables.mdsUPS.Add(Shipment(7, "12345A", "1ZAAA", 725, 800));
    LayOut();
    const auto& title = Text("RptTitle");
    // The trailing blank is part of the text.
    EXPECT_EQ(title.text, "Tarnvale ");
    EXPECT_NEAR(title.box.left, kMarginLeft + 3.175, kMm);
    EXPECT_NEAR(title.box.top, kTitleTop + 2.117, kMm);
    // The subtitle keeps its right edge wherever its text makes it start.
    const auto& subTitle = Text("RptSubTitle");
    // The subtitle is anchored by its right edge at 263.526 mm past the margin; its left edge
    // moves with the width of its text.
    EXPECT_NEAR(subTitle.box.Right(), kMarginLeft + 263.526, kMm);
    // Narrower than 60 mm shows the box shrank to its text.
    EXPECT_LT(subTitle.box.width, 60);
    EXPECT_EQ(subTitle.colour, (Colour{0, 0, 128}));
    // Request gives back the spec each component asked for, compared field by field.
    EXPECT_EQ(report->fonts.Request(subTitle.font), (report::FontSpec{"Arial", 12, true}));
    EXPECT_EQ(report->fonts.Request(title.font), (report::FontSpec{"Verdana", 14, true}));
    EXPECT_EQ(report->fonts.Request(Text("edtQuote").font),
              (report::FontSpec{"Trebuchet MS", 9, false}));
    EXPECT_EQ(report->fonts.Request(Text("CalcPage").font), (report::FontSpec{"Tahoma", 9, false}));
}

TEST_F(CostReportTest, RulesStripsAndBlocksStandWhereDesigned) {
    tables.mdsUPS.Add(Shipment(7, "12345A", "1ZAAA", 725, 800));
    LayOut();
    const report::Page& page = pages[0];
    // The title strip sits in the header band; the summary strip starts at the very top of the
    // group footer band.
    ExpectBox(page.RectsNamed("shpTitle").at(0)->box, kHeaderTop, {3.175, 10.583, 260.615, 5.821});
    ExpectBox(page.RectsNamed("shpSummary").at(0)->box, kFooterGroupTop,
              {178.594, 0, 84.931, 6.615});
    EXPECT_EQ(page.RectsNamed("shpSummary").at(0)->fill, kBlack);

    struct LineCase {
        const char* name;
        double expectedY;  // middle of the stroke
        double weightPt;
    };
    // Millimetres per point, about 0.3528.
    const double pt = 25.4 / 72;
    // A stroke's y is its middle. Three rules hang down from their offset, so half their weight is
    // added; DetailLine's bottom lies at 5.821 + 1.058 mm, so half of its 0.5 pt is taken off. For
    // HeaderBandLine: 6.350 + 8.996 + 0.176 = 15.522 mm.
    const LineCase lines[] = {
        {"HeaderBandLine", kTitleTop + 8.996 + 0.5 * pt, 1},
        {"DetailLine", kDetailTop + 5.821 + 1.058 - 0.25 * pt, 0.5},
        {"SummaryLine", kFooterGroupTop + 0.5 * pt, 1},
        {"FooterLine", kFooterTop + 2.117 + 0.5 * pt, 1},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.name);
        const report::LineItem& line = *page.LinesNamed(c.name).at(0);
        // Every rule spans the same 260.615 mm, starting 3.175 mm in from the margin.
        EXPECT_NEAR(line.x1, kMarginLeft + 3.175, kMm);
        EXPECT_NEAR(line.x2, kMarginLeft + 3.175 + 260.615, kMm);
        EXPECT_NEAR(line.y1, c.expectedY, kMm);
        // Compared exactly, since the weights are whole or half points.
        EXPECT_EQ(line.weightPt, c.weightPt);
    }
}

TEST_F(CostReportTest, GreyRuleMovesDownWithAGrownRow) {
    tables.mdsUPS.Add(Shipment(1, "A", "1ZSHORT", 725, 800, "Jo"));
    // This customer name is too wide for the 42.333 mm memo and wraps.
    tables.mdsUPS.Add(
        Shipment(2, "A", "1ZLONG", 725, 800, "Northwestern Regional Distribution Warehouse Co"));
    tables.mdsUPS.Add(Shipment(3, "A", "1ZNEXT", 725, 800, "Al"));
    LayOut();
    const auto rows = pages[0].TextsNamed("edtOrdNbr");
    const auto rules = pages[0].LinesNamed("DetailLine");
    const auto customers = pages[0].TextsNamed("memCustomer");
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rules.size(), 3u);
    // The distance from row top to rule in a row that did not grow.
    const double normalGap = rules[0]->y1 - rows[0]->box.top;
    // The memo's height less its designed 3.969 mm is how much the row grew.
    const double growth = customers[1]->box.height - 3.969;
    EXPECT_GT(growth, 2);  // wrapped onto a second line
    EXPECT_NE(customers[1]->text.find('\n'), std::string::npos);
    // The rule moves down by exactly the growth, keeping its distance below the memo.
    EXPECT_NEAR(rules[1]->y1 - rows[1]->box.top, normalGap + growth, kMm);
    // The next row starts below the grown one.
    EXPECT_NEAR(rows[2]->box.top - rows[1]->box.top, 8.731 + growth, kMm);
    // The row above the grown one keeps the plain 8.731 mm pitch.
    EXPECT_NEAR(rows[1]->box.top - rows[0]->box.top, 8.731, kMm);
}

TEST_F(CostReportTest, ShipmentCountLine) {
    struct Case {
        const char* name;
        int shipments;
        const char* expected;
    };
    // The count is not made singular: one shipment still reads "1 Shipments".
    for (const Case& c : {Case{"none", 0, "0 Shipments"}, Case{"one", 1, "1 Shipments"},
                          Case{"many", 42, "42 Shipments"}}) {
        SCOPED_TRACE(c.name);
        // Tables persist across cases; without emptying them, the counts would read 0, 1 and 43.
        tables.EmptyAll();
        for (int i = 0; i < c.shipments; ++i) {
            tables.mdsUPS.Add(Shipment(i, "A", "1Z" + std::to_string(i), 100, 100));
        }
        LayOut();
        EXPECT_EQ(Text("RptSubTitle").text, c.expected);
    }
}

TEST_F(CostReportTest, DateLineUsesTheTwelveHourClock) {
    struct Case {
        int hour, minute;
        const char* expected;
    };
    // Midnight reads 12 am and noon 12 pm; afternoon hours count from 1 with a leading zero. The
    // date part comes from Moment and is the same in every case.
    for (const Case& c :
         {Case{0, 5, "Mar, 05 2009 - 12:05 am"}, Case{13, 30, "Mar, 05 2009 - 01:30 pm"},
          Case{12, 0, "Mar, 05 2009 - 12:00 pm"}}) {
        LayOut(FileKind::BillingCenter, Moment(c.hour, c.minute));
        EXPECT_EQ(Text("lblRptDateTime").text, c.expected);
    }
}

TEST_F(CostReportTest, FooterNamesCompanyAndAccounts) {
    tables.mdsUPS.Add(Shipment(1, "12345A", "1ZA", 100, 100));
    tables.mdsUPS.Add(Shipment(2, "777B", "1ZB", 100, 100));
    tables.mdsUPS.Add(Shipment(3, "12345A", "1ZC", 100, 100));
    LayOut();
    EXPECT_EQ(Text("RptFooterTitle").text, "Sample Shop");
    // Each account appears once though 12345A has two rows, and the accounts are joined with a
    // comma and a blank.
    EXPECT_EQ(Text("RptFooterSubTitle").text, "Acct Nbr: 12345A, 777B");
    EXPECT_EQ(Text("lblPowered").text, "Tarnvale Report");

    // Same tables, another file kind: the account list gives way to a fixed text.
    LayOut(FileKind::MailInnovations);
    EXPECT_EQ(Text("RptFooterSubTitle").text, "UPS-MI File");

    tables.EmptyAll();
    LayOut();
    // With no rows the prefix remains, with nothing after it.
    EXPECT_EQ(Text("RptFooterSubTitle").text, "Acct Nbr: ");
}

TEST_F(CostReportTest, DifferenceColouredBySign) {
    struct Case {
        int64_t chargeCents, costCents;
        const char* text;
        Colour colour;
    };
    const Case cases[] = {
        {726, 725, "(0.01)", kRed}, {725, 725, "0.00", kBlack}, {500, 750, "2.50", kGreen}};
    // Order numbers 0 to 2 keep the rows in the order of cases[].
    for (int i = 0; i < 3; ++i) {
        tables.mdsUPS.Add(
            Shipment(i, "A", "1Z" + std::to_string(i), cases[i].chargeCents, cases[i].costCents));
    }
    LayOut();
    const auto diffs = pages[0].TextsNamed("edtDiff");
    ASSERT_EQ(diffs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(diffs[i]->text, cases[i].text);
        EXPECT_EQ(diffs[i]->colour, cases[i].colour);
    }
    // Other money cells stay black whatever their sign.
    EXPECT_EQ(pages[0].TextsNamed("edtCredit")[0]->text, "(1.00)");
    EXPECT_EQ(pages[0].TextsNamed("edtCredit")[0]->colour, kBlack);
}

// A positive adjustment is red and a negative one green, the reverse of the difference column. The
// adjusted cost is the cost plus the adjustment and is red only below zero: 800 − 900 = −100
// prints (1.00).
TEST_F(CostReportTest, AdjustmentsColouredBySign) {
    tables.mdsAdjmnts.Add(Adjustment(1, "1ZUP", 300, 800));     // charge added
    tables.mdsAdjmnts.Add(Adjustment(2, "1ZDOWN", -300, 800));  // credit
    tables.mdsAdjmnts.Add(Adjustment(3, "1ZNEG", -900, 800));   // below zero after it
    tables.mdsAdjmnts.Add(Adjustment(4, "1ZNONE", 0, 800));
    LayOut();
    // Gathered over all pages, since later sections can run past the first.
    const auto adjustments = All("edtAdjmntsAdjmnt");
    const auto costs = All("edtAdjmntsAdjCost");
    ASSERT_EQ(adjustments.size(), 4u);
    EXPECT_EQ(adjustments[0].second->text, "3.00");
    EXPECT_EQ(adjustments[0].second->colour, kRed);
    EXPECT_EQ(adjustments[1].second->text, "(3.00)");
    EXPECT_EQ(adjustments[1].second->colour, kGreen);
    EXPECT_EQ(adjustments[3].second->colour, kBlack);
    EXPECT_EQ(costs[0].second->colour, kBlack);
    EXPECT_EQ(costs[2].second->text, "(1.00)");
    EXPECT_EQ(costs[2].second->colour, kRed);
    EXPECT_EQ(costs[3].second->colour, kBlack);  // colours never carry over from a row
}

// Here 750 − 500 = +2.50 is still red, where the main section would print it green.
TEST_F(CostReportTest, MissingAndReturnedDifferencesAreAlwaysRed) {
    tables.mdsMiss.Add(Shipment(-1, "A", "1ZMISS", 500, 750));  // +2.50
    tables.mdsRtns.Add(Shipment(9, "A", "1ZRTN", 500, 750));
    LayOut();
    EXPECT_EQ(All("edtMissDiff").at(0).second->text, "2.50");
    EXPECT_EQ(All("edtMissDiff").at(0).second->colour, kRed);
    EXPECT_EQ(All("edtRtnsDiff").at(0).second->colour, kRed);
}

TEST_F(CostReportTest, OrderNumbersOfTheSections) {
    tables.mdsMiss.Add(Shipment(-1, "A", "1ZMISS", 500, 750));
    tables.mdsRtns.Add(Shipment(-1, "A", "1ZRTNUNKNOWN", 500, 750));
    tables.mdsRtns.Add(Shipment(4321, "A", "1ZRTNKNOWN", 500, 750));
    tables.mdsAdjmnts.Add(Adjustment(-1, "1ZADJUNKNOWN", 300, 0));
    tables.mdsAdjmnts.Add(Adjustment(0, "1ZADJZERO", 300, 0));
    LayOut();
    // -1 prints as an empty order number in every section, while 0 and 4321 print as they are.
    EXPECT_EQ(All("edtMissOrderNbr").at(0).second->text, "");
    EXPECT_EQ(All("edtRtnsOrderNbr").at(0).second->text, "");
    EXPECT_EQ(All("edtRtnsOrderNbr").at(1).second->text, "4321");
    EXPECT_EQ(All("edtAdjmntsOrderNbr").at(0).second->text, "");
    EXPECT_EQ(All("edtAdjmntsOrderNbr").at(1).second->text, "0");
}

TEST_F(CostReportTest, GroupTotalsPerAccountAndSectionTotalsOverAllRows) {
    // OrderNbr order interleaves the accounts: A, A, B, A gives three groups.
    tables.mdsUPS.Add(Shipment(1, "A", "1Z1", 1000, 1200));
    tables.mdsUPS.Add(Shipment(2, "A", "1Z2", 2000, 1500));
    tables.mdsUPS.Add(Shipment(3, "B", "1Z3", 123456, 0));
    tables.mdsUPS.Add(Shipment(4, "A", "1Z4", 5, 5));
    for (int i = 0; i < 3; ++i)
        tables.mdsMiss.Add(Shipment(-1, "A", "1ZM" + std::to_string(i), 250, 0));
    tables.mdsAdjmnts.Add(Adjustment(1, "1ZADJ1", 300, 800));
    tables.mdsAdjmnts.Add(Adjustment(2, "1ZADJ2", -450, 800));
    LayOut();

    // Groups follow runs of the same account in order-number order, so A makes two groups.
    const auto counts = All("calcShip");
    const auto charges = All("calcCharge");
    const auto diffs = All("calcDiff");
    ASSERT_EQ(counts.size(), 3u);
    // Group one: charges 10.00 + 20.00 = 30.00, costs 12.00 + 15.00 = 27.00, difference 27.00 −
    // 30.00 = (3.00).
    EXPECT_EQ(counts[0].second->text, "2");
    EXPECT_EQ(charges[0].second->text, "30.00");
    EXPECT_EQ(diffs[0].second->text, "(3.00)");
    EXPECT_EQ(counts[1].second->text, "1");
    // Group two: 1,234.56 charged against a cost of 0.
    EXPECT_EQ(charges[1].second->text, "1,234.56");
    EXPECT_EQ(diffs[1].second->text, "(1,234.56)");
    EXPECT_EQ(counts[2].second->text, "1");
    EXPECT_EQ(charges[2].second->text, "0.05");
    // The quote total is white on the black summary strip.
    EXPECT_EQ(All("calcQuote")[0].second->colour, kWhite);

    // Missing: three rows of 2.50 make 7.50 charged at no cost, so the difference is (7.50).
    EXPECT_EQ(All("calcMissNbr").at(0).second->text, "3");
    EXPECT_EQ(All("calcMissCharge").at(0).second->text, "7.50");
    EXPECT_EQ(All("calcMissDiff").at(0).second->text, "(7.50)");
    // The empty returns section still prints its totals.
    EXPECT_EQ(All("calcNbrRtns").at(0).second->text, "0");
    EXPECT_EQ(All("calcRtnsCharge").at(0).second->text, "0.00");
    // Adjustments: 3.00 − 4.50 = (1.50); costs 8.00 + 8.00 = 16.00; adjusted 16.00 − 1.50 = 14.50.
    EXPECT_EQ(All("calcNbrAdjmnts").at(0).second->text, "2");
    EXPECT_EQ(All("calcAdjmntsAdjmnt").at(0).second->text, "(1.50)");
    EXPECT_EQ(All("calcAdjmntsOMCost").at(0).second->text, "16.00");
    EXPECT_EQ(All("calcAdjmntsAdjCost").at(0).second->text, "14.50");
}

TEST_F(CostReportTest, EmptyTablesStillGiveAReport) {
    LayOut();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Text("RptTitle").text, "Tarnvale ");
    EXPECT_EQ(Text("CalcPage").text, "Page 1 of 1");
    // With no shipments there is no account group, so no group header or footer.
    EXPECT_TRUE(All("lblShipTitle").empty());
    EXPECT_TRUE(All("calcShip").empty());
    // Each empty section prints its title, headings and a count of 0.
    for (const char* name : {"lblMissTitle", "lblRtnsTitle", "lblAdjmntsTitle"}) {
        EXPECT_EQ(All(name).size(), 1u) << name;
    }
    EXPECT_EQ(Text("lblMissTitle").text, "Missing Orders");
    EXPECT_EQ(Text("calcMissNbr").text, "0");
    EXPECT_EQ(Text("calcAdjmntsAdjCost").text, "0.00");
    // The sections follow one another, 0.529 mm apart.
    const double missingEnd = Text("calcMissNbr").box.top - 1.588 + 16.933;
    EXPECT_NEAR(Text("lblRtnsTitle").box.top, missingEnd + 0.529 + 4.763, kMm);
}

TEST_F(CostReportTest, WideAmountsAreNarrowedThenCutWithAMark) {
    // A cost of 0 against these charges gives differences of −98,765.43 and −98,765,432.10.
    tables.mdsUPS.Add(Shipment(1, "A", "1Z1", 9876543, 0));     // (98,765.43)
    tables.mdsUPS.Add(Shipment(2, "A", "1Z2", 9876543210, 0));  // (98,765,432.10)
    LayOut();
    const auto diffs = pages[0].TextsNamed("edtDiff");
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_EQ(diffs[0]->text, "(98,765.43)");
    // Condensed, but above the 0.8 floor and still whole.
    EXPECT_LT(diffs[0]->xScale, 1);
    EXPECT_GE(diffs[0]->xScale, 0.8);
    EXPECT_FALSE(diffs[0]->cut);
    // One glyph per byte: the text is ASCII and every character is drawn.
    EXPECT_EQ(diffs[0]->glyphEnd - diffs[0]->glyphBegin, diffs[0]->text.size());
    // Even at 80 % it does not fit: it keeps its first digits and ends in an ellipsis.
    EXPECT_TRUE(diffs[1]->cut);
    // The floor is reached exactly before cutting starts.
    EXPECT_EQ(diffs[1]->xScale, 0.8);
    EXPECT_EQ(diffs[1]->text.rfind("(98,7", 0), 0u);
    EXPECT_EQ(diffs[1]->text.substr(diffs[1]->text.size() - 3), "\xE2\x80\xA6");
    // The box's right edge in points, the unit of glyph positions.
    const double rightPt = diffs[1]->box.Right() * 72 / 25.4;
    // Every drawn glyph starts left of the box's right edge.
    for (uint32_t g = diffs[1]->glyphBegin; g < diffs[1]->glyphEnd; ++g) {
        EXPECT_LT(pages[0].glyphs[g].x, rightPt);
    }
}

}  // namespace
}  // namespace tarnvale::test
