#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/journal/RunJournal.h"
#include "store/postgres/PgConnection.h"

namespace tarnvale {

// A row's place at the end of a run, "(block,line)", as one number for the journal's RowId,
// and back. An undo finds the row there; a later write by another program moves it, and the
// undo then reports the row as gone.
int64_t PgPlaceNumber(const std::string& ctid);
std::string PgPlaceText(int64_t number);

// The run journal of a PostgreSQL store: the same runs, changes and billings as a journal
// file, kept in the store's own database in the schema "tarnvale", so that a run and its entry
// commit in the one transaction. The schema and its tables are made by the first writing run,
// inside its transaction; until then the journal reads as empty.
class ServerJournal final : public RunJournal {
  public:
    static constexpr const char* kSchema = "tarnvale";

    // The changes of a run wait to be sent until its end, or until their text grows this large.
    static constexpr size_t kUnsentTextLimit = size_t{32} << 20;

    explicit ServerJournal(PgConnection& server, size_t unsentTextLimit = kUnsentTextLimit)
        : server_(server), unsentTextLimit_(unsentTextLimit) {}

    // "the run journal in schema tarnvale of <store>", for messages.
    std::string Name() const override;

    // The run and its entry commit together or neither.
    bool Atomic() const override { return true; }
    // Inside the run's transaction, before the journal is read in it: waits for the runs of
    // every store of this database that are writing their entries, then makes the journal's
    // tables when they are missing.
    void LockForWriting() override;
    int64_t BeginRun(const RunHeader& header) override;
    void WriteChanges(int64_t runId, int64_t firstSeq,
                      const std::vector<RowChange>& changes) override;
    void FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten) override;
    void WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed) override;
    void WriteReportCuts(int64_t runId, const RunNoteCounts& notes) override;
    // The server's message says whether the run and its entry were committed.
    void Commit() override { server_.CommitTransaction(); }

    std::vector<JournalRun> Runs(const std::string& storePath) override;
    std::optional<JournalRun> Run(int64_t runId) override;
    std::optional<JournalRun> PriorApplication(const std::string& storePath,
                                               const std::string& dataSha256) override;
    bool MayHoldApplication(const std::string& storePath, int64_t dataSize) override;
    std::vector<RowChange> Changes(int64_t runId) override;
    bool HasBillings(const std::string& storePath) override;
    std::vector<PriorBilling> BillingsOfOtherFiles(const std::string& storePath,
                                                   const std::string& dataSha256) override;

  private:
    bool Exists();
    std::vector<JournalRun> QueryRuns(const std::string& where,
                                      const std::vector<std::optional<std::string>>& values);
    PgConnection& server_;
    std::optional<bool> exists_;
    // The changes written so far: their sequence number, row handle and the place written.
    // A row written again later moves; the run's end gives its changes the last place.
    struct Written {
        int64_t seq, handle, place;
    };
    std::vector<Written> written_;
    // The changes not yet sent: each one's line of COPY text from NumericKey on (in
    // unsentText_, up to end), its sequence number and row handle. They go to the server at the
    // run's end, or once they grow large: one COPY instead of one per batch, which would make
    // the writes on their way wait for it, and each row at its last place. The line holds the
    // old values, then the new.
    struct Unsent {
        int64_t seq, handle;
        size_t end;
    };
    void SendChanges();
    // A store's trigger may change a column the run wrote after the run's write: the new values
    // of each unsent change as the row held them then, as COPY fields. A change followed by
    // another of the same row gets that one's old values; the last change of a row gets the
    // values its row holds now, read from its last place. Empty for a store without triggers,
    // where the values sent are those the rows hold.
    std::vector<std::string> NewValuesLeft();
    // The COPY text of an unsent change, with its newline.
    std::string_view LineOf(size_t change) const;
    size_t unsentTextLimit_;
    std::vector<Unsent> unsent_;
    std::string unsentText_;
    int64_t unsentRun_ = 0;
};

}  // namespace tarnvale
