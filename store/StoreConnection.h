#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/StoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnvale {

// The one connection to the store (TurboDB): an SQLite file that holds the Tracking and
// SystemParametersBackEnd tables. Opened shared and read-write with a busy timeout; the
// structure of the store is never changed.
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
    bool IsConnected() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }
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
