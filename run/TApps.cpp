#include "run/TApps.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "import/CarrierReaders.h"
#include "import/Text.h"
#include "reconcile/Consolidation.h"
#include "reconcile/LinesAhead.h"
#include "reconcile/writeback/WriteBack.h"
#include "report/CostReport.h"
#include "report/FindingsReport.h"
#include "report/engine/ReportFile.h"
#include "run/ReportAhead.h"
#include "run/ReportFileName.h"
#include "run/RunJournalHook.h"
#include "run/RunPaths.h"
#include "store/CompanyName.h"

namespace tarnvale {

namespace {

// The C library keeps what the loop let go in its free lists, in pieces among the rows that
// stay; handing whole free pages back keeps the rest of the run's peak down.
void GiveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Blocks of 128 KiB and more each get pages of their own, which go back to the system when the
// block is let go. glibc otherwise raises that threshold to the largest block freed so far, and a
// large run's later vectors then lie in its heaps among small blocks that stay: about 30 MB of a
// 1,000,000-line Mail Innovations run was never given back once its store was read in two
// stretches at once.
void KeepLargeBlocksApart() {
#ifdef __GLIBC__
    static const int set = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    (void)set;
#endif
}

constexpr size_t kReleaseStep = 16384;  // rows between looks at what may be let go
constexpr size_t kMostBehind = 32768;   // rows the charge facts' thread may lag behind the loop

// A consolidated shipment, found or missing, by its place in the result tables, with the first
// eight bytes of its folded tracking number: most comparisons of the sort end there.
struct BilledPlace {
    uint64_t prefix;  // big-endian, so that it compares as the text does
    uint32_t row;
    bool missing;
};

const ShipmentRow& RowOf(const ResultTables& tables, const BilledPlace& place) {
    return (place.missing ? tables.mdsMiss : tables.mdsUPS).Get(place.row);
}

// The shipments the journal keeps, in the order of their letter-case-folded tracking numbers:
// in that order its writes append instead of inserting at random places of the key. Amounts of
// one number add up in any order. Sixteen bytes a shipment; the texts are made apart.
std::vector<BilledPlace> BilledOrder(const ResultTables& tables) {
    std::vector<BilledPlace> places;
    places.reserve(tables.mdsUPS.Count() + tables.mdsMiss.Count());
    for (const bool missing : {false, true}) {
        const ShipmentTable& table = missing ? tables.mdsMiss : tables.mdsUPS;
        for (ShipmentTable::RowId id = 0; id < table.Count(); ++id) {
            const std::string_view track = table.Get(id).TrackNbr.view();
            uint64_t prefix = 0;
            for (size_t i = 0; i < 8; ++i) {
                const auto byte =
                    i < track.size() ? static_cast<unsigned char>(FoldCase(track[i])) : 0u;
                prefix = prefix << 8 | byte;
            }
            places.push_back({prefix, id, missing});
        }
    }
    std::sort(places.begin(), places.end(), [&](const BilledPlace& a, const BilledPlace& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const std::string_view x = RowOf(tables, a).TrackNbr.view();
        const std::string_view y = RowOf(tables, b).TrackNbr.view();
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 8; i < n; ++i) {
            const auto cx = static_cast<unsigned char>(FoldCase(x[i]));
            const auto cy = static_cast<unsigned char>(FoldCase(y[i]));
            if (cx != cy) return cx < cy;
        }
        return x.size() < y.size();
    });
    return places;
}

// Whether this many more bytes, held through the write stages (which grow by a few tens of
// megabytes themselves: the journal's batch, the page caches), stay under the largest the run
// has been so far, so that holding them then does not raise its peak. False when it cannot tell.
bool FitsUnderPeakSoFar(size_t bytes) {
#ifdef __linux__
    rusage usage{};
    long pages = 0, resident = 0;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return false;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    if (!read) return false;
    constexpr size_t kWriteStagesGrowth = size_t{64} << 20;
    const size_t now = static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t peak = static_cast<size_t>(usage.ru_maxrss) * 1024;
    return now + bytes + kWriteStagesGrowth <= peak;
#else
    (void)bytes;
    return false;
#endif
}

// The store's pages kept while it is written (see StoreConnection::KeepPagesForWrites).
constexpr size_t kPagesForWrites = size_t{32} << 20;

// About what the cost report holds while it is drawn: its page list and layout, a few pages on
// their way to the file, fonts and buffers (measured: 50 MB for 750,000 rows).
size_t ReportBytes(const ResultTables& tables) {
    constexpr size_t kPerRow = 96;
    constexpr size_t kFixed = size_t{32} << 20;
    return kFixed + kPerRow * (tables.mdsUPS.Count() + tables.mdsMiss.Count() +
                               tables.mdsRtns.Count() + tables.mdsAdjmnts.Count());
}

// A shipment as the journal keeps it: its folded number and what it billed.
BilledShipment BilledOf(const ResultTables& tables, const BilledPlace& place) {
    const ShipmentRow& row = RowOf(tables, place);
    return {FoldedCase(row.TrackNbr.view()), row.Charge.TenThousandths()};
}

// The shipments the journal keeps, in that order: made on the second core while the store is
// written, when holding them all then does not raise the run's peak.
std::vector<BilledShipment> BilledShipments(const ResultTables& tables) {
    const std::vector<BilledPlace> order = BilledOrder(tables);
    std::vector<BilledShipment> billed;
    billed.reserve(order.size());
    for (const BilledPlace& place : order)
        billed.push_back(BilledOf(tables, place));
    return billed;
}

// About what BilledShipments holds at most: the order and the shipments with their texts.
size_t BilledShipmentsBytes(const ResultTables& tables) {
    constexpr size_t kPerShipment = sizeof(BilledPlace) + sizeof(BilledShipment) + 48;
    return kPerShipment * (tables.mdsUPS.Count() + tables.mdsMiss.Count());
}

// Writes count shipments into the journal in order a piece at a time: a server journal sends
// each piece as one text. shipmentAt(i) gives the i-th.
template <class ShipmentAt>
void WriteBilledInPieces(RunJournalHook& journal, size_t count, ShipmentAt shipmentAt) {
    constexpr size_t kPiece = 4096;
    std::vector<BilledShipment> piece;
    piece.reserve(kPiece + 1);
    for (size_t i = 0; i < count; ++i) {
        BilledShipment shipment = shipmentAt(i);
        // The shipments of one number lie side by side in this order: a piece ends only
        // between numbers, as each piece's numbers are new to the journal.
        if (piece.size() >= kPiece && shipment.trackNbr != piece.back().trackNbr) {
            journal.WriteBilled(piece);
            piece.clear();
        }
        piece.push_back(std::move(shipment));
    }
    journal.WriteBilled(piece);
}

// The same for shipments made now, their texts a piece at a time, so that a large run's are
// never all made at once.
void WriteBilledShipments(RunJournalHook& journal, const ResultTables& tables,
                          const std::vector<BilledPlace>& order) {
    WriteBilledInPieces(journal, order.size(),
                        [&](size_t i) { return BilledOf(tables, order[i]); });
}

}  // namespace

