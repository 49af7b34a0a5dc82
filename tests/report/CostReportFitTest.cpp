// How texts fit their columns: tracking numbers, dates and amounts whole at full width, the
// room kept between neighbouring values, cuts that are marked, and where memos wrap.

#include <algorithm>

#include "CostReportFixture.h"
#include "PdfReadBack.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

// Millimetres to points: 72 / 25.4 ≈ 2.835. Glyph x positions and shaped widths are in points and
// are divided by this to compare them with item boxes, which are in mm.
constexpr double kPtPerMm = 72 / 25.4;

// The horizontal extent of a text item's ink, in mm: from its first glyph to the end of its
// advance, as the PDF draws it.
struct Extent {
    // Both edges are in mm, in the same frame as an item's box, so right can be checked against
    // box.Right() directly.
    double left, right;
};
// Reshapes the item's full text, a cut item's mark included, and places that advance at the
// leftmost glyph the page drew for it, scaled by the item's condensing. An item with no glyphs
// gives a meaningless extent, so callers skip those.
Extent InkOf(report::Report& report, const report::Page& page, const report::TextItem& item) {
    const report::GlyphRun& run = report.fonts.Shape(item.font, item.text);
    // Stays 1e9 only when the item's glyph range is empty.
    double left = 1e9;
    for (uint32_t g = item.glyphBegin; g < item.glyphEnd; ++g)
        left = std::min(left, double(page.glyphs[g].x));
    // Worked number: a run 50 pt wide at xScale 0.8 whose first glyph is at 100 pt spans 100 /
    // 2.835 = 35.28 mm to 140 / 2.835 = 49.39 mm.
    return {left / kPtPerMm, (left + run.width * item.xScale) / kPtPerMm};
}

// Every pair of texts side by side on one line keeps at least 1.5 mm between them.
void ExpectRoomBetween(report::Report& report, const report::Page& page,
                       const std::vector<std::string>& names, size_t nth = 0) {
    // Each extent keeps its component name so a failure says which two are too close.
    std::vector<std::pair<Extent, std::string>> extents;
    for (const std::string& name : names) {
        const auto items = page.TextsNamed(name);
        // An ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_GT(items.size(), nth) << name;
        // A text with no glyphs, such as an empty order number, has no ink to keep apart.
        if (items[nth]->glyphBegin == items[nth]->glyphEnd) continue;
        extents.push_back({InkOf(report, page, *items[nth]), name});
    }
    // Sorting by left edge makes neighbours follow the page, not the order of names, so only
    // adjacent pairs need checking.
    std::sort(extents.begin(), extents.end(),
              [](const auto& a, const auto& b) { return a.first.left < b.first.left; });
    for (size_t i = 1; i < extents.size(); ++i) {
        // The gap is the next item's left minus the previous one's right; an overlap makes it
        // negative. The 1e-6 allows rounding at exactly 1.5 mm.
        EXPECT_GE(extents[i].first.left - extents[i - 1].first.right, 1.5 - 1e-6)
            << extents[i - 1].second << " and " << extents[i].second;
    }
}

TEST_F(CostReportTest, TrackingNumbersOfTheRealFormPrintWholeAtFullWidth) {
    // 1Z, six capital letters or digits, ten digits: the widest letters and digits included.
    const char* numbers[] = {"1ZWWWWWW0000000000", "1ZMMMMMM4444444444", "1ZWMWMWM8888888888",
                             "1Z999AA10123456784", "1ZQQQQQQ6666666666", "1Z00000W9999999999"};
    // Ascending order numbers keep the cells in the order of numbers[], which the loop below
    // compares index by index.
    int order = 1;
    for (const char* number : numbers)
        tables.mdsUPS.Add(Shipment(order++, "A", number, 100, 100));
    LayOut();
    const auto cells = pages[0].TextsNamed("edtTrackNbr");
    // One cell per shipment, all on the first page.
    ASSERT_EQ(cells.size(), std::size(numbers));
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        EXPECT_EQ(cells[i]->text, numbers[i]);
        // An xScale of exactly 1 means the text was not condensed.
        EXPECT_EQ(cells[i]->xScale, 1);
        EXPECT_FALSE(cells[i]->cut);
        // 18 glyphs for 18 characters: nothing dropped and no mark added.
        EXPECT_EQ(cells[i]->glyphEnd - cells[i]->glyphBegin, 18u);
        const Extent ink = InkOf(*report, pages[0], *cells[i]);
        EXPECT_LE(ink.right, cells[i]->box.Right() + 1e-6);
    }
}

