#include "report/CostReport.h"

#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"
#include "report/engine/PageStream.h"
#include "report/engine/PdfDevice.h"

namespace tarnvale {

ReportNotes PrintAndSaveReport(const ReportInputs& inputs, const std::string& path,
                               ReportProgress* progress) {
    try {
        auto report = BuildCostReport(inputs);
        // First pass: the page count, before anything is drawn.
        const report::Pagination pagination = report::Paginate(*report, progress);
        report::PdfDevice device(path, report->page,
                                 {"Tarnvale Report", "Brindlecote, Inc.", "Tarnvale Standard"},
                                 report->fonts);
        report::PageRenderer renderer(*report, pagination);
        if (progress) progress->Begin(ReportPass::WritePages, renderer.PageCount());
        {
            // Pages are laid out on a second thread while this one draws them; a stop asked for
            // in the progress, or a failure on either side, ends both before the file is kept.
            report::PageStream pages(renderer);
            int written = 0;
            while (const report::Page* page = pages.Next()) {
                device.Draw(*page);
                if (progress) progress->Advance(++written);
            }
        }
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
