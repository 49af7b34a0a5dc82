#include "run/RunJournalHook.h"

#include <cstdio>
#include <filesystem>

namespace tarnvale {

namespace {

std::string FormatMoment(const LocalMoment& moment) {
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", moment.hour, moment.minute, moment.second);
    return moment.date.ToIsoText() + time;
}

std::string DescribeOptions(const RunSettings& settings) {
    std::string text = "kind=" + std::string(FileKindName(settings.Kind));
    text += settings.DataOption == DataOption::UpdateAll ? "; update all" : "; 0 or missing only";
    text += settings.UpdateWeight ? "; weight" : "; no weight";
    text += settings.ApplyAdjustments ? "; adjustments" : "; no adjustments";
    return text;
}

std::string DescribePrior(const JournalRun& prior, const std::string& dataFile,
                          const std::string& storePath) {
    return "The data file \"" + dataFile +
           "\" has the same content as a file already applied to "
           "the store \"" +
           storePath + "\" on " + prior.header.startedAt + " (run " + std::to_string(prior.runId) +
           ", \"" + prior.header.dataFile + "\").";
}

}  // namespace

std::optional<JournalRun> FindPriorApplication(const std::string& journalPath,
                                               const std::string& storePath,
                                               const std::string& dataFile) {
    const StoreJournal journal = JournalOfStore(storePath, journalPath);
    return journal.journal->PriorApplication(journal.identity, FileSha256(dataFile));
}

std::string RepeatQuestion(const JournalRun& prior, const std::string& dataFile,
                           const std::string& storePath) {
    return DescribePrior(prior, dataFile, storePath) +
           " Applying it again writes its costs again and applies its adjustments a second "
           "time. Apply it again?";
}

std::string RepeatRefusal(const JournalRun& prior, const std::string& dataFile,
                          const std::string& storePath) {
    return DescribePrior(prior, dataFile, storePath) +
           " Applying it again would apply its adjustments a second time, so it was not run. "
           "Nothing was changed.";
}

RunJournalHook::RunJournalHook(const RunSettings& settings, StoreConnection& store,
                               StoreQuery& tracking, LocalMoment startedAt)
    : settings_(settings),
      store_(store),
      tracking_(tracking),
      writes_(settings.ReportOption == ReportOption::UpdateData) {
    header_.startedAt = FormatMoment(startedAt);
}

RunJournalHook::~RunJournalHook() {
    if (recorder_) tracking_.SetPostObserver(nullptr);
}

void RunJournalHook::GuardAgainstRepeat() {
    // Without a store the run fails when its transaction begins, naming no journal.
    if (!writes_ || settings_.JournalFile.empty() || guarded_ || !store_.IsConnected()) return;
    guarded_ = true;
    header_.storePath = StoreIdentity(store_);
    header_.dataFile = CanonicalFilePath(settings_.DataFile);
    header_.options = DescribeOptions(settings_);
    std::error_code error;
    const auto size = std::filesystem::file_size(settings_.DataFile, error);
    header_.dataSize = error ? -1 : static_cast<int64_t>(size);
    // The digest of a large file takes a while: it is worked out beside the run, and waited
    // for here only when the journal holds a run of a file of the same size on this store.
    digest_ = std::async(std::launch::async, FileSha256, settings_.DataFile);
    // Attached (and checked) now, outside the run's transaction; this early look takes no lock
    // that outlasts it. It is what the user is asked about; the look that decides comes under
    // the run's write lock, just before its commit.
    journal_ = JournalForRun(store_, settings_.JournalFile);
    RunJournal& reader = *journal_;
    if (header_.dataSize >= 0 && !reader.MayHoldApplication(header_.storePath, header_.dataSize)) {
        return;
    }
    header_.dataSha256 = digest_.get();
    const std::optional<JournalRun> prior =
        reader.PriorApplication(header_.storePath, header_.dataSha256);
    if (!prior) return;
    const bool again =
        settings_.ConfirmRepeat &&
        settings_.ConfirmRepeat(RepeatQuestion(*prior, settings_.DataFile, header_.storePath));
    if (!again) throw RepeatRefused(RepeatRefusal(*prior, settings_.DataFile, header_.storePath));
    agreedRepeatOf_ = prior->runId;
}

void RunJournalHook::Start() {
    // Without a journal file the run is exactly as it was before journals existed.
    GuardAgainstRepeat();
    if (!journal_) return;
    recorder_ = std::make_unique<ChangeRecorder>(store_);
    // The changes go into the journal as they come rather than wait in memory for the commit.
    recorder_->SetSink([this](const std::vector<RowChange>& batch) {
        OpenEntry();
        journal_->WriteChanges(*runId_, changesWritten_ + 1, batch);
        changesWritten_ += static_cast<int64_t>(batch.size());
    });
    tracking_.SetPostObserver(recorder_.get());
}

void RunJournalHook::SetStage(const char* stage) {
    if (recorder_) recorder_->SetStage(stage);
}

void RunJournalHook::OpenEntry() {
    if (runId_) return;
    if (header_.dataSha256.empty() && digest_.valid()) header_.dataSha256 = digest_.get();
    // The run holds the store's write lock since its transaction began, and holds the journal's
    // from here to its commit, so no other run can apply a file to this store between this look
    // and the commit. Another run may have applied this file after the early look, though: that
    // one the user was not asked about.
    journal_->LockForWriting();
    RunJournal& reader = *journal_;
    const std::optional<JournalRun> prior =
        reader.PriorApplication(header_.storePath, header_.dataSha256);
    if (prior && prior->runId != agreedRepeatOf_) {
        throw RepeatRefused(RepeatRefusal(*prior, settings_.DataFile, header_.storePath));
    }
    if (settings_.LookForFindings)
        priorBillings_ = reader.BillingsOfOtherFiles(header_.storePath, header_.dataSha256);
    runId_ = journal_->BeginRun(header_);
}

void RunJournalHook::WriteBeforeCommit(const RunCounters& counters) {
    if (!journal_) return;
    OpenEntry();
    recorder_->Flush();
    journal_->FinishRun(*runId_, counters, changesWritten_);
}

void RunJournalHook::WriteBilled(const std::vector<BilledShipment>& billed) {
    if (journal_ && runId_ && !billed.empty()) journal_->WriteBilled(*runId_, billed);
}

std::vector<PriorBilling> RunJournalHook::PriorBillings() {
    if (priorBillings_) return std::move(*priorBillings_);
    // A run that wrote no journal entry ("Report only") reads the journal file on its own.
    if (settings_.JournalFile.empty() || !store_.IsConnected()) return {};
    const std::unique_ptr<JournalReader> reader = JournalOf(store_, settings_.JournalFile);
    const std::string storePath = StoreIdentity(store_);
    if (!reader->HasBillings(storePath)) return {};
    return reader->BillingsOfOtherFiles(storePath, FileSha256(settings_.DataFile));
}

void RunJournalHook::Commit() {
    if (journal_) {
        journal_->Commit();
    } else {
        store_.CommitTransaction();
    }
}

std::optional<int64_t> RunJournalHook::RunId() const {
    return runId_;
}

void RunJournalHook::WriteReportCuts(const RunNoteCounts& notes) {
    if (journal_ && runId_) journal_->WriteReportCuts(*runId_, notes);
}

}  // namespace tarnvale