TEST_F(CostReportTest, DatesStandAtFullWidth) {
    ShipmentRow row = Shipment(1, "A", "1ZA", 100, 100);
    row.PickupDate = *CivilDate::FromYmd(2008, 8, 28);  // the widest digits
    tables.mdsUPS.Add(row);
    // The same row goes into the missing section too, so both date columns are checked.
    tables.mdsMiss.Add(row);
    LayOut();
    EXPECT_EQ(Text("edtShipDate").text, "08-28-2008");
    EXPECT_EQ(Text("edtShipDate").xScale, 1);
    // The missing section's date column, found over all pages.
    EXPECT_EQ(All("edtMissShipped").at(0).second->xScale, 1);
}

TEST_F(CostReportTest, NeighbouringValuesKeepTheirDistance) {
    // The totals that once touched: 8,546.73(2,098.17).
    ShipmentRow row = Shipment(1, "ACCT", "1ZWWWWWW0000000000", 1064490, 854673,
                               "Northwestern Regional Distribution Warehouse Company",
                               "Pleasantville-on-Hudson Industrial Park, NY  10570");
    // -9876543 cents is -98,765.43, a wide negative amount in parentheses.
    row.Quote = Cents(-9876543);
    row.Credit = Cents(-9876543);
    row.Weight = 9999.99;
    row.PickupDate = *CivilDate::FromYmd(2008, 8, 28);
    tables.mdsUPS.Add(row);
    // The adjustment row carries the same extreme amounts into the adjustments section.
    tables.mdsAdjmnts.Add(Adjustment(1, "1ZWWWWWW0000000000", -9876543, -9876543));
    LayOut();
    // The difference is the fifth Shipment argument less the fourth: 8,546.73 − 10,644.90 =
    // −2,098.17, printed in parentheses.
    EXPECT_EQ(Text("calcEstimated").text, "8,546.73");
    EXPECT_EQ(Text("calcDiff").text, "(2,098.17)");
    ExpectRoomBetween(*report, pages[0],
                      {"edtOrdNbr", "edtTrackNbr", "edtShipDate", "edtActualWeight", "edtQuote",
                       "edtCredit", "edtCharge", "edtEstimated", "edtDiff"});
    ExpectRoomBetween(*report, pages[0],
                      {"calcQuote", "calcCredit", "calcCharge", "calcEstimated", "calcDiff"});
    ExpectRoomBetween(
        *report, pages[0],
        {"edtAdjmntsShipped", "edtAdjmntsAdjmnt", "edtAdjmntsOMCost", "edtAdjmntsAdjCost"});
    // A memo's lines end short of the date beside it.
    const auto& location = Text("memLocation");
    // The memo's glyphs are checked against the date's ink, not against its box.
    const double dateLeft = InkOf(*report, pages[0], Text("edtShipDate")).left;
    for (uint32_t g = location.glyphBegin; g < location.glyphEnd; ++g)
        EXPECT_LT(pages[0].glyphs[g].x / kPtPerMm, dateLeft - 1.5);
}

