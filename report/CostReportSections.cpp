// The three sections of the summary band: missing orders, returns and adjustments.

#include "import/Text.h"
#include "report/CostReportParts.h"
#include "report/ReportFormats.h"

namespace tarnvale::costreport {

namespace {

constexpr double kSectionDesignHeight = 5.292;

// The names and texts that differ between the three sections. The field comments give the
// missing-orders values; MakeSection and AddCount build every component name from these, together
// with the fixed prefixes such as "lbl", "shp", "edt" and "calc".
struct SectionText {
    const char* section;           // srMissing
    const char* detail;            // dbMissing
    const char* prefix;            // Miss: edtMissQuote, calcMissQuote
    const char* title;             // Missing Orders
    double titleWidth;             // mm
    const char* countLabel;        // Nbr of Missing Orders:
    const char* countTotal;        // calcMissNbr
    // The block must lie under the money totals. For missing orders and returns it runs from
    // 179.388 to 263.526 mm, which covers Quote (from 180.711) through Diff (ending at 262.732).
    // For adjustments it runs from 207.698 to 263.525 mm, which covers Adjustment (from 210.080)
    // through Adj. Cost.
    double blockLeft, blockWidth;  // the black block behind the totals, mm
};

// Title, headings, detail band and summary shared by the three sections; the caller adds the
// detail cells and the totals.
std::unique_ptr<Section> MakeSection(
    const Styles& styles, const SectionText& text, RowPos rowCount,
    std::function<bool(RowPos, RowPos)> recIdBreaks,
    const std::vector<std::pair<std::string, GridColumn>>& headings) {
    // Builds the frame of one section. The row count and the break test both come from the
    // caller's pipeline, so both describe the same row order.
    auto section = std::make_unique<Section>();
    section->name = text.section;
    section->rowCount = rowCount;
    section->keepTogether = true;

    Band& title = section->title;
    title.name = std::string(text.section) + "Title";
    title.height = 16.933;
    title
        .Add(MakeLabel(std::string("lbl") + text.prefix + "Title", text.title,
                       {3.175, 4.763, text.titleWidth, 5.122}, styles.sectionTitle))
        .autoSize = true;
    AddHeadingRow(title, std::string(text.section) + "Strip", styles.heading, headings);
    // The title rule sits at 10.583 mm, below the title label, which ends at 4.763 + 5.122 = 9.885
    // mm.
    title.Add(MakeRule(std::string(text.section) + "TitleLine",
                       {kRuleLeft, 10.583, kRuleWidth, 0.794}, 1, Edge::Top));

    // Every row is a group of its own, so that no row is split over two pages.
    Group& perRow = section->groups.emplace_back();
    perRow.name = "RecId";
    // RecIdBreaks gives the test that decides where one per-row group ends and the next begins.
    perRow.breaksBetween = std::move(recIdBreaks);

    section->detail.name = text.detail;
    section->detail.height = 8.202;

    // The count total goes into totals first and has no value function. AddCount later finds it by
    // name through TotalIndex, so MakeSection must run before AddCount.
    section->totals.push_back({text.countTotal, TotalKind::Count, nullptr, -1});
    Band& summary = section->summary;
    summary.name = std::string(text.section) + "Summary";
    summary.height = 16.933;
    summary.Add(MakeRule(std::string(text.section) + "SummaryLine",
                         {kRuleLeft, 0, kRuleWidth, 0.529}, 1, Edge::Top));
    summary.Add(MakeLabel(std::string("lbl") + text.prefix + "Nbr", text.countLabel,
                          {3.175, 1.588, 36.248, 3.704}, styles.heading, Align::Right));
    // The black block behind the money totals, which AddMoneyColumn draws in white so that they
    // stand out on it.
    summary.Add(MakeFill(std::string("shp") + text.prefix + "Summary",
                         {text.blockLeft, 0, text.blockWidth, 6.615}, kBlack));
    return section;
}

void AddCount(Section& section, const Styles& styles, const SectionText& text,
              const RegionalSettings& regional) {
    // TotalIndex looks up the count total that MakeSection registered under text.countTotal.
    section.summary.Add(MakeCount(text.countTotal, {41.275, 1.588, 13.494, 3.810}, styles.heading,
                                  section.TotalIndex(text.countTotal),
                                  [regional](int64_t n) { return FormatCount(n, regional); }));
}

// A money cell, the sum of its column over the whole section, and the total's cell.
template <class Row>
void AddMoneyColumn(Section& section, const Styles& styles, const GridColumn& column,
                    const std::string& cellName, const std::string& totalName,
                    std::shared_ptr<const Pipeline<Row>> rows, Currency Row::*field,
                    const RegionalSettings& regional, Colour colour = kBlack) {
    // Each lambda holds its own copy of the shared pointer, so the pipeline lives as long as any
    // cell or total that reads it. The field is reached through a pointer to member, which lets
    // one template serve both ShipmentRow and AdjustmentRow.
    Component& cell =
        section.detail.Add(MakeCell(cellName, column, kCellTop, 3.969, styles.cell,
                                    [rows, field, regional](RowPos p, std::string& out) {
                                        out = FormatMoney(rows->At(p).*field, regional);
                                    }));
    cell.colour = colour;
    cell.value = ValueKind::Amount;
    // The sum adds the amounts as whole ten-thousandths. This keeps the running total in integers,
    // and the summary formats it back to money through FormatMoney's int64 overload.
    section.totals.push_back(
        {totalName, TotalKind::Sum,
         [rows, field](RowPos p) { return (rows->At(p).*field).TenThousandths(); }, -1});
    // Each call appends one total and places its summary cell in the same grid column as the
    // detail cell, drawn in white on the black block.
    section.summary.Add(MakeTotal(
        totalName, column, 1.588, styles.total, section.TotalIndex(totalName),
        [regional](int64_t v) { return FormatMoney(v, regional); }, kWhite));
}

// Fills the four text columns that shipments and adjustments share. Any Row used here needs
// TrackNbr, Customer, Location and PickupDate fields.
template <class Row>
void AddTextCells(Section& section, const Styles& styles, const std::string& trackName,
                  const std::string& customerName, const std::string& locationName,
                  const std::string& shippedName, std::shared_ptr<const Pipeline<Row>> rows) {
    Band& detail = section.detail;
    // The stored texts are CP1252 and are converted to UTF-8 before they are drawn.
    detail.Add(
        MakeCell(trackName, grid::kTrack, kCellTop, 3.979, styles.cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).TrackNbr); }));
    // Customer and Location are memos, so they can wrap. Their right pads in the grid hold the gap
    // to the next column, and Location alone uses the Arial cell style.
    detail.Add(
        MakeMemo(customerName, grid::kCustomer, kCellTop, 3.969, styles.cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).Customer); }));
    detail.Add(
        MakeMemo(locationName, grid::kLocation, kCellTop, 3.969, styles.cellArial,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8(rows->At(p).Location); }));
    detail
        .Add(MakeCell(
            shippedName, grid::kShipped, kCellTop, 3.979, styles.cell,
            [rows](RowPos p, std::string& out) { out = FormatReportDate(rows->At(p).PickupDate); }))
        .value = ValueKind::Date;
}

