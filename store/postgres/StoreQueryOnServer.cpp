// StoreQuery on a PostgreSQL store: the same statements, names quoted, values bound, rows
// named by the connection's handles.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "import/Text.h"
#include "store/SqlLiterals.h"
#include "store/StoreQuery.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/PgSql.h"

namespace tarnvale {

namespace {

// Tracking numbers per statement when a stage reads its rows: a few dozen round trips for a
// large file.
constexpr size_t kRowsPerStatement = 10000;

}  // namespace

// Every non-NULL value is kept as SQLITE_TEXT. Its number comes from strtoll, so "12.5" gives 12
// and text without digits gives 0. NULL gives empty text and 0.
void StoreQuery::ReadServerCell(Cell& cell, const PgResult& result, int row, int column) {
    const bool null = result.IsNull(row, column);
    cell.type = null ? SQLITE_NULL : SQLITE_TEXT;
    cell.text.assign(null ? std::string_view() : result.Text(row, column));
    cell.number = null ? 0 : std::strtoll(cell.text.c_str(), nullptr, 10);
    cell.real = 0;
    cell.textReady = true;
}

// Column 0 holds the ctid and becomes the row's handle. The cells start at
// rowids_.size()*columns_, taken before the push: the third row of four columns starts at cell 8.
void StoreQuery::AppendServerRow(PgConnection& server, const PgResult& result, int row) {
    const size_t base = rowids_.size() * columns_;
    rowids_.push_back(server.HandleOf(result.Text(row, 0)));
    if (cells_.size() < base + columns_) cells_.resize(base + columns_);
    for (size_t c = 0; c < columns_; ++c)
        ReadServerCell(cells_[base + c], result, row, static_cast<int>(c + 1));
}

void StoreQuery::LoadServerRows(PgConnection& server, const std::vector<int64_t>* only) {
    serverRows_.clear();
    serverCells_.clear();
    serverColumnNames_.clear();
    // The transaction number and the SQL version are recorded so that OpenRowsOnServer can tell
    // when the kept rows are stale.
    serverRowsTransaction_ = server.TransactionNumber();
    serverRowsVersion_ = rowsSqlVersion_;
    // The rows named, or every row the run found.
    std::vector<int64_t> handles;
    // The handles are sorted and duplicates dropped, so each row is asked for once.
    if (only) {
        handles = *only;
        std::sort(handles.begin(), handles.end());
        handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    } else {
        // Without a list, every handle from 1 to Handles() is loaded.
        for (int64_t handle = 1; handle <= server.Handles(); ++handle)
            handles.push_back(handle);
    }
    server.FollowPlaces(handles);
    for (size_t first = 0; first < handles.size(); first += kRowsPerStatement) {
        const size_t last = std::min(handles.size(), first + kRowsPerStatement);
        PgArrayText places;
        for (size_t i = first; i < last; ++i) {
            const std::string& ctid = server.CtidOf(handles[i]);
            // A handle with no known ctid is left out of the array.
            if (!ctid.empty()) places.Add(ctid);
        }
        PgResult result = server.Execute(rowsSql_, {places.Take()}, "a query");
        // Column 0 is the ctid, which is not a value column.
        columns_ = static_cast<size_t>(result.Columns() - 1);
        serverColumnNames_.clear();
        for (size_t c = 0; c < columns_; ++c)
            serverColumnNames_.emplace_back(result.Name(static_cast<int>(c + 1)));
        for (int row = 0; row < result.Rows(); ++row) {
            const int64_t handle = server.HandleOf(result.Text(row, 0));
            // A handle met twice keeps its first cells. serverRows_ maps each handle to its first
            // cell in serverCells_.
            if (!serverRows_.try_emplace(handle, serverCells_.size()).second) continue;
            serverCells_.resize(serverCells_.size() + columns_);
            for (size_t c = 0; c < columns_; ++c) {
                ReadServerCell(serverCells_[serverCells_.size() - columns_ + c], result, row,
                               static_cast<int>(c + 1));
            }
        }
    }
}

// Text segments are copied with their names quoted, and each parameter becomes $n, numbered in
// order of use.
void StoreQuery::OpenOnServer(PgConnection& server) {
    std::string sql;
    std::vector<PgValue> values;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        if (segment.param < 0) {
            // The row's place is selected first, so that an edited row can be posted.
            sql += i == 0 && segment.text == "SELECT " ? std::string("SELECT ctid::text, ")
                                                       : PgQuotedNames(segment.text);
            continue;
        }
        const Param& p = params_[segment.param];
        values.emplace_back();
        PgValue& value = values.back();
        const std::string index = "$" + std::to_string(values.size());
        switch (p.kind) {
            case SqlParam::Kind::Int:
                value = std::to_string(p.number);
                sql += index + "::bigint";
                break;
            case SqlParam::Kind::Text:
                // An all-blank text is Null to the store, which equals nothing.
                if (!TrimControl(ParamText(p)).empty()) value = Cp1252ToUtf8(ParamText(p));
                // Text conditions ignore letter case whatever collation the store declares.
                PgFoldLastComparedColumn(sql);
                sql += "lower(" + index + "::text)";
                break;
            case SqlParam::Kind::WindowStart:
                value = StoreWindowStart(p.date);
                sql += index + "::text";
                break;
            case SqlParam::Kind::WindowEnd:
                value = StoreWindowEnd(p.date);
                sql += index + "::text";
                break;
        }
    }
    table_ = TableName();
    PgResult result = server.Execute(sql, values, "a query");
    columns_ = static_cast<size_t>(result.Columns() - 1);
    for (int row = 0; row < result.Rows(); ++row)
        AppendServerRow(server, result, row);
    open_ = true;
    current_ = 0;
}

