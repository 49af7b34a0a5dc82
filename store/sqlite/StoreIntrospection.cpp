#include "store/sqlite/StoreIntrospection.h"

#include <sqlite3.h>
#include <strings.h>

#include <vector>

namespace tarnvale {

namespace {

// A statement finalized however its scope is left; an SQL text that fails to prepare gives no
// rows.
class Rows {
  public:
    Rows(sqlite3* db, const std::string& sql) {
        // A failed prepare may leave a statement or none; finalizing null is harmless, and the
        // null that follows makes Next return false.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Rows() { sqlite3_finalize(statement_); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    sqlite3_stmt* get() const { return statement_; }
    bool Next() { return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_ROW; }
    // Reads text only up to its first NUL byte; NULL gives an empty string.
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    int Int(int column) const { return sqlite3_column_int(statement_, column); }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// A name as an SQL string literal, for the pragmas that take one.
std::string Quoted(const std::string& name) {
    std::string quoted = "'";
    for (char c : name) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// Compares ASCII letters ignoring case, as SQLite compares identifiers.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

struct IndexStart {
    std::string name;
    bool partial = false;
    std::string column;     // the first key column; empty for an expression
    std::string collation;  // of that column in the index
};

// index_list gives each index's name in column 1 and its partial flag in column 4. index_xinfo
// gives the key's position, its column name and its collation in columns 0, 2 and 4. An expression
// key has a NULL name, read here as empty.
std::vector<IndexStart> IndexesOf(sqlite3* db, const std::string& table) {
    std::vector<IndexStart> indexes;
    Rows list(db, "PRAGMA main.index_list(" + Quoted(table) + ")");
    while (list.Next()) {
        IndexStart index;
        index.name = list.Text(1);
        index.partial = list.Int(4) != 0;
        Rows info(db, "PRAGMA main.index_xinfo(" + Quoted(index.name) + ")");
        while (info.Next()) {
            // index_xinfo also lists later keys and the rowid; only the row at position 0 is kept.
            if (info.Int(0) != 0) continue;  // seqno 0: the first key column
            index.column = info.Text(2);
            index.collation = info.Text(4);
        }
        indexes.push_back(std::move(index));
    }
    return indexes;
}

}  // namespace

// COLLATE NOCASE applies to the name comparison, so asking for "tracking" finds a table declared
// "Tracking"; only the first match is read.
TableKind KindOfTable(sqlite3* db, const std::string& table) {
    Rows rows(db,
              "SELECT type FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = " +
                  Quoted(table) + " COLLATE NOCASE");
    if (!rows.Next()) return TableKind::Missing;
    return rows.Text(0) == "view" ? TableKind::View : TableKind::Table;
}

// table_xinfo also lists hidden and generated columns, so those count as present.
bool HasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    Rows rows(db, "PRAGMA main.table_xinfo(" + Quoted(table) + ")");
    while (rows.Next()) {
        if (SameName(rows.Text(1), column)) return true;
    }
    return false;
}

std::optional<std::string> ColumnCollation(sqlite3* db, const std::string& table,
                                           const std::string& column) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    // SQLite gives no collation name when none was declared, which is reported as BINARY, its
    // default.
    return collation ? collation : "BINARY";
}

std::optional<std::string> CaseFreeIndexOn(sqlite3* db, const std::string& table,
                                           const std::string& column) {
    for (const IndexStart& index : IndexesOf(db, table)) {
        // Partial indexes are passed over, since they do not cover every row.
        if (!index.partial && SameName(index.column, column) &&
            SameName(index.collation, "NOCASE")) {
            return index.name;
        }
    }
    return std::nullopt;
}

bool HasIndexOn(sqlite3* db, const std::string& table, const std::string& column) {
    for (const IndexStart& index : IndexesOf(db, table)) {
        if (SameName(index.column, column)) return true;
    }
    return false;
}

std::string JournalMode(sqlite3* db) {
    Rows rows(db, "PRAGMA main.journal_mode");
    return rows.Next() ? rows.Text(0) : std::string();
}

// Example: names {"Cost", "Pounds"} on a table whose Cost has cid 4 and which has no Pounds give
// {4, -1}. Column 6 of table_xinfo is nonzero for hidden and generated columns, and any one of
// them ends the search with nullopt.
std::optional<std::vector<int>> PreUpdateColumns(sqlite3* db, const std::string& table,
                                                 const std::vector<std::string>& names) {
    std::vector<int> places(names.size(), -1);
    Rows columns(db, "PRAGMA main.table_xinfo(" + Quoted(table) + ")");
    while (columns.Next()) {
        if (columns.Int(6) != 0) return std::nullopt;  // hidden or generated
        for (size_t k = 0; k < names.size(); ++k) {
            if (SameName(columns.Text(1), names[k])) places[k] = columns.Int(0);
        }
    }
    return places;
}

// A view or a missing table also counts as having row ids, since only a table is tested for them.
bool HasRowids(sqlite3* db, const std::string& table) {
    // A table without them has no "rowid" to describe; one that has them, or a view, has.
    return sqlite3_table_column_metadata(db, "main", table.c_str(), "rowid", nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK ||
           KindOfTable(db, table) != TableKind::Table;
}

bool HasTriggers(sqlite3* db, const std::string& table) {
    // Trigger names are matched against tbl_name ignoring case, in the store's schema and then the
    // connection's temp schema.
    for (const char* schema : {"sqlite_master", "sqlite_temp_master"}) {
        Rows triggers(db,
                      std::string("SELECT tbl_name FROM ") + schema + " WHERE type = 'trigger'");
        while (triggers.Next()) {
            if (SameName(triggers.Text(0), table)) return true;
        }
    }
    return false;
}

}  // namespace tarnvale
