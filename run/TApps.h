#pragma once

#include <functional>
#include <optional>
#include <string>

#include "import/Clock.h"
#include "import/Conversions.h"
#include "import/FileLines.h"
#include "import/RawChargeTable.h"
#include "import/RegionalSettings.h"
#include "reconcile/ResultTables.h"
#include "reconcile/TrackingLookups.h"
#include "run/RunNotes.h"
#include "run/RunSettings.h"
#include "store/StoreConnection.h"
#include "store/StoreQuery.h"
#include "store/journal/RowChanges.h"

namespace tarnvale {

class ReportAhead;

// A committed run whose write stages could not write some of the shipments or adjustments the
// store knows; its text gives the count and names them.
class UnwrittenRowsError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// The data module: owns the store connection and its two queries, the line list, the raw
// charge table and the four result tables, and runs a whole run from the run settings.
// The window and the command line both drive a run through ProcessFile.
class TApps {
  public:
    TApps();

    RunSettings Settings;
    RegionalSettings Regional = RegionalSettings::FromSystem();
    std::function<LocalMoment()> Clock = NowLocal;

    FileLines Lines;
    RawChargeTable mdsFile;
    ResultTables Tables;
    StoreConnection TurboDB;
    StoreQuery TurboQry{TurboDB};
    StoreQuery TurboTracking{TurboDB};
    TrackingLookups Lookups{TurboDB};

    // Opens the store (closing the one open before); throws StoreError when it cannot.
    void OpenStore(const std::string& path);
    // Reads the company name into Settings.Company and returns it.
    std::string ReadCompanyName();
    // Detects the layout of a carrier file; for a Billing Center file it also sets the delimiter.
    FileKind DetectFileKind(const std::string& path);

    // One whole run. Errors are not caught: a reader error skips the row loop; a row-loop error
    // still runs the closing stages, commits and writes the report before it goes on; an error
    // in a closing stage rolls the transaction back at once.
    void ProcessFile();

    // What the last run left: whether it committed, and why its report was not written.
    bool LastRunCommitted() const { return lastRunCommitted_; }
    const std::optional<std::string>& LastReportError() const { return lastReportError_; }
    // Whether the last run took up any charge line of its file: a shipment, return or adjustment.
    bool LastRunFoundChargeLines() const;
    // What the last run guessed or shortened (dates taken as today, values cut in the report).
    const RunNotes& LastRunNotes() const { return lastRunNotes_; }
    // The Tracking rows the last journaled run wrote, old and new values, in posting order,
    // read back from its journal (a run holds them there, not in memory); throws JournalError.
    std::vector<RowChange> LastRunChanges();
    // Tracking rows of the last run's tracking numbers whose DateAdded is no date.
    int64_t LastRunUnreadableDates() const { return lastRunUnreadableDates_; }
    // What the last committed run found to claim back or look at, and how many of them ask for
    // action (the charges by description do not).
    const std::vector<Finding>& LastFindings() const { return lastFindings_; }
    int64_t LastFindingsCount() const { return CountActionable(lastFindings_); }
    // The findings report the last run wrote; empty when it wrote none.
    const std::string& LastFindingsReport() const { return lastFindingsReport_; }

  private:
    void ReadDataFile();
    // begun: the journal and the store's transaction were started before the file was read.
    void ProcessRows(class RunJournalHook& journal, bool begun);
    // ahead: the line's values worked out beside the loop, when they were in time.
    void DispatchRow(class Consolidator& consolidator, const RawRow& row,
                     const struct LineValues* ahead);
    // Starts drawing the cost report beside the closing stages, when it may be.
    void StartReportAhead(std::optional<ReportAhead>& ahead);
    // The cost report (drawn here, or the one drawn ahead) and the findings report.
    void PrintAndSaveReport(ReportAhead* ahead);
    ProgressSink& Display();
    ConversionContext MakeConversionContext();

    NullProgressSink silent_;
    bool lastRunCommitted_ = false;
    std::optional<std::string> lastReportError_;
    // Where the last committed, journaled run's changes are: its journal and run id.
    std::string lastRunJournal_;
    std::optional<int64_t> lastRunId_;
    RunNotes lastRunNotes_;
    int64_t lastRunUnreadableDates_ = 0;
    std::vector<Finding> lastFindings_;
    std::string lastFindingsReport_;
};

}  // namespace tarnvale
