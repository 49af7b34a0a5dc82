/*
 * A query is assembled line by line from text and typed parameters and kept in two forms: readable
 * SQL with literals for display, and executable SQL with placeholders bound at open. On SQLite,
 * Open steps the statement and copies every row, its rowid plus its columns, into a flat cell
 * array; a server store uses its own half. Rows can also be fetched one by one by rowid, or set up
 * empty for writing, in which case the pre-update hook fills in their old values as each post
 * runs. Edits collect column texts, and Post writes them with a cached UPDATE by rowid.
 */
#include "store/StoreQuery.h"

// The pre-update hook's declarations are behind this switch; Debian's library has the hook.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "import/Text.h"
#include "store/SqlLiterals.h"
#include "store/TrackingValues.h"
#include "store/postgres/PgConnection.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/sqlite/StoreIntrospection.h"

namespace tarnvale {

// Window start and window end both show as the plain date here, though they bind as different
// texts.
std::string SqlParam::Literal(const RegionalSettings& regional) const {
    switch (kind_) {
        case Kind::Int: return SqlIntLiteral(number_);
        case Kind::Text: return SqlTextLiteral(text_);
        case Kind::WindowStart:
        case Kind::WindowEnd: return SqlDateLiteral(date_, regional);
    }
    // Reached only if kind_ holds none of the four kinds.
    return {};
}

namespace {

// Binds a literal so that it compares as its literal form would: an all-blank text is Null,
// and a window end is midnight of its day in the store's "YYYY-MM-DD HH:MM:SS" texts.
int BindParam(sqlite3_stmt* statement, int index, SqlParam::Kind kind, int64_t number,
              std::string_view text, CivilDate date, std::string& buffer) {
    switch (kind) {
        case SqlParam::Kind::Int: return sqlite3_bind_int64(statement, index, number);
        case SqlParam::Kind::Text:
            if (TrimControl(text).empty()) return sqlite3_bind_null(statement, index);
            // Texts are held in CP-1252 and bound as UTF-8; one buffer serves every parameter,
            // which works because SQLITE_TRANSIENT makes SQLite copy the bytes at bind.
            buffer = Cp1252ToUtf8(text);
            break;
        case SqlParam::Kind::WindowStart: buffer = StoreWindowStart(date); break;
        case SqlParam::Kind::WindowEnd: buffer = StoreWindowEnd(date); break;
    }
    return sqlite3_bind_text(statement, index, buffer.data(), static_cast<int>(buffer.size()),
                             SQLITE_TRANSIENT);
}

}  // namespace

// Only the result and any pending edit are forgotten; the SQL, the cached statements and the cell
// storage stay, and the cells are reused by the next open.
void StoreQuery::Close() {
    rowids_.clear();
    rowsFromPosts_ = false;
    current_ = 0;
    open_ = false;
    editing_ = false;
    pending_.clear();
}

void StoreQuery::ClearSql() {
    // The rows kept for the statement are kept current by the posts: they come back first.
    FinishPosts();
    // A new version tells RowsStatement and RowsColumnsInTable that the texts they derived from
    // the statement are out of date.
    ++sqlVersion_;
    segments_.clear();
    lineEnds_.clear();
    params_.clear();
    paramTexts_.clear();
}

void StoreQuery::AddLine(std::initializer_list<SqlSegment> segments) {
    ++sqlVersion_;
    for (const SqlSegment& segment : segments) {
        if (!segment.isParam_) {
            segments_.push_back({segment.text_, -1});
            continue;
        }
        const SqlParam& p = segment.param_;
        // A parameter's text goes into the shared paramTexts_ buffer, and its Param keeps only the
        // offset and length there, which stay valid as the buffer grows.
        segments_.push_back({{}, static_cast<int>(params_.size())});
        params_.push_back({p.kind_, p.number_, paramTexts_.size(), p.text_.size(), p.date_});
        paramTexts_.append(p.text_);
    }
    // Recording where each line ends among the segments lets SqlLines rebuild the lines as they
    // were added.
    lineEnds_.push_back(segments_.size());
}

std::string StoreQuery::ParamLiteral(const Param& param, const RegionalSettings& regional) const {
    switch (param.kind) {
        case SqlParam::Kind::Int: return SqlIntLiteral(param.number);
        case SqlParam::Kind::Text: return SqlTextLiteral(ParamText(param));
        case SqlParam::Kind::WindowStart:
        case SqlParam::Kind::WindowEnd: return SqlDateLiteral(param.date, regional);
    }
    return {};
}

std::vector<std::string> StoreQuery::SqlLines(const RegionalSettings& regional) const {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end : lineEnds_) {
        std::string text;
        for (size_t i = begin; i < end; ++i) {
            const Segment& segment = segments_[i];
            // For ReadCompanyName's statement the last line comes back as WHERE
            // (SystemParametersBackEnd.ParameterName = "CompanyName") .
            text += segment.param >= 0 ? ParamLiteral(params_[segment.param], regional)
                                       : std::string(segment.text);
        }
        lines.push_back(std::move(text));
        begin = end;
    }
    return lines;
}

