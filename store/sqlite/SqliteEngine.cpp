#include "store/sqlite/SqliteEngine.h"

// The pre-update hook's declarations are behind this switch; Debian's library has the hook.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "store/StoreError.h"
#include "store/sqlite/StoreIntrospection.h"

namespace tarnvale {

namespace {

// SQLite keeps memory statistics behind a process-wide mutex on every allocation; nothing here
// reads them. The setting only takes before SQLite's first use, so it is made before the first
// store is opened (and is simply refused if something opened a database earlier).
void TurnOffMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SqliteEngine::~SqliteEngine() {
    Close();
}

SqliteEngine::SqliteEngine(const std::string& path) : path_(path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw StoreError("The store \"" + path + "\" does not exist or is not a file.");
    }
    TurnOffMemoryStatistics();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StoreError("The store \"" + path + "\" cannot be opened: " + reason + ".");
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Connection settings only (nothing is stored in the file). A run looks up rows at random
    // places of a store far larger than any cache: beyond the index's upper levels, more pages
    // kept buy no speed (measured at 1, 8 MB) and cost memory a large run needs. Its write stages
    // keep more (KeepPagesForWrites).
    // No memory-mapped reads: a store cut short by another program would then end the process
    // with SIGBUS instead of failing the run with a message.
    sqlite3_exec(db_, "PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr);
    KeepPagesForReads();

    // Reading the schema also proves that the file is an SQLite database.
    sqlite3_stmt* check = nullptr;
    int tables = 0;
    int prc = sqlite3_prepare_v2(
        db_,
        "SELECT count(DISTINCT name), max(name = 'Tracking' COLLATE NOCASE AND type = 'view') "
        "FROM sqlite_master WHERE type IN ('table','view') "
        "AND name COLLATE NOCASE IN ('Tracking','SystemParametersBackEnd')",
        -1, &check, nullptr);
    if (prc == SQLITE_OK && sqlite3_step(check) == SQLITE_ROW) {
        tables = sqlite3_column_int(check, 0);
        trackingIsView_ = sqlite3_column_int(check, 1) == 1;
    } else {
        const std::string reason = sqlite3_errmsg(db_);
        sqlite3_finalize(check);
        Close();
        throw StoreError("The store \"" + path + "\" cannot be opened: " + reason + ".");
    }
    sqlite3_finalize(check);
    trackingWithoutRowids_ = tables == 2 && !HasRowids(db_, "Tracking");
    if (tables != 2) {
        Close();
        throw StoreError("The store \"" + path +
                         "\" is not an Order Manager store: it lacks the Tracking or the "
                         "SystemParametersBackEnd table.");
    }
}

std::string SqliteEngine::Identity() const {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path_, error);
    if (error) canonical = std::filesystem::absolute(path_, error).lexically_normal();
    return canonical.string();
}

void SqliteEngine::Close() {
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
    statements_.clear();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);  // an open transaction is discarded here
        db_ = nullptr;
    }
}

void SqliteEngine::WatchRowChanges(void* context, RowChangeWatcher watcher) {
    for (auto& [owner, told] : watchers_) {
        if (owner == context) {
            told = watcher;
            return;
        }
    }
    watchers_.emplace_back(context, watcher);
    if (watchers_.size() == 1 && db_ != nullptr)
        sqlite3_preupdate_hook(db_, &SqliteEngine::TellWatchers, this);
}

void SqliteEngine::StopWatchingRowChanges(void* context) {
    std::erase_if(watchers_, [&](const auto& watch) { return watch.first == context; });
    if (watchers_.empty() && db_ != nullptr) sqlite3_preupdate_hook(db_, nullptr, nullptr);
}

void SqliteEngine::TellWatchers(void* engine, sqlite3* db, int op, const char* database,
                                const char* table, long long oldRowid, long long newRowid) {
    for (const auto& [context, watcher] : static_cast<SqliteEngine*>(engine)->watchers_)
        watcher(context, db, op, database, table, oldRowid, newRowid);
}

bool SqliteEngine::IsReadOnly() const {
    return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1;
}

// SQLite keeps a journal file beside a store while it writes it: a folder that takes no new file
// refuses the first write, with a message that names no folder.
void SqliteEngine::RefuseReadOnlyFolder() const {
    if (db_ == nullptr || sqlite3_extended_errcode(db_) != SQLITE_READONLY_DIRECTORY) return;
    const std::string folder = std::filesystem::absolute(path_).parent_path().string();
    throw StoreError("The store \"" + path_ + "\" cannot be written: its folder \"" + folder +
                     "\" takes no new files, and a store is written with a journal file beside "
                     "it. Nothing was changed; make the folder writable, or choose \"Report "
                     "only\".");
}

void SqliteEngine::Fail(const std::string& what) const {
    RefuseReadOnlyFolder();
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "no store is open";
    throw StoreError("The store \"" + path_ + "\" failed " + what + ": " + reason + ".");
}

