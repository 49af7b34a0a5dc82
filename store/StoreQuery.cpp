#include "store/StoreQuery.h"

#include <sqlite3.h>

#include "import/Text.h"
#include "store/SqlLiterals.h"

namespace tarnvale {

std::string SqlParam::Literal(const RegionalSettings& regional) const {
    switch (kind_) {
        case Kind::Int: return SqlIntLiteral(number_);
        case Kind::Text: return SqlTextLiteral(text_);
        case Kind::WindowStart:
        case Kind::WindowEnd: return SqlDateLiteral(date_, regional);
    }
    return {};
}

namespace {

// Binds a literal so that it compares as its literal form would: an all-blank text is Null,
// and a window end is midnight of its day in the store's "YYYY-MM-DD HH:MM:SS" texts.
int BindParam(sqlite3_stmt* statement, int index, SqlParam::Kind kind, int64_t number,
              const std::string& text, CivilDate date) {
    switch (kind) {
        case SqlParam::Kind::Int: return sqlite3_bind_int64(statement, index, number);
        case SqlParam::Kind::Text: {
            if (TrimControl(text).empty()) return sqlite3_bind_null(statement, index);
            std::string utf8 = Cp1252ToUtf8(text);
            return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()),
                                     SQLITE_TRANSIENT);
        }
        case SqlParam::Kind::WindowStart: {
            // "2009-02-13" sorts before every time of that day, and a bare date equals it.
            std::string day = date.ToIsoText();
            return sqlite3_bind_text(statement, index, day.data(), static_cast<int>(day.size()),
                                     SQLITE_TRANSIENT);
        }
        case SqlParam::Kind::WindowEnd: {
            // Midnight exactly is in; any later moment of that day is out.
            std::string end = date.ToIsoText() + " 00:00:00.000";
            return sqlite3_bind_text(statement, index, end.data(), static_cast<int>(end.size()),
                                     SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}

}  // namespace

void StoreQuery::Close() {
    rows_.clear();
    current_ = 0;
    open_ = false;
    editing_ = false;
    pending_.clear();
}

void StoreQuery::ClearSql() {
    lines_.clear();
    params_.clear();
}

void StoreQuery::AddLine(std::initializer_list<SqlSegment> segments) {
    std::vector<Segment> line;
    line.reserve(segments.size());
    for (const SqlSegment& segment : segments) {
        if (segment.isParam_) {
            line.push_back({{}, static_cast<int>(params_.size())});
            params_.push_back(segment.param_);
        } else {
            line.push_back({segment.text_, -1});
        }
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> StoreQuery::SqlLines(const RegionalSettings& regional) const {
    std::vector<std::string> lines;
    for (const auto& line : lines_) {
        std::string text;
        for (const Segment& segment : line) {
            text += segment.param >= 0 ? params_[segment.param].Literal(regional)
                                       : std::string(segment.text);
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

std::string StoreQuery::ExecutableSql() const {
    std::string sql;
    sql.reserve(256);
    bool first = true;
    for (const auto& line : lines_) {
        for (const Segment& segment : line) {
            if (segment.param >= 0) {
                sql += '?';
            } else if (first && segment.text == "SELECT ") {
                sql += "SELECT rowid, ";
            } else {
                sql += segment.text;
            }
            first = false;
        }
    }
    return sql;
}

std::string StoreQuery::TableName() const {
    for (const auto& line : lines_) {
        if (line.empty() || line[0].param >= 0) continue;
        std::string_view text = line[0].text;
        if (text.substr(0, 5) == "FROM ") {
            text.remove_prefix(5);
            return std::string(text.substr(0, text.find(' ')));
        }
    }
    return {};
}

void StoreQuery::Open() {
    Close();
    sqlite3_stmt* statement = connection_.Statement(ExecutableSql());
    sqlite3_reset(statement);
    for (size_t i = 0; i < params_.size(); ++i) {
        const SqlParam& p = params_[i];
        if (BindParam(statement, static_cast<int>(i + 1), p.kind_, p.number_, p.text_, p.date_) !=
            SQLITE_OK) {
            connection_.Fail("to bind a value");
        }
    }
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        row.rowid = sqlite3_column_int64(statement, 0);
        row.cells.resize(columns - 1);
        for (int c = 1; c < columns; ++c) {
            Cell& cell = row.cells[c - 1];
            cell.null = sqlite3_column_type(statement, c) == SQLITE_NULL;
            if (!cell.null) {
                cell.number = sqlite3_column_int64(statement, c);
                const auto* text = sqlite3_column_text(statement, c);
                cell.text.assign(reinterpret_cast<const char*>(text),
                                 sqlite3_column_bytes(statement, c));
            }
        }
        rows_.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) {
        rows_.clear();
        connection_.Fail("a query");
    }
    open_ = true;
    current_ = 0;
}

void StoreQuery::RequireRow(const char* what) const {
    if (!open_ || AtEnd()) throw StoreError(std::string("No current row to ") + what + ".");
}

bool StoreQuery::FieldIsNull(size_t k) const {
    RequireRow("read");
    return rows_[current_].cells.at(k).null;
}

int64_t StoreQuery::FieldInt(size_t k) const {
    RequireRow("read");
    return rows_[current_].cells.at(k).number;
}

const std::string& StoreQuery::FieldText(size_t k) const {
    RequireRow("read");
    return rows_[current_].cells.at(k).text;
}

int64_t StoreQuery::RowId() const {
    RequireRow("read");
    return rows_[current_].rowid;
}

void StoreQuery::Edit() {
    RequireRow("edit");
    editing_ = true;
    pending_.clear();
}

void StoreQuery::SetField(const std::string& column, std::string text) {
    if (!editing_) throw StoreError("The row is not being edited.");
    pending_.emplace_back(column, std::move(text));
}

void StoreQuery::Post() {
    if (!editing_) throw StoreError("The row is not being edited.");
    editing_ = false;
    const int64_t rowid = rows_[current_].rowid;
    const std::string table = TableName();
    if (observer_) observer_->BeforePost(table, rowid);
    if (!pending_.empty()) {
        std::string sql = "UPDATE " + table + " SET ";
        for (size_t i = 0; i < pending_.size(); ++i) {
            sql += (i ? ", " : "") + pending_[i].first + " = ?";
        }
        sql += " WHERE rowid = ?";
        sqlite3_stmt* statement = connection_.Statement(sql);
        sqlite3_reset(statement);
        for (size_t i = 0; i < pending_.size(); ++i) {
            const std::string& value = pending_[i].second;
            sqlite3_bind_text(statement, static_cast<int>(i + 1), value.data(),
                              static_cast<int>(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(statement, static_cast<int>(pending_.size() + 1), rowid);
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE) connection_.Fail("to write a row");
    }
    pending_.clear();
    if (observer_) observer_->AfterPost(table, rowid);
}

}  // namespace tarnvale
