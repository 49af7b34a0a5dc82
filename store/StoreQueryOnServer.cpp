// StoreQuery on a PostgreSQL store: the same statements, names quoted, values bound, rows
// named by the connection's handles.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "import/Text.h"
#include "store/SqlLiterals.h"
#include "store/StoreQuery.h"
#include "store/postgres/PgSql.h"

namespace tarnvale {

// Every value arrives as text, so each cell is ready as text at once. Its number is strtoll of
// that text: "42" gives 42, "4.5" gives 4, and a text with no leading digits gives 0.
void StoreQuery::AppendServerRow(PgConnection& server, const PgResult& result, int row) {
    // Cells are laid out row after row, so with 4 columns the third row (two rows kept already)
    // starts at cell 8.
    const size_t base = rowids_.size() * columns_;
    rowids_.push_back(server.HandleOf(result.Text(row, 0)));
    // The cell vector only ever grows, and spare cells from an earlier result are overwritten in
    // place.
    if (cells_.size() < base + columns_) cells_.resize(base + columns_);
    for (size_t c = 0; c < columns_; ++c) {
        Cell& cell = cells_[base + c];
        const int column = static_cast<int>(c + 1);
        const bool null = result.IsNull(row, column);
        cell.type = null ? SQLITE_NULL : SQLITE_TEXT;
        cell.text.assign(null ? std::string_view() : result.Text(row, column));
        cell.number = null ? 0 : std::strtoll(cell.text.c_str(), nullptr, 10);
        cell.real = 0;
        cell.textReady = true;
    }
}

// Builds the statement text and its bound values from the kept segments: fixed text has its names
// quoted, and each literal becomes the next numbered placeholder, so the first literal is $1, the
// second $2, with values in the same order.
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
                // Both window ends are sent as text, in the store's own form for the day.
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
    // Column 0 is the ctid, so it is not counted among the selected columns.
    columns_ = static_cast<size_t>(result.Columns() - 1);
    for (int row = 0; row < result.Rows(); ++row)
        AppendServerRow(server, result, row);
    open_ = true;
    current_ = 0;
}

void StoreQuery::OpenRowsOnServer(PgConnection& server, const std::vector<int64_t>& rowids) {
    // Rebuilt only when the statement's text has changed. It takes the segments after the first
    // one, up to the first literal or WHERE, so "SELECT ", "A, B ", "FROM T ", "WHERE ..." gives
    // "SELECT ctid::text, A, B FROM T WHERE ctid = ANY($1::tid[])".
    if (rowsSqlVersion_ != sqlVersion_) {
        rowsSql_ = "SELECT ctid::text, ";
        for (size_t i = 1; i < segments_.size(); ++i) {
            const Segment& segment = segments_[i];
            if (segment.param >= 0 || segment.text.substr(0, 6) == "WHERE ") break;
            rowsSql_ += PgQuotedNames(segment.text);
        }
        rowsSql_ += "WHERE ctid = ANY($1::tid[])";
        rowsTable_ = TableName();
        rowsSqlVersion_ = sqlVersion_;
    }
    table_ = rowsTable_;
    // Builds one array literal of the rows' ctids. A rowid with no known ctid is skipped, and an
    // empty request gives "{}".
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
    // Each requested rowid is matched against every returned row, so a rowid asked for twice
    // appends its row twice.
    for (const int64_t rowid : rowids) {
        for (const auto& [handle, row] : found) {
            if (handle == rowid) AppendServerRow(server, result, row);
        }
    }
    open_ = true;
    current_ = 0;
}

bool StoreQuery::PostOnServer(PgConnection& server, int64_t rowid) {
    // With nothing set, the post succeeds without any statement being sent. A row with no known
    // ctid is not taken.
    if (pending_.empty()) return true;
    if (server.CtidOf(rowid).empty()) return false;
    std::string sql = "UPDATE " + PgQuotedNames(table_) + " SET ";
    std::vector<PgValue> values;
    for (const auto& [column, text] : pending_) {
        if (!values.empty()) sql += ", ";
        values.emplace_back(text);
        sql += QuoteIdentifier(column) + " = $" + std::to_string(values.size());
    }
    values.emplace_back(server.CtidOf(rowid));
    sql += " WHERE ctid = $" + std::to_string(values.size()) + "::tid RETURNING ctid::text";
    PgResult result = server.Execute(sql, values, "to write a row");
    if (result.Rows() != 1) return false;
    // An UPDATE gives the row a new ctid, and recording it here lets later reads and posts find
    // the row by its handle.
    server.Moved(rowid, result.Text(0, 0));
    return true;
}

}  // namespace tarnvale
