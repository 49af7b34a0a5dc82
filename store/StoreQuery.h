#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/CivilDate.h"
#include "import/RegionalSettings.h"
#include "store/StoreConnection.h"

namespace tarnvale {
class PgResult;
}

namespace tarnvale {

// A literal of a statement: shown in its literal form, bound as a value when executed.
class SqlParam {
  public:
    enum class Kind : uint8_t { Int, Text, WindowStart, WindowEnd };
    static SqlParam Int(int64_t value) { return SqlParam(Kind::Int, value, {}, {}); }
    // Carrier texts are Windows-1252; they are bound as UTF-8.
    // The text is copied when its line is added.
    static SqlParam Text(std::string_view cp1252) { return SqlParam(Kind::Text, 0, cp1252, {}); }
    // The two ends of a date window: midnight at the start of each day, both included.
    static SqlParam WindowStart(CivilDate day) { return SqlParam(Kind::WindowStart, 0, {}, day); }
    static SqlParam WindowEnd(CivilDate day) { return SqlParam(Kind::WindowEnd, 0, {}, day); }

    Kind kind() const { return kind_; }
    std::string Literal(const RegionalSettings& regional) const;

  private:
    friend class StoreQuery;
    SqlParam(Kind kind, int64_t number, std::string_view text, CivilDate date)
        : kind_(kind), number_(number), text_(text), date_(date) {}
    Kind kind_;
    int64_t number_;
    std::string_view text_;
    CivilDate date_;
};

// One piece of a line of SQL text: fixed text, or a literal.
class SqlSegment {
  public:
    SqlSegment(const char* text) : text_(text) {}  // NOLINT: lines read like the SQL they hold
    SqlSegment(SqlParam param) : isParam_(true), param_(std::move(param)) {}  // NOLINT

  private:
    friend class StoreQuery;
    std::string_view text_;
    bool isParam_ = false;
    SqlParam param_ = SqlParam::Int(0);
};

// Sees every row a run posts, before and after the change; the run's journal listens here.
class PostObserver {
  public:
    virtual ~PostObserver() = default;
    virtual void BeforePost(const std::string& table, int64_t rowid) = 0;
    virtual void AfterPost(const std::string& table, int64_t rowid) = 0;
};

// A query on the store (TurboQry, TurboTracking): SQL text kept as lines, opened as a result
// whose row count is the full count, whose rows can be edited and posted one at a time.
// Every literal is bound, so no text from a carrier file ever becomes part of executed SQL.
class StoreQuery {
  public:
    explicit StoreQuery(StoreConnection& connection) : connection_(connection) {}

    void Close();
    void ClearSql();
    void AddLine(std::initializer_list<SqlSegment> segments);
    // The statement as its lines of text, literals in their literal forms.
    std::vector<std::string> SqlLines(const RegionalSettings& regional) const;
    // The statement as executed: each literal a "?" (a text compared ignoring letter case) and
    // the row's rowid selected first.
    const std::string& ExecutableSql();

    void Open();
    // Opens the statement's columns of the rows given by rowid, in that order, for a caller that
    // has applied the statement's conditions itself (case-free, dates read as dates). A row that
    // no longer exists is left out.
    void OpenRows(std::span<const int64_t> rowids);
    // Whether OpenRowsToWrite may stand in for OpenRows on this statement: a file store in a
    // transaction, and a table without triggers, so that nothing but the stage's own posts
    // changes its rows. The caller has held the store's write lock since it found the rows.
    bool CanOpenRowsToWrite();
    // Opens the rows given by rowid as OpenRows does, without reading them, for a stage that
    // posts a change to every one: a row's columns are then the values the store held just
    // before its post, which the post learns as it writes. Before it, and for a post that
    // wrote nothing, they are no value.
    void OpenRowsToWrite(std::span<const int64_t> rowids);
    // Names the rows a stage is about to open one shipment after another: a server store reads
    // the statement's columns of all of them now, in a few statements, instead of the columns of
    // every row the run found. A file store reads each row when it is opened.
    void ReadAhead(const std::vector<int64_t>& rowids);
    // Whether ReadAhead reads anything: a stage need not list its rows for a store that does not.
    bool ReadsAhead() const;
    bool IsOpen() const { return open_; }
    bool IsEmpty() const { return rowids_.empty(); }
    size_t RowCount() const { return rowids_.size(); }
    void First() { current_ = 0; }
    void Next() { ++current_; }
    bool AtEnd() const { return current_ >= rowids_.size(); }

    // Column k (0-based) of the current row, as selected.
    bool FieldIsNull(size_t k) const;
    int64_t FieldInt(size_t k) const;
    const std::string& FieldText(size_t k) const;  // UTF-8; empty for no value
    int64_t RowId() const;

    // Edit the current row, set columns by name (the engine converts the text), and post it.
    // Posting changes exactly that row. Post is false when the store did not take the change
    // (the row is gone, or a trigger or view passed it over); a post with nothing set is true.
    void Edit();
    void SetField(const std::string& column, std::string text);
    bool Post();
    // Post for a stage that writes many rows: a server store sends the write with others and
    // learns only later whether the row took it. A post the store did not take is told to the
    // listener with its tag, in posting order, at the latest by FinishPosts; the observer also
    // sees each post then.
    void PostInBatch(int64_t tag);
    void SetNotTakenListener(std::function<void(int64_t tag)> listener) {
        notTaken_ = std::move(listener);
    }
    void FinishPosts();

    void SetPostObserver(PostObserver* observer) { observer_ = observer; }
    StoreConnection& Connection() { return connection_; }

