#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/StoreQuery.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace tarnvale {

// One value of a store column exactly as the store holds it (type and content), so that an undo
// puts back the very value that was there, not a conversion of it.
class StoreValue {
  public:
    enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };

    static StoreValue FromColumn(sqlite3_stmt* statement, int column);  // 0-based column
    static StoreValue FromValue(sqlite3_value* value);
    // A value a server store gave as text.
    static StoreValue OfText(std::string text) {
        StoreValue value;
        value.kind_ = Kind::Text;
        value.bytes_ = std::move(text);
        return value;
    }
    void Bind(sqlite3_stmt* statement, int index) const;  // 1-based index
    // The same without a copy of a text or blob: the value must stay as it is until the
    // statement has been stepped and its bindings cleared.
    void BindInPlace(sqlite3_stmt* statement, int index) const;
    // The value as the store would show it as text; empty for no value.
    std::string ToText() const;

    Kind kind() const { return kind_; }
    bool operator==(const StoreValue&) const = default;

  private:
    // bytesDestructor: SQLite's SQLITE_TRANSIENT (copy the bytes) or SQLITE_STATIC (use them).
    void BindWith(sqlite3_stmt* statement, int index, void (*bytesDestructor)(void*)) const;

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
    // False when rowid is only where the row lay when the run ended (a server store's rows have
    // no rowid): a later write moves the row, so the number names no row to a reader.
    bool rowidNamesRow = true;
    StoreValue numericKey;
    StoreValue trackingId;
    std::string stage;
    std::array<StoreValue, 3> before;  // kJournaledColumns
    std::array<StoreValue, 3> after;
};

// Listens to the posts of the write-back stages and collects every Tracking row change in
// posting order. Without a sink they are all kept in memory; with one they are handed to it in
// batches as they come, so that a run of a million changes never holds them all.
// The values come from the engine's pre-update hook, which sees each row's old and new values
// as the UPDATE runs, so recording costs no extra reads of the store.
class ChangeRecorder final : public PostObserver {
  public:
    explicit ChangeRecorder(StoreConnection& store);
    ~ChangeRecorder() override;
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    // Receives the changes a batch at a time, in posting order; it may throw, which ends the post.
    using Sink = std::function<void(const std::vector<RowChange>& batch)>;
    static constexpr size_t kBatch = 4096;
    void SetSink(Sink sink) { sink_ = std::move(sink); }
    // Hands the changes not yet given to the sink over to it.
    void Flush();

    // Names the stage that posts from now on ("cost update", "adjustments").
    void SetStage(std::string stage) { stage_ = std::move(stage); }
    void BeforePost(const std::string& table, int64_t rowid) override;
    void AfterPost(const std::string& table, int64_t rowid) override;

    const std::vector<RowChange>& Changes() const { return changes_; }
    std::vector<RowChange> TakeChanges() { return std::move(changes_); }

  private:
    // Reads identity and journaled columns of one row into change; false when it is gone.
    bool ReadRow(int64_t rowid, RowChange& change, bool intoBefore);
    // The same on a PostgreSQL store, which has no update hook: the row is read before and
    // after its post. The change names the row by the connection's handle.
    bool ReadServerRow(int64_t rowid, RowChange& change, bool intoBefore);
    void Keep(RowChange&& change);

    static void OnPreUpdate(void* self, sqlite3* db, int op, const char* database,
                            const char* table, long long oldRowid, long long newRowid);

    StoreConnection& store_;
    std::string stage_;
    std::vector<RowChange> changes_;
    Sink sink_;
    RowChange pending_;
    bool hasPending_ = false;
    bool captured_ = false;   // the hook saw the pending row's update
    bool readsRows_ = false;  // the hook's column places are uncertain: rows are read instead
    // Positions in Tracking of NumericKey, TrackingID and the journaled columns; -1 if absent.
    std::array<int, 5> columnIndexes_{-1, -1, -1, -1, -1};
};

}  // namespace tarnvale
