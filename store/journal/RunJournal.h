#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/StoreConnection.h"
#include "store/journal/RowChanges.h"

namespace tarnvale {

class ServerJournal;

// The journal cannot be opened, read or written; its text names the journal file.
class JournalError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// Where the journal lives: $TARNVALE_JOURNAL when set, else $XDG_DATA_HOME/tarnvale/journal.db,
// else ~/.local/share/tarnvale/journal.db.
std::string DefaultJournalPath();

// The identity of a store or data file: its canonical absolute path (the absolute path when the
// file no longer exists), so that two spellings of one file are the same store.
std::string CanonicalFilePath(const std::string& path);
// The identity of an open store in the journal: its file's canonical path, or for a
// PostgreSQL store its database and schema, whichever URI a desk opened it by.
std::string StoreIdentity(const StoreConnection& store);

// The text of the error for a damaged journal: it names the journal and says how to move it aside.
std::string DamagedJournalText(const std::string& path, const std::string& detail);

// SHA-256 of a file's content as 64 lower-case hex digits; throws FileError naming the file.
std::string FileSha256(const std::string& path);

// What the journal keeps about one run besides its row changes.
struct RunHeader {
    std::string kind = "run";  // "run" or "undo"
    std::string storePath;     // canonical
    std::string dataFile;      // empty for an undo
    std::string dataSha256;
    std::string options;    // the run's options in words
    std::string startedAt;  // local time, 'YYYY-MM-DD HH:MM:SS'
    std::optional<int64_t> undoOf;
    int64_t dataSize = -1;  // bytes; -1 when not known
};

// What a run guessed or shortened, kept so that `history` can say it again. Journals from
// before these were kept read as nothing guessed.
struct RunNoteCounts {
    int64_t datesAsToday = 0;  // dates of the file that could not be read, taken as today
    int64_t cutAmounts = 0, cutWeights = 0, cutDates = 0, cutTexts = 0;  // cut by the report
    int64_t unreadableCharacters = 0;  // of a UTF-8 file, beyond Windows-1252, read as "?"
};

struct RunCounters {
    int64_t trans = 0, shipments = 0, missing = 0, returns = 0, adjmnts = 0;
    int64_t unreadableDates = 0;  // Tracking rows met whose DateAdded is no date
    RunNoteCounts notes;
};

// The values that finish a run's entry, in the order both journals' UPDATE of Runs binds them:
// the counters, the rows written, the notes, and last the run's id.
std::array<int64_t, 14> FinishedRunValues(const RunCounters& counters, int64_t rowsWritten,
                                          int64_t runId);

// A shipment a run consolidated and what it billed, kept so that a later run of another file
// can tell a shipment billed twice. The tracking number's letter case is folded.
struct BilledShipment {
    std::string trackNbr;  // Windows-1252
    int64_t amount = 0;    // ten-thousandths of a dollar
};

// A shipment billed by an earlier run.
struct PriorBilling {
    BilledShipment shipment;
    int64_t runId = 0;
    std::string dataFile;
    std::string startedAt;
};

// A committed run as the journal lists it.
struct JournalRun {
    int64_t runId = 0;
    RunHeader header;
    RunCounters counters;
    int64_t rowsWritten = 0;
    bool atomic = true;               // false: the store kept a write-ahead log
    std::optional<int64_t> undoneBy;  // the undo run that reversed it
};

// The journal attached to the store connection for one writing run, so that the journal's rows
// are committed or rolled back together with the store's own changes: a journal entry exists
// exactly for the runs that committed. The journal's tables live in the journal file only; a
// PostgreSQL store keeps its journal in its own database (ServerJournal) and ignores the file.
class JournalAttachment {
  public:
    static constexpr const char* kSchema = "tarnvale_journal";

