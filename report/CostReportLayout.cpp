/*
 * Builds the cost report's layout: its fonts, a title band, shipment bands grouped by account with
 * per-account totals, and a page footer. The components come from the small makers here and are
 * placed in millimetres. Every cell and total reads rows through one shared Pipeline over the
 * shipment table, captured by value in each lambda so it outlives BuildCostReport. Captions left
 * empty here are filled by RptBeforePrint, and the ValueKind marks on cells let the writer count
 * cut cells by kind.
 */
#include "report/CostReportLayout.h"

#include "import/Text.h"
#include "report/CostReportParts.h"
#include "report/ReportFormats.h"

namespace tarnvale {

namespace costreport {

Styles AddStyles(FontBook& fonts) {
    // Styles is filled by position, so each font lands in the member in the same place; reordering
    // one side without the other swaps faces.
    return Styles{
        fonts.Add({"Verdana", 14, true}), fonts.Add({"Arial", 12, true}),
        fonts.Add({"Verdana", 12, true}), fonts.Add({"Verdana", 11, true}),
        fonts.Add({"Arial", 9, true}),    fonts.Add({"Trebuchet MS", 9, false}),
        fonts.Add({"Arial", 9, false}),   fonts.Add({"Arial", 9, false}),
        fonts.Add({"Tahoma", 9, false}),
    };
}

Component MakeLabel(std::string name, std::string caption, Box box, FontId font, Align align,
                    Colour colour) {
    Component c;
    c.name = std::move(name);
    c.kind = ComponentKind::Label;
    c.caption = std::move(caption);
    c.box = box;
    c.font = font;
    c.align = align;
    c.colour = colour;
    return c;
}

Component MakeCell(std::string name, const GridColumn& column, double top, double height,
                   FontId font, CellText text) {
    Component c;
    c.name = std::move(name);
    c.kind = ComponentKind::Cell;
    // Taking left, width, align and padding from the column lines the cell up with its heading,
    // which AddHeadingRow places from the same column.
    c.box = {column.left, top, column.width, height};
    c.font = font;
    c.align = column.align;
    c.padLeft = column.padLeft;
    c.padRight = column.padRight;
    c.text = std::move(text);
    return c;
}

Component MakeMemo(std::string name, const GridColumn& column, double top, double height,
                   FontId font, CellText text) {
    // A memo matches a cell in every field but its kind.
    Component c = MakeCell(std::move(name), column, top, height, font, std::move(text));
    c.kind = ComponentKind::Memo;
    return c;
}

Component MakeRule(std::string name, Box box, double weightPt, Edge edge, Colour colour,
                   bool anchorBottom) {
    Component c;
    c.name = std::move(name);
    c.kind = ComponentKind::Line;
    c.box = box;
    c.weightPt = weightPt;
    c.edge = edge;
    c.colour = colour;
    c.anchorBottom = anchorBottom;
    return c;
}

Component MakeFill(std::string name, Box box, Colour fill) {
    Component c;
    c.name = std::move(name);
    c.kind = ComponentKind::Rect;
    c.box = box;
    c.fill = fill;
    return c;
}

Component MakeTotal(std::string name, const GridColumn& column, double top, FontId font, int total,
                    std::function<std::string(int64_t)> format, Colour colour) {
    // Made as a count in the column's place at heading height, then aligned right and marked as an
    // amount, so a cut total is counted among cutAmounts.
    Component c = MakeCount(std::move(name), {column.left, top, column.width, kHeadingHeight}, font,
                            total, std::move(format));
    c.align = Align::Right;
    c.padLeft = column.padLeft;
    c.padRight = column.padRight;
    c.colour = colour;
    c.value = ValueKind::Amount;
    return c;
}

Component MakeCount(std::string name, Box box, FontId font, int total,
                    std::function<std::string(int64_t)> format) {
    Component c;
    c.name = std::move(name);
    c.kind = ComponentKind::Total;
    c.box = box;
    c.font = font;
    // total is an index into body.totals, as TotalIndex gives it.
    c.total = total;
    c.format = std::move(format);
    return c;
}

void AddHeadingRow(Band& band, std::string stripName, FontId heading,
                   const std::vector<std::pair<std::string, GridColumn>>& headings) {
    // A silver strip, outlined in silver, lies behind the heading labels.
    Component& strip =
        band.Add(MakeFill(std::move(stripName), {kRuleLeft, 10.583, kRuleWidth, 5.821}, kSilver));
    strip.outlined = true;
    strip.outline = kSilver;
    for (const auto& [name, column] : headings) {
        Component& label = band.Add(MakeLabel(
            name, column.heading, {column.left, kHeadingTop, column.width, kHeadingHeight}, heading,
            column.align));
        label.padLeft = column.padLeft;
        label.padRight = column.padRight;
    }
}

Component MakeDetailLine(std::string name) {
    // A grey half-point rule on the bottom edge, anchored to the band's bottom, parts one row from
    // the next.
    return MakeRule(std::move(name), {kRuleLeft, 5.821, kRuleWidth, 1.058}, 0.5, Edge::Bottom,
                    kGrey, true);
}

namespace {

void AddTitleBand(Report& report, const Styles& styles) {
    Band& title = report.body.title;
    title.name = "TitleBand";
    title.height = 11.113;
    Component& rptTitle =
        title.Add(MakeLabel("RptTitle", "Tarnvale ", {3.175, 2.117, 52.747, 6.011}, styles.title));
    rptTitle.autoSize = true;
    // Empty until RptBeforePrint sets the shipment count; it grows to fit its text, up to 150 mm.
    Component& subTitle = title.Add(MakeLabel("RptSubTitle", "", {223.817, 3.969, 39.709, 4.233},
                                              styles.subTitle, Align::Right, kNavy));
    subTitle.autoSize = true;
    subTitle.maxWidth = 150;
    title.Add(MakeRule("HeaderBandLine", {3.175, 8.996, 260.615, 0.794}, 1, Edge::Top));
}

void AddShipmentBands(Report& report, const Styles& styles, const ShipmentPipeline& rows,
                      const RegionalSettings& regional) {
    Section& body = report.body;
    body.name = "Rpt";
    body.rowCount = rows->Count();

    body.groups.reserve(2);  // the bands below are filled through references into it
    // account is used again for its footer after the second group is added; the reserve keeps that
    // reference valid.
    Group& account = body.groups.emplace_back();
    account.name = "AcctNbr";
    // An account group begins wherever two neighbouring rows differ in AcctNbr; rows is captured
    // by value, so the lambda keeps the pipeline alive.
    account.breaksBetween = [rows](RowPos a, RowPos b) {
        return rows->At(a).AcctNbr != rows->At(b).AcctNbr;
    };
    Band& header = account.header;
    header.name = "ghbAcctNbr";
    header.height = 16.933;
    // Titles keep their whole text: the faces this machine gives are wider than the design's.
    header
        .Add(
            MakeLabel("lblShipTitle", "Shipments", {3.175, 5.027, 23.283, 4.763}, styles.shipTitle))
        .autoSize = true;
    using namespace grid;
    AddHeadingRow(header, "shpTitle", styles.heading,
                  {{"lblOrderNbr", kOrder},
                   {"lblTrackNbr", kTrack},
                   {"lblServiceType", kCustomer},
                   {"lblLocation", kLocation},
                   {"lblShipDate", kShipped},
                   {"lblWeight", kWeight},
                   {"lblQuote", kQuote},
                   {"lblCredit", kCredit},
                   {"lblCharge", kCharge},
                   {"lblEstimated", kOmCost},
                   {"lblDiff", kDiff}});

    // Each tracking number is a group of its own, so a row never splits over two pages.
    Group& tracking = body.groups.emplace_back();
    tracking.name = "TrackNbr";
    // Breaks between neighbouring rows whose tracking numbers differ, so every row of one tracking
    // number stays on one page.
    tracking.breaksBetween = [rows](RowPos a, RowPos b) {
        return rows->At(a).TrackNbr != rows->At(b).TrackNbr;
    };

    Band& detail = body.detail;
    detail.name = "DetailBand";
    detail.height = 8.731;
    const FontId cell = styles.cell;
    detail.Add(MakeCell(
        "edtOrdNbr", kOrder, kCellTop, 3.979, cell,
        [rows](RowPos p, std::string& out) { out = std::to_string(rows->At(p).OrderNbr); }));
    detail.Add(
        MakeCell("edtTrackNbr", kTrack, kCellTop, 3.979, cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).TrackNbr); }));
    detail.Add(
        MakeMemo("memCustomer", kCustomer, kCellTop, 3.969, cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).Customer); }));
    detail.Add(
        MakeMemo("memLocation", kLocation, kCellTop, 3.969, cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).Location); }));
    // Marked as a date so that a cut date is counted among cutDates.
    detail
        .Add(MakeCell(
            "edtShipDate", kShipped, kCellTop, 3.979, cell,
            [rows](RowPos p, std::string& out) { out = FormatReportDate(rows->At(p).PickupDate); }))
        .value = ValueKind::Date;
    detail
        .Add(MakeCell("edtActualWeight", kWeight, kCellTop, 3.969, cell,
                      [rows, regional](RowPos p, std::string& out) {
                          out = FormatWeight(rows->At(p).Weight, regional);
                      }))
        .value = ValueKind::Weight;
    // One maker for the five money columns: the pointer to member picks the field each cell
    // formats, and regional is copied into the lambda.
    const auto money = [&](const char* name, const GridColumn& column, double height,
                           Currency ShipmentRow::*field) {
        detail
            .Add(MakeCell(name, column, kCellTop, height, cell,
                          [rows, regional, field](RowPos p, std::string& out) {
                              out = FormatMoney(rows->At(p).*field, regional);
                          }))
            .value = ValueKind::Amount;
    };
    money("edtQuote", kQuote, 3.969, &ShipmentRow::Quote);
    money("edtCredit", kCredit, 3.969, &ShipmentRow::Credit);
    money("edtCharge", kCharge, 3.969, &ShipmentRow::Charge);
    money("edtEstimated", kOmCost, 3.969, &ShipmentRow::OrderCost);
    money("edtDiff", kDiff, 4.022, &ShipmentRow::Diff);
    detail.Add(MakeDetailLine("DetailLine"));
    // Colours the difference of each row just before it prints.
    detail.beforePrint = [rows](RowPos p, Band& band) { DetailBandBeforePrint(band, rows->At(p)); };

    // The account group's count and sums, starting afresh with each group.
    body.totals.push_back({"calcShip", TotalKind::Count, nullptr, 0});
    // Sums whole ten-thousandths, the integers that FormatMoney turns back into money in the
    // footer.
    const auto sum = [&](const char* name, Currency ShipmentRow::*field) {
        body.totals.push_back(
            {name, TotalKind::Sum,
             [rows, field](RowPos p) { return (rows->At(p).*field).TenThousandths(); }, 0});
    };
    sum("calcQuote", &ShipmentRow::Quote);
    sum("calcCredit", &ShipmentRow::Credit);
    sum("calcCharge", &ShipmentRow::Charge);
    sum("calcEstimated", &ShipmentRow::OrderCost);
    sum("calcDiff", &ShipmentRow::Diff);

    Band& footer = account.footer;
    footer.name = "gfbAcctNbr";
    footer.height = 18.521;
    footer.Add(MakeRule("SummaryLine", {3.175, 0, 260.615, 0.529}, 1, Edge::Top));
    footer.Add(MakeLabel("lblNbrShip", "Nbr of Shipments:", {3.175, 1.323, 27.781, 3.704},
                         styles.heading, Align::Right));
    // TotalIndex finds the totals by name, so they are pushed before the footer is built.
    footer.Add(MakeCount("calcShip", {32.808, 1.323, 13.494, 3.704}, styles.heading,
                         body.TotalIndex("calcShip"),
                         [regional](int64_t n) { return FormatCount(n, regional); }));
    // A black fill behind the five totals, which are drawn in white.
    footer.Add(MakeFill("shpSummary", {178.594, 0, 84.931, 6.615}, kBlack));
    const auto moneyFormat = [regional](int64_t v) { return FormatMoney(v, regional); };
    for (const auto& [name, column] : {std::pair{"calcQuote", kQuote},
                                       {"calcCredit", kCredit},
                                       {"calcCharge", kCharge},
                                       {"calcEstimated", kOmCost},
                                       {"calcDiff", kDiff}}) {
        footer.Add(MakeTotal(name, column, 1.323, styles.total, body.TotalIndex(name), moneyFormat,
                             kWhite));
    }
}