// Every writing run is journaled and guarded against repeats, whatever starts it.
TApps::TApps() {
    Settings.JournalFile = DefaultJournalPath();
}

ProgressSink& TApps::Display() {
    return Settings.Display ? *Settings.Display : silent_;
}

void TApps::OpenStore(const std::string& path) {
    TurboDB.Open(path);
}

std::string TApps::ReadCompanyName() {
    Settings.Company = tarnvale::ReadCompanyName(TurboQry);
    return Settings.Company;
}

FileKind TApps::DetectFileKind(const std::string& path) {
    return tarnvale::DetectFileKind(path, Lines, Settings.Delimiter);
}

ConversionContext TApps::MakeConversionContext() {
    return ConversionContext{Settings.Kind, Regional, Clock().date,
                             &lastRunNotes_.datesTakenAsToday};
}

void TApps::ProcessFile() {
    KeepLargeBlocksApart();
    lastRunCommitted_ = false;
    lastRunUnreadableDates_ = 0;
    lastReportError_.reset();
    lastRunJournal_.clear();
    lastRunId_.reset();
    lastFindings_.clear();
    lastFindingsReport_.clear();
    // Whatever starts the run, no output of it may replace one of its inputs.
    RefuseUnsafeRunPaths(Settings, TurboDB.Path());
    lastRunNotes_ = RunNotes{};
    ProgressSink& display = Display();
    RunJournalHook journal(Settings, TurboDB, TurboTracking, Clock());
    try {
        journal.GuardAgainstRepeat();
        display.SetStatus("Processing UPS data file...");
        // A writing run on a large store takes the store's write lock before its file is read,
        // and reads Tracking on the second core meanwhile: nothing can change the store between.
        const bool writes = Settings.ReportOption == ReportOption::UpdateData;
        std::error_code sizeError;
        const auto fileBytes = std::filesystem::file_size(Settings.DataFile, sizeError);
        const bool begun = writes && !sizeError && TurboDB.IsConnected() &&
                           Lookups.WouldScanAhead(static_cast<int64_t>(fileBytes));
        if (begun) {
            journal.Start();
            TurboDB.BeginTransaction(true);
            Lookups.ScanAhead();
        }
        try {
            ReadDataFile();
        } catch (...) {
            if (begun) {
                Lookups.EndRun();
                try {
                    TurboDB.RollbackTransaction();
                } catch (...) {
                }
            }
            throw;
        }
        // The raw charge table holds every text the run needs from here on; the line list can
        // go, which keeps a large run at about half the memory.
        lastRunNotes_.unreadableCharacters = static_cast<int64_t>(Lines.UnreadableCharacters());
        Lines.Clear();
        ProcessRows(journal, begun);
    } catch (...) {
        display.ProcessEvents();
        throw;
    }
    display.ProcessEvents();
}

