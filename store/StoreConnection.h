#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/StoreEngine.h"
#include "store/StoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnvale {

// The one connection to the store (TurboDB): an SQLite file, or a PostgreSQL database named by
// a "postgresql://" URI, that holds the Tracking and SystemParametersBackEnd tables. Opened
// shared and read-write (a file with a busy timeout); the structure of the store is never
// changed. The engine behind it is chosen from the store text when it is opened; nothing above
// store/ knows which it is.
class StoreConnection {
  public:
    static constexpr int kBusyTimeoutMs = 5000;

    StoreConnection() = default;
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Closes any open connection, then opens the store. Throws StoreError when the file is
    // missing, is no SQLite database, the server cannot be reached, or the tables are missing;
    // the connection is then closed.
    void Open(const std::string& store);
    void Close();
    bool IsConnected() const { return engine_ != nullptr; }
    // The file's path, or the URI without its password.
    const std::string& Path() const;
    // The same store whatever name it was opened by (the journal's name for it).
    std::string Identity() const;
    bool IsReadOnly() const { return engine_ && engine_->IsReadOnly(); }

    // One transaction per run. A writing run takes the store's write lock at once, so it waits
    // for another writer (up to the busy timeout) before it has done anything.
    void BeginTransaction(bool forWriting);
    void CommitTransaction();    // durable when it returns
    void RollbackTransaction();  // no-op outside a transaction
    bool InTransaction() const { return engine_ && engine_->InTransaction(); }
    // Throws StoreError when the store file was cut shorter or replaced since the transaction
    // began: another program changed it without taking its lock, and nothing may be written.
    void CheckUnchanged() const {
        if (engine_) engine_->CheckUnchanged();
    }

    // The write stages of a run change rows all over a large store: until its transaction ends
    // the connection keeps up to this many bytes of the store's pages, so that it seldom writes
    // pages out before the commit (each time syncing what would put them back first). The
    // reading stages keep few, as a large run's memory goes to its file then.
    void KeepPagesForWrites(size_t bytes) {
        if (engine_) engine_->KeepPagesForWrites(bytes);
    }

    // Counts closes: a statement handed out earlier lives while this number stays the same.
    uint64_t Generation() const { return generation_; }

    // Throws StoreError with the engine's message for a failed call.
    [[noreturn]] void Fail(const std::string& what) const;

    // The engine's own connection, for the engine halves of store/'s classes; nullptr when the
    // store is of the other engine.
    SqliteEngine* Sqlite() const { return engine_ ? engine_->Sqlite() : nullptr; }
    PgConnection* Server() const { return engine_ ? engine_->Server() : nullptr; }
    // The SQLite engine's handle and prepared statements (store/sqlite/SqliteEngine).
    sqlite3* Handle() const;
    sqlite3_stmt* Statement(const std::string& sql);

  private:
    std::unique_ptr<StoreEngine> engine_;
    uint64_t generation_ = 0;
};

}  // namespace tarnvale