const std::string& StoreQuery::ExecutableSql() {
    executable_.clear();
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        if (segment.param >= 0) {
            // Text conditions ignore ASCII letter case whatever collation the store declares.
            executable_ +=
                params_[segment.param].kind == SqlParam::Kind::Text ? "? COLLATE NOCASE" : "?";
        } else if (i == 0 && segment.text == "SELECT ") {
            executable_ += "SELECT rowid, ";  // so that an edited row can be posted by its rowid
        } else {
            executable_ += segment.text;
        }
    }
    return executable_;
}

std::string StoreQuery::TableName() const {
    for (size_t i = 0; i < segments_.size(); ++i) {
        std::string_view text = segments_[i].text;
        // For "FROM SystemParametersBackEnd " this gives SystemParametersBackEnd; the first such
        // plain segment wins, and with none the name is empty.
        if (segments_[i].param < 0 && text.substr(0, 5) == "FROM ") {
            text.remove_prefix(5);
            return std::string(text.substr(0, text.find(' ')));
        }
    }
    return {};
}

sqlite3_stmt* StoreQuery::Prepared(const std::string& sql, std::string& lastSql,
                                   sqlite3_stmt*& last) {
    // A close or reopen leaves earlier statements dead, so all three cached handles are dropped
    // when the generation moved, and each is prepared again on its next use.
    if (cachedGeneration_ != connection_.Generation()) {
        lastSelect_ = lastUpdate_ = lastRows_ = nullptr;
        cachedGeneration_ = connection_.Generation();
    }
    // Each of the three slots prepares again only when its text differs from the last one used
    // there, so a repeated statement keeps its handle.
    if (last == nullptr || sql != lastSql) {
        last = connection_.Statement(sql);
        lastSql = sql;
    }
    return last;
}

void StoreQuery::Open() {
    Close();
    // A server store reads through its own half; everything below is SQLite only.
    if (PgConnection* server = connection_.Server()) return OpenOnServer(*server);
    sqlite3_stmt* statement = Prepared(ExecutableSql(), lastSelectSql_, lastSelect_);
    table_ = TableName();
    // The cached statement may still hold a step from an earlier use, so it is reset before new
    // values are bound.
    sqlite3_reset(statement);
    std::string buffer;
    for (size_t i = 0; i < params_.size(); ++i) {
        const Param& p = params_[i];
        if (BindParam(statement, static_cast<int>(i + 1), p.kind, p.number, ParamText(p), p.date,
                      buffer) != SQLITE_OK) {
            connection_.Fail("to bind a value");
        }
    }
    // Less one for the rowid that ExecutableSql placed first.
    columns_ = static_cast<size_t>(sqlite3_column_count(statement) - 1);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        AppendRow(statement);
    // The statement is reset and unbound before any failure is raised, so the cached handle is
    // clean for the next Open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // On an error the rows read so far are dropped and Fail throws before open_ is set, so the
    // query stays closed.
    if (rc != SQLITE_DONE) {
        rowids_.clear();
        connection_.Fail("a query");
    }
    open_ = true;
    current_ = 0;
}