void AddPageFooter(Report& report, const Styles& styles) {
    Band& footer = report.pageFooter;
    footer.name = "FooterBand";
    footer.height = 15.875;
    footer.Add(MakeRule("FooterLine", {3.175, 2.117, 260.615, 0.529}, 1, Edge::Top));
    // The company and the accounts stop short of the texts beside them.
    Component& company =
        footer.Add(MakeLabel("RptFooterTitle", "", {3.175, 3.704, 23.834, 3.979}, styles.footer));
    company.autoSize = true;
    // From its left at 3.175 to 1 mm short of lblPowered at 100.013: 95.838 mm.
    company.maxWidth = 100.013 - 3.175 - 1;
    Component& accounts = footer.Add(
        MakeLabel("RptFooterSubTitle", "", {3.175, 7.673, 23.834, 3.979}, styles.footer));
    accounts.autoSize = true;
    // From 3.175 to 1 mm short of the date and page texts at 215.900: 211.725 mm. AccountLine
    // drops whole accounts until the line fits.
    accounts.maxWidth = 215.900 - 3.175 - 1;
    footer.Add(MakeLabel("lblPowered", "Tarnvale Report", {100.013, 3.704, 60.854, 3.810},
                         styles.footer, Align::Center));
    footer.Add(MakeLabel("lblRptDateTime", "", {215.900, 3.704, 47.625, 3.704}, styles.footer,
                         Align::Right));
    // The page text has no maker, so its fields are set by hand.
    Component page;
    page.name = "CalcPage";
    page.kind = ComponentKind::PageText;
    page.box = {215.900, 7.673, 47.625, 3.979};
    page.font = styles.footer;
    page.align = Align::Right;
    footer.Add(std::move(page));
}

}  // namespace

}  // namespace costreport

std::unique_ptr<report::Report> BuildCostReport(const ReportInputs& inputs) {
    using namespace costreport;
    auto report = std::make_unique<Report>();
    const Styles styles = AddStyles(report->fonts);
    // One pipeline over mdsUPS, shared by every band lambda and by beforePrint.
    auto shipments = std::make_shared<const Pipeline<ShipmentRow>>(inputs.tables.mdsUPS);

    report->pageHeader.name = "HeaderBand";
    AddTitleBand(*report, styles);
    AddShipmentBands(*report, styles, shipments, inputs.regional);
    AddPageFooter(*report, styles);
    report->body.summary.name = "SummaryBand";
    report->body.summary.height = 21.696;
    AddSections(*report, styles, inputs);

    // inputs is copied into the lambda, so printing can happen after this call returns; the copy
    // still refers to the same tables.
    report->beforePrint = [inputs, shipments](Report& r) { RptBeforePrint(r, inputs, shipments); };
    return report;
}

}  // namespace tarnvale
