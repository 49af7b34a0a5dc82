#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/StoreEngine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnvale {

// An SQLite store file, opened shared and read-write with a busy timeout.
class SqliteEngine final : public StoreEngine {
  public:
    static constexpr int kBusyTimeoutMs = 5000;

    // Throws StoreError when the file is missing, is no SQLite database or lacks the tables.
    explicit SqliteEngine(const std::string& path);
    ~SqliteEngine() override;  // an open transaction is discarded
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    const std::string& Name() const override { return path_; }
    std::string Identity() const override;  // the file's canonical path
    bool IsReadOnly() const override;
    // A writing run takes the store's write lock at once, so it waits for another writer (up to
    // the busy timeout) before it has done anything; the databases attached to the store are
    // locked only when the run first touches them. Tracking must be a table for a writing run:
    // rows are written by their rowids.
    void BeginTransaction(bool forWriting) override;
    void CommitTransaction() override;  // durable when it returns
    void RollbackTransaction() override;
    bool InTransaction() const override;
    // The store file cut shorter or replaced since the transaction began: another program
    // changed it without taking its lock, and nothing may be written.
    void CheckUnchanged() const override;
    [[noreturn]] void Fail(const std::string& what) const override;
    void KeepPagesForWrites(size_t bytes) override;
    SqliteEngine* Sqlite() override { return this; }

    // A prepared statement for this SQL text, prepared once per connection and reused.
    sqlite3_stmt* Statement(const std::string& sql);
    sqlite3* Handle() const { return db_; }

    // Hears of every row the connection is about to change, with its values before and after
    // (sqlite3_preupdate_old and _new work inside): SQLite has one pre-update hook per
    // connection, and the run's journal and its cost update may both listen. Watching again
    // with the same context replaces its watcher.
    using RowChangeWatcher = void (*)(void* context, sqlite3* db, int op, const char* database,
                                      const char* table, long long oldRowid, long long newRowid);
    void WatchRowChanges(void* context, RowChangeWatcher watcher);
    void StopWatchingRowChanges(void* context);

  private:
    // Throws what the store's read-only folder stops, when it was that.
    void RefuseReadOnlyFolder() const;
    static void TellWatchers(void* engine, sqlite3* db, int op, const char* database,
                             const char* table, long long oldRowid, long long newRowid);
    std::vector<std::pair<void*, RowChangeWatcher>> watchers_;
    void Close();
    void Execute(const char* sql);
    void TakeStoreWriteLock();
    void KeepPagesForReads();  // the cache of the reading stages, once the transaction ended
    sqlite3* db_ = nullptr;
    std::string path_;
    bool trackingIsView_ = false;
    bool trackingWithoutRowids_ = false;
    bool keepsPagesForWrites_ = false;
    // The store file when the transaction began.
    struct FileIdentity {
        uint64_t device = 0, inode = 0;
        int64_t size = -1;
    };
    FileIdentity atBegin_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace tarnvale