// Rebuilt only when sqlVersion_ changes. Segment 0 is taken to be "SELECT ". Segments "SELECT ",
// "a, b ", "FROM T ", "WHERE x = " give, with names quoted, "SELECT ctid::text, a, b FROM T WHERE
// ctid = ANY($1::tid[])" and the select list "a, b ".
void StoreQuery::MakeServerRowsSql() {
    if (rowsSqlVersion_ == sqlVersion_) return;
    rowsSql_ = "SELECT ctid::text, ";
    rowsSelectList_.clear();
    for (size_t i = 1; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        // Copying stops at the first parameter or at WHERE, so the rows are chosen by place alone.
        if (segment.param >= 0 || segment.text.substr(0, 6) == "WHERE ") break;
        if (segment.text.substr(0, 5) != "FROM ") rowsSelectList_ += PgQuotedNames(segment.text);
        rowsSql_ += PgQuotedNames(segment.text);
    }
    rowsSql_ += "WHERE ctid = ANY($1::tid[])";
    rowsTable_ = TableName();
    rowsSqlVersion_ = sqlVersion_;
}

void StoreQuery::OpenRowsOnServer(PgConnection& server, std::span<const int64_t> rowids) {
    // A row with a write on its way is read as the write leaves it.
    for (const int64_t rowid : rowids) {
        // One pending write on any of the rows is enough to wait for all writes once.
        if (server.WritePending(rowid)) {
            server.FinishWrites();
            break;
        }
    }
    MakeServerRowsSql();
    table_ = rowsTable_;
    // Reloads every row the run found when the SQL or the transaction changed since the last load.
    if (serverRowsVersion_ != rowsSqlVersion_ ||
        serverRowsTransaction_ != server.TransactionNumber()) {
        LoadServerRows(server);
    }
    bool allKept = true;
    for (const int64_t rowid : rowids)
        allKept = allKept && serverRows_.count(rowid) > 0;
    // When every asked-for row is in the cache, its cells are copied without a query.
    if (allKept) {
        for (const int64_t rowid : rowids) {
            const size_t base = rowids_.size() * columns_;
            rowids_.push_back(rowid);
            if (cells_.size() < base + columns_) cells_.resize(base + columns_);
            const size_t kept = serverRows_[rowid];
            for (size_t c = 0; c < columns_; ++c)
                cells_[base + c] = serverCells_[kept + c];
        }
        open_ = true;
        current_ = 0;
        return;
    }
    server.FollowPlaces(std::vector<int64_t>(rowids.begin(), rowids.end()));
    // Builds a tid[] array literal with each ctid in double quotes. Rows with no ctid are skipped.
    std::string places = "{";
    for (const int64_t rowid : rowids) {
        const std::string& ctid = server.CtidOf(rowid);
        if (ctid.empty()) continue;
        if (places.size() > 1) places += ',';
        places += '"' + ctid + '"';
    }
    places += '}';
    PgResult result = server.Execute(rowsSql_, {places}, "a query");
    columns_ = static_cast<size_t>(result.Columns() - 1);
    // In the order asked for, as on a file; a row that is gone is left out.
    std::vector<std::pair<int64_t, int>> found;
    for (int row = 0; row < result.Rows(); ++row)
        found.emplace_back(server.HandleOf(result.Text(row, 0)), row);
    // The nested loop puts rows in the order of rowids. A rowid asked for twice is appended twice.
    for (const int64_t rowid : rowids) {
        for (const auto& [handle, row] : found) {
            if (handle == rowid) AppendServerRow(server, result, row);
        }
    }
    open_ = true;
    current_ = 0;
}