void TApps::ReadDataFile() {
    ProgressSink& display = Display();
    switch (Settings.Kind) {
        case FileKind::BillingCenter:
            ReadBillingCenterFile(Settings.DataFile, Settings.Delimiter, Lines, mdsFile, display);
            break;
        case FileKind::AnalysisTool:
            ReadAnalysisToolFile(Settings.DataFile, Lines, mdsFile, display);
            break;
        case FileKind::MailInnovations:
            ReadMailInnovationsFile(Settings.DataFile, Lines, mdsFile, display);
            break;
    }
}

void TApps::DispatchRow(Consolidator& consolidator, const RawRow& row, const LineValues* ahead) {
    ProgressSink& display = Display();
    const LineRole role = RoleOf(Settings.Kind, row[RawColumn::Type]);
    consolidator.Add(role, row, ahead);
    switch (role) {
        case LineRole::None: break;
        case LineRole::Shipment:
            display.SetCounter(Counter::Shipments, static_cast<int64_t>(Tables.mdsUPS.Count()));
            if (Settings.Kind != FileKind::MailInnovations) {
                display.SetCounter(Counter::Missing, static_cast<int64_t>(Tables.mdsMiss.Count()));
            }
            break;
        case LineRole::Return:
            display.SetCounter(Counter::Returns, static_cast<int64_t>(Tables.mdsRtns.Count()));
            break;
        case LineRole::Adjustment:
            display.SetCounter(Counter::Adjmnts, static_cast<int64_t>(Tables.mdsAdjmnts.Count()));
            break;
    }
}

