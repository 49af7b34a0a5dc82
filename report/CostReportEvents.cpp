// What the cost report sets while it prints: captions that change from run to run and the
// colours that flag a difference or an adjustment worth noticing.

#include <unordered_set>

#include "import/Text.h"
#include "report/CostReportParts.h"
#include "report/ReportFormats.h"
#include "report/engine/DisplayText.h"

namespace tarnvale::costreport {

std::string AccountLine(const Pipeline<ShipmentRow>& shipments, FileKind kind,
                        const std::function<bool(const std::string&)>& fits) {
    if (kind == FileKind::MailInnovations) return "UPS-MI File";
    std::vector<std::string> accounts;
    std::unordered_set<std::string_view> seen;
    for (RowPos p = 0; p < shipments.Count(); ++p) {
        const std::string_view account = shipments.At(p).AcctNbr;
        if (seen.insert(account).second) accounts.push_back(Cp1252ToUtf8(account));
    }
    // The first `shown` accounts, and how many more there are.
    const auto line = [&](size_t shown) {
        std::string text = "Acct Nbr: ";
        for (size_t i = 0; i < shown; ++i) {
            if (i > 0) text += ", ";
            text += accounts[i];
        }
        if (shown == 0 && !accounts.empty())
            return text + std::to_string(accounts.size()) + " accounts";
        if (shown < accounts.size())
            text += " and " + std::to_string(accounts.size() - shown) + " more";
        return text;
    };
    if (fits(line(accounts.size()))) return line(accounts.size());
    // A cut account number would read as another, valid-looking one: whole numbers only.
    size_t low = 0, high = accounts.size() - 1;  // line(low) is taken to fit
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fits(line(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return line(low);
}

void RptBeforePrint(Report& report, const ReportInputs& inputs, const ShipmentPipeline& shipments) {
    // "1 Shipments" and "0 Shipments" as well: the word stays plural.
    report.FindBand("TitleBand")["RptSubTitle"].caption =
        std::to_string(shipments->Count()) + " Shipments";
    Band& footer = report.FindBand("FooterBand");
    footer["lblRptDateTime"].caption = FormatDateLine(inputs.now, inputs.regional);
    footer["RptFooterTitle"].caption = inputs.company;
    Component& accounts = footer["RptFooterSubTitle"];
    std::string display;
    const auto fits = [&](const std::string& text) {
        ToDisplayText(text, display);
        return report.fonts.Shape(accounts.font, display).width <= MmToPt(accounts.maxWidth);
    };
    accounts.caption = AccountLine(*shipments, inputs.kind, fits);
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
