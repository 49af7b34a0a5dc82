#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/StoreConnection.h"
#include "store/TrackingValues.h"

struct sqlite3;

namespace tarnvale {

// The Tracking rows of the tracking numbers a run asks about, found by their text with ASCII
// letters folded, whatever collation or indexes the store declares. Without an index that
// compares TrackingID ignoring case, Tracking is read in one pass at the start of the run (never
// once per line). With one, the store is asked once per tracking number, unless the run's
// distinct numbers are a fair share of a large store: then the one pass is quicker than the
// lookups, and is taken instead.
//
// A run reads NumericKey, TrackingID and DateAdded of a row and never writes them, so the rows
// read stay true for the whole run; Cost is kept as it was read.
class TrackingRows {
  public:
    struct Row {
        int64_t rowid;
        StoreKey key;
        StoreMoment added;  // DateAdded, when dateRead
        bool dateRead;
        uint32_t costBegin, costLength;  // Cost as text (UTF-8), empty for no value
        uint32_t keyBegin, keyLength;    // NumericKey as text, kept when it is no whole number
    };
    struct Span {
        uint32_t begin = 0, count = 0;
    };

    explicit TrackingRows(StoreConnection& store);
    ~TrackingRows();
    TrackingRows(const TrackingRows&) = delete;
    TrackingRows& operator=(const TrackingRows&) = delete;

    // Starts a run: forgets the rows of any run before and finds out how the store is read.
    // Then each tracking number the run may ask for is named (Windows-1252, as the file has it)
    // and, once all are named, read.
    void BeginRun();
    void Want(std::string_view trackNbr);
    void ReadWanted();
    // Forgets every row, and the memory they took, and stops a read begun by ScanAhead.
    void EndRun();

    // A writing run on a store file may read Tracking on the second core while its file loads.
    // Whether that is likely to pay, judged before the file is read by the store's rows and the
    // lines the file's size allows: asked before the run's transaction begins.
    bool WouldScanAhead(int64_t fileBytes);
    // Starts that read on a connection of its own, opened here, once the run's transaction holds
    // the store's write lock: no writer can change the store before the run's first write, so the
    // second connection reads the very rows the run's own would. ReadWanted keeps what it read
    // when one pass is chosen, and stops it otherwise. Any failure leaves the run to read the
    // store itself, as without it.
    void ScanAhead();
    bool ScannedAhead() const { return scannedAhead_; }

    // The rows of a tracking number in the order of their rowids, which is the order the store
    // delivers them in by either index or table. An all-blank number has none.
    const Span& Of(std::string_view trackNbr);
    // The same for a thread other than the run's, while the run's thread asks nothing of these
    // rows: it asks the store nothing and changes nothing, and is null when Of would have to
    // (the number was not read or not asked for yet). key is its room for the folded text.
    const Span* ReadSpan(std::string_view trackNbr, std::string& key) const;
    // The same for a thread beside the run's once every number named is read (AllNamedRead),
    // while the run's thread asks only for numbers it named: it asks the store nothing and
    // changes nothing, and is null for a number not named. entry is the number's entry for
    // MarkAsked (kNoEntry for an all-blank number, which has no rows); key is its room for the
    // folded text.
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    const Span* NamedSpan(std::string_view trackNbr, std::string& key, uint32_t& entry) const;
    // What Of does for a number besides finding its rows, on the run's thread, for an entry
    // NamedSpan gave: its rows' unreadable dates are counted, once.
    void MarkAsked(uint32_t entry);
    // Every number named was read at once (in one pass, or in batches on a server).
    bool AllNamedRead() const { return allNamedRead_; }
    const Row& At(uint32_t i) const { return rows_[i]; }
    std::string_view CostText(const Row& row) const {
        return std::string_view(texts_).substr(row.costBegin, row.costLength);
    }
    std::string_view KeyText(const Row& row) const {
        return std::string_view(texts_).substr(row.keyBegin, row.keyLength);
    }

    // Rows whose DateAdded is no date, among the rows of the tracking numbers asked for so far.
    int64_t UnreadableDates() const { return unreadableDates_; }
    // Whether this run reads Tracking in one pass (no case-free index on TrackingID, or one pass
    // is quicker than the lookups).
    bool ReadsWholeTable() const { return wholeTable_; }
    uint64_t StoreQueries() const { return storeQueries_; }

    // Tracking.Cost of a row as the store holds it now, as text; empty for no value.
    std::string CurrentCost(int64_t rowid);