void TApps::ProcessRows(RunJournalHook& journal, bool begun) {
    ProgressSink& display = Display();
    const size_t n = mdsFile.Count();
    display.SetProgressMax(static_cast<int64_t>(n));
    const bool writes = Settings.ReportOption == ReportOption::UpdateData;
    if (!begun) {
        journal.Start();
        TurboDB.BeginTransaction(writes);
    }
    Tables.EmptyAll();
    lastRunUnreadableDates_ = 0;
    // The lookups' rows of this run are forgotten however the run ends.
    struct LookupsEnd {
        TrackingLookups& lookups;
        ~LookupsEnd() { lookups.EndRun(); }
    } lookupsEnd{Lookups};
    const ConversionContext context = MakeConversionContext();
    // The findings take a few texts of each charge line that the result tables do not keep,
    // on the second core, following the loop before the file's rows are let go. Started
    // before the lookups are read, which its first pass over the whole file runs beside.
    std::optional<ChargeFactsFollower> chargeFacts;
    if (Settings.LookForFindings) chargeFacts.emplace(mdsFile, context);
    try {
        Lookups.BeginRun(mdsFile);
    } catch (...) {
        try {
            TurboDB.RollbackTransaction();
        } catch (...) {
        }
        throw;
    }

    Consolidator consolidator(Tables, Lookups, context, display);
    // The lines' conversions and lookups worked out on the second core a little ahead of the
    // loop, when every number it asks for is read already.
    std::optional<LinesAhead> linesAhead;
    if (Lookups.AnswersAhead()) linesAhead.emplace(mdsFile, context, Lookups);
    std::exception_ptr loopError;
    bool cancelled = false;
    // Only a row consolidated counts: one that failed was abandoned, and the loop with it.
    size_t consolidated = 0;
    try {
        for (size_t i = 0; i < n; ++i) {
            display.SetProgressPosition(static_cast<int64_t>(i + 1));
            DispatchRow(consolidator, mdsFile.Row(i), linesAhead ? linesAhead->At(i) : nullptr);
            consolidated = i + 1;
            if (linesAhead) linesAhead->Passed(consolidated);
            if (chargeFacts) chargeFacts->Consolidated(consolidated);
            // The rows behind the loop, and behind the threads beside it, are let go as it
            // passes them: the result rows grow while they go.
            if ((consolidated & (kReleaseStep - 1)) == 0) {
                // A thread that falls far behind (both cores busy) is waited for, so that the
                // rows held stay few however the machine is loaded.
                if (chargeFacts && consolidated > kMostBehind)
                    chargeFacts->WaitTaken(consolidated - kMostBehind);
                size_t unread = chargeFacts ? chargeFacts->Taken() : consolidated;
                if (linesAhead) unread = std::min(unread, linesAhead->Taken());
                if (mdsFile.ReleaseBefore(unread)) GiveBackFreedMemory();
            }
            display.ProcessEvents();
        }
    } catch (const RunCancelled&) {
        loopError = std::current_exception();
        cancelled = true;
    } catch (...) {
        // The rows before this one are kept: the closing stages run and commit them first.
        loopError = std::current_exception();
    }
    linesAhead.reset();
    Lookups.CostsMayChange();
    FileChargeFacts facts;
    try {
        if (chargeFacts && !cancelled) facts = chargeFacts->Finish(consolidated);
        chargeFacts.reset();
    } catch (...) {
        try {
            TurboDB.RollbackTransaction();
        } catch (...) {
        }
        throw;
    }
    // Every raw row is in the result tables now; its texts need not stay for the write-back
    // and the report, which keeps a large run well inside twice the size of its file.
    mdsFile.Release();
    GiveBackFreedMemory();
    if (cancelled) {
        // A run the user stopped keeps nothing, not even the rows before the stop.
        try {
            TurboDB.RollbackTransaction();
        } catch (...) {
        }
        std::rethrow_exception(loopError);
    }

    // The cost report is drawn while the store is written (see ReportAhead), when what it
    // holds meanwhile keeps under the run's peak so far; else after the store's rows are let go.
    std::optional<ReportAhead> reportAhead;
    const size_t reportBytes = ReportBytes(Tables);
    if (FitsUnderPeakSoFar(reportBytes)) StartReportAhead(reportAhead);
    ShipmentFindings shipmentFindings;
    const WriteBackOptions options{Settings.ReportOption, Settings.DataOption,
                                   Settings.UpdateWeight, Settings.ApplyAdjustments};
    UnwrittenRows unwritten;
    try {
        // A store that another program cut short or replaced under the run is not written to.
        TurboDB.CheckUnchanged();
        // The shipments the journal keeps are listed on the second core while the store is
        // written (the write stages change no shipment), when holding them that long does not
        // raise the run's peak; else after the store's rows are let go.
        const bool keepsBilled = journal.Journaled() && Settings.LookForFindings;
        std::future<std::vector<BilledShipment>> billedAhead;
        if (keepsBilled &&
            FitsUnderPeakSoFar(BilledShipmentsBytes(Tables) + (reportAhead ? reportBytes : 0))) {
            try {
                billedAhead =
                    std::async(std::launch::async, [this] { return BilledShipments(Tables); });
            } catch (const std::system_error&) {
                // No thread to be had: worked out below, on the run's own.
            }
        }
        // The store keeps more of its pages while it is written, when they too fit under the
        // run's peak so far with what is held beside them.
        const size_t heldBeside = (billedAhead.valid() ? BilledShipmentsBytes(Tables) : 0) +
                                  (reportAhead ? reportBytes : 0);
        if (Settings.ReportOption == ReportOption::UpdateData &&
            FitsUnderPeakSoFar(kPagesForWrites + heldBeside)) {
            TurboDB.KeepPagesForWrites(kPagesForWrites);
        }
        journal.SetStage("cost update");
        StoreWeights weightsBefore;
        UpdateStoreCosts(Tables.mdsUPS, TurboTracking, Lookups, options, display, unwritten,
                         Settings.LookForFindings ? &weightsBefore : nullptr);
        // The findings about found shipments are built on the second core while the adjustments
        // are applied: that stage changes none of the shipments.
        auto buildShipmentFindings = [&] {
            return BuildShipmentFindings(Tables.mdsUPS, weightsBefore, Settings.Thresholds);
        };
        std::future<ShipmentFindings> shipmentsFound;
        if (Settings.LookForFindings) {
            try {
                shipmentsFound = std::async(std::launch::async, buildShipmentFindings);
            } catch (const std::system_error&) {
                // No thread to be had: built below, on the run's own.
            }
        }
        if (Settings.ApplyAdjustments) {
            journal.SetStage("adjustments");
            ApplyStoreAdjustments(Tables.mdsAdjmnts, Tables.mdsUPS, TurboTracking, Lookups, options,
                                  display, unwritten);
        }
        if (reportAhead) reportAhead->AdjustmentsApplied();
        if (Settings.LookForFindings) {
            shipmentFindings =
                shipmentsFound.valid() ? shipmentsFound.get() : buildShipmentFindings();
        }
        display.SetCounter(Counter::Trans, static_cast<int64_t>(n));
        display.SetCounter(Counter::Shipments, static_cast<int64_t>(Tables.mdsUPS.Count()));
        display.SetCounter(Counter::Missing, static_cast<int64_t>(Tables.mdsMiss.Count()));
        lastRunUnreadableDates_ = Lookups.UnreadableDates();
        // The write stages are done with the store's rows: they go before the journal's
        // shipments are listed and its pages written, which keeps the run's peak down.
        Lookups.EndRun();
        const RunCounters counters{static_cast<int64_t>(n),
                                   static_cast<int64_t>(Tables.mdsUPS.Count()),
                                   static_cast<int64_t>(Tables.mdsMiss.Count()),
                                   static_cast<int64_t>(Tables.mdsRtns.Count()),
                                   static_cast<int64_t>(Tables.mdsAdjmnts.Count()),
                                   lastRunUnreadableDates_,
                                   lastRunNotes_.Counts()};  // the report's cuts come later
        journal.WriteBeforeCommit(counters);
        if (keepsBilled && billedAhead.valid()) {
            std::vector<BilledShipment> billed = billedAhead.get();
            WriteBilledInPieces(journal, billed.size(),
                                [&](size_t i) { return std::move(billed[i]); });
        } else if (keepsBilled) {
            WriteBilledShipments(journal, Tables, BilledOrder(Tables));
        }
        TurboDB.CheckUnchanged();
        journal.Commit();
    } catch (...) {
        // Nothing of a run whose closing stages failed may reach the store, nor its report.
        if (reportAhead) reportAhead->Abandon();
        try {
            TurboDB.RollbackTransaction();
        } catch (...) {
        }
        throw;
    }
    lastRunCommitted_ = true;
    lastRunId_ = journal.RunId();
    lastRunJournal_ = Settings.JournalFile;
    if (Settings.LookForFindings) {
        std::vector<EarlierBilling> earlier;
        try {
            for (PriorBilling& prior : journal.PriorBillings()) {
                earlier.push_back({std::move(prior.shipment.trackNbr),
                                   Currency::FromTenThousandths(prior.shipment.amount), prior.runId,
                                   std::move(prior.dataFile), std::move(prior.startedAt)});
            }
        } catch (const std::exception&) {
            // A journal that cannot be read now (a report-only run) only costs these findings;
            // a writing run has read it inside its transaction already.
        }
        lastFindings_ = BuildFindings(Tables, facts, std::move(shipmentFindings), earlier);
    }
    PrintAndSaveReport(reportAhead ? &*reportAhead : nullptr);
    const ReportNotes& cut = lastRunNotes_.report;
    if (cut.cutAmounts + cut.cutWeights + cut.cutDates + cut.cutTexts > 0) {
        try {
            journal.WriteReportCuts(lastRunNotes_.Counts());
        } catch (const std::exception&) {
            // The run and its report stand and the run says the cuts; only `history` lacks them.
        }
    }
    // Rows that could never match are said last, so the status keeps it.
    if (lastRunUnreadableDates_ > 0)
        display.SetStatus(UnreadableDatesText(lastRunUnreadableDates_));
    display.ProcessEvents();
    if (loopError) std::rethrow_exception(loopError);
    // What the write stages could not write is an error of a committed run, like a row-loop
    // error: the rest stays written, and the run does not end as a success.
    if (unwritten.count > 0) throw UnwrittenRowsError(unwritten.Describe(TurboDB.Path()));
}

