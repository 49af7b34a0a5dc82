#pragma once

#include <functional>
#include <string>

#include "import/FileKind.h"
#include "import/ProgressSink.h"
#include "reconcile/Findings.h"
#include "reconcile/writeback/WriteBack.h"

namespace tarnvale {

// The options, paths and displays a run reads. The window copies its choices in before each
// run; the values survive from run to run.
struct RunSettings {
    std::string Title = "Tarnvale Standard";
    tarnvale::DataOption DataOption = tarnvale::DataOption::UpdateAll;
    std::string DataFile;    // full path of the carrier file (UTF-8)
    std::string ReportFile;  // full path of the PDF report (UTF-8)
    tarnvale::ReportOption ReportOption = tarnvale::ReportOption::UpdateData;
    std::string Company;        // UTF-8; read from the store each time one is opened
    bool UpdateWeight = false;  // the window sets it before every run
    bool ApplyAdjustments = true;
    FileKind Kind = FileKind::BillingCenter;
    FieldDelimiter Delimiter = FieldDelimiter::Comma;
    // The counters, status text and progress bar the run reports to; null reports nowhere.
    ProgressSink* Display = nullptr;
    // Scripted updates and benchmarks may skip the PDF.
    bool WriteReport = true;
    // The journal of store changes that makes a writing run reversible and guards against
    // applying a file twice. TApps starts with DefaultJournalPath(), so every writing run is
    // journaled whatever starts it; empty keeps none (benchmarks of the bare run only).
    std::string JournalFile;
    // The folder the command line writes the result tables into after the run (--export);
    // empty for none. The run checks before it starts that those files replace no input.
    std::string ExportDir;
    // When a difference becomes a finding; the findings report beside the cost report
    // (<report name>_findings.pdf, only when there is a finding) and findings.csv at a path of
    // its own (--findings; empty for none).
    FindingThresholds Thresholds;
    // False: the run looks for no findings and keeps no billings for later runs' findings;
    // only the benchmark sets it, to measure what findings cost.
    bool LookForFindings = true;
    bool WriteFindingsReport = true;
    std::string FindingsFile;
    // Asked before a writing run of a file whose content this store already took; a run it
    // does not agree to (or without it) is refused with RepeatRefused.
    std::function<bool(const std::string& question)> ConfirmRepeat;
};

}  // namespace tarnvale
