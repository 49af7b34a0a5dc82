#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/StoreQuery.h"

struct sqlite3_stmt;

namespace tarnvale {

// One value of a store column exactly as the store holds it (type and content), so that an undo
// puts back the very value that was there, not a conversion of it.
class StoreValue {
  public:
    enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };

    static StoreValue FromColumn(sqlite3_stmt* statement, int column);  // 0-based column
    void Bind(sqlite3_stmt* statement, int index) const;                // 1-based index
    // The value as the store would show it as text; empty for no value.
    std::string ToText() const;

    Kind kind() const { return kind_; }
    bool operator==(const StoreValue&) const = default;

  private:
    Kind kind_ = Kind::Null;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string bytes_;  // Text (UTF-8) and Blob
};

// The Tracking columns that a run may write and that the journal keeps, in this order.
inline constexpr std::array<const char*, 3> kJournaledColumns = {"Cost", "Pounds", "Ounces"};

// One posted Tracking row: who it is, which stage wrote it, and its values before and after.
struct RowChange {
    int64_t rowid = 0;
    StoreValue numericKey;
    StoreValue trackingId;
    std::string stage;
    std::array<StoreValue, 3> before;  // kJournaledColumns
    std::array<StoreValue, 3> after;
};

// Listens to the posts of the write-back stages and keeps every Tracking row change in memory,
// in posting order; the journal writes them in one go just before the run's commit.
class ChangeRecorder final : public PostObserver {
  public:
    explicit ChangeRecorder(StoreConnection& store) : store_(store) {}

    // Names the stage that posts from now on ("cost update", "adjustments").
    void SetStage(std::string stage) { stage_ = std::move(stage); }
    void BeforePost(const std::string& table, int64_t rowid) override;
    void AfterPost(const std::string& table, int64_t rowid) override;

    const std::vector<RowChange>& Changes() const { return changes_; }
    std::vector<RowChange> TakeChanges() { return std::move(changes_); }

  private:
    // Reads identity and journaled columns of one row into change; false when it is gone.
    bool ReadRow(int64_t rowid, RowChange& change, bool intoBefore);

    StoreConnection& store_;
    std::string stage_;
    std::vector<RowChange> changes_;
    RowChange pending_;
    bool hasPending_ = false;
};

}  // namespace tarnvale
