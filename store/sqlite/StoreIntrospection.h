#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// What the program asks about a store's layout, written once for every caller: the run (which
// index serves its lookups) and `tarnvale check`.
namespace tarnvale {

enum class TableKind { Missing, Table, View };
[[nodiscard]] TableKind KindOfTable(sqlite3* db, const std::string& table);

// Whether the table has the column (names compare ignoring letter case, as SQLite's do).
[[nodiscard]] bool HasColumn(sqlite3* db, const std::string& table, const std::string& column);

// The collation the column is declared with ("BINARY" when none is); nullopt when there is no
// such column.
[[nodiscard]] std::optional<std::string> ColumnCollation(sqlite3* db, const std::string& table,
                                                         const std::string& column);

// The name of an index whose first column is the column, compared ignoring letter case
// (NOCASE), and which covers every row (not partial); nullopt when there is none.
[[nodiscard]] std::optional<std::string> CaseFreeIndexOn(sqlite3* db, const std::string& table,
                                                         const std::string& column);
// Whether any index starts with the column, whatever it compares with.
[[nodiscard]] bool HasIndexOn(sqlite3* db, const std::string& table, const std::string& column);

// Where each named column stands among the table's columns as SQLite's pre-update hook counts
// them (-1 for a name the table lacks); nullopt when the table has hidden or generated columns,
// which SQLite versions count differently there (the stored ones, or all that the table lists).
[[nodiscard]] std::optional<std::vector<int>> PreUpdateColumns(
    sqlite3* db, const std::string& table, const std::vector<std::string>& names);

// Whether the table's rows have row ids: false for a table declared WITHOUT ROWID.
[[nodiscard]] bool HasRowids(sqlite3* db, const std::string& table);

// What a run says of a Tracking table without row ids, by which it finds and writes rows.
inline constexpr const char* kTrackingWithoutRowids =
    "its Tracking table is declared WITHOUT ROWID, so its rows have no row ids, by which a run "
    "finds and writes them";

// Whether a trigger, of the store or of this connection, fires on the table.
[[nodiscard]] bool HasTriggers(sqlite3* db, const std::string& table);

// The store's journal mode ("delete", "wal", ...).
[[nodiscard]] std::string JournalMode(sqlite3* db);

}  // namespace tarnvale
