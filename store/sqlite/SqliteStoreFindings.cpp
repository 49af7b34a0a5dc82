/*
 * Inspects a store file without changing it and reports what its layout and values would do to a
 * run. InspectStoreFile makes sure the path is a regular file, opens it read-only and reads the
 * schema to prove it is an SQLite database, then passes the connection to FindStoreProblems. That
 * function checks each needed table and column through the introspection helpers, and stops when
 * Tracking lacks any of them. Otherwise it adds notes on TrackingID's collation and index, lets
 * CheckValues read Tracking once for bad keys, dates, costs and duplicate tracking numbers, and
 * notes a write-ahead log. A file that cannot be opened yields failure text instead of findings.
 */
#include "store/StoreFindings.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "import/Conversions.h"
#include "import/Errors.h"
#include "store/StoreConnection.h"
#include "store/TrackingValues.h"
#include "store/sqlite/StoreIntrospection.h"

namespace tarnvale {

namespace {

// The columns a run reads and writes, by table.
const std::vector<std::pair<std::string, std::vector<std::string>>> kNeeded = {
    {"Tracking", {"NumericKey", "TrackingID", "DateAdded", "Cost", "Pounds", "Ounces"}},
    {"SystemParametersBackEnd", {"ParameterName", "ParameterText"}},
};

// Calls sqlite3_column_text before sqlite3_column_bytes, so the byte count is that of the text
// form. The copy then keeps every byte, embedded NULs included. SQL NULL gives an empty string,
// the same as empty text.
std::string Text(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              sqlite3_column_bytes(statement, column))
                : std::string();
}

// Starts a finding's sentence with the right number: 1 gives "1 Tracking row has", 3 gives "3
// Tracking rows have".
std::string Rows(int64_t count) {
    return std::to_string(count) + (count == 1 ? " Tracking row has" : " Tracking rows have");
}

// Counts the rows of one kind of fault and keeps the first as an example.
struct Tally {
    int64_t count = 0;
    std::string example;
    // count++ == 0 holds only on the first call, so describe builds an example string once and
    // later rows only count.
    void Add(const std::function<std::string()>& describe) {
        if (count++ == 0) example = describe();
    }
};

// Hashes the text with ASCII a to z raised to upper case and every other byte kept, so "1z00ab"
// and "1Z00AB" hash alike. The duplicate check groups rows by this value alone.
uint64_t FoldedHash(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
        const char folded = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
    }
    return hash;
}

