#pragma once

// Pieces shared by the files that build the cost report.

#include <memory>
#include <string>
#include <vector>

#include "report/CostReport.h"
#include "report/engine/ReportDesign.h"

namespace tarnvale::costreport {

using namespace tarnvale::report;

// A result table walked in its order, as the report's data pipelines offer it.
template <class Row>
struct Pipeline {
    const ResultTable<Row>* table;
    std::vector<typename ResultTable<Row>::RowId> order;

    explicit Pipeline(const ResultTable<Row>& t) : table(&t), order(t.InOrder()) {}
    RowPos Count() const { return static_cast<RowPos>(order.size()); }
    const Row& At(RowPos pos) const { return table->Get(order[pos]); }
};

using ShipmentPipeline = std::shared_ptr<const Pipeline<ShipmentRow>>;
using AdjustmentPipeline = std::shared_ptr<const Pipeline<AdjustmentRow>>;

// The text styles of the report.
struct Styles {
    FontId title, subTitle, sectionTitle, shipTitle, heading, cell, cellArial, total, footer;
};
Styles AddStyles(FontBook& fonts);

// A column of the grid that headings, cells and totals share (mm). The pads keep at least
// 1.5 mm between the texts of neighbouring columns: a number takes the room from its own left
// side, since the number before it ends at its box's edge; a wrapping text gives up room on its
// right, so that the date beside it can stand at full width.
struct GridColumn {
    double left, width;
    Align align;
    const char* heading;
    double padLeft = 0, padRight = 0;
};
inline constexpr double kValueGap = 1.5;  // mm between neighbouring values
namespace grid {
inline constexpr GridColumn kOrder{4.763, 13.229, Align::Right, "Order #"};
inline constexpr GridColumn kTrack{21.167, 41.010, Align::Left, "Tracking Nbr"};
inline constexpr GridColumn kCustomer{64.029, 42.333, Align::Left, "Customer", 0, 0.176};
inline constexpr GridColumn kLocation{107.686, 43.656, Align::Left, "Location", 0, 1.106};
inline constexpr GridColumn kShipped{152.136, 15.875, Align::Right, "Shipped", -0.4};
inline constexpr GridColumn kWeight{168.805, 10.583, Align::Right, "Lbs", 0.706};
inline constexpr GridColumn kQuote{180.711, 15.875, Align::Right, "Quote", 0.177};
inline constexpr GridColumn kCredit{197.644, 15.875, Align::Right, "Credit", 0.442};
inline constexpr GridColumn kCharge{214.048, 15.875, Align::Right, "Charge", 0.971};
inline constexpr GridColumn kOmCost{231.775, 15.875, Align::Right, "OM Cost"};
inline constexpr GridColumn kDiff{248.180, 14.552, Align::Right, "Diff", 0.970};
inline constexpr GridColumn kAdjustment{210.080, 18.521, Align::Right, "Adjustment"};
inline constexpr GridColumn kAdjOmCost{229.923, 15.875, Align::Right, "OM Cost", 0.178};
inline constexpr GridColumn kAdjCost{246.857, 15.875, Align::Right, "Adj. Cost", 0.441};
}  // namespace grid

// Rules, strips and blocks that recur in every part of the report (mm).
inline constexpr double kRuleLeft = 3.175;
inline constexpr double kRuleWidth = 260.615;
inline constexpr double kHeadingTop = 11.642;
inline constexpr double kHeadingHeight = 3.704;
inline constexpr double kCellTop = 1.588;

Component MakeLabel(std::string name, std::string caption, Box box, FontId font,
                    Align align = Align::Left, Colour colour = kBlack);
Component MakeCell(std::string name, const GridColumn& column, double top, double height,
                   FontId font, CellText text);
Component MakeMemo(std::string name, const GridColumn& column, double top, double height,
                   FontId font, CellText text);
Component MakeRule(std::string name, Box box, double weightPt, Edge edge, Colour colour = kBlack,
                   bool anchorBottom = false);
Component MakeFill(std::string name, Box box, Colour fill);
Component MakeTotal(std::string name, const GridColumn& column, double top, FontId font, int total,
                    std::function<std::string(int64_t)> format, Colour colour = kBlack);
// A count: left-aligned in its own box.
Component MakeCount(std::string name, Box box, FontId font, int total,
                    std::function<std::string(int64_t)> format);

// The silver strip behind a row of headings and the headings on it.
void AddHeadingRow(Band& band, std::string stripName, FontId heading,
                   const std::vector<std::pair<std::string, GridColumn>>& headings);
// The grey rule along the bottom of a detail row, moving down as the row grows.
Component MakeDetailLine(std::string name);

// Adds the three child sections to the report's summary band.
void AddSections(Report& report, const Styles& styles, const ReportInputs& inputs);

// Sets the run-time captions: the shipment count, the date line, the company, the accounts.
void RptBeforePrint(Report& report, const ReportInputs& inputs, const ShipmentPipeline& shipments);
// The sign colours of the shipment's difference.
void DetailBandBeforePrint(Band& band, const ShipmentRow& row);
// The sign colours of the adjustment and of the adjusted cost.
void dbAdjmntsBeforePrint(Band& band, const AdjustmentRow& row);
// The footer's account line: every account of the shipments, in table order, once each; when
// they do not all fit, as many whole ones as fit and "and N more".
std::string AccountLine(const Pipeline<ShipmentRow>& shipments, FileKind kind,
                        const std::function<bool(const std::string&)>& fits);

}  // namespace tarnvale::costreport
