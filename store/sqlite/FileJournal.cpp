#include "store/sqlite/FileJournal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "import/Errors.h"

namespace tarnvale {

namespace {

// Changes keeps no rowid of its own: (RunId, Seq) is its key, which keeps the file small.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS %s.Runs ("
    " RunId INTEGER PRIMARY KEY, Kind TEXT NOT NULL, StorePath TEXT NOT NULL, DataFile TEXT,"
    " DataSha256 TEXT, Options TEXT, StartedAt TEXT NOT NULL, Committed INTEGER NOT NULL,"
    " Atomic INTEGER NOT NULL, UndoOf INTEGER, Trans INTEGER, Shipments INTEGER,"
    " Missing INTEGER, Returns INTEGER, Adjmnts INTEGER, RowsWritten INTEGER NOT NULL,"
    " DataSize INTEGER, UnreadableDates INTEGER, DatesAsToday INTEGER, CutAmounts INTEGER,"
    " CutWeights INTEGER, CutDates INTEGER, CutTexts INTEGER, UnreadableChars INTEGER)",
    "CREATE INDEX IF NOT EXISTS %s.RunsByStore ON Runs (StorePath, DataSha256)",
    "CREATE INDEX IF NOT EXISTS %s.RunsByUndoOf ON Runs (UndoOf)",
    // Values keep the store's own types (no declared type), so an undo restores them exactly.
    "CREATE TABLE IF NOT EXISTS %s.Changes ("
    " RunId INTEGER NOT NULL, Seq INTEGER NOT NULL, RowId INTEGER NOT NULL, NumericKey,"
    " TrackingID, Stage TEXT NOT NULL, OldCost, NewCost, OldPounds, NewPounds, OldOunces,"
    " NewOunces, PRIMARY KEY (RunId, Seq)) WITHOUT ROWID",
    // What each run billed per shipment (Amount in ten-thousandths), to tell a shipment that a
    // later invoice bills again. Journals from before it get it with their next writing run.
    "CREATE TABLE IF NOT EXISTS %s.Billed ("
    " RunId INTEGER NOT NULL, TrackNbr TEXT NOT NULL, Amount INTEGER NOT NULL,"
    " PRIMARY KEY (RunId, TrackNbr)) WITHOUT ROWID",
};

// Columns of Runs that journals written by earlier versions may lack: a writing run adds them,
// a reader takes a missing one as NULL.
constexpr const char* kAddedRunColumns[] = {"DataSize",   "UnreadableDates", "DatesAsToday",
                                            "CutAmounts", "CutWeights",      "CutDates",
                                            "CutTexts",   "UnreadableChars"};

// The SQL text with every "%s" replaced by the journal's schema name (a fixed identifier).
std::string WithSchema(const char* pattern, const std::string& schema) {
    std::string sql = pattern;
    for (size_t at = sql.find("%s"); at != std::string::npos; at = sql.find("%s", at)) {
        sql.replace(at, 2, schema);
        at += schema.size();
    }
    return sql;
}

// A statement that is finalized however its scope is left.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    bool Ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_;
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string JournalInUseText(const std::string& path, const std::string& reason) {
    return "The run journal \"" + path + "\" is in use by another program (" + reason +
           "); nothing was changed. Try again when it is free.";
}

bool IsDamage(int code) {
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

// Checks the journal's pages. A damaged journal may lose runs without any error when read, so a
// writing run checks it before it trusts it. Returns the first complaint (empty when sound);
// code is the engine's error when the check itself could not run (then complaint is its text).
std::string QuickCheck(sqlite3* db, int& code) {
    Statement check(db, "PRAGMA main.quick_check(1)");
    const int rc = check.Ok() ? sqlite3_step(check.get()) : sqlite3_extended_errcode(db);
    if (rc != SQLITE_ROW) {
        code = sqlite3_extended_errcode(db);
        return sqlite3_errmsg(db);
    }
    code = SQLITE_OK;
    std::string result = ColumnText(check.get(), 0);
    if (result == "ok") return {};
    // "*** in database main ***" heads the first complaint; the journal is named anyway.
    if (result.rfind("***", 0) == 0 && result.find('\n') != std::string::npos) {
        result.erase(0, result.find('\n') + 1);
    }
    return result;
}

// The store is opened without the right to create files, and so is everything attached to it:
// the journal file and its tables are made through a connection of their own.
void PrepareJournalFile(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string reason = rc == SQLITE_OK ? "" : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    bool damaged = false;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, StoreConnection::kBusyTimeoutMs);
        reason = QuickCheck(db, rc);
        damaged = !reason.empty() && (rc == SQLITE_OK || IsDamage(rc));
        for (size_t i = 0; !damaged && rc == SQLITE_OK && i < std::size(kTables); ++i) {
            rc =
                sqlite3_exec(db, WithSchema(kTables[i], "main").c_str(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                reason = sqlite3_errmsg(db);
                damaged = IsDamage(sqlite3_extended_errcode(db));
            }
        }
        // Journals of earlier versions get the columns they lack now (an error: it is there).
        for (size_t i = 0; !damaged && rc == SQLITE_OK && i < std::size(kAddedRunColumns); ++i) {
            sqlite3_exec(db,
                         (std::string("ALTER TABLE main.Runs ADD COLUMN ") + kAddedRunColumns[i] +
                          " INTEGER")
                             .c_str(),
                         nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close_v2(db);
    if (damaged || IsDamage(rc)) throw JournalError(DamagedJournalText(path, reason));
    if ((rc & 0xFF) == SQLITE_BUSY) throw JournalError(JournalInUseText(path, reason));
    if (rc != SQLITE_OK) {
        throw JournalError("The run journal \"" + path + "\" cannot be opened: " + reason +
                           ". Nothing was changed.");
    }
}

}  // namespace

std::string DamagedJournalText(const std::string& path, const std::string& detail) {
    return "The run journal \"" + path + "\" is damaged (" + detail +
           "), so it can no longer tell which files were applied to a store. Nothing was "
           "changed. Move it aside, for example with: mv \"" +
           path + "\" \"" + path +
           ".damaged\"; the next run then starts a new journal (the runs the damaged one holds "
           "can no longer be listed or undone).";
}

// --- FileJournal ---------------------------------------------------------------------

FileJournal::FileJournal(StoreConnection& store, const std::string& journalPath)
    : store_(store), path_(journalPath) {
    if (CanonicalFilePath(journalPath) == CanonicalFilePath(store.Path())) {
        throw JournalError("The run journal \"" + journalPath +
                           "\" is the store itself; the journal must be a file of its own.");
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(journalPath).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) {
        throw JournalError("The folder of the run journal \"" + journalPath +
                           "\" cannot be created: " + error.message() + ". Nothing was changed.");
    }
    PrepareJournalFile(journalPath);
    sqlite3* db = store.Handle();
    // A run that ended without reaching its detach leaves the journal attached; start afresh.
    sqlite3_exec(db, (std::string("DETACH DATABASE ") + kSchema).c_str(), nullptr, nullptr,
                 nullptr);
    Statement attach(db, std::string("ATTACH DATABASE ? AS ") + kSchema);
    if (!attach.Ok()) Fail("to be attached");
    BindText(attach.get(), 1, journalPath);
    if (sqlite3_step(attach.get()) != SQLITE_DONE) Fail("to be opened");
    // The journal's rows go in key order, so only the pages along the B-trees' right edges are
    // touched again: a small cache writes them as fast as a large one (measured), and keeps the
    // largest run within its memory limit.
    sqlite3_exec(db, (std::string("PRAGMA ") + kSchema + ".cache_size = -1024").c_str(), nullptr,
                 nullptr, nullptr);
    Statement mode(db, "PRAGMA main.journal_mode");
    atomic_ = !(mode.Ok() && sqlite3_step(mode.get()) == SQLITE_ROW &&
                ColumnText(mode.get(), 0) == "wal");
    reader_ = std::make_unique<FileJournalReader>(db, kSchema);
}

FileJournal::~FileJournal() {
    // The kept statements name the attachment: they go before it.
    changesInsert_.reset();
    billedInsert_.reset();
    if (store_.Handle() != nullptr) {
        sqlite3_exec(store_.Handle(), (std::string("DETACH DATABASE ") + kSchema).c_str(), nullptr,
                     nullptr, nullptr);
    }
}

void FileJournal::Fail(const std::string& what) const {
    sqlite3* db = store_.Handle();
    const std::string reason = db ? sqlite3_errmsg(db) : "no store";
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_OK;
    if ((code & 0xFF) == SQLITE_BUSY) throw JournalError(JournalInUseText(path_, reason));
    if (IsDamage(code)) throw JournalError(DamagedJournalText(path_, reason));
    throw JournalError("The run journal \"" + path_ + "\" failed " + what + ": " + reason +
                       ". Nothing was changed.");
}

void FileJournal::LockForWriting() {
    // As for the store: a write that changes no row takes the journal's write lock alone. It
    // comes before any read of the journal in the transaction, as a read lock held already
    // could not wait for another run's commit to end and would fail at once.
    const int rc = sqlite3_exec(
        store_.Handle(), WithSchema("UPDATE %s.Runs SET RunId = RunId WHERE 0", kSchema).c_str(),
        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail("to be locked for writing");
}

void FileJournal::Commit() {
    try {
        store_.CommitTransaction();
    } catch (const StoreError&) {
        // The commit writes the store and the journal together; SQLite cannot say which of
        // the two was locked, full or failing, so both are named.
        const std::string reason = store_.Handle() ? sqlite3_errmsg(store_.Handle()) : "";
        throw StoreError("The run could not be committed to the store \"" + store_.Path() +
                         "\" together with its run journal \"" + path_ + "\": " + reason +
                         (atomic_ ? ". Nothing was changed."
                                  : ". The store keeps a write-ahead log, so its changes may be "
                                    "committed without the journal's record of them."));
    }
}

int64_t FileJournal::BeginRun(const RunHeader& header) {
    sqlite3* db = store_.Handle();
    Statement run(db, WithSchema("INSERT INTO %s.Runs (Kind, StorePath, DataFile, DataSha256,"
                                 " Options, StartedAt, Committed, Atomic, UndoOf, RowsWritten,"
                                 " DataSize) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, 0, ?)",
                                 kSchema));
    if (!run.Ok()) Fail("to record the run");
    sqlite3_stmt* s = run.get();
    BindText(s, 1, header.kind);
    BindText(s, 2, header.storePath);
    BindText(s, 3, header.dataFile);
    BindText(s, 4, header.dataSha256);
    BindText(s, 5, header.options);
    BindText(s, 6, header.startedAt);
    sqlite3_bind_int(s, 7, atomic_ ? 1 : 0);
    if (header.undoOf) sqlite3_bind_int64(s, 8, *header.undoOf);
    if (header.dataSize >= 0) sqlite3_bind_int64(s, 9, header.dataSize);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("to record the run");
    return sqlite3_last_insert_rowid(db);
}

void FileJournal::FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten) {
    Statement run(store_.Handle(),
                  WithSchema("UPDATE %s.Runs SET Trans = ?, Shipments = ?, Missing = ?,"
                             " Returns = ?, Adjmnts = ?, RowsWritten = ?, UnreadableDates = ?,"
                             " DatesAsToday = ?, CutAmounts = ?, CutWeights = ?, CutDates = ?,"
                             " CutTexts = ?, UnreadableChars = ? WHERE RunId = ?",
                             kSchema));
    if (!run.Ok()) Fail("to record the run");
    sqlite3_stmt* s = run.get();
    const std::array<int64_t, 14> numbers = FinishedRunValues(counters, rowsWritten, runId);
    for (size_t i = 0; i < numbers.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(1 + i), numbers[i]);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("to record the run");
}

// Many rows to a statement: one step per row costs twice the time of the writing itself. The
// statements are kept for the run (a run writes its changes in many batches), and the values
// are bound in place: they stay put until the step, and the bindings are cleared after it.
class RowsInsert {
  public:
    static constexpr size_t kRowsPerInsert = 64;
    // `head` up to VALUES, `oneRow` the placeholders of a row, `tail` what follows the rows.
    RowsInsert(sqlite3* db, std::string head, std::string oneRow, std::string tail)
        : db_(db),
          head_(std::move(head)),
          oneRow_(std::move(oneRow)),
          tail_(std::move(tail)),
          params_(static_cast<size_t>(std::count(oneRow_.begin(), oneRow_.end(), '?'))),
          one_(db, Sql(1)) {}
    bool Ok() const { return one_.Ok(); }
    // Inserts rows 0 to count - 1; bind(statement, row, first parameter of the row). False when
    // a step failed, with the store's error message standing.
    template <class Bind>
    [[nodiscard]] bool Insert(size_t count, Bind bind) {
        if (count >= kRowsPerInsert && !many_) {
            many_ = std::make_unique<Statement>(db_, Sql(kRowsPerInsert));
            if (!many_->Ok()) {
                many_.reset();
                return false;
            }
        }
        for (size_t at = 0; at < count;) {
            const size_t rows = count - at >= kRowsPerInsert ? kRowsPerInsert : 1;
            sqlite3_stmt* s = rows == kRowsPerInsert ? many_->get() : one_.get();
            sqlite3_reset(s);
            for (size_t r = 0; r < rows; ++r, ++at)
                bind(s, at, static_cast<int>(r * params_));
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            if (rc != SQLITE_DONE) return false;
        }
        return true;
    }

  private:
    std::string Sql(size_t rows) const {
        std::string sql = head_;
        for (size_t r = 0; r < rows; ++r)
            sql += (r ? ", " : "") + oneRow_;
        return sql + tail_;
    }
    sqlite3* db_;
    std::string head_, oneRow_, tail_;
    size_t params_;  // placeholders of one row
    Statement one_;
    std::unique_ptr<Statement> many_;
};

void FileJournal::WriteChanges(int64_t runId, int64_t firstSeq,
                               const std::vector<RowChange>& changes) {
    if (!changesInsert_) {
        changesInsert_ = std::make_unique<RowsInsert>(
            store_.Handle(), WithSchema("INSERT INTO %s.Changes VALUES ", kSchema),
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", "");
    }
    RowsInsert& insert = *changesInsert_;
    if (!insert.Ok()) Fail("to record the run's changes");
    const bool written = insert.Insert(changes.size(), [&](sqlite3_stmt* s, size_t at, int first) {
        const RowChange& row = changes[at];
        sqlite3_bind_int64(s, first + 1, runId);
        sqlite3_bind_int64(s, first + 2, firstSeq + static_cast<int64_t>(at));
        sqlite3_bind_int64(s, first + 3, row.rowid);
        row.numericKey.BindInPlace(s, first + 4);
        row.trackingId.BindInPlace(s, first + 5);
        sqlite3_bind_text(s, first + 6, row.stage.data(), static_cast<int>(row.stage.size()),
                          SQLITE_STATIC);
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            row.before[c].BindInPlace(s, first + static_cast<int>(7 + 2 * c));
            row.after[c].BindInPlace(s, first + static_cast<int>(8 + 2 * c));
        }
    });
    if (!written) Fail("to record the run's changes");
}

void FileJournal::WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed) {
    // A tracking number in both the found and the missing shipments (far apart pickup dates)
    // is one shipment to the journal, its amounts added.
    if (!billedInsert_) {
        billedInsert_ = std::make_unique<RowsInsert>(
            store_.Handle(), WithSchema("INSERT INTO %s.Billed VALUES ", kSchema), "(?, ?, ?)",
            " ON CONFLICT (RunId, TrackNbr) DO UPDATE SET Amount = Amount + excluded.Amount");
    }
    RowsInsert& insert = *billedInsert_;
    if (!insert.Ok()) Fail("to record the run's shipments");
    const bool written = insert.Insert(billed.size(), [&](sqlite3_stmt* s, size_t at, int first) {
        const std::string& trackNbr = billed[at].trackNbr;
        sqlite3_bind_int64(s, first + 1, runId);
        sqlite3_bind_text(s, first + 2, trackNbr.data(), static_cast<int>(trackNbr.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(s, first + 3, billed[at].amount);
    });
    if (!written) Fail("to record the run's shipments");
}

void FileJournal::WriteReportCuts(int64_t runId, const RunNoteCounts& notes) {
    Statement update(store_.Handle(),
                     WithSchema("UPDATE %s.Runs SET CutAmounts = ?, CutWeights = ?, CutDates = ?,"
                                " CutTexts = ? WHERE RunId = ?",
                                kSchema));
    if (!update.Ok()) Fail("to record the values the report cut");
    sqlite3_stmt* s = update.get();
    sqlite3_bind_int64(s, 1, notes.cutAmounts);
    sqlite3_bind_int64(s, 2, notes.cutWeights);
    sqlite3_bind_int64(s, 3, notes.cutDates);
    sqlite3_bind_int64(s, 4, notes.cutTexts);
    sqlite3_bind_int64(s, 5, runId);
    if (sqlite3_step(s) != SQLITE_DONE) Fail("to record the values the report cut");
}

// --- FileJournalReader -------------------------------------------------------------------------

FileJournalReader::FileJournalReader(const std::string& journalPath)
    : owned_(true), path_(journalPath) {
    std::error_code error;
    if (!std::filesystem::exists(journalPath, error)) return;
    if (sqlite3_open_v2(journalPath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw JournalError("The run journal \"" + journalPath + "\" cannot be opened: " + reason +
                           ".");
    }
    sqlite3_busy_timeout(db_, StoreConnection::kBusyTimeoutMs);
    Statement check(db_, "SELECT count(*) FROM sqlite_master WHERE name IN ('Runs', 'Changes')");
    if (!check.Ok() || sqlite3_step(check.get()) != SQLITE_ROW) Fail("to be read");
    if (sqlite3_column_int(check.get(), 0) != 2) {
        sqlite3_close_v2(db_);
        db_ = nullptr;  // a journal file created but never written to
    }
}

FileJournalReader::FileJournalReader(sqlite3* attachedTo, std::string schema)
    : db_(attachedTo), schema_(std::move(schema)) {
    path_ = sqlite3_db_filename(db_, schema_.c_str()) ? sqlite3_db_filename(db_, schema_.c_str())
                                                      : schema_;
}

FileJournalReader::~FileJournalReader() {
    if (owned_) sqlite3_close_v2(db_);
}

void FileJournalReader::Fail(const std::string& what) const {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "not open";
    if (db_ && IsDamage(sqlite3_extended_errcode(db_))) {
        throw JournalError(DamagedJournalText(path_, reason));
    }
    throw JournalError("The run journal \"" + path_ + "\" failed " + what + ": " + reason + ".");
}

std::vector<JournalRun> FileJournalReader::QueryRuns(const std::string& where,
                                                     const std::vector<std::string>& args) {
    std::vector<JournalRun> runs;
    if (db_ == nullptr) return runs;
    // A journal no run has written to since a column was added lacks it: it reads as NULL.
    std::vector<std::string> present;
    {
        Statement columns(db_, WithSchema("PRAGMA %s.table_info(Runs)", schema_));
        if (!columns.Ok()) Fail("to be read");
        while (sqlite3_step(columns.get()) == SQLITE_ROW)
            present.push_back(ColumnText(columns.get(), 1));
    }
    std::string added;
    for (const char* column : kAddedRunColumns) {
        const bool has = std::find(present.begin(), present.end(), column) != present.end();
        added += has ? std::string(", r.") + column : std::string(", NULL");
    }
    const std::string sql =
        WithSchema(
            "SELECT r.RunId, r.Kind, r.StorePath, r.DataFile, r.DataSha256, r.Options, r.StartedAt,"
            " r.UndoOf, r.Trans, r.Shipments, r.Missing, r.Returns, r.Adjmnts, r.RowsWritten,"
            " r.Atomic, (SELECT min(u.RunId) FROM %s.Runs u WHERE u.UndoOf = r.RunId)",
            schema_) +
        added + WithSchema(" FROM %s.Runs r WHERE ", schema_) + where;
    Statement query(db_, sql);
    if (!query.Ok()) Fail("to be read");
    sqlite3_stmt* s = query.get();
    for (size_t i = 0; i < args.size(); ++i)
        BindText(s, static_cast<int>(i + 1), args[i]);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        JournalRun run;
        run.runId = sqlite3_column_int64(s, 0);
        run.header = RunHeader{ColumnText(s, 1),
                               ColumnText(s, 2),
                               ColumnText(s, 3),
                               ColumnText(s, 4),
                               ColumnText(s, 5),
                               ColumnText(s, 6),
                               {}};
        if (sqlite3_column_type(s, 7) != SQLITE_NULL)
            run.header.undoOf = sqlite3_column_int64(s, 7);
        run.counters.trans = sqlite3_column_int64(s, 8);
        run.counters.shipments = sqlite3_column_int64(s, 9);
        run.counters.missing = sqlite3_column_int64(s, 10);
        run.counters.returns = sqlite3_column_int64(s, 11);
        run.counters.adjmnts = sqlite3_column_int64(s, 12);
        run.rowsWritten = sqlite3_column_int64(s, 13);
        run.atomic = sqlite3_column_int(s, 14) != 0;
        if (sqlite3_column_type(s, 15) != SQLITE_NULL) run.undoneBy = sqlite3_column_int64(s, 15);
        // Columns from 16 on are kAddedRunColumns; NULL reads as 0.
        if (sqlite3_column_type(s, 16) != SQLITE_NULL)
            run.header.dataSize = sqlite3_column_int64(s, 16);
        run.counters.unreadableDates = sqlite3_column_int64(s, 17);
        RunNoteCounts& notes = run.counters.notes;
        int64_t* noted[] = {&notes.datesAsToday, &notes.cutAmounts, &notes.cutWeights,
                            &notes.cutDates,     &notes.cutTexts,   &notes.unreadableCharacters};
        for (int i = 0; i < 6; ++i)
            *noted[i] = sqlite3_column_int64(s, 18 + i);
        runs.push_back(std::move(run));
    }
    if (rc != SQLITE_DONE) Fail("to be read");
    return runs;
}

std::vector<JournalRun> FileJournalReader::Runs(const std::string& storePath) {
    return QueryRuns("r.StorePath = ?1 ORDER BY r.RunId", {storePath});
}

std::optional<JournalRun> FileJournalReader::Run(int64_t runId) {
    auto runs = QueryRuns("r.RunId = ?1", {std::to_string(runId)});
    if (runs.empty()) return std::nullopt;
    return runs.front();
}

std::optional<JournalRun> FileJournalReader::PriorApplication(const std::string& storePath,
                                                              const std::string& dataSha256) {
    // Only a run that changed rows applied its file: one that failed or matched nothing did not,
    // and must not stand in the way of running the file again.
    auto runs = QueryRuns(WithSchema("r.StorePath = ?1 AND r.DataSha256 = ?2 AND r.Kind = 'run'"
                                     " AND NOT EXISTS (SELECT 1 FROM %s.Runs u"
                                     " WHERE u.UndoOf = r.RunId)"
                                     " AND EXISTS (SELECT 1 FROM %s.Changes c"
                                     " WHERE c.RunId = r.RunId AND (c.OldCost IS NOT c.NewCost"
                                     " OR c.OldPounds IS NOT c.NewPounds"
                                     " OR c.OldOunces IS NOT c.NewOunces))"
                                     " ORDER BY r.RunId DESC LIMIT 1",
                                     schema_),
                          {storePath, dataSha256});
    if (runs.empty()) return std::nullopt;
    return runs.front();
}

bool FileJournalReader::MayHoldApplication(const std::string& storePath, int64_t dataSize) {
    if (db_ == nullptr) return false;
    Statement query(db_, WithSchema("SELECT 1 FROM %s.Runs WHERE StorePath = ? AND Kind = 'run'"
                                    " AND (DataSize = ? OR DataSize IS NULL) LIMIT 1",
                                    schema_));
    // A journal from before sizes were kept cannot tell: the digest decides.
    if (!query.Ok()) return true;
    BindText(query.get(), 1, storePath);
    sqlite3_bind_int64(query.get(), 2, dataSize);
    const int rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("to be read");
    return rc == SQLITE_ROW;
}

std::vector<RowChange> FileJournalReader::Changes(int64_t runId) {
    std::vector<RowChange> changes;
    if (db_ == nullptr) return changes;
    Statement query(db_, WithSchema("SELECT RowId, NumericKey, TrackingID, Stage, OldCost,"
                                    " NewCost, OldPounds, NewPounds, OldOunces, NewOunces"
                                    " FROM %s.Changes WHERE RunId = ? ORDER BY Seq",
                                    schema_));
    if (!query.Ok()) Fail("to be read");
    sqlite3_stmt* s = query.get();
    sqlite3_bind_int64(s, 1, runId);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        RowChange change;
        change.rowid = sqlite3_column_int64(s, 0);
        change.numericKey = StoreValue::FromColumn(s, 1);
        change.trackingId = StoreValue::FromColumn(s, 2);
        change.stage = ColumnText(s, 3);
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            change.before[c] = StoreValue::FromColumn(s, static_cast<int>(4 + 2 * c));
            change.after[c] = StoreValue::FromColumn(s, static_cast<int>(5 + 2 * c));
        }
        changes.push_back(std::move(change));
    }
    if (rc != SQLITE_DONE) Fail("to be read");
    return changes;
}

bool FileJournalReader::HasBillings(const std::string& storePath) {
    if (db_ == nullptr) return false;
    Statement query(db_, WithSchema("SELECT 1 FROM %s.Billed b JOIN %s.Runs r ON r.RunId ="
                                    " b.RunId WHERE r.StorePath = ? LIMIT 1",
                                    schema_));
    if (!query.Ok()) return false;  // a journal from before billings were kept
    BindText(query.get(), 1, storePath);
    const int rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("to be read");
    return rc == SQLITE_ROW;
}

std::vector<PriorBilling> FileJournalReader::BillingsOfOtherFiles(const std::string& storePath,
                                                                  const std::string& dataSha256) {
    std::vector<PriorBilling> billings;
    if (db_ == nullptr) return billings;
    Statement query(db_, WithSchema("SELECT b.TrackNbr, b.Amount, r.RunId, r.DataFile,"
                                    " r.StartedAt FROM %s.Runs r JOIN %s.Billed b"
                                    " ON b.RunId = r.RunId WHERE r.StorePath = ?1"
                                    " AND r.Kind = 'run' AND r.DataSha256 IS NOT ?2"
                                    " AND NOT EXISTS (SELECT 1 FROM %s.Runs u"
                                    " WHERE u.UndoOf = r.RunId)",
                                    schema_));
    if (!query.Ok()) return billings;  // a journal from before billings were kept
    sqlite3_stmt* s = query.get();
    BindText(s, 1, storePath);
    BindText(s, 2, dataSha256);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        billings.push_back({{ColumnText(s, 0), sqlite3_column_int64(s, 1)},
                            sqlite3_column_int64(s, 2),
                            ColumnText(s, 3),
                            ColumnText(s, 4)});
    }
    if (rc != SQLITE_DONE) Fail("to be read");
    return billings;
}

}  // namespace tarnvale
