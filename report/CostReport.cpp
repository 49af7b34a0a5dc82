#include "report/CostReport.h"

#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"
#include "report/engine/PdfDevice.h"

namespace tarnvale {

ReportNotes PrintAndSaveReport(const ReportInputs& inputs, const std::string& path) {
    try {
        auto report = BuildCostReport(inputs);
        // First pass: the page count, before anything is drawn.
        const report::Pagination pagination = report::Paginate(*report);
        report::PdfDevice device(path, report->page,
                                 {"Tarnvale Report", "Brindlecote, Inc.", "Tarnvale Standard"},
                                 report->fonts);
        report::PageRenderer renderer(*report, pagination);
        report::Page page;
        while (renderer.Next(page))
            device.Draw(page);
        device.Finish();
        using report::ValueKind;
        return {renderer.Cuts(ValueKind::Amount), renderer.Cuts(ValueKind::Weight),
                renderer.Cuts(ValueKind::Date), renderer.Cuts(ValueKind::Text)};
    } catch (const report::OutputError& error) {
        throw ReportError(error.what());
    } catch (const std::exception& error) {
        throw ReportError(std::string("the report could not be laid out: ") + error.what());
    }
}

}  // namespace tarnvale
