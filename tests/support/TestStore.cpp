/*
 * Creates, changes and reads test stores, either as SQLite files or as PostgreSQL databases.
 * CreateStore picks the server when TARNVALE_TEST_STORE_SERVER is set and returns either the file
 * path or a server URI. ExecuteSql and ReadTracking then take that string and use IsServerStoreUri
 * to choose their branch, so any caller just passes the value back. TempDir owns a unique folder
 * for a test's files and removes it when destroyed.
 */
#include "tests/support/TestStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "store/StoreLocation.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnvale-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights are added back to the top folder first, so remove_all can still remove it after
    // a test has taken them away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

namespace {

void Check(sqlite3* db, int rc, const char* what) {
    // SQLITE_DONE and SQLITE_ROW also pass, so the results of sqlite3_step can go through Check.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

}  // namespace

bool StoresOnServer() {
    const char* folder = std::getenv("TARNVALE_TEST_STORE_SERVER");
    return folder != nullptr && *folder != '\0';
}

void ExecuteSql(const std::string& path, const std::string& sql) {
    if (IsServerStoreUri(path)) {
        // Order Manager's names keep their letter case on the server: quote the ones tests use.
        std::string quoted = sql;
        // Example: "SELECT Cost FROM Tracking" becomes SELECT "Cost" FROM "Tracking".
        for (const char* name :
             {"SystemParametersBackEnd", "Tracking", "NumericKey", "TrackingID", "DateAdded",
              "Cost", "Pounds", "Ounces", "ParameterName", "ParameterText"}) {
            const std::string word = name;
            for (size_t at = quoted.find(word); at != std::string::npos;
                 at = quoted.find(word, at)) {
                auto isName = [](char c) {
                    // A quote counts as part of a name, so an already quoted "Tracking" is left
                    // alone. The "Tracking" inside TrackingID is also skipped, because 'I' follows
                    // it.
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '"';
                };
                const bool alone =
                    (at == 0 || !isName(quoted[at - 1])) &&
                    (at + word.size() == quoted.size() || !isName(quoted[at + word.size()]));
                if (!alone) {
                    at += word.size();
                    continue;
                }
                quoted.replace(at, word.size(), "\"" + word + "\"");
                // The search moves past the two added quotes so the same word is not found again.
                at += word.size() + 2;
            }
        }
        std::string uri = path;
        std::string schema;
        if (const size_t at = uri.find("&schema="); at != std::string::npos) {
            schema = uri.substr(at + 8);
            uri.erase(at);
        }
        // The schema is split off the URI before connecting and applied through search_path
        // instead.
        if (!schema.empty()) quoted = "SET search_path = \"" + schema + "\";" + quoted;
        PgExecute(uri, quoted);
        return;
    }
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(path.c_str(), &db), "open");
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free, and the throw comes only after the database is
    // closed.
    std::string reason = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + reason);
}

std::string CreateStore(const std::string& path, const std::vector<TrackingSeed>& rows,
                        const std::optional<std::string>& companyName, const StoreLayout& layout) {
    if (StoresOnServer()) {
        const StoreLayout orderManager;
        // A non-default layout only records a non-fatal failure; the server store is still built
        // in the Order Manager layout.
        if (layout.tracking != orderManager.tracking || layout.indexes != orderManager.indexes ||
            layout.companyParameter != orderManager.companyParameter ||
            layout.parameters != orderManager.parameters) {
            ADD_FAILURE() << "a store layout in SQLite's own terms: mark the test "
                             "SQLITE_STORE_ONLY";
        }
        // A database of the test's own, named after the store's (unique) path.
        char name[32];
        // The same path always hashes to the same name, so a rerun drops and rebuilds the earlier
        // database. "tv_" plus 16 hex digits fits in the 32-byte buffer.
        std::snprintf(name, sizeof name, "tv_%016zx", std::hash<std::string>{}(path));
        return CreatePgStore(SharedPgCluster(), name, rows, companyName);
    }
    // Any old file is removed so that the schema is created fresh.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(path.c_str(), &db), "open");
    // The schema text ends with BEGIN, so all inserts and the company row form one transaction,
    // committed near the end.
    const std::string schema = layout.tracking + layout.indexes + layout.parameters + "BEGIN;";
    Check(db, sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), "schema");
    sqlite3_stmt* insert = nullptr;
    Check(
        db,
        sqlite3_prepare_v2(db,
                           "INSERT INTO Tracking (NumericKey, TrackingID, DateAdded, Cost, Pounds, "
                           "Ounces) VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr),
        "prepare");
    for (const TrackingSeed& row : rows) {
        sqlite3_bind_int64(insert, 1, row.NumericKey);
        // SQLITE_TRANSIENT makes SQLite copy the text before the row's strings go away.
        sqlite3_bind_text(insert, 2, row.TrackingID.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, row.DateAdded.c_str(), -1, SQLITE_TRANSIENT);
        if (row.Cost) {
            sqlite3_bind_text(insert, 4, row.Cost->c_str(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 4);
        }
        row.Pounds ? sqlite3_bind_int64(insert, 5, *row.Pounds) : sqlite3_bind_null(insert, 5);
        row.Ounces ? sqlite3_bind_int64(insert, 6, *row.Ounces) : sqlite3_bind_null(insert, 6);
        Check(db, sqlite3_step(insert), "insert");
        // Reset lets the statement run again; the next row's binds overwrite every parameter.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (companyName) {
        sqlite3_stmt* company = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO SystemParametersBackEnd VALUES (?, ?)", -1, &company,
                           nullptr);
        // The parameter name comes from the layout, so a SQLite layout can use its own name.
        sqlite3_bind_text(company, 1, layout.companyParameter.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(company, 2, companyName->c_str(), -1, SQLITE_TRANSIENT);
        Check(db, sqlite3_step(company), "company");
        sqlite3_finalize(company);
    }
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    return path;
}

std::vector<TrackingState> ReadTracking(const std::string& path) {
    if (IsServerStoreUri(path)) return ReadPgTracking(path);
    sqlite3* db = nullptr;
    // The store is opened read-only, so reading it cannot change it.
    Check(db, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), "open");
    sqlite3_stmt* select = nullptr;
    Check(db,
          sqlite3_prepare_v2(db,
                             "SELECT rowid, NumericKey, TrackingID, Cost, Pounds, Ounces FROM "
                             "Tracking ORDER BY rowid",
                             -1, &select, nullptr),
          "prepare");
    std::vector<TrackingState> rows;
    // A NULL column reads as "", the same as empty text.
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(select, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1), text(2),
                        text(3), text(4), text(5)});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

}  // namespace tarnvale::test
