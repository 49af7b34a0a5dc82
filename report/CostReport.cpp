/*
 * Writes the cost report through the report engine, returns how many cells of each kind were cut,
 * and turns any failure into ReportError.
 */
#include "report/CostReport.h"

#include "report/CostReportLayout.h"
#include "report/engine/ReportWriter.h"

namespace tarnvale {

ReportNotes PrintAndSaveReport(const ReportInputs& inputs, const std::string& path,
                               ReportProgress* progress, std::function<void()> beforeNaming) {
    try {
        report::WriteOptions options;
        options.beforeNaming = std::move(beforeNaming);
        // The layout is built inside WriteReport through this lambda, so its failures meet the
        // same handlers.
        const auto cuts = report::WriteReport(
            [&inputs] { return BuildCostReport(inputs); }, path,
            {"Tarnvale Report", "Brindlecote, Inc.", "Tarnvale Standard"}, progress, options);
        // cuts is indexed by ValueKind, so each count is read from its kind's place.
        const auto of = [&cuts](report::ValueKind kind) { return cuts[static_cast<size_t>(kind)]; };
        using report::ValueKind;
        return {of(ValueKind::Amount), of(ValueKind::Weight), of(ValueKind::Date),
                of(ValueKind::Text)};
    } catch (const report::OutputError& error) {
        // OutputError's text passes on as it is; any other std::exception gets the layout prefix.
        throw ReportError(error.what());
    } catch (const std::exception& error) {
        throw ReportError(std::string("the report could not be laid out: ") + error.what());
    }
}

}  // namespace tarnvale