  private:
    // Storage is kept between statements: a run asks hundreds of thousands of them.
    struct Segment {
        std::string_view text;
        int param = -1;
    };
    struct Param {
        SqlParam::Kind kind;
        int64_t number;
        size_t textBegin;
        size_t textLength;
        CivilDate date;
    };
    // A value as the store gave it; its text is made only when asked for, as most statements
    // only count their rows.
    struct Cell {
        int type = 0;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
        int64_t number = 0;
        double real = 0;
        mutable bool textReady = false;
        mutable std::string text;
    };
    std::string_view ParamText(const Param& param) const {
        return std::string_view(paramTexts_).substr(param.textBegin, param.textLength);
    }
    std::string ParamLiteral(const Param& param, const RegionalSettings& regional) const;
    std::string TableName() const;
    void RequireRow(const char* what) const;
    const Cell& CellAt(size_t k) const;
    void AppendRow(sqlite3_stmt* statement);  // the current result row of the statement
    // The statement's columns of one row by its rowid, prepared (a file store).
    sqlite3_stmt* RowsStatement();
    // Where each of the statement's columns stands in its table, for the values a post learns
    // (-1: not a column of the table); found once per statement text.
    const std::vector<int>& RowsColumnsInTable();
    // Keeps the current row's values before its post (the engine's pre-update hook).
    static void OnRowChange(void* self, sqlite3* db, int op, const char* database,
                            const char* table, long long oldRowid, long long newRowid);
    // The same on a PostgreSQL store (StoreQueryOnServer.cpp).
    void OpenOnServer(PgConnection& server);
    void OpenRowsOnServer(PgConnection& server, std::span<const int64_t> rowids);
    // Sends the current row's write; tag and batched as for PostInBatch.
    void PostOnServer(PgConnection& server, int64_t tag, bool batched);
    void AppendServerRow(PgConnection& server, const PgResult& result, int row);
    // A stage opens the rows of one shipment after another: on a server store they are read
    // for every row of the run at once, kept here, and kept current by the posts.
    void LoadServerRows(PgConnection& server, const std::vector<int64_t>* only = nullptr);
    void MakeServerRowsSql();
    static void ReadServerCell(Cell& cell, const PgResult& result, int row, int column);
    std::string rowsSelectList_;  // the columns of rowsSql_, for a post to return
    std::unordered_map<int64_t, size_t> serverRows_;  // handle -> first of its columns_ cells
    std::vector<Cell> serverCells_;
    std::vector<std::string> serverColumnNames_;  // of the kept cells, in their order
    uint64_t serverRowsTransaction_ = 0;
    uint64_t serverRowsVersion_ = UINT64_MAX;

    StoreConnection& connection_;
    std::vector<Segment> segments_;
    std::vector<size_t> lineEnds_;  // end of each line in segments_
    std::vector<Param> params_;
    std::string paramTexts_;
    std::string executable_;
    // Most statements are the same text as the one before (one per shipment): keep it at hand
    // instead of hashing the text for the connection's cache every time.
    std::string lastSelectSql_;
    sqlite3_stmt* lastSelect_ = nullptr;
    std::string lastUpdateSql_;
    sqlite3_stmt* lastUpdate_ = nullptr;
    std::string lastRowsSql_;
    sqlite3_stmt* lastRows_ = nullptr;
    std::string rowsSql_;
    std::string rowsTable_;
    std::vector<int> rowsColumnsInTable_;
    uint64_t rowsColumnsVersion_ = UINT64_MAX;  // sqlVersion_ they were found for
    uint64_t rowsColumnsGeneration_ = 0;
    bool postsShowRowsBefore_ = false;  // for CanOpenRowsToWrite
    bool rowsFromPosts_ = false;        // the open rows learn their values from their posts
    bool postCaptured_ = false;         // the post going on has learnt them
    uint64_t sqlVersion_ = 0;           // counts changes of the statement's text
    uint64_t rowsSqlVersion_ = UINT64_MAX;
    std::string table_;  // of the statement opened last
    uint64_t cachedGeneration_ = 0;
    // A statement kept from before, or a fresh one from the connection's cache.
    sqlite3_stmt* Prepared(const std::string& sql, std::string& lastSql, sqlite3_stmt*& last);
    std::string updateSql_;
    std::string updateTable_;
    std::vector<std::string> updateColumns_;
    size_t columns_ = 0;           // selected columns, without the rowid
    std::vector<int64_t> rowids_;  // one per result row
    std::vector<Cell> cells_;      // columns_ per row; may hold spare cells from earlier
    size_t current_ = 0;
    bool open_ = false;
    bool editing_ = false;
    std::vector<std::pair<std::string, std::string>> pending_;
    PostObserver* observer_ = nullptr;
    std::function<void(int64_t tag)> notTaken_;
    bool lastTaken_ = true;  // of the last post whose outcome came back
};

// Hears of the posts a StoreQuery did not take for as long as it lives, and stops listening
// however its scope is left (a write-back stage, which may end by an exception).
class NotTakenListening {
  public:
    NotTakenListening(StoreQuery& query, std::function<void(int64_t tag)> listener)
        : query_(query) {
        query_.SetNotTakenListener(std::move(listener));
    }
    ~NotTakenListening() { query_.SetNotTakenListener(nullptr); }
    NotTakenListening(const NotTakenListening&) = delete;
    NotTakenListening& operator=(const NotTakenListening&) = delete;

  private:
    StoreQuery& query_;
};

}  // namespace tarnvale
