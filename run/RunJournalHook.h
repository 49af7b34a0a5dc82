#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/Clock.h"
#include "run/RunSettings.h"
#include "store/StoreQuery.h"
#include "store/journal/RowChanges.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

// A writing run refused because the store already took a file of the same content.
class RepeatRefused : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// The latest committed, not undone run that applied a file of this content to this store, for
// the window to ask about before it starts a writing run. Throws FileError for an unreadable
// data file and JournalError for an unreadable journal.
std::optional<JournalRun> FindPriorApplication(const std::string& journalPath,
                                               const std::string& storePath,
                                               const std::string& dataFile);

// The yes/no question put to the user about a repeat, and the text of a refusal.
std::string RepeatQuestion(const JournalRun& prior, const std::string& dataFile,
                           const std::string& storePath);
std::string RepeatRefusal(const JournalRun& prior, const std::string& dataFile,
                          const std::string& storePath);

// The journal's part in one run. A "Report only" run, or any run when the settings name no
// journal file, is left alone. A writing run is first checked against the journal for a repeat
// (the user may be asked), then its posts are recorded; just before the commit the journal is
// checked again under the run's write lock, and the run is written into it inside the run's own
// transaction. Its changes are written there as they are posted (the check comes before the
// first of them), so that a large run does not hold them all in memory. Only that second look
// decides: a run that another run applied in between, which the user was not asked about, is
// refused then.
class RunJournalHook {
  public:
    RunJournalHook(const RunSettings& settings, StoreConnection& store, StoreQuery& tracking,
                   LocalMoment startedAt);
    ~RunJournalHook();  // stops watching and detaches the journal
    RunJournalHook(const RunJournalHook&) = delete;
    RunJournalHook& operator=(const RunJournalHook&) = delete;

    // Before the file is read: attaches and checks the journal, then throws RepeatRefused
    // unless settings.ConfirmRepeat agrees to apply again a file this store already took.
    void GuardAgainstRepeat();
    // Before the run's transaction begins: starts recording.
    void Start();
    void SetStage(const char* stage);
    // Inside the run's transaction, just before its commit: throws RepeatRefused when the store
    // took this file in a run the user was not asked about, else writes the run's entry.
    void WriteBeforeCommit(const RunCounters& counters);
    // After WriteBeforeCommit, before the commit: shipments the run billed, journaled with it,
    // in pieces of whole tracking numbers (a number's found and missing shipments in one piece).
    void WriteBilled(const std::vector<BilledShipment>& billed);
    bool Journaled() const { return journal_ != nullptr; }
    // What runs of other files billed earlier on this store: read in the run's transaction
    // when it is journaled, else from the journal file (empty when there is none).
    std::vector<PriorBilling> PriorBillings();
    // Commits the run's transaction (with the journal's rows, when journaled).
    void Commit();
    // The run's entry in the journal, once it has one (its changes are read back from there).
    std::optional<int64_t> RunId() const;
    // After the commit: what the report cut, into the run's entry when it has one. The store is
    // committed by then, so a journal that refuses it only costs `history` these counts.
    void WriteReportCuts(const RunNoteCounts& notes);

  private:
    // Under the journal's write lock: the repeat check, then the run's entry. Once per run,
    // at its first batch of changes or else just before its commit.
    void OpenEntry();

    const RunSettings& settings_;
    StoreConnection& store_;
    StoreQuery& tracking_;
    bool writes_;
    bool guarded_ = false;
    std::optional<int64_t> agreedRepeatOf_;  // the application the user agreed to repeat
    RunHeader header_;
    std::future<std::string> digest_;  // the data file's SHA-256, worked out beside the run
    std::unique_ptr<RunJournal> journal_;
    std::optional<int64_t> runId_;  // the run's entry, once written
    std::unique_ptr<ChangeRecorder> recorder_;
    int64_t changesWritten_ = 0;
    std::optional<std::vector<PriorBilling>> priorBillings_;
};

}  // namespace tarnvale