// Compares the record ids behind two pipeline positions, looked up through order rather than by
// position. A break is therefore reported between any two rows that come from different records.
template <class Row>
std::function<bool(RowPos, RowPos)> RecIdBreaks(std::shared_ptr<const Pipeline<Row>> rows) {
    return [rows](RowPos a, RowPos b) {
        return ResultTable<Row>::RecId(rows->order[a]) != ResultTable<Row>::RecId(rows->order[b]);
    };
}

// Missing orders and returns: the same columns, the difference always in red.
std::unique_ptr<Section> MakeShipmentSection(const Styles& styles, const SectionText& text,
                                             const ShipmentTable& table, bool showOrderNbr,
                                             const RegionalSettings& regional) {
    using namespace grid;
    // The pipeline takes the table's order once, at construction, so rows added to the table later
    // are not seen by this section.
    auto rows = std::make_shared<const Pipeline<ShipmentRow>>(table);
    const std::string p = text.prefix;
    auto section = MakeSection(styles, text, rows->Count(), RecIdBreaks(rows),
                               {{"lbl" + p + "OrderNbr", kOrder},
                                {"lbl" + p + "TrackNbr", kTrack},
                                {"lbl" + p + "Customer", kCustomer},
                                {"lbl" + p + "Location", kLocation},
                                {"lbl" + p + "Shipped", kShipped},
                                {"lbl" + p + "Quote", kQuote},
                                {"lbl" + p + "Credit", kCredit},
                                {"lbl" + p + "Charge", kCharge},
                                {"lbl" + p + "Estimated", kOmCost},
                                {"lbl" + p + "Diff", kDiff}});
    CellText orderNbr;  // the missing orders are known to no order: the cell stays empty
    if (showOrderNbr) {
        // An OrderNbr of -1 marks a shipment without an order, and the cell then gets no text.
        // When showOrderNbr is false, the CellText is passed on as default-constructed.
        orderNbr = [rows](RowPos r, std::string& out) {
            const int64_t order = rows->At(r).OrderNbr;
            if (order != -1) out = std::to_string(order);
        };
    }
    section->detail.Add(MakeCell("edt" + p + "OrderNbr", kOrder, kCellTop, 3.979, styles.cell,
                                 std::move(orderNbr)));
    AddTextCells(*section, styles, "edt" + p + "TrackingNbr", "mem" + p + "Customer",
                 "mem" + p + "Location", "edt" + p + "Shipped", rows);
    AddMoneyColumn(*section, styles, kQuote, "edt" + p + "Quote", "calc" + p + "Quote", rows,
                   &ShipmentRow::Quote, regional);
    AddMoneyColumn(*section, styles, kCredit, "edt" + p + "Credit", "calc" + p + "Credit", rows,
                   &ShipmentRow::Credit, regional);
    AddMoneyColumn(*section, styles, kCharge, "edt" + p + "Charge", "calc" + p + "Charge", rows,
                   &ShipmentRow::Charge, regional);
    AddMoneyColumn(*section, styles, kOmCost, "edt" + p + "Estimated", "calc" + p + "Estimated",
                   rows, &ShipmentRow::OrderCost, regional);
    // Diff is always drawn in red here, unlike the adjustments section, which colours each row by
    // its sign.
    AddMoneyColumn(*section, styles, kDiff, "edt" + p + "Diff", "calc" + p + "Diff", rows,
                   &ShipmentRow::Diff, regional, kRed);
    section->detail.Add(MakeDetailLine(std::string(text.detail) + "Line"));
    AddCount(*section, styles, text, regional);
    return section;
}

