#pragma once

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

// The connection to an Order Manager store in a PostgreSQL database. Tracking and
// SystemParametersBackEnd are looked for in the URI's schema only; their structure is never
// changed. The password comes from PGPASSWORD or ~/.pgpass through libpq, never from the URI,
// and no message ever holds it.
class PgConnection {
  public:
    // How long a writing run waits for another run on the same store before it gives up.
    static constexpr int kLockTimeoutSeconds = 60;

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
    // The current ctid of a handle; empty for an unknown one.
    const std::string& CtidOf(int64_t handle) const;
    // A write moved the row to a new place.
    void Moved(int64_t handle, std::string_view ctid);

  private:
    void CheckTables();
    // Whether a failed statement failed because the server is gone.
    bool Lost(const pg_result* result) const;
    pg_conn* conn_ = nullptr;
    std::unordered_map<std::string, int64_t> handles_;
    std::vector<std::string> ctids_;  // by handle - 1
    PgUri uri_;
    std::string identity_;
};

}  // namespace tarnvale
