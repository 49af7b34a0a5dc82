#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/StoreError.h"
#include "store/postgres/PgConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnvale {

// The one connection to the store (TurboDB): an SQLite file, or a PostgreSQL database named by
// a "postgresql://" URI, that holds the Tracking and SystemParametersBackEnd tables. Opened
// shared and read-write (a file with a busy timeout); the structure of the store is never
// changed. The classes of store/ ask which engine it is; nothing above them does.
class StoreConnection {
  public:
    static constexpr int kBusyTimeoutMs = 5000;

    StoreConnection() = default;
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Closes any open connection, then opens path. Throws StoreError when the file is missing,
    // is no SQLite database or lacks the tables; the connection is then closed.
    void Open(const std::string& path);
    void Close();
    bool IsConnected() const { return db_ != nullptr || server_.IsConnected(); }
    // The file's path, or the URI without its password.
    const std::string& Path() const { return server_.IsConnected() ? server_.Name() : path_; }
    // The PostgreSQL connection, when the store is one; else nullptr.
    PgConnection* Server() { return server_.IsConnected() ? &server_ : nullptr; }
    const PgConnection* Server() const { return server_.IsConnected() ? &server_ : nullptr; }
    bool IsReadOnly() const;

    // One transaction per run. A writing run takes the store's write lock at once, so it waits
    // for another writer (up to the busy timeout) before it has done anything; the databases
    // attached to the store are locked only when the run first touches them.
    // Tracking must be a table for a writing run: rows are written by their row ids.
    void BeginTransaction(bool forWriting);
    void CommitTransaction();    // durable when it returns
    void RollbackTransaction();  // no-op outside a transaction
    bool InTransaction() const;
    // Throws StoreError when the store file was cut shorter or replaced since the transaction
    // began: another program changed it without taking its lock, and nothing may be written.
    void CheckUnchanged() const;

    // A prepared statement for this SQL text, prepared once per connection and reused.
    sqlite3_stmt* Statement(const std::string& sql);
    // Counts closes: a statement handed out earlier lives while this number stays the same.
    uint64_t Generation() const { return generation_; }
    sqlite3* Handle() const { return db_; }

    // Throws StoreError with the engine's message for a failed call.
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    void Execute(const char* sql);
    void TakeStoreWriteLock();
    sqlite3* db_ = nullptr;
    PgConnection server_;
    std::string path_;
    bool trackingIsView_ = false;
    // The store file when the transaction began.
    struct FileIdentity {
        uint64_t device = 0, inode = 0;
        int64_t size = -1;
    };
    FileIdentity atBegin_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    uint64_t generation_ = 0;
};

}  // namespace tarnvale
