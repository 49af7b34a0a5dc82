// What the cost report sets while it prints: captions that change from run to run and the
// colours that flag a difference or an adjustment worth noticing.

#include <unordered_set>

#include "import/Text.h"
#include "report/CostReportParts.h"
#include "report/ReportFormats.h"

namespace tarnvale::costreport {

std::string AccountLine(const Pipeline<ShipmentRow>& shipments, FileKind kind) {
    if (kind == FileKind::MailInnovations) return "UPS-MI File";
    std::string line = "Acct Nbr: ";
    std::unordered_set<std::string_view> seen;
    for (RowPos p = 0; p < shipments.Count(); ++p) {
        const std::string_view account = shipments.At(p).AcctNbr;
        if (!seen.insert(account).second) continue;
        if (seen.size() > 1) line += ", ";
        line += Cp1252ToUtf8(account);
    }
    return line;
}

void RptBeforePrint(Report& report, const ReportInputs& inputs, const ShipmentPipeline& shipments) {
    // "1 Shipments" and "0 Shipments" as well: the word stays plural.
    report.FindBand("TitleBand")["RptSubTitle"].caption =
        std::to_string(shipments->Count()) + " Shipments";
    Band& footer = report.FindBand("FooterBand");
    footer["lblRptDateTime"].caption = FormatDateLine(inputs.now, inputs.regional);
    footer["RptFooterTitle"].caption = inputs.company;
    footer["RptFooterSubTitle"].caption = AccountLine(*shipments, inputs.kind);
}

void DetailBandBeforePrint(Band& band, const ShipmentRow& row) {
    // Below zero the carrier billed more than the store expected.
    const int64_t diff = row.Diff.TenThousandths();
    band["edtDiff"].colour = diff < 0 ? kRed : diff > 0 ? kGreen : kBlack;
}

void dbAdjmntsBeforePrint(Band& band, const AdjustmentRow& row) {
    // An added charge is red, a credit green.
    const int64_t adjustment = row.Adjmnt.TenThousandths();
    band["edtAdjmntsAdjmnt"].colour = adjustment > 0 ? kRed : adjustment < 0 ? kGreen : kBlack;
    band["edtAdjmntsAdjCost"].colour = row.AdjmntCost.TenThousandths() < 0 ? kRed : kBlack;
}

}  // namespace tarnvale::costreport