void StoreQuery::AppendRow(sqlite3_stmt* statement) {
    // Cells are one flat array of rows times columns; with 3 columns the second row fills cells 3
    // to 5. The array only grows, so later opens reuse the old cells' strings.
    const size_t base = rowids_.size() * columns_;
    rowids_.push_back(sqlite3_column_int64(statement, 0));
    if (cells_.size() < base + columns_) cells_.resize(base + columns_);
    for (size_t c = 0; c < columns_; ++c) {
        Cell& cell = cells_[base + c];
        const int column = static_cast<int>(c + 1);
        cell.type = sqlite3_column_type(statement, column);
        cell.text.clear();
        if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) {
            const auto* text = sqlite3_column_text(statement, column);
            cell.text.assign(reinterpret_cast<const char*>(text),
                             sqlite3_column_bytes(statement, column));
        }
        // The integer form is taken for every type, so FieldInt of a text cell gives SQLite's own
        // conversion.
        cell.number = sqlite3_column_int64(statement, column);
        cell.real = cell.type == SQLITE_FLOAT ? sqlite3_column_double(statement, column) : 0;
        // Integer and real cells get their text only when FieldText first asks for it.
        cell.textReady =
            cell.type == SQLITE_NULL || cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB;
    }
}

// Only a server store reads ahead; on SQLite this does nothing, and ReadsAhead says so.
void StoreQuery::ReadAhead(const std::vector<int64_t>& rowids) {
    if (PgConnection* server = connection_.Server()) {
        MakeServerRowsSql();
        LoadServerRows(*server, &rowids);
    }
}

bool StoreQuery::ReadsAhead() const {
    return connection_.Server() != nullptr;
}

sqlite3_stmt* StoreQuery::RowsStatement() {
    // The statement's SELECT and FROM lines, each row then asked for by its rowid. The text is
    // made again only when the statement changed: a stage opens one per shipment.
    if (rowsSqlVersion_ != sqlVersion_) {
        rowsSql_.clear();
        for (size_t i = 0; i < segments_.size(); ++i) {
            const Segment& segment = segments_[i];
            // The text stops at the first parameter or WHERE segment, so the statement's own
            // conditions are left out and each row is asked for by rowid alone.
            if (segment.param >= 0) break;
            if (segment.text.substr(0, 6) == "WHERE ") break;
            rowsSql_ += i == 0 && segment.text == "SELECT " ? std::string_view("SELECT rowid, ")
                                                            : segment.text;
        }
        rowsSql_ += "WHERE rowid = ?1";
        rowsTable_ = TableName();
        rowsSqlVersion_ = sqlVersion_;
    }
    // Set on every call, since an Open of another statement may have left a different table in
    // table_.
    table_ = rowsTable_;
    sqlite3_stmt* statement = Prepared(rowsSql_, lastRowsSql_, lastRows_);
    // Less one for the rowid column.
    columns_ = static_cast<size_t>(sqlite3_column_count(statement) - 1);
    return statement;
}

void StoreQuery::OpenRows(std::span<const int64_t> rowids) {
    Close();
    if (PgConnection* server = connection_.Server()) return OpenRowsOnServer(*server, rowids);
    sqlite3_stmt* statement = RowsStatement();
    // Each rowid is looked up on its own, so rows come back in the order asked; a rowid with no
    // row is skipped, and fewer rows than asked can result.
    for (const int64_t rowid : rowids) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, rowid);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            AppendRow(statement);
        } else if (rc != SQLITE_DONE) {
            // Reset before Fail throws, so the cached statement is not left in the middle of a
            // step.
            sqlite3_reset(statement);
            rowids_.clear();
            connection_.Fail("a query");
        }
    }
    sqlite3_reset(statement);
    open_ = true;
    current_ = 0;
}

const std::vector<int>& StoreQuery::RowsColumnsInTable() {
    // The cache holds only while both the statement version and the connection generation are
    // unchanged, since either could change the columns or the table behind them.
    if (rowsColumnsVersion_ == sqlVersion_ && rowsColumnsGeneration_ == connection_.Generation())
        return rowsColumnsInTable_;
    sqlite3_stmt* statement = RowsStatement();
    sqlite3* db = connection_.Handle();
    // The table's columns the statement selects, by the names they have in the table.
    std::vector<std::string> names(columns_);
    bool allOfTheTable = true;
    for (size_t c = 0; c < columns_; ++c) {
        const char* origin = sqlite3_column_origin_name(statement, static_cast<int>(c + 1));
        const char* table = sqlite3_column_table_name(statement, static_cast<int>(c + 1));
        // An expression column, or a column of another table, leaves its name empty and marks the
        // statement as not all of one table.
        if (origin == nullptr || table == nullptr || strcasecmp(table, rowsTable_.c_str()) != 0)
            allOfTheTable = false;
        else
            names[c] = origin;
    }
    const auto places = PreUpdateColumns(db, rowsTable_, names);
    // With no places found at all, every column is -1.
    rowsColumnsInTable_ = places ? *places : std::vector<int>(columns_, -1);
    // A trigger of the table could change rows between the posts, and columns whose places
    // are uncertain could not be told: the rows are then read before they are written.
    postsShowRowsBefore_ = allOfTheTable && places &&
                           std::find(places->begin(), places->end(), -1) == places->end() &&
                           !HasTriggers(db, rowsTable_);
    rowsColumnsVersion_ = sqlVersion_;
    rowsColumnsGeneration_ = connection_.Generation();
    return rowsColumnsInTable_;
}

