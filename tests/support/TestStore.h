#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnvale::test {

// A temporary folder removed with its content at the end of a test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes exactly as given and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

  private:
    std::string path_;
};

struct TrackingSeed {
    int64_t NumericKey;
    std::string TrackingID;
    std::string DateAdded;            // 'YYYY-MM-DD HH:MM:SS' or 'YYYY-MM-DD'
    std::optional<std::string> Cost;  // as the store holds it; nullopt for no cost
    std::optional<int64_t> Pounds = 0;
    std::optional<int64_t> Ounces = 0;
};

struct TrackingState {
    int64_t rowid;
    int64_t NumericKey;
    std::string TrackingID;
    std::string Cost;  // text as read back; empty for NULL
    std::string Pounds;
    std::string Ounces;
    bool operator==(const TrackingState&) const = default;
};
// For test failures: the row as text rather than bytes.
inline void PrintTo(const TrackingState& row, std::ostream* out) {
    *out << "{" << row.rowid << " " << row.NumericKey << " " << row.TrackingID
         << " Cost=" << row.Cost << " Pounds=" << row.Pounds << " Ounces=" << row.Ounces << "}";
}

// How a store declares its tables: Order Manager's own layout by default; stores made by other
// tools differ in collation, indexes and column types.
struct StoreLayout {
    std::string tracking =
        "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, "
        "DateAdded TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER, "
        "Carrier TEXT DEFAULT 'UPS');";
    std::string indexes = "CREATE INDEX TrackingByID ON Tracking (TrackingID);";
    std::string companyParameter = "CompanyName";  // the ParameterName of the company row
    std::string parameters =
        "CREATE TABLE SystemParametersBackEnd (ParameterName TEXT, ParameterText TEXT);";
};

// Whether this pass of the suite keeps its stores on the throw-away PostgreSQL cluster whose
// folder TARNVALE_TEST_STORE_SERVER names, rather than in files (CTest runs every test that
// uses a store once each way).
bool StoresOnServer();

// Creates a store with the two tables the program relies on: a file at path, or on the
// server pass a fresh database of the test cluster (Order Manager's layout only), whose URI is
// returned. Use the returned text as the store.
std::string CreateStore(const std::string& path, const std::vector<TrackingSeed>& rows,
                        const std::optional<std::string>& companyName = "Sample Shop",
                        const StoreLayout& layout = {});

// Every Tracking row, by rowid (on a server, in the order the rows were added).
std::vector<TrackingState> ReadTracking(const std::string& store);

// Runs SQL on a store (for tests that change it behind the program's back). On a server the
// table and column names are quoted as Order Manager's are ("Tracking", "Cost").
void ExecuteSql(const std::string& store, const std::string& sql);

}  // namespace tarnvale::test

// Skips a test about an SQLite store file itself (its bytes, sidecar files, declared types or
// collations) on the server pass, saying why.
#define SQLITE_STORE_ONLY(why)              \
    if (::tarnvale::test::StoresOnServer()) \
    GTEST_SKIP() << "about an SQLite store file only: " << why

// Skips, on the server pass, a test whose checks still read the store or the journal as SQLite
// files; it runs on the file pass, and its server form is still to be written.
#define NOT_YET_ON_SERVER(why) \
    if (::tarnvale::test::StoresOnServer()) GTEST_SKIP() << "not yet on the server pass: " << why