  private:
    struct Entry {
        uint32_t hash, keyBegin, keyLength;
        Span span;
        bool asked;  // its unreadable dates are counted once, when first asked for
        bool read;   // span holds its rows; else they are looked up when first asked for
    };
    // The tracking number as the rows are found by: UTF-8, ASCII letters folded.
    static void FoldKey(std::string_view trackNbr, std::string& key);
    const std::string& KeyOf(std::string_view trackNbr);
    const Entry* Find(std::string_view key, uint32_t hash) const;
    Entry* Find(std::string_view key, uint32_t hash);
    Entry* Find(std::string_view key);
    // Asks the processor for what a Find of this hash will read first: the slot, and when the
    // slot is already at hand, its entry and key.
    void PrefetchSlot(uint32_t hash) const;
    void PrefetchEntry(uint32_t hash) const;
    uint32_t Add(std::string_view key, uint32_t hash, Span span);
    void MakeReady();  // a fresh state for this connection
    void ForgetRows();
    // rowid, NumericKey, DateAdded, Cost; their texts appended to texts.
    static Row ReadRow(sqlite3_stmt* statement, int first, std::string& texts,
                       DateAddedReader& dates);
    // The same but for Cost, which is left empty.
    static Row ReadRowWithoutCost(sqlite3_stmt* statement, int first, std::string& texts,
                                  DateAddedReader& dates);
    Row ReadRow(sqlite3_stmt* statement, int first) {
        return ReadRow(statement, first, texts_, *dates_);
    }
    // The rows the read begun by ScanAhead found, kept for the numbers named; false when it
    // failed, and the store is then read here.
    bool KeepScannedAhead();
    void DropScanAhead();
    Span Fetch(const std::string& key);
    void SortByRowid(Span span);
    // Each number's rows side by side: those of found, then those of laterFound.
    void KeepFound(const std::vector<uint32_t>& entryOf, const std::vector<Row>& found,
                   const std::vector<uint32_t>& laterEntryOf = {},
                   const std::vector<Row>& laterFound = {});
    // The same on a PostgreSQL store (TrackingRowsOnServer.cpp): the rows of many tracking
    // numbers in one statement, matched by lower("TrackingID") so that an index on it serves.
    void PrepareServer(PgConnection& server);
    // Reads the rows of the keys into rows_, in physical order, and hands each to found with
    // the key it belongs to (ASCII letters folded).
    void ReadOnServer(PgConnection& server, const std::vector<std::string_view>& keys,
                      const std::function<void(std::string_view key, const Row&)>& found);
    Span FetchOnServer(PgConnection& server, const std::string& key);
    // The rows of every tracking number named: by the keys in batches, or, when the file asks
    // for a fair share of a large store, in one pass over Tracking.
    void ReadWantedOnServer(PgConnection& server);
    void BeginRunOnServer();
    std::string CurrentCostOnServer(PgConnection& server, int64_t handle);
    // Tracking's rows as the planner counts them, or counted when it has no count.
    int64_t StoreRowsOnServer(PgConnection& server);
    // A row as the server gives its values in text; its rowid is left to the caller.
    Row ServerRow(std::string_view numericKey, std::optional<std::string_view> dateAdded,
                  std::string_view cost);
    std::string serverDateColumn_;  // DateAdded as the statement selects it
    // By handle: the row of rows_ read for it, + 1; made when a cost is first asked for.
    std::vector<uint32_t> rowOfHandle_;
    size_t rowOfHandleMadeFor_ = 0;      // rows_.size() then
    struct sqlite3* scratch_ = nullptr;  // SQLite's date parser for the server's date texts

    StoreConnection& store_;
    uint64_t generation_ = UINT64_MAX;
    std::unique_ptr<DateAddedReader> dates_;
    class TableReader;  // TrackingRows.cpp
    // The rows of scanned[begin, end) whose numbers were named: each with its entry, its texts
    // in the match's own.
    struct ScannedMatch {
        std::vector<uint32_t> entryOf;
        std::vector<Row> found;
        std::string texts;
    };
    void MatchScanned(const TableReader& ahead, size_t begin, size_t end,
                      ScannedMatch& match) const;
    // Steps a statement of the one pass over Tracking to its end, keeping the rows of named
    // numbers in match; returns the last step's code. Reads nothing of this object but the
    // named numbers, so two stretches of rowids may be read at once.
    int MatchStretch(sqlite3_stmt* statement, DateAddedReader& dates, ScannedMatch& match) const;
    // The one pass in two stretches of rowids at once, the upper on a connection of its own;
    // false when the store cannot be read so (then nothing is kept).
    bool ReadInTwoStretches(std::array<ScannedMatch, 2>& stretches);
    // The matches' rows kept, each tracking number's side by side in the order found (each
    // match's rowids after the one before); the matches are emptied as they are taken.
    void KeepMatches(std::array<ScannedMatch, 2>& matches);
    std::unique_ptr<TableReader> ahead_;
    bool scannedAhead_ = false;
    bool wholeTable_ = false;
    bool caseFreeIndex_ = false;
    bool readWanted_ = false;

    std::vector<Entry> entries_;
    std::string keys_;
    // The hash beside the entry it leads to, so that a probe that misses (most rows of a
    // store read in one pass) never touches the entries themselves.
    struct Slot {
        uint32_t hash;
        uint32_t entry;  // entry index + 1; 0 for a free slot
    };
    std::vector<Slot> slots_;
    std::vector<Row> rows_;
    std::string texts_;
    std::string key_;
    // The lines of one shipment follow each other: the tracking number asked last is at hand.
    std::string lastTrack_;
    Span lastSpan_;
    bool hasLast_ = false;
    bool allNamedRead_ = false;
    int64_t unreadableDates_ = 0;
    uint64_t storeQueries_ = 0;
};

}  // namespace tarnvale