// Reads every Tracking row in rowid order with one statement and tallies three kinds of rows. The
// first kind has a NumericKey that is not read as a whole number, or reads as -1. The second has a
// DateAdded that DateAddedReader rejects, and the third a non-empty Cost that ParseMoney throws
// on. It also gathers the hash and rowid of each text TrackingID for the duplicate count.
void CheckValues(sqlite3* db, std::vector<StoreFinding>& findings) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT rowid, NumericKey, TrackingID, DateAdded, Cost FROM Tracking "
                           "ORDER BY rowid",
                           -1, &statement, nullptr) != SQLITE_OK) {
        // Selecting rowid fails on a table without row ids, so that case gets its own wording; any
        // other failure gives SQLite's message.
        const std::string reason =
            HasRowids(db, "Tracking") ? sqlite3_errmsg(db) : kTrackingWithoutRowids;
        findings.push_back(
            {StoreFinding::Kind::Problem, "Tracking cannot be read: " + reason + "."});
        sqlite3_finalize(statement);
        return;
    }
    DateAddedReader dates(db);
    // Costs are parsed under the analysis-tool file kind, with the other settings left default;
    // static, so it is built once.
    static const ConversionContext storeNumbers{FileKind::AnalysisTool, {}, {}};
    Tally badDates, badCosts, badKeys;
    std::vector<std::pair<uint64_t, int64_t>> tracks;  // folded hash and rowid
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::string track = Text(statement, 2);
        const std::string keyText = Text(statement, 1);
        // Captures this row's strings by reference; this holds because Tally::Add calls it at
        // once, before the next step. "(none)" stands for an empty value.
        const auto row = [&] {
            return "TrackingID " + (track.empty() ? std::string("(none)") : track) +
                   ", NumericKey " + (keyText.empty() ? std::string("(none)") : keyText);
        };
        const StoreKey key = ReadStoreKey(statement, 1);
        if (key.kind != StoreKey::Kind::Whole || key.value == -1) {
            badKeys.Add([&] {
                return (key.kind == StoreKey::Kind::Missing ? std::string("no NumericKey")
                                                            : "the NumericKey '" + keyText + "'") +
                       " (TrackingID " + track + ")";
            });
        }
        if (!dates.Read(statement, 3)) {
            badDates.Add([&] { return "'" + Text(statement, 3) + "' (" + row() + ")"; });
        }
        const std::string cost = Text(statement, 4);
        // An empty or NULL Cost is skipped, not counted; only text that ParseMoney rejects with
        // ConversionError is a bad cost.
        if (!cost.empty()) {
            try {
                (void)ParseMoney(cost, storeNumbers);
            } catch (const ConversionError&) {
                badCosts.Add([&] { return "'" + cost + "' (" + row() + ")"; });
            }
        }
        // Only non-empty values stored as text take part, so a TrackingID stored as a number is
        // never counted as a duplicate.
        if (sqlite3_column_type(statement, 2) == SQLITE_TEXT && !track.empty()) {
            tracks.emplace_back(FoldedHash(track), sqlite3_column_int64(statement, 0));
        }
    }
    // The loop stops on any result but SQLITE_ROW; only SQLITE_DONE means the whole table was
    // read. The message is copied before finalize.
    const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    // On a read error the partial tallies are dropped, so no count rests on part of the table.
    if (!error.empty()) {
        findings.push_back(
            {StoreFinding::Kind::Problem, "Tracking cannot be read: " + error + "."});
        return;
    }
    if (badDates.count) {
        findings.push_back({StoreFinding::Kind::Problem,
                            Rows(badDates.count) + " a DateAdded that is not a date, such as " +
                                badDates.example + ": such a row never matches a shipment."});
    }
    if (badCosts.count) {
        findings.push_back({StoreFinding::Kind::Problem,
                            Rows(badCosts.count) + " a Cost that is not a number, such as " +
                                badCosts.example + ": a run that meets such a row fails."});
    }
    if (badKeys.count) {
        findings.push_back({StoreFinding::Kind::Problem,
                            Rows(badKeys.count) + " no order number as NumericKey, such as " +
                                badKeys.example + ": a run that matches such a row fails."});
    }

    // Tracking numbers held by more than one row, letter case aside.
    std::sort(tracks.begin(), tracks.end());
    // After the sort, equal hashes sit together with their rowids ascending. A run of two or more
    // is one duplicated number, and its first entry has the lowest rowid. Example: (A,1), (A,7),
    // (B,3) sort to (A,1), (A,7), (B,3) and give duplicated 1, exampleRowid 1, exampleRows 2.
    int64_t duplicated = 0, exampleRowid = 0, exampleRows = 0;
    // i jumps to j, the start of the next hash, so each group is counted once.
    for (size_t i = 0; i < tracks.size();) {
        size_t j = i + 1;
        while (j < tracks.size() && tracks[j].first == tracks[i].first)
            ++j;
        if (j - i > 1) {
            if (duplicated++ == 0) {
                exampleRowid = tracks[i].second;
                exampleRows = static_cast<int64_t>(j - i);
            }
        }
        i = j;
    }
    // Only hashes and rowids were kept, so the example's text is read back by its rowid; if that
    // read fails, the example stays empty.
    if (duplicated) {
        std::string example;
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT TrackingID FROM Tracking WHERE rowid = ?1", -1, &select,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(select, 1, exampleRowid);
            if (sqlite3_step(select) == SQLITE_ROW) example = Text(select, 0);
        }
        sqlite3_finalize(select);
        findings.push_back(
            {StoreFinding::Kind::Problem,
             std::to_string(duplicated) +
                 (duplicated == 1 ? " tracking number is" : " tracking numbers are") +
                 " held by more than one Tracking row, letter case aside, such as " + example +
                 " (" + std::to_string(exampleRows) +
                 " rows): a run gives such a shipment to the first of them in its date window, "
                 "or shares its charge among the rows of one order."});
    }
}

