#pragma once

#include <array>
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
    // Writes sent before their results are read back: one round trip for many rows, and a
    // bounded batch of results held at a time.
    static constexpr size_t kWritesPerBatch = 1024;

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

    [[noreturn]] void Fail(const char* what, const pg_result* result) const;

    // A row's number for the rest of the program, in place of SQLite's rowid: PostgreSQL rows
    // have none, and the physical place of a row (ctid) changes when the row is written.
    // Handles count from 1 and hold for one transaction; the run's locks keep every other
    // writer away meanwhile.
    int64_t HandleOf(std::string_view ctid);
    // The current ctid of a handle; empty for an unknown one. A handle whose write is still on
    // its way first has its batch read back, so the place is never one the row has left.
    const std::string& CtidOf(int64_t handle);
    // A write moved the row to a new place.
    void Moved(int64_t handle, std::string_view ctid);
    // Every handle given out in this transaction, 1 to the count.
    int64_t Handles() const { return static_cast<int64_t>(ctids_.size()); }
    // Counts transactions begun: what was read in an earlier one may be out of date.
    uint64_t TransactionNumber() const { return transactions_; }

    // Writes columns of one Tracking row in one round trip, which also returns the row's values
    // before and after (LastPost(), for the run journal) and then the expressions of
    // alsoReturning (from column 9 of the result). nullopt when no row took the write.
    std::optional<PgResult> UpdateTrackingRow(
        int64_t handle, const std::vector<std::pair<std::string, PgValue>>& columns,
        const std::string& alsoReturning);
    // The same write, sent with others in one round trip (pipeline mode), as a round trip per
    // row would cost a large run most of its time. done learns the outcome later, in sending
    // order: the result, or null when no row took the write; LastPost() holds the row's values
    // while done runs. The batch is read back when it is full, at FinishWrites, and before any
    // other statement, so that nothing ever reads the store without the writes sent before.
    using WriteDone = std::function<void(int64_t handle, PgResult* result)>;
    void SendTrackingUpdate(int64_t handle,
                            const std::vector<std::pair<std::string, PgValue>>& columns,
                            const std::string& alsoReturning, WriteDone done);
    // Reads back every write sent and calls their done. Throws StoreError when one failed (the
    // transaction is then lost: the run must roll back).
    void FinishWrites();
    bool WritePending(int64_t handle) const {
        return handle >= 1 && handle <= static_cast<int64_t>(pendingWrite_.size()) &&
               pendingWrite_[handle - 1];
    }
    const PgPost& LastPost() const { return lastPost_; }
    void ForgetLastPost() { lastPost_ = PgPost{}; }

  private:
    void CheckTables();
    // Whether a failed statement failed because the server is gone.
    bool Lost(const pg_result* result) const;
    // The name of a statement with values, prepared on first use (outside pipeline mode).
    const std::string& Prepared(const std::string& sql, size_t values, const char* what);
    // Reads the results of the writes sent, up to the batch's end, and leaves pipeline mode;
    // false when the connection broke. failure keeps the first write that failed.
    bool LeavePipeline(std::vector<pg_result*>& results, pg_result*& failure);
    // Drops the writes sent without calling their done (the run is being taken back).
    void DropWrites();
    struct SentWrite {
        int64_t handle;
        WriteDone done;
    };
    std::vector<SentWrite> sent_;
    std::vector<bool> pendingWrite_;  // by handle - 1
    pg_conn* conn_ = nullptr;
    std::unordered_map<std::string, int64_t> handles_;
    std::vector<std::string> ctids_;  // by handle - 1
    uint64_t transactions_ = 0;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
    PgPost lastPost_;
    PgUri uri_;
    std::string identity_;
};

}  // namespace tarnvale