std::vector<RowChange> TApps::LastRunChanges() {
    if (!lastRunId_) return {};
    return JournalOf(TurboDB, lastRunJournal_)->Changes(*lastRunId_);
}

bool TApps::LastRunFoundChargeLines() const {
    return Tables.mdsUPS.Count() + Tables.mdsMiss.Count() + Tables.mdsRtns.Count() +
               Tables.mdsAdjmnts.Count() >
           0;
}

namespace {

// A long report moves the progress bar twice, over the rows laid out and then over the pages
// written, with events passed as in the row loop.
class ReportOnDisplay final : public ReportProgress {
  public:
    explicit ReportOnDisplay(ProgressSink& display) : display_(display) {}
    void Begin(ReportPass, int64_t total) override { display_.SetProgressMax(total); }
    void Advance(int64_t done) override {
        display_.SetProgressPosition(done);
        display_.ProcessEvents();
    }

  private:
    ProgressSink& display_;
};

}  // namespace

void TApps::StartReportAhead(std::optional<ReportAhead>& ahead) {
    if (!Settings.WriteReport) return;
    // A device or a pipe is refused before the run; one put in the report's place since would be
    // written in place, getting the report of a run that may still fail: drawn after the commit.
    if (report::WrittenInPlace(Settings.ReportFile)) return;
    // The tables put their rows in order now, so that the report's threads and the closing
    // stages only read that order.
    Tables.mdsUPS.InOrder();
    Tables.mdsMiss.InOrder();
    Tables.mdsRtns.InOrder();
    Tables.mdsAdjmnts.InOrder();
    try {
        ahead.emplace(ReportInputs{Tables, Settings.Company, Settings.Kind, Regional, Clock()},
                      Settings.ReportFile);
    } catch (const std::system_error&) {
        // No thread to be had: drawn after the commit.
    }
}

