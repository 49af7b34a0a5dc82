#pragma once

#include <memory>
#include <string>

#include "store/journal/RunJournal.h"

struct sqlite3;

namespace tarnvale {

class RowsInsert;

// Questions to a journal file: through a connection of its own (path), or through the store
// connection it is attached to for a run (the attachment's schema).
class FileJournalReader final : public JournalReader {
  public:
    // An absent journal file reads as an empty journal.
    explicit FileJournalReader(const std::string& journalPath);
    FileJournalReader(sqlite3* attachedTo, std::string schema);
    ~FileJournalReader() override;
    FileJournalReader(const FileJournalReader&) = delete;
    FileJournalReader& operator=(const FileJournalReader&) = delete;

    std::string Name() const override { return "the run journal \"" + path_ + "\""; }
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
    std::vector<JournalRun> QueryRuns(const std::string& where,
                                      const std::vector<std::string>& args);
    [[noreturn]] void Fail(const std::string& what) const;
    sqlite3* db_ = nullptr;
    bool owned_ = false;
    std::string schema_ = "main";
    std::string path_;
};

// The journal file of an SQLite store, attached to the store connection for one writing run, so
// that the journal's rows are committed or rolled back together with the store's own changes.
// The journal's tables live in the journal file only.
class FileJournal final : public RunJournal {
  public:
    static constexpr const char* kSchema = "tarnvale_journal";

    // Outside a transaction: creates the journal's folder, file and tables as needed, checks that
    // the file is sound, and attaches it. Throws JournalError naming the journal when it cannot,
    // or when the journal is damaged.
    FileJournal(StoreConnection& store, const std::string& journalPath);
    ~FileJournal() override;  // detaches (after the run's commit or rollback)
    FileJournal(const FileJournal&) = delete;
    FileJournal& operator=(const FileJournal&) = delete;

    // False when the store keeps a write-ahead log: SQLite then commits the store and the
    // journal one after the other, so a crash between the two may leave them apart.
    bool Atomic() const override { return atomic_; }
    // Until it is taken, runs on other stores that share the journal are not held up.
    void LockForWriting() override;
    int64_t BeginRun(const RunHeader& header) override;
    void WriteChanges(int64_t runId, int64_t firstSeq,
                      const std::vector<RowChange>& changes) override;
    void FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten) override;
    void WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed) override;
    void WriteReportCuts(int64_t runId, const RunNoteCounts& notes) override;
    void Commit() override;

    std::string Name() const override { return "the run journal \"" + path_ + "\""; }
    std::vector<JournalRun> Runs(const std::string& storePath) override {
        return reader_->Runs(storePath);
    }
    std::optional<JournalRun> Run(int64_t runId) override { return reader_->Run(runId); }
    std::optional<JournalRun> PriorApplication(const std::string& storePath,
                                               const std::string& dataSha256) override {
        return reader_->PriorApplication(storePath, dataSha256);
    }
    bool MayHoldApplication(const std::string& storePath, int64_t dataSize) override {
        return reader_->MayHoldApplication(storePath, dataSize);
    }
    std::vector<RowChange> Changes(int64_t runId) override { return reader_->Changes(runId); }
    bool HasBillings(const std::string& storePath) override {
        return reader_->HasBillings(storePath);
    }
    std::vector<PriorBilling> BillingsOfOtherFiles(const std::string& storePath,
                                                   const std::string& dataSha256) override {
        return reader_->BillingsOfOtherFiles(storePath, dataSha256);
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    StoreConnection& store_;
    std::string path_;
    bool atomic_ = true;
    std::unique_ptr<FileJournalReader> reader_;  // through the attachment
    // The run's inserts of changes and shipments, prepared at their first batch.
    std::unique_ptr<RowsInsert> changesInsert_;
    std::unique_ptr<RowsInsert> billedInsert_;
};

}  // namespace tarnvale
