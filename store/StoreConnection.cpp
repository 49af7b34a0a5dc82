/*
 * Holds at most one engine, chosen when a store is opened: a PostgreSQL engine for a server URI,
 * an SQLite engine otherwise. Each call forwards to that engine. Beginning or committing a
 * transaction throws when none is open, while a rollback then does nothing. The generation counter
 * rises on every open and close, so holders of prepared statements can tell that theirs belong to
 * a connection now gone.
 */
#include "store/StoreConnection.h"

#include "store/StoreLocation.h"
#include "store/postgres/PgEngine.h"
#include "store/sqlite/SqliteEngine.h"

namespace tarnvale {

StoreConnection::~StoreConnection() {
    Close();
}

void StoreConnection::Open(const std::string& store) {
    Close();
    ++generation_;
    if (IsServerStoreUri(store)) {
        engine_ = std::make_unique<PgEngine>(store);
    } else {
        engine_ = std::make_unique<SqliteEngine>(store);
    }
}

void StoreConnection::Close() {
    ++generation_;
    engine_.reset();
}

const std::string& StoreConnection::Path() const {
    static const std::string none;
    return engine_ ? engine_->Name() : none;
}

std::string StoreConnection::Identity() const {
    return engine_ ? engine_->Identity() : std::string();
}

void StoreConnection::BeginTransaction(bool forWriting) {
    if (!engine_) throw StoreError("No store is open.");
    engine_->BeginTransaction(forWriting);
}

void StoreConnection::CommitTransaction() {
    if (!engine_) throw StoreError("No store is open.");
    engine_->CommitTransaction();
}

void StoreConnection::RollbackTransaction() {
    if (engine_) engine_->RollbackTransaction();
}

void StoreConnection::Fail(const std::string& what) const {
    if (engine_) engine_->Fail(what);
    // Reached only when no engine is open, since the engine's Fail throws itself.
    throw StoreError("No store is open, so it failed " + what + ".");
}

sqlite3* StoreConnection::Handle() const {
    // A PostgreSQL store has no SQLite engine, so it yields no handle.
    SqliteEngine* file = Sqlite();
    return file ? file->Handle() : nullptr;
}

sqlite3_stmt* StoreConnection::Statement(const std::string& sql) {
    SqliteEngine* file = Sqlite();
    if (file == nullptr) throw StoreError("No SQLite store is open.");
    return file->Statement(sql);
}

}  // namespace tarnvale
