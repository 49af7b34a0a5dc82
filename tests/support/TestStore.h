#pragma once

#include <cstdint>
#include <optional>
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

// How a store declares its tables: Order Manager's own layout by default; stores made by other
// tools differ in collation, indexes and column types.
struct StoreLayout {
    std::string tracking =
        "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, "
        "DateAdded TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER, "
        "Carrier TEXT DEFAULT 'UPS');";
    std::string indexes = "CREATE INDEX TrackingByID ON Tracking (TrackingID);";
    std::string companyParameter = "CompanyName";  // the ParameterName of the company row
};

// Creates a store file with the two tables the program relies on.
std::string CreateStore(const std::string& path, const std::vector<TrackingSeed>& rows,
                        const std::optional<std::string>& companyName = "Sample Shop",
                        const StoreLayout& layout = {});

// Every Tracking row, by rowid.
std::vector<TrackingState> ReadTracking(const std::string& path);

// Runs one SQL statement on a store file (for tests that change it behind the program's back).
void ExecuteSql(const std::string& path, const std::string& sql);

}  // namespace tarnvale::test