    // Outside a transaction: creates the journal's folder, file and tables as needed, checks that
    // the file is sound, and attaches it. Throws JournalError naming the journal when it cannot,
    // or when the journal is damaged.
    JournalAttachment(StoreConnection& store, const std::string& journalPath);
    ~JournalAttachment();  // detaches (after the run's commit or rollback)
    JournalAttachment(const JournalAttachment&) = delete;
    JournalAttachment& operator=(const JournalAttachment&) = delete;

    // False when the store keeps a write-ahead log: SQLite then commits the store and the
    // journal one after the other, so a crash between the two may leave them apart.
    bool Atomic() const { return atomic_; }

    // Inside the store's open transaction, before the journal is read in it: takes the journal's
    // write lock (waiting up to the busy timeout for another run's commit), which the
    // transaction then holds to its end. Until then, runs on other stores that share the
    // journal are not held up. Throws JournalError naming the journal.
    void LockForWriting();
    // Inside the store's open transaction: writes the run and its changes; returns the run id.
    int64_t WriteRun(const RunHeader& header, const RunCounters& counters,
                     const std::vector<RowChange>& changes);
    // The same in steps, for a run whose changes come in batches: the run's entry first (its
    // counters still empty), then each batch with the sequence number its first change takes
    // (from 1), then the counters and the number of changes written.
    int64_t BeginRun(const RunHeader& header);
    void WriteChanges(int64_t runId, int64_t firstSeq, const std::vector<RowChange>& changes);
    void FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten);

    // Inside the store's open transaction: the shipments the run billed.
    void WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed);

    // After the commit, once the report is written: the values it cut, into the run's entry.
    // Throws JournalError naming the journal.
    void WriteReportCuts(int64_t runId, const RunNoteCounts& notes);

    // Commits the store's transaction, and the journal's rows with it; a failure names both files.
    void Commit();

    sqlite3* Handle() const { return store_.Handle(); }

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    StoreConnection& store_;
    std::string path_;
    bool atomic_ = true;
    std::unique_ptr<ServerJournal> server_;
};

// Read-only questions to a journal: through its own connection (path) or, with schema
// JournalAttachment::kSchema, through a store connection it is attached to.
class JournalReader {
  public:
    // An absent journal file reads as an empty journal.
    explicit JournalReader(const std::string& journalPath);
    JournalReader(sqlite3* attachedTo, std::string schema);
    // The journal of an open store: attached to it for a run (JournalAttachment), or the
    // server journal of a PostgreSQL store.
    explicit JournalReader(StoreConnection& store);
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // The committed runs on a store (canonical path), oldest first.
    std::vector<JournalRun> Runs(const std::string& storePath);
    std::optional<JournalRun> Run(int64_t runId);
    // The latest run, not undone, that applied a file of this content to this store: one that
    // changed at least one row.
    std::optional<JournalRun> PriorApplication(const std::string& storePath,
                                               const std::string& dataSha256);
    // Whether a run on the store may have had a data file of this size: only then is the
    // content's digest needed before a run can start.
    bool MayHoldApplication(const std::string& storePath, int64_t dataSize);
    // The row changes of one run, in posting order.
    std::vector<RowChange> Changes(int64_t runId);
    // Whether any run on the store recorded the shipments it billed.
    bool HasBillings(const std::string& storePath);
    // The shipments billed by the runs on the store, not undone, of files of other content.
    // A journal from before billings were kept has none.
    std::vector<PriorBilling> BillingsOfOtherFiles(const std::string& storePath,
                                                   const std::string& dataSha256);

  private:
    std::vector<JournalRun> QueryRuns(const std::string& where,
                                      const std::vector<std::string>& args);
    [[noreturn]] void Fail(const std::string& what) const;
    sqlite3* db_ = nullptr;
    std::unique_ptr<ServerJournal> server_;
    bool owned_ = false;
    std::string schema_ = "main";
    std::string path_;
};

// The journal of the runs on an open store: the store's own for a PostgreSQL store, else the
// journal file.
JournalReader JournalOf(StoreConnection& store, const std::string& journalPath);

}  // namespace tarnvale
