#pragma once

#include <cstddef>
#include <string>

namespace tarnvale {

class SqliteEngine;
class PgConnection;

// What a store connection asks of the engine behind it: an SQLite file (store/sqlite/) or a
// PostgreSQL database (store/postgres/). Only store/ sees an engine; each class of store/ keeps
// the engine-specific half of its work in the engine's folder and reaches it through Sqlite()
// or Server(), exactly one of which is set.
class StoreEngine {
  public:
    virtual ~StoreEngine() = default;

    // The file's path, or the URI without its password, for messages.
    virtual const std::string& Name() const = 0;
    // The same store whatever name it was opened by: the journal keeps runs under it.
    virtual std::string Identity() const = 0;
    virtual bool IsReadOnly() const = 0;

    // One transaction per run; see StoreConnection.
    virtual void BeginTransaction(bool forWriting) = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
    virtual bool InTransaction() const = 0;
    // Throws StoreError when the store was changed behind its lock since the transaction began.
    virtual void CheckUnchanged() const {}
    // See StoreConnection; an engine that writes each row to a server has nothing to keep.
    virtual void KeepPagesForWrites(size_t) {}

    // Throws StoreError with the engine's message for a failed call.
    [[noreturn]] virtual void Fail(const std::string& what) const = 0;

    virtual SqliteEngine* Sqlite() { return nullptr; }
    virtual PgConnection* Server() { return nullptr; }
};

}  // namespace tarnvale