bool StoreQuery::CanOpenRowsToWrite() {
    // Rows can be opened to be written only on SQLite, inside a transaction, and only when every
    // selected column is a placed column of the one table and the table has no triggers.
    if (connection_.Sqlite() == nullptr || !connection_.InTransaction()) return false;
    RowsColumnsInTable();
    return postsShowRowsBefore_;
}

void StoreQuery::OpenRowsToWrite(std::span<const int64_t> rowids) {
    Close();
    RowsColumnsInTable();
    // The rows start as Nulls, and each row's real values arrive only when it is posted, through
    // OnRowChange; a field read before its row's post reads Null.
    rowids_.assign(rowids.begin(), rowids.end());
    if (cells_.size() < rowids_.size() * columns_) cells_.resize(rowids_.size() * columns_);
    for (size_t i = 0; i < rowids_.size() * columns_; ++i) {
        Cell& cell = cells_[i];
        cell.type = SQLITE_NULL;
        cell.number = 0;
        cell.real = 0;
        cell.text.clear();
        cell.textReady = true;
    }
    rowsFromPosts_ = true;
    open_ = true;
    current_ = 0;
}

void StoreQuery::OnRowChange(void* self, sqlite3* db, int op, const char* database,
                             const char* table, long long oldRowid, long long) {
    auto* query = static_cast<StoreQuery*>(self);
    // Only the first update of the current row, in the watched table of the main database, is
    // taken; any later update inside the same post is ignored.
    if (query->postCaptured_ || op != SQLITE_UPDATE || std::strcmp(database, "main") != 0 ||
        oldRowid != query->rowids_[query->current_] ||
        strcasecmp(table, query->rowsTable_.c_str()) != 0) {
        return;
    }
    query->postCaptured_ = true;
    const size_t base = query->current_ * query->columns_;
    for (size_t c = 0; c < query->columns_; ++c) {
        sqlite3_value* value = nullptr;
        // A column whose old value cannot be read keeps the Null it was given.
        if (sqlite3_preupdate_old(db, query->rowsColumnsInTable_[c], &value) != SQLITE_OK) continue;
        Cell& cell = query->cells_[base + c];
        cell.type = sqlite3_value_type(value);
        cell.text.clear();
        if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) {
            const auto* text = sqlite3_value_text(value);
            cell.text.assign(reinterpret_cast<const char*>(text), sqlite3_value_bytes(value));
        }
        cell.number = sqlite3_value_int64(value);
        cell.real = cell.type == SQLITE_FLOAT ? sqlite3_value_double(value) : 0;
        cell.textReady =
            cell.type == SQLITE_NULL || cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB;
    }
}

void StoreQuery::RequireRow(const char* what) const {
    if (!open_ || AtEnd()) throw StoreError(std::string("No current row to ") + what + ".");
}

const StoreQuery::Cell& StoreQuery::CellAt(size_t k) const {
    RequireRow("read");
    // k counts from 0 after the hidden rowid.
    if (k >= columns_) throw StoreError("No column " + std::to_string(k) + " in the query.");
    return cells_[current_ * columns_ + k];
}

bool StoreQuery::FieldIsNull(size_t k) const {
    return CellAt(k).type == SQLITE_NULL;
}
int64_t StoreQuery::FieldInt(size_t k) const {
    return CellAt(k).number;
}

const std::string& StoreQuery::FieldText(size_t k) const {
    const Cell& cell = CellAt(k);
    // The text of a number is made once and kept in the cell for later reads.
    if (!cell.textReady) {
        // The engine's own text of a number.
        NumberTextRoom room;
        cell.text = cell.type == SQLITE_FLOAT ? RealAsStoreText(cell.real, room)
                                              : IntegerAsStoreText(cell.number, room);
        cell.textReady = true;
    }
    return cell.text;
}