TEST_F(CostReportTest, TextsThatDoNotFitAreCondensedThenCutWithAMark) {
    struct Case {
        const char* name;
        std::string track;
        bool cut;
    };
    // Three lengths: a number of the real form, eighteen characters mostly of the widest letter,
    // and thirty-six, which condensing alone cannot fit.
    const Case cases[] = {
        {"fits", "1Z999AA10123456784", false},
        {"condensed", "1ZWWWWWWWWWWWWWWWW", false},
        {"cut", "1ZWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's tables persist across loop passes; without emptying them, Text would find
        // the previous case's row first.
        tables.EmptyAll();
        tables.mdsUPS.Add(Shipment(1, "A", c.track, 100, 100));
        LayOut();
        const auto& cell = Text("edtTrackNbr");
        EXPECT_EQ(cell.cut, c.cut);
        // xScale may not drop below 0.8, whether the text is cut or not.
        EXPECT_GE(cell.xScale, 0.8);
        if (c.cut) {
            // The last three bytes are the cut mark.
            EXPECT_EQ(cell.text.substr(cell.text.size() - 3), "\xE2\x80\xA6");
            // rfind at position 0 is a starts-with test: what remains before the mark is a prefix
            // of the full number.
            EXPECT_EQ(c.track.rfind(cell.text.substr(0, cell.text.size() - 3), 0), 0u);
        } else {
            EXPECT_EQ(cell.text, c.track);
        }
        const Extent ink = InkOf(*report, pages[0], cell);
        EXPECT_LE(ink.right, cell.box.Right() + 1e-6);
        // The ink also stays inside the box on the left, so condensing does not push it out.
        EXPECT_GE(ink.left, cell.box.left - 1e-6);
    }
}

// Builds the report itself rather than calling LayOut, which would take the company from Inputs
// and lose the long one; now is whatever Inputs gives.
TEST_F(CostReportTest, LongCompanyNameIsCutWithAMark) {
    std::string company;
    // Each copy of the phrase is 32 bytes, so four copies make 128, which resize trims to 120.
    while (company.size() < 120)
        company += "Brindlecote Northern Outfitters ";
    company.resize(120);
    ReportInputs inputs = Inputs(tables);
    inputs.company = company;
    report = BuildCostReport(inputs);
    pages = report::LayOutPages(*report);
    const auto& footer = Text("RptFooterTitle");
    EXPECT_TRUE(footer.cut);
    // The cut still keeps the first whole phrase.
    EXPECT_EQ(footer.text.rfind("Brindlecote Northern Outfitters", 0), 0u);
    EXPECT_EQ(footer.text.substr(footer.text.size() - 3), "\xE2\x80\xA6");
    // It stops short of the centred text beside it.
    EXPECT_LT(InkOf(*report, pages[0], footer).right,
              InkOf(*report, pages[0], Text("lblPowered")).left - 1);
}

// Uses a FontBook directly, without the fixture; widths are in points.
TEST(FontBookWrap, BreaksAfterAHyphenBeforeInsideAWord) {
    report::FontBook fonts;
    const report::FontId font = fonts.Add({"Trebuchet MS", 9, false});
    const std::string text = "Pleasantville-Hudson Distributors";
    // Width of the hyphenated word alone, the reference for the three room sizes below.
    const double hyphenated = fonts.Shape(font, "Pleasantville-Hudson").width;
    std::vector<report::WrappedLine> lines;
    // Room for "Pleasantville-Huds": the break comes after the hyphen.
    fonts.Wrap(font, text, hyphenated - 5, lines);
    // "Pleasantville-", "Hudson" and "Distributors".
    ASSERT_EQ(lines.size(), 3u);
    // Line bounds are byte offsets into the original text.
    EXPECT_EQ(text.substr(lines[0].byteBegin, lines[0].byteEnd - lines[0].byteBegin),
              "Pleasantville-");
    EXPECT_EQ(text.substr(lines[1].byteBegin, lines[1].byteEnd - lines[1].byteBegin), "Hudson");
    // A blank further on is still the better break when the line reaches it.
    fonts.Wrap(font, text, hyphenated + 5, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text.substr(lines[0].byteBegin, lines[0].byteEnd - lines[0].byteBegin),
              "Pleasantville-Hudson");
    // A word without a blank or hyphen still breaks between letters.
    fonts.Wrap(font, "Pleasantvillehudson", fonts.Shape(font, "Pleasantville").width, lines);
    ASSERT_EQ(lines.size(), 2u);
    // 13 is the byte length of "Pleasantville".
    EXPECT_EQ(lines[0].byteEnd, 13u);
}

// End to end: the report is written to a PDF and its text read back, so glyphs lost or changed in
// writing show up.
TEST(CostReportPdfFit, HardTrackingNumbersAndALongCompanyReadBackFromThePdf) {
    TempDir dir;
    ResultTables tables;
    const char* numbers[] = {"1ZWWWWWW0000000000", "1ZMMMMMM4444444444", "1ZWMWMWM8888888888",
                             "1ZFED8MSDWRRMN9U6W", "1Z999AA10123456784"};
    int order = 1;
    for (const char* number : numbers)
        tables.mdsUPS.Add(Shipment(order++, "A", number, 100, 100));
    // Order number -1 for the missing-section row, as in the layout tests.
    tables.mdsMiss.Add(Shipment(-1, "A", "1ZWWWWWW9999999999", 100, 0));
    ReportInputs inputs = Inputs(tables);
    // Sixty W then sixty M, 120 of the widest capitals.
    inputs.company = std::string(60, 'W') + std::string(60, 'M');
    const std::string pdf = dir.File("fit.pdf");
    PrintAndSaveReport(inputs, pdf);
    const std::string text = PdfText(pdf);
    for (const char* number : numbers)
        EXPECT_NE(text.find(number), std::string::npos) << number;
    EXPECT_NE(text.find("1ZWWWWWW9999999999"), std::string::npos);
    // The company is cut, and the cut is marked.
    EXPECT_EQ(text.find(inputs.company), std::string::npos);
    EXPECT_NE(text.find("WWWWWWWWWW\xE2\x80\xA6"), std::string::npos);
}

}  // namespace
}  // namespace tarnvale::test
