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

// Questions to the run journal of a store, whichever engine keeps it: a journal file beside an
// SQLite store (store/sqlite/FileJournal), or schema "tarnvale" in a PostgreSQL store's own
// database (store/postgres/ServerJournal).
class JournalReader {
  public:
    virtual ~JournalReader() = default;

    // The journal as messages name it: `the run journal "<file>"`, or the schema and its store.
    virtual std::string Name() const = 0;
    // The committed runs on a store (its identity), oldest first.
    virtual std::vector<JournalRun> Runs(const std::string& storePath) = 0;
    virtual std::optional<JournalRun> Run(int64_t runId) = 0;
    // The latest run, not undone, that applied a file of this content to this store: one that
    // changed at least one row.
    virtual std::optional<JournalRun> PriorApplication(const std::string& storePath,
                                                       const std::string& dataSha256) = 0;
    // Whether a run on the store may have had a data file of this size: only then is the
    // content's digest needed before a run can start.
    virtual bool MayHoldApplication(const std::string& storePath, int64_t dataSize) = 0;
    // The row changes of one run, in posting order.
    virtual std::vector<RowChange> Changes(int64_t runId) = 0;
    // Whether any run on the store recorded the shipments it billed.
    virtual bool HasBillings(const std::string& storePath) = 0;
    // The shipments billed by the runs on the store, not undone, of files of other content.
    // A journal from before billings were kept has none.
    virtual std::vector<PriorBilling> BillingsOfOtherFiles(const std::string& storePath,
                                                           const std::string& dataSha256) = 0;
};

// The journal of one writing run (or undo), written inside the store's own transaction so that
// a journal entry exists exactly for the runs that committed. Its questions are answered inside
// that transaction too.
class RunJournal : public JournalReader {
  public:
    // False when the store and its journal may commit apart (an SQLite store keeping a
    // write-ahead log: its journal file is then committed after it).
    virtual bool Atomic() const = 0;

    // Inside the store's open transaction, before the journal is read in it: takes the journal's
    // write lock (waiting up to the busy timeout for another run's commit), which the
    // transaction then holds to its end. Throws JournalError naming the journal.
    virtual void LockForWriting() = 0;
    // The run's entry first (its counters still empty), then each batch of its changes with the
    // sequence number its first change takes (from 1), then the counters and the number of
    // changes written. BeginRun returns the run's id.
    virtual int64_t BeginRun(const RunHeader& header) = 0;
    virtual void WriteChanges(int64_t runId, int64_t firstSeq,
                              const std::vector<RowChange>& changes) = 0;
    virtual void FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten) = 0;
    // Inside the store's open transaction: the shipments the run billed.
    virtual void WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed) = 0;
    // After the commit, once the report is written: the values it cut, into the run's entry.
    // Throws JournalError naming the journal.
    virtual void WriteReportCuts(int64_t runId, const RunNoteCounts& notes) = 0;
    // Commits the store's transaction, and the journal's rows with it; a failure names both.
    virtual void Commit() = 0;

    // The steps above in one, for a run whose changes are all at hand.
    int64_t WriteRun(const RunHeader& header, const RunCounters& counters,
                     const std::vector<RowChange>& changes);
};

// Outside a transaction: readies the journal of an open store for a writing run (a journal
// file is created as needed, checked and attached to the store connection until the returned
// journal is destroyed, after the run's commit or rollback). Throws JournalError naming the
// journal when it cannot, or when the journal is damaged.
std::unique_ptr<RunJournal> JournalForRun(StoreConnection& store, const std::string& journalPath);

// The journal of the runs on an open store, read outside a run: the journal file (an absent
// file reads as an empty journal), or the server store's own.
std::unique_ptr<JournalReader> JournalOf(StoreConnection& store, const std::string& journalPath);

// The same for a store named by its text, for the commands that only read the journal: a
// store file need not exist any more, a server store is connected to (its journal is in it).
struct StoreJournal {
    std::unique_ptr<StoreConnection> store;  // only when the journal lives in the store
    std::unique_ptr<JournalReader> journal;
    std::string identity;  // the store as the journal names it
};
StoreJournal JournalOfStore(const std::string& storeText, const std::string& journalPath);

}  // namespace tarnvale