// What the store's layout and values would do to a run: missing tables or columns, Tracking as
// a view, TrackingID without a case-free collation or index, DateAdded values that are no date,
// Cost values that are no number, tracking numbers held by several rows, NumericKeys that are no
// order number, and a write-ahead log. Reads the store (open read-only) in one pass of Tracking.
std::vector<StoreFinding> FindStoreProblems(sqlite3* db) {
    std::vector<StoreFinding> findings;
    bool trackingReadable = true;
    // Every needed table is checked even after one fails, so all gaps are reported together. Only
    // a gap in Tracking stops the later checks, which read Tracking.
    for (const auto& [table, columns] : kNeeded) {
        const TableKind kind = KindOfTable(db, table);
        if (kind == TableKind::Missing) {
            findings.push_back(
                {StoreFinding::Kind::Problem, "The table " + table + " is missing."});
            trackingReadable = trackingReadable && table != "Tracking";
            continue;
        }
        // A view is still checked for its columns, since "Report only" runs read it.
        if (kind == TableKind::View) {
            findings.push_back({StoreFinding::Kind::Problem,
                                table + " is a view, not a table: a run that writes is refused "
                                        "(\"Report only\" runs work)."});
        }
        for (const std::string& column : columns) {
            if (HasColumn(db, table, column)) continue;
            findings.push_back({StoreFinding::Kind::Problem,
                                "The table " + table + " has no column " + column + "."});
            trackingReadable = trackingReadable && table != "Tracking";
        }
    }
    if (!trackingReadable) return findings;

    // ColumnCollation gives nullopt when the column's metadata cannot be read; then no collation
    // note is written.
    const std::optional<std::string> collation = ColumnCollation(db, "Tracking", "TrackingID");
    const std::optional<std::string> caseFreeIndex = CaseFreeIndexOn(db, "Tracking", "TrackingID");
    // The collation note appears only when the declared collation differs from NOCASE and no
    // NOCASE index makes up for it.
    if (collation && strcasecmp(collation->c_str(), "NOCASE") != 0 && !caseFreeIndex) {
        findings.push_back({StoreFinding::Kind::Note,
                            "TrackingID is declared without COLLATE NOCASE, so other programs "
                            "compare it with letter case; Tarnvale compares it ignoring case."});
    }
    // Without a full NOCASE index a note is written either way, worded by whether some other index
    // starts with TrackingID.
    if (!caseFreeIndex) {
        findings.push_back(
            {StoreFinding::Kind::Note,
             HasIndexOn(db, "Tracking", "TrackingID")
                 ? "No index compares TrackingID ignoring letter case (the one there compares "
                   "case): each run reads the whole Tracking table once."
                 : "TrackingID has no index: each run reads the whole Tracking table once."});
    }
    CheckValues(db, findings);
    if (JournalMode(db) == "wal") {
        findings.push_back({StoreFinding::Kind::Note,
                            "The store keeps a write-ahead log (WAL mode): the run journal is "
                            "committed just after the store, not in one step with it."});
    }
    return findings;
}

}  // namespace

// The error_code overload makes a missing path or unreadable folder give false instead of
// throwing.
StoreInspection InspectStoreFile(const std::string& path) {
    StoreInspection inspection;
    inspection.name = path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        inspection.failure = "it cannot be opened: it does not exist or is not a file.";
        return inspection;
    }
    // Read-only, closed however the check ends.
    sqlite3* db = nullptr;
    // Filled only after sqlite3_open_v2, because the open can hand back a handle even when it
    // fails, and that handle must still be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(nullptr, sqlite3_close_v2);
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The busy timeout is set, through the comma expression, before the schema read. A store
    // locked by a writer is therefore waited on up to StoreConnection::kBusyTimeoutMs before the
    // open counts as failed.
    closer.reset(db);
    // Reading the schema proves that the file is an SQLite database.
    if (rc != SQLITE_OK || (sqlite3_busy_timeout(db, StoreConnection::kBusyTimeoutMs),
                            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                         nullptr)) != SQLITE_OK) {
        // db is null here only when SQLite could not allocate a handle.
        inspection.failure = std::string("it cannot be opened: ") +
                             (db ? sqlite3_errmsg(db) : "out of memory") + ".";
        return inspection;
    }
    inspection.findings = FindStoreProblems(db);
    // Usable means the file opened and its schema read; the findings may still hold problems.
    inspection.usable = true;
    return inspection;
}

}  // namespace tarnvale