int64_t StoreQuery::RowId() const {
    RequireRow("read");
    return rowids_[current_];
}

void StoreQuery::Edit() {
    RequireRow("edit");
    // Starting an edit drops any columns set by an earlier edit that was never posted.
    editing_ = true;
    pending_.clear();
}

void StoreQuery::SetField(const std::string& column, std::string text) {
    if (!editing_) throw StoreError("The row is not being edited.");
    // Columns are kept in call order, and a column set twice is kept twice.
    pending_.emplace_back(column, std::move(text));
}

bool StoreQuery::Post() {
    if (!editing_) throw StoreError("The row is not being edited.");
    // Editing ends before the write, so after a failed post the row is no longer being edited.
    editing_ = false;
    if (PgConnection* server = connection_.Server()) {
        PostOnServer(*server, 0, false);
        server->FinishWrites();
        // On a server the write is flushed here, and lastTaken_, set by the server half, tells
        // whether a row changed.
        return lastTaken_;
    }
    const int64_t rowid = rowids_[current_];
    const std::string& table = table_;
    // The observer hears of every post, including one with no columns set.
    if (observer_) observer_->BeforePost(table, rowid);
    // With no columns set no statement runs, and the row counts as taken.
    bool taken = true;
    if (!pending_.empty()) {
        // The same columns of the same table as the post before keep its text (and statement).
        bool sameColumns = updateTable_ == table && updateColumns_.size() == pending_.size();
        for (size_t i = 0; sameColumns && i < pending_.size(); ++i)
            sameColumns = updateColumns_[i] == pending_[i].first;
        if (!sameColumns) {
            updateTable_ = table;
            updateColumns_.clear();
            updateSql_ = "UPDATE " + table + " SET ";
            for (size_t i = 0; i < pending_.size(); ++i) {
                if (i) updateSql_ += ", ";
                updateSql_ += pending_[i].first;
                updateSql_ += " = ?";
                updateColumns_.push_back(pending_[i].first);
            }
            updateSql_ += " WHERE rowid = ?";
        }
        sqlite3_stmt* statement = Prepared(updateSql_, lastUpdateSql_, lastUpdate_);
        sqlite3_reset(statement);
        // The texts are bound where they are, not copied: they outlive the step, and the
        // bindings are cleared before the texts go.
        for (size_t i = 0; i < pending_.size(); ++i) {
            const std::string& value = pending_[i].second;
            sqlite3_bind_text(statement, static_cast<int>(i + 1), value.data(),
                              static_cast<int>(value.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int64(statement, static_cast<int>(pending_.size() + 1), rowid);
        // Rows opened to be written learn their values before the post from the post itself.
        struct Watching {
            SqliteEngine* file;
            void* query;
            ~Watching() {
                if (file) file->StopWatchingRowChanges(query);
            }
        } watching{rowsFromPosts_ ? connection_.Sqlite() : nullptr, this};
        // Cleared so that OnRowChange takes the first update this post makes.
        postCaptured_ = false;
        if (watching.file) watching.file->WatchRowChanges(this, &StoreQuery::OnRowChange);
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE) connection_.Fail("to write a row");
        // Taken means the UPDATE changed exactly one row; a rowid that no longer exists gives
        // false.
        taken = sqlite3_changes(connection_.Handle()) == 1;
    }
    pending_.clear();
    if (observer_) observer_->AfterPost(table, rowid);
    return taken;
}

void StoreQuery::PostInBatch(int64_t tag) {
    if (PgConnection* server = connection_.Server()) {
        if (!editing_) throw StoreError("The row is not being edited.");
        // On a server the post is queued with its tag and written later, by FinishPosts or by a
        // Post.
        PostOnServer(*server, tag, true);
        return;
    }
    // On SQLite a batched post is written at once, and a row not taken is reported to notTaken_
    // with the caller's tag, when one is set.
    if (!Post() && notTaken_) notTaken_(tag);
}

void StoreQuery::FinishPosts() {
    // Only a server store can be holding queued posts; on SQLite each post is already written.
    if (PgConnection* server = connection_.Server()) server->FinishWrites();
}

}  // namespace tarnvale