std::unique_ptr<Section> MakeAdjustmentSection(const Styles& styles, const AdjustmentTable& table,
                                               const RegionalSettings& regional,
                                               const std::function<void()>& applied) {
    using namespace grid;
    // The adjustments have just one SectionText, so it is built here, while AddSections builds the
    // shared-shape texts for missing orders and returns.
    const SectionText text{
        "srAdjmnts",           "dbAdjmnts",      "Adjmnts", "Adjustments", 30.141,
        "Nbr of Adjustments:", "calcNbrAdjmnts", 207.698,   55.827};
    auto rows = std::make_shared<const Pipeline<AdjustmentRow>>(table);
    auto section = MakeSection(styles, text, rows->Count(), RecIdBreaks(rows),
                               {{"lblAdjmntsOrderNbr", kOrder},
                                {"lblAdjmntsTrackNbr", kTrack},
                                {"lblAdjmntsCustomer", kCustomer},
                                {"lblAdjmntsLocation", kLocation},
                                {"lblAdjmntsShipped", kShipped},
                                {"lblAdjmntsAdjmnt", kAdjustment},
                                {"lblAdjmntsOMCost", kAdjOmCost},
                                {"lblAdjmntsAdjCost", kAdjCost}});
    section->detail.Add(MakeCell("edtAdjmntsOrderNbr", kOrder, kCellTop, 3.979, styles.cell,
                                 [rows](RowPos r, std::string& out) {
                                     // OrdNbr() may be empty, and in that case the cell gets no
                                     // text.
                                     if (auto order = rows->At(r).OrdNbr())
                                         out = std::to_string(*order);
                                 }));
    AddTextCells(*section, styles, "edtAdjmntTrackingNbr", "memAdjmntCustomer", "memAdjmntLocation",
                 "edtAdjmntsShipped", rows);
    AddMoneyColumn(*section, styles, kAdjustment, "edtAdjmntsAdjmnt", "calcAdjmntsAdjmnt", rows,
                   &AdjustmentRow::Adjmnt, regional);
    AddMoneyColumn(*section, styles, kAdjOmCost, "edtAdjmntsOMCost", "calcAdjmntsOMCost", rows,
                   &AdjustmentRow::OrderCost, regional);
    AddMoneyColumn(*section, styles, kAdjCost, "edtAdjmntsAdjCost", "calcAdjmntsAdjCost", rows,
                   &AdjustmentRow::AdjmntCost, regional);
    section->detail.Add(MakeDetailLine("dbAdjmntsLine"));
    // Runs for every detail row before it is drawn, so that dbAdjmntsBeforePrint can set the row's
    // sign colours.
    section->detail.beforePrint = [rows](RowPos r, Band& band) {
        dbAdjmntsBeforePrint(band, rows->At(r));
    };
    AddCount(*section, styles, text, regional);
    // Its costs are the adjustments stage's: a report drawn meanwhile waits for them here.
    section->awaitValues = applied;
    return section;
}

}  // namespace

void AddSections(Report& report, const Styles& styles, const ReportInputs& inputs) {
    const SectionText missing{"srMissing",      "dbMissing", "Miss",
                              "Missing Orders", 35.391,      "Nbr of Missing Orders:",
                              "calcMissNbr",    179.388,     84.138};
    const SectionText returns{"srRtns",          "dbRtns",      "Rtns",  "Returns", 18.669,
                              "Nbr of Returns:", "calcNbrRtns", 179.388, 84.138};
    // The summary band is the report's body section, and the three sections become its children.
    Section& summary = report.body;
    summary.AddChild(
        MakeShipmentSection(styles, missing, inputs.tables.mdsMiss, false, inputs.regional), 0,
        kSectionDesignHeight);
    summary.AddChild(
        MakeShipmentSection(styles, returns, inputs.tables.mdsRtns, true, inputs.regional), 5.821,
        kSectionDesignHeight);
    summary.AddChild(MakeAdjustmentSection(styles, inputs.tables.mdsAdjmnts, inputs.regional,
                                           inputs.adjustmentsApplied),
                     11.642, kSectionDesignHeight);
}

}  // namespace tarnvale::costreport