void StoreQuery::PostOnServer(PgConnection& server, int64_t tag, bool batched) {
    editing_ = false;
    const int64_t rowid = rowids_[current_];
    // The outcome of the post, whenever it comes back.
    auto outcome = [this, table = table_, tag, batched](int64_t handle, bool taken) {
        if (observer_) {
            observer_->BeforePost(table, handle);
            observer_->AfterPost(table, handle);
        }
        lastTaken_ = taken;
        if (!taken && batched && notTaken_) notTaken_(tag);
    };
    if (pending_.empty()) {
        // Nothing to write: told in its turn, after the writes sent before it.
        server.FinishWrites();
        server.ForgetLastPost();
        outcome(rowid, true);
        return;
    }
    // A row's earlier write is back before its values are taken as they stand.
    if (server.WritePending(rowid)) server.FinishWrites();
    std::vector<std::pair<std::string, PgValue>> columns;
    for (auto& [column, text] : pending_)
        columns.emplace_back(column, std::move(text));
    pending_.clear();
    // The kept row holds what the columns written hold now, when the stage reads them all.
    std::vector<PgValue> before;
    const auto keptRow = serverRows_.find(rowid);
    // Old values are known only from a current cache: same SQL version, same transaction.
    if (keptRow != serverRows_.end() && serverRowsVersion_ == rowsSqlVersion_ &&
        serverRowsTransaction_ == server.TransactionNumber()) {
        for (const auto& column : columns) {
            const auto name =
                std::find(serverColumnNames_.begin(), serverColumnNames_.end(), column.first);
            // At the first written column that the query does not read, collecting stops, and
            // knowsBefore turns false.
            if (name == serverColumnNames_.end()) break;
            const Cell& cell = serverCells_[keptRow->second + (name - serverColumnNames_.begin())];
            before.push_back(cell.type == SQLITE_NULL ? PgValue() : PgValue(cell.text));
        }
    }
    const bool knowsBefore = before.size() == columns.size();
    // The write returns the columns this query reads, so the rows kept stay current.
    std::string selected = rowsSelectList_;
    // Trailing spaces and commas are trimmed, so "a, b " becomes "a, b" for the RETURNING list.
    while (!selected.empty() && (selected.back() == ' ' || selected.back() == ','))
        selected.pop_back();
    const bool keep = !selected.empty();
    server.SendTrackingUpdate(
        rowid, columns, selected,
        [this, outcome, keep, version = serverRowsVersion_](int64_t handle, const PgResult* result,
                                                            int row) {
            const auto kept = serverRows_.find(handle);
            constexpr int first = PgConnection::kAlsoReturnedColumn;
            // The returned expressions, then the write's own number.
            if (result && keep && version == serverRowsVersion_ && kept != serverRows_.end() &&
                static_cast<size_t>(result->Columns()) == first + columns_ + 1) {
                for (size_t c = 0; c < columns_; ++c) {
                    ReadServerCell(serverCells_[kept->second + c], *result, row,
                                   static_cast<int>(first + c));
                }
            }
            outcome(handle, result != nullptr);
        },
        knowsBefore ? &before : nullptr);
}

}  // namespace tarnvale