void TApps::PrintAndSaveReport(ReportAhead* ahead) {
    if (!Settings.WriteReport) return;
    Display().SetStatus("Printing and saving the Tarnvale report...");
    const bool writeFindings = Settings.WriteFindingsReport && CountActionable(lastFindings_) > 0;
    const std::string findingsFile =
        writeFindings ? FindingsReportFileName(Settings.ReportFile) : std::string();
    const ReportInputs findingsInputs{Tables, Settings.Company, Settings.Kind, Regional, Clock()};
    const auto printFindings = [&]() -> std::optional<std::string> {
        try {
            PrintFindingsReport(lastFindings_, findingsInputs, findingsFile);
            return std::nullopt;
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    // The findings report reads only the findings, so it is written on a thread of its own
    // while the cost report is drawn here; its outcome is taken after the cost report's, as
    // when they ran one after the other. Without a thread it is written afterwards, here.
    std::future<std::optional<std::string>> findingsDone;
    if (writeFindings) {
        try {
            findingsDone = std::async(std::launch::async, printFindings);
        } catch (const std::system_error&) {
        }
    }
    try {
        if (ahead) {
            lastRunNotes_.report = ahead->Finish(Display());
        } else {
            const ReportInputs inputs{Tables, Settings.Company, Settings.Kind, Regional, Clock()};
            ReportOnDisplay progress(Display());
            lastRunNotes_.report =
                tarnvale::PrintAndSaveReport(inputs, Settings.ReportFile, &progress);
        }
    } catch (const std::exception& error) {
        // The store is committed by now; the failure is kept for the caller to report.
        lastReportError_ = error.what();
    }
    if (!writeFindings) return;
    const std::optional<std::string> findingsError =
        findingsDone.valid() ? findingsDone.get() : printFindings();
    if (!findingsError) {
        lastFindingsReport_ = findingsFile;
    } else if (!lastReportError_) {
        lastReportError_ = findingsError;
    }
}

}  // namespace tarnvale