void SqliteEngine::Execute(const char* sql) {
    if (db_ == nullptr) throw StoreError("No store is open.");
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db_);
        std::string reason = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED) {
            throw StoreError("The store \"" + path_ + "\" is in use by another program (" + reason +
                             "); nothing was changed. Try again when it is free.");
        }
        if ((code & 0xFF) == SQLITE_READONLY) {
            RefuseReadOnlyFolder();
            throw StoreError("The store \"" + path_ + "\" cannot be written (" + reason +
                             "); nothing was changed.");
        }
        throw StoreError("The store \"" + path_ + "\" failed to run " + sql + ": " + reason + ".");
    }
}

void SqliteEngine::BeginTransaction(bool forWriting) {
    if (forWriting && IsReadOnly()) {
        throw StoreError("The store \"" + path_ +
                         "\" cannot be written: it is read-only. Nothing was changed; "
                         "choose \"Report only\" or make the file writable.");
    }
    if (forWriting && trackingIsView_) {
        throw StoreError("The store \"" + path_ +
                         "\" cannot be written: its Tracking is a view, not a table, and a view "
                         "has no row ids to write rows by. Nothing was changed; choose \"Report "
                         "only\" or name the store that holds the Tracking table.");
    }
    if (trackingWithoutRowids_) {
        throw StoreError("The store \"" + path_ + "\" cannot be used: " + kTrackingWithoutRowids +
                         ". Nothing was changed; name a store whose Tracking is an ordinary "
                         "table.");
    }
    Execute("BEGIN DEFERRED");
    if (forWriting) TakeStoreWriteLock();
    struct stat file {};
    atBegin_ = stat(path_.c_str(), &file) == 0 ? FileIdentity{static_cast<uint64_t>(file.st_dev),
                                                              static_cast<uint64_t>(file.st_ino),
                                                              static_cast<int64_t>(file.st_size)}
                                               : FileIdentity{};
}

// BEGIN IMMEDIATE would take the write lock of every attached database as well: a run would
// hold the run journal, which runs on other stores share, for its whole row loop. A write that
// changes no row takes the store's write lock alone, at once, waiting for another writer up to
// the busy timeout.
void SqliteEngine::TakeStoreWriteLock() {
    const char* lock = "UPDATE main.Tracking SET NumericKey = NumericKey WHERE 0";
    if (sqlite3_exec(db_, lock, nullptr, nullptr, nullptr) == SQLITE_OK) return;
    const int code = sqlite3_extended_errcode(db_) & 0xFF;
    const std::string reason = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        throw StoreError("The store \"" + path_ + "\" is in use by another program (" + reason +
                         "); nothing was changed. Try again when it is free.");
    }
    if (code == SQLITE_READONLY) {
        throw StoreError("The store \"" + path_ + "\" cannot be written (" + reason +
                         "); nothing was changed.");
    }
    // Anything else: every write lock at once, which tells its own error.
    Execute("BEGIN IMMEDIATE");
}

void SqliteEngine::CheckUnchanged() const {
    if (atBegin_.size < 0) return;
    struct stat file {};
    const bool gone = stat(path_.c_str(), &file) != 0;
    // The run's own writes only ever make the file longer.
    if (gone || static_cast<uint64_t>(file.st_dev) != atBegin_.device ||
        static_cast<uint64_t>(file.st_ino) != atBegin_.inode ||
        static_cast<int64_t>(file.st_size) < atBegin_.size) {
        throw StoreError("The store \"" + path_ +
                         "\" was changed by another program while the run read it (the file was "
                         "cut short, replaced or removed). Nothing was changed by this run; check "
                         "the store before running again.");
    }
}

void SqliteEngine::CommitTransaction() {
    Execute("COMMIT");
    if (keepsPagesForWrites_) KeepPagesForReads();
}

void SqliteEngine::RollbackTransaction() {
    if (InTransaction()) Execute("ROLLBACK");
    if (keepsPagesForWrites_) KeepPagesForReads();
}

// A cache that fills with changed pages writes some out to make room, and first syncs the
// rollback journal that would put them back: a run on a 1,000,000-row store synced 166 times
// with 1 MB, 8 times with 32 MB.
void SqliteEngine::KeepPagesForWrites(size_t bytes) {
    if (db_ == nullptr) return;
    const std::string pragma = "PRAGMA main.cache_size = -" + std::to_string(bytes / 1024);
    sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr);
    keepsPagesForWrites_ = true;
}

void SqliteEngine::KeepPagesForReads() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "PRAGMA main.cache_size = -1024", nullptr, nullptr, nullptr);
    keepsPagesForWrites_ = false;
}

bool SqliteEngine::InTransaction() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

sqlite3_stmt* SqliteEngine::Statement(const std::string& sql) {
    if (db_ == nullptr) throw StoreError("No SQLite store is open.");
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        Fail("to prepare a query");
    }
    statements_.emplace(sql, statement);
    return statement;
}

}  // namespace tarnvale
