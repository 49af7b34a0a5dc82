#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/StoreError.h"
#include "store/postgres/PgUri.h"

struct pg_conn;
struct pg_result;

namespace tarnvale {

// One result of a statement; cells are text as the server gives them (UTF-8).
class PgResult {
  public:
    explicit PgResult(pg_result* result) : result_(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;

    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    std::string_view Text(int row, int column) const;  // empty for no value
    // The rows an UPDATE or INSERT changed.
    int64_t Affected() const;
    std::string_view Name(int column) const;
    pg_result* get() const { return result_; }

  private:
    pg_result* result_;
};

// A statement's value: text in the server's own input form, or no value (NULL).
using PgValue = std::optional<std::string>;

// One Tracking row as a write found and left it, as text: NumericKey, TrackingID, Cost, Pounds
// and Ounces before, and Cost, Pounds and Ounces after.
struct PgPost {
    int64_t handle = 0;
    std::array<PgValue, 5> before;
    std::array<PgValue, 3> after;
};

// The connection to an Order Manager store in a PostgreSQL database. Tracking and
// SystemParametersBackEnd are looked for in the URI's schema only; their structure is never
// changed. The password comes from PGPASSWORD or ~/.pgpass through libpq, never from the URI,
// and no message ever holds it.
class PgConnection {
  public:
    // How long a writing run waits for another run on the same store before it gives up.
    static constexpr int kLockTimeoutSeconds = 60;
    // Writes of Tracking rows sent as one statement: a statement per row would cost a large
    // run most of its time in the server's work per statement.
    static constexpr size_t kWritesPerBatch = 4096;

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Closes any open connection, then connects. Throws StoreError naming the store (its URI
    // without password) when the server cannot be reached, refuses the login, or the schema
    // lacks the tables; the connection is then closed.
    void Open(const std::string& uri);
    // For `check`: connects without requiring the tables, which it then reports on.
    void OpenForInspection(const std::string& uri);
    void Close();
    bool IsConnected() const { return conn_ != nullptr; }
    // The URI without password, for messages.
    const std::string& Name() const { return uri_.redacted; }
    const std::string& Schema() const { return uri_.schema; }
    // The same store whatever URI a desk names it by: database and schema, as the server says.
    const std::string& Identity() const { return identity_; }

    // One transaction per run. A writing run first takes the store's run lock (a
    // transaction-scoped advisory lock keyed by the schema), so that two desks never apply
    // files to one store at the same time, then Tracking's write lock, which also proves the
    // user may change Tracking before anything is read. Both wait at most kLockTimeoutSeconds.
    void BeginTransaction(bool forWriting);
    // Throws StoreError when the server did not confirm the commit; the message says that the
    // run may or may not have been kept.
    void CommitTransaction();
    void RollbackTransaction();  // no-op outside a transaction; never throws on a lost server
    bool InTransaction() const;

    // Runs one statement with bound values ($1, $2, ...). what names the step for the message
    // of a failure ("to read Tracking").
    PgResult Execute(const std::string& sql, const std::vector<PgValue>& values, const char* what);
    // Sends rows (tab-separated COPY text, each ending in a newline) into a COPY ... FROM STDIN.
    void Copy(const std::string& copySql, const std::string& rows, const char* what);

    // Runs a COPY ... TO STDOUT and hands each row to row: one line of COPY text, without its
    // newline, valid during the call. Rows come as the server sends them, never all held at once.
    void CopyOut(const std::string& copySql, const std::function<void(std::string_view)>& row,
                 const char* what);

    [[noreturn]] void Fail(const char* what, const pg_result* result) const;

    // A row's number for the rest of the program, in place of SQLite's rowid: PostgreSQL rows
    // have none, and the physical place of a row (ctid) changes when the row is written.
    // Handles count from 1 and hold for one transaction; the run's locks keep every other
    // writer away meanwhile.
    int64_t HandleOf(std::string_view ctid);
    // The same for a place as PlaceKey gives it.
    int64_t HandleOfPlace(uint64_t place);
    // A place "(block,line)" as one number, block << 16 | line, in the order of the places.
    uint64_t PlaceKey(std::string_view ctid) const;
    // The current ctid of a handle; empty for an unknown one. A handle whose write is still on
    // its way first has its batch read back, so the place is never one the row has left.
    const std::string& CtidOf(int64_t handle);
    // A write moved the row to a new place.
    void Moved(int64_t handle, std::string_view ctid);
    // Whether Tracking has triggers or rules of the store's own, as a writing run finds when it
    // begins. Such a trigger may write a row again after the run's write, or write another row
    // the run writes later, and so move it past the place the run knows it by: the places of
    // rows are then followed along their chain of versions before they are used.
    bool FollowsRows() const { return followsRows_; }
    // Brings the places of the handles up to date past the writes of the store's triggers, in
    // one statement per 10,000 handles; only those that may have moved are asked for, after the
    // writes posted (which may move rows too) are sent. Nothing to do on a store without
    // triggers.
    void FollowPlaces(const std::vector<int64_t>& handles);
    // Every handle given out in this transaction, 1 to the count.
    int64_t Handles() const { return static_cast<int64_t>(ctids_.size()); }
    // Counts transactions begun: what was read in an earlier one may be out of date.
    uint64_t TransactionNumber() const { return transactions_; }

    // The columns of a written row's result: its new place, its values before and after (as
    // in PgPost), then the expressions of alsoReturning.
    static constexpr int kAlsoReturnedColumn = 9;

    // Writes columns of one Tracking row at once; LastPost() then holds the row's values before
    // and after, for the run journal. false when no row took the write.
    bool UpdateTrackingRow(int64_t handle,
                           const std::vector<std::pair<std::string, PgValue>>& columns);
    // The same write, batched: it goes out with up to kWritesPerBatch others in one UPDATE ...
    // FROM unnest(...) per set of columns written, which also returns each row's values before
    // and after and the expressions of alsoReturning. done learns the outcome later, in posting
    // order: the result and the row's row in it, or null when no row took the write; LastPost()
    // holds the row's values while done runs. While one batch is at the server the next is
    // gathered. Batches are read back when the next is full, at FinishWrites, when a row with a
    // write on its way is read or written again, and before any other statement, so that
    // nothing ever reads the store without the writes posted before.
    // before, when given, holds the row's value of each column written as it stands now (one
    // per column): the statement then need not read the row as it was, which costs the server
    // a tenth of the write. On a store with triggers of its own it is not trusted.
    using WriteDone = std::function<void(int64_t handle, const PgResult* result, int row)>;
    void SendTrackingUpdate(int64_t handle,
                            const std::vector<std::pair<std::string, PgValue>>& columns,
                            const std::string& alsoReturning, WriteDone done,
                            std::vector<PgValue>* before = nullptr);
    // Sends and reads back every write posted and calls their done. Throws StoreError when one
    // failed (the transaction is then lost: the run must roll back).
    void FinishWrites();
    bool WritePending(int64_t handle) const {
        return handle >= 1 && handle <= static_cast<int64_t>(pendingWrite_.size()) &&
               pendingWrite_[handle - 1];
    }
    // Whether a write of this transaction changed the row.
    bool Written(int64_t handle) const {
        return handle >= 1 && handle <= static_cast<int64_t>(written_.size()) &&
               written_[handle - 1];
    }
    const PgPost& LastPost() const { return lastPost_; }
    void ForgetLastPost() { lastPost_ = PgPost{}; }

  private:
    void CheckTables();
    // Whether a failed statement failed because the server is gone.
    bool Lost(const pg_result* result) const;
    // The name of a statement with values, prepared on first use (outside pipeline mode).
    const std::string& Prepared(const std::string& sql, size_t values, const char* what);
    // One posted write, and where its outcome is once its batch is read.
    struct Write {
        int64_t handle;
        size_t shape;  // of its batch
        std::string place;
        std::vector<PgValue> values;  // one per column of its shape
        std::vector<PgValue> before;  // likewise, when its shape knows them
        WriteDone done;
        int statement = -1;  // the result of its shape
        int row = -1;        // its row there; -1 when no row took it
    };
    // The writes of a batch that set the same columns and return the same expressions.
    struct WriteShape {
        std::vector<std::string> columns;
        std::string alsoReturning;
        bool knowsBefore = false;    // its writes bring the values they replace
        std::vector<size_t> writes;  // of its batch, in posting order
    };
    struct WriteBatch {
        enum class State : uint8_t { Gathering, Sent, Read };
        State state = State::Gathering;
        std::vector<Write> writes;  // in posting order
        std::vector<WriteShape> shapes;
        std::vector<PgResult> results;  // one per shape, once read
        size_t told = 0;                // writes whose done has run
    };
    // Reads the results of one batch sent, up to its sync; false when the connection broke.
    bool ReadToSync(std::vector<pg_result*>& results);
    // The statement that writes a batch's rows of one shape, prepared.
    const std::string& BatchStatement(const WriteShape& shape);
    void SendBatch(WriteBatch& batch);
    // Reads back the batches sent until at most keep are still at the server; leaves pipeline
    // mode when none are. Throws, after dropping every write, when one failed.
    void ReadSentBatches(size_t keep);
    // Runs the done of every write read back, in posting order; a done that finishes the writes
    // itself (the journal, before it writes) leaves the telling to the call already under way.
    void TellWrites();
    // Drops the writes posted without calling their done (the run is being taken back).
    void DropWrites();
    // Tracking's column types by name, as a write's values are cast to them.
    void ReadColumnTypes();
    std::deque<WriteBatch> batches_;
    size_t sentBatches_ = 0;
    bool telling_ = false;
    std::unordered_map<std::string, std::string> columnTypes_;
    std::unordered_map<std::string, std::string> batchStatements_;  // shape key -> SQL
    std::vector<bool> pendingWrite_;                                // by handle - 1
    std::vector<bool> written_;                                     // by handle - 1
    bool followsRows_ = false;
    // Batches of writes read back in this transaction while rows are followed: a handle whose
    // place was last followed before the latest may have been moved by a trigger.
    uint64_t writeRounds_ = 0;
    std::vector<uint64_t> followedAt_;  // by handle - 1
    // FollowPlaces past the writes read back so far, leaving those still gathered.
    void FollowWrittenPlaces(const std::vector<int64_t>& handles);
    bool MayHaveMoved(int64_t handle) const {
        return followsRows_ && followedAt_[handle - 1] < writeRounds_;
    }
    pg_conn* conn_ = nullptr;
    std::unordered_map<uint64_t, int64_t> handles_;
    std::vector<std::string> ctids_;  // by handle - 1
    uint64_t transactions_ = 0;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
    PgPost lastPost_;
    PgUri uri_;
    std::string identity_;
};

}  // namespace tarnvale
