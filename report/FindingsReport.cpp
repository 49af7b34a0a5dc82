/*
 * Turns a list of findings into a PDF on the cost report's page grid. The findings are grouped by
 * kind: each group has a header whose title and headings depend on that kind, one detail row per
 * finding, and a footer with the line count and the at-stake sum. PrintFindingsReport copies the
 * findings into a shared vector that every cell lambda holds. It then builds the bands, paginates,
 * and draws each page as a PageStream hands it over. Any layout or output failure reaches the
 * caller as ReportError.
 */
#include "report/FindingsReport.h"

#include "import/Text.h"
#include "report/CostReportParts.h"
#include "report/ReportFormats.h"
#include "report/engine/PageRenderer.h"
#include "report/engine/PageStream.h"
#include "report/engine/PdfDevice.h"

namespace tarnvale {

namespace {

using namespace costreport;

// The findings' own columns on the cost report's page (mm).
namespace fgrid {
inline constexpr GridColumn kOrder{4.763, 13.229, Align::Right, "Order #"};
inline constexpr GridColumn kTrack{21.167, 41.010, Align::Left, "Tracking Nbr"};
inline constexpr GridColumn kGroup{64.029, 42.333, Align::Left, "Reason"};
inline constexpr GridColumn kEvidence{107.686, 136.0, Align::Left, "Evidence"};
inline constexpr GridColumn kAmount{246.857, 15.875, Align::Right, "At Stake"};
}  // namespace fgrid

using Rows = std::shared_ptr<const std::vector<Finding>>;

// Turns the first letter of the kind's name from lower case to upper case; for example, a name
// that starts with 'm' starts with 'M'.
std::string KindTitle(FindingKind kind) {
    std::string title(FindingKindName(kind));
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

void AddFindingBands(Report& report, const Styles& styles, const Rows& rows,
                     const RegionalSettings& regional) {
    Section& body = report.body;
    body.name = "Findings";
    body.rowCount = static_cast<RowPos>(rows->size());

    Band& title = body.title;
    title.name = "TitleBand";
    title.height = 11.113;
    title
        .Add(
            MakeLabel("RptTitle", "Tarnvale Findings", {3.175, 2.117, 52.747, 6.011}, styles.title))
        .autoSize = true;
    // The subtitle counts findings through CountActionable rather than with rows->size(), and it
    // is fixed when the band is built.
    Component& subTitle = title.Add(
        MakeLabel("RptSubTitle", FormatCount(CountActionable(*rows), regional) + " Findings",
                  {223.817, 3.969, 39.709, 4.233}, styles.subTitle, Align::Right, kNavy));
    subTitle.autoSize = true;
    // Auto-sized, so it grows with its text, up to 150 mm.
    subTitle.maxWidth = 150;
    title.Add(MakeRule("HeaderBandLine", {3.175, 8.996, 260.615, 0.794}, 1, Edge::Top));

    body.groups.reserve(1);  // the bands below are filled through references into it
    Group& kind = body.groups.emplace_back();
    kind.name = "Kind";
    // A new group starts between two rows whose kinds differ.
    kind.breaksBetween = [rows](RowPos a, RowPos b) { return (*rows)[a].kind != (*rows)[b].kind; };
    Band& header = kind.header;
    header.name = "ghbKind";
    header.height = 16.933;
    Component& kindTitle = header.Add(
        MakeLabel("lblKindTitle", "", {3.175, 5.027, 23.283, 4.763}, styles.sectionTitle));
    kindTitle.autoSize = true;
    // Sets the group's title and two of its headings from the row at p. The names "lblGroup" and
    // "lblAmount" must match the heading names added below. ChargesByName shows "Description" and
    // "Total"; every other kind shows "Reason" and "At Stake".
    header.beforePrint = [rows](RowPos p, Band& band) {
        band["lblKindTitle"].caption = KindTitle((*rows)[p].kind);
        band["lblGroup"].caption =
            (*rows)[p].kind == FindingKind::ChargesByName ? "Description" : "Reason";
        band["lblAmount"].caption =
            (*rows)[p].kind == FindingKind::ChargesByName ? "Total" : "At Stake";
    };
    using namespace fgrid;
    AddHeadingRow(header, "fndTitle", styles.heading,
                  {{"lblOrderNbr", kOrder},
                   {"lblTrackNbr", kTrack},
                   {"lblGroup", kGroup},
                   {"lblEvidence", kEvidence},
                   {"lblAmount", kAmount}});

    Band& detail = body.detail;
    detail.name = "DetailBand";
    detail.height = 8.731;
    const FontId cell = styles.cell;
    detail.Add(
        MakeCell("edtOrdNbr", kOrder, kCellTop, 3.979, cell, [rows](RowPos p, std::string& out) {
            // A finding without an order number gets an empty cell.
            const auto& order = (*rows)[p].orderNbr;
            out = order ? std::to_string(*order) : std::string();
        }));
    detail.Add(
        MakeCell("edtTrackNbr", kTrack, kCellTop, 3.979, cell,
                 [rows](RowPos p, std::string& out) { out = Cp1252ToUtf8((*rows)[p].trackNbr); }));
    detail.Add(MakeMemo("memGroup", kGroup, kCellTop, 3.969, cell,
                        [rows](RowPos p, std::string& out) { out = (*rows)[p].group; }));
    detail.Add(MakeMemo("memEvidence", kEvidence, kCellTop, 3.969, cell,
                        [rows](RowPos p, std::string& out) { out = (*rows)[p].evidence; }));
    detail
        .Add(MakeCell("edtAmount", kAmount, kCellTop, 3.969, cell,
                      [rows, regional](RowPos p, std::string& out) {
                          out = FormatMoney((*rows)[p].atStake, regional);
                      }))
        .value = ValueKind::Amount;
    detail.Add(MakeDetailLine("DetailLine"));

    // Both totals are pushed before the footer asks TotalIndex for them, so their indexes exist
    // when the footer cells are made.
    body.totals.push_back({"calcCount", TotalKind::Count, nullptr, 0});
    body.totals.push_back({"calcAmount", TotalKind::Sum,
                           [rows](RowPos p) { return (*rows)[p].atStake.TenThousandths(); }, 0});
    Band& footer = kind.footer;
    footer.name = "gfbKind";
    footer.height = 12.7;
    footer.Add(MakeRule("SummaryLine", {3.175, 0, 260.615, 0.529}, 1, Edge::Top));
    footer.Add(MakeLabel("lblNbr", "Nbr of Lines:", {3.175, 1.323, 27.781, 3.704}, styles.heading,
                         Align::Right));
    footer.Add(MakeCount("calcCount", {32.808, 1.323, 13.494, 3.704}, styles.heading,
                         body.TotalIndex("calcCount"),
                         [regional](int64_t n) { return FormatCount(n, regional); }));
    // The block reaches 1.5 mm left of the amount column and 0.5 mm right of it, from 245.357 to
    // 263.232 mm, so the white total sits inside it.
    footer.Add(MakeFill("fndSummary", {kAmount.left - 1.5, 0, kAmount.width + 2.0, 6.615}, kBlack));
    footer.Add(MakeTotal(
        "calcAmount", kAmount, 1.323, styles.total, body.TotalIndex("calcAmount"),
        [regional](int64_t v) { return FormatMoney(v, regional); }, kWhite));
}

void AddPageFooter(Report& report, const Styles& styles, const ReportInputs& inputs) {
    Band& footer = report.pageFooter;
    footer.name = "FooterBand";
    footer.height = 15.875;
    footer.Add(MakeRule("FooterLine", {3.175, 2.117, 260.615, 0.529}, 1, Edge::Top));
    Component& company = footer.Add(
        MakeLabel("RptFooterTitle", inputs.company, {3.175, 3.704, 23.834, 3.979}, styles.footer));
    company.autoSize = true;
    // 100.013 − 3.175 − 1 = 95.838 mm, which keeps the company name 1 mm clear of the centred
    // label that starts at 100.013 mm.
    company.maxWidth = 100.013 - 3.175 - 1;
    footer.Add(MakeLabel("lblPowered", "Tarnvale Report", {100.013, 3.704, 60.854, 3.810},
                         styles.footer, Align::Center));
    footer.Add(MakeLabel("lblRptDateTime", FormatDateLine(inputs.now, inputs.regional),
                         {215.900, 3.704, 47.625, 3.704}, styles.footer, Align::Right));
    // A page-text component made by hand, since none of the Make helpers produces
    // ComponentKind::PageText.
    Component page;
    page.name = "CalcPage";
    page.kind = ComponentKind::PageText;
    page.box = {215.900, 7.673, 47.625, 3.979};
    page.font = styles.footer;
    page.align = Align::Right;
    footer.Add(std::move(page));
}

}  // namespace

void PrintFindingsReport(const std::vector<Finding>& findings, const ReportInputs& inputs,
                         const std::string& path) {
    try {
        // The copy keeps the rows alive inside the lambdas, so the caller's vector need not
        // outlive the report.
        auto rows = std::make_shared<const std::vector<Finding>>(findings);
        Report report;
        const Styles styles = AddStyles(report.fonts);
        report.pageHeader.name = "HeaderBand";
        AddFindingBands(report, styles, rows, inputs.regional);
        AddPageFooter(report, styles, inputs);
        const report::Pagination pagination = report::Paginate(report, nullptr);
        report::PdfDevice device(path, report.page,
                                 {"Tarnvale Findings", "Brindlecote, Inc.", "Tarnvale Standard"},
                                 report.fonts);
        report::PageRenderer renderer(report, pagination);
        {
            // As the cost report: laid out on a second thread while this one draws.
            report::PageStream pages(renderer);
            while (const report::Page* page = pages.Next())
                device.Draw(*page);
        }
        device.Finish();
    } catch (const report::OutputError& error) {
        throw ReportError(error.what());
    } catch (const std::exception& error) {
        throw ReportError(std::string("the findings report could not be laid out: ") +
                          error.what());
    }
}

}  // namespace tarnvale
