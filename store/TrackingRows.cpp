#include "store/TrackingRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "import/Text.h"
#include "import/TwoThreads.h"
#include "store/postgres/PgConnection.h"
#include "store/sqlite/StoreIntrospection.h"

namespace tarnvale {

namespace {

uint32_t KeyHash(std::string_view key) {
    uint32_t hash = 2166136261u;
    for (char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// ASCII letters folded, as SQLite's NOCASE compares.
void AppendFolded(std::string& out, std::string_view text) {
    // Grown once, then written: a character at a time through push_back was most of the cost
    // of reading a large Tracking table ahead.
    const size_t at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (const char c : text)
        *to++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// One pass over Tracking reads a row in about a sixth of the time a lookup by the index takes;
// below this many rows either way takes a fraction of a second, and the lookups are kept.
constexpr int64_t kRowsPerLookup = 6;
constexpr int64_t kSmallestScannedStore = 100000;
// The shortest lines of any kind of file (Mail Innovations) take about 80 bytes, and a file
// names no more tracking numbers than it has lines.
constexpr int64_t kShortestLineBytes = 80;
// A row read ahead, with its folded number and texts, takes about 100 bytes until the file's
// numbers are known. The read ahead is made only where that is at most three quarters of the
// file's size, which keeps a run within twice its file plus 200 MB (a file of short lines, as
// Mail Innovations writes them, leaves the least room).
constexpr int64_t kRowAheadBytes = 100;
// Rows the read ahead makes room for before it starts, at most.
constexpr int64_t kMostReserved = int64_t{1} << 26;
// From this many rows read ahead, they are matched with the named numbers on two threads.
constexpr size_t kRowsMatchedOnTwoThreads = 50000;

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, sqlite3_column_bytes(statement, column))
                : std::string_view();
}

// The rows the store holds, or more when some were deleted: an estimate, read from the end of
// the table's tree.
int64_t StoreRowsEstimate(StoreConnection& store) {
    int64_t storeRows = 0;
    if (sqlite3_stmt* last = store.Statement("SELECT max(rowid) FROM Tracking")) {
        sqlite3_reset(last);
        if (sqlite3_step(last) == SQLITE_ROW) storeRows = sqlite3_column_int64(last, 0);
        sqlite3_reset(last);
    }
    return storeRows;
}

constexpr const char* kWholeTable =
    "SELECT rowid, NumericKey, DateAdded, Cost, TrackingID FROM Tracking ORDER BY rowid";
// The same pass in two stretches, split at the rowid ?1.
constexpr const char* kLowerStretch =
    "SELECT rowid, NumericKey, DateAdded, Cost, TrackingID FROM Tracking WHERE rowid <= ?1 "
    "ORDER BY rowid";
constexpr const char* kUpperStretch =
    "SELECT rowid, NumericKey, DateAdded, Cost, TrackingID FROM Tracking WHERE rowid > ?1 "
    "ORDER BY rowid";

// A read-only connection to the store's file with one statement, for a thread of its own.
class SecondConnection {
  public:
    SecondConnection() = default;
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;
    ~SecondConnection() {
        sqlite3_finalize(statement_);
        dates_.reset();
        sqlite3_close_v2(db_);
    }

    bool Open(const char* path, const char* sql) {
        if (path == nullptr || *path == '\0') return false;
        if (sqlite3_open_v2(path, &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            return false;
        }
        sqlite3_busy_timeout(db_, StoreConnection::kBusyTimeoutMs);
        sqlite3_exec(db_, "PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr);
        dates_ = std::make_unique<DateAddedReader>(db_);
        return sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) == SQLITE_OK;
    }
    sqlite3* db() const { return db_; }
    sqlite3_stmt* statement() const { return statement_; }
    DateAddedReader& dates() const { return *dates_; }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::unique_ptr<DateAddedReader> dates_;
};

}  // namespace

// Tracking read in one pass, in rowid order, on a read-only connection and a thread of its own:
// each row whose TrackingID is a text, with that text's letters folded and its hash. Opened,
// started, finished and closed by the run's thread; the thread alone uses the connection between.
class TrackingRows::TableReader {
  public:
    struct Scanned {
        uint32_t hash, keyBegin, keyLength;
        // SQLITE_INTEGER or SQLITE_FLOAT: the row's cost is that number, its 64 bits in
        // costBegin (low half) and costLength, made text only for a row the run keeps, as most
        // of a large store's rows are not. Else 0, and the cost is text in texts.
        uint8_t costNumber = 0;
        Row row;  // its texts in texts
    };
    std::vector<Scanned> rows;
    std::string keys, texts;

    ~TableReader() { Stop(); }

    bool Open(const char* path) { return connection_.Open(path, kWholeTable); }
    bool Start() {
        try {
            thread_ = std::thread([this] { Read(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void Stop() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the read; false when it failed.
    bool Finish() {
        if (thread_.joinable()) thread_.join();
        return complete_;
    }

  private:
    void Read() {
        sqlite3_stmt* const statement = connection_.statement();
        try {
            // Room for every row at once: a vector that doubles as it fills holds its old and new
            // copies together for a moment, at the run's peak. The count is the largest rowid,
            // which the read ahead is only started for when it is small next to the file.
            sqlite3_stmt* last = nullptr;
            if (sqlite3_prepare_v2(connection_.db(), "SELECT max(rowid) FROM Tracking", -1, &last,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(last) == SQLITE_ROW) {
                const int64_t most = sqlite3_column_int64(last, 0);
                if (most > 0 && most <= kMostReserved) rows.reserve(static_cast<size_t>(most));
            }
            sqlite3_finalize(last);
            constexpr size_t kMostText = std::numeric_limits<uint32_t>::max() / 2;
            int rc = SQLITE_DONE;
            while (!stop_.load(std::memory_order_relaxed) &&
                   (rc = sqlite3_step(statement)) == SQLITE_ROW) {
                if (sqlite3_column_type(statement, 4) != SQLITE_TEXT) continue;
                Scanned scanned{};
                scanned.keyBegin = static_cast<uint32_t>(keys.size());
                AppendFolded(keys, ColumnText(statement, 4));
                const std::string_view key = std::string_view(keys).substr(scanned.keyBegin);
                scanned.keyLength = static_cast<uint32_t>(key.size());
                scanned.hash = KeyHash(key);
                const int costType = sqlite3_column_type(statement, 3);
                if (costType == SQLITE_INTEGER || costType == SQLITE_FLOAT) {
                    scanned.row = ReadRowWithoutCost(statement, 0, texts, connection_.dates());
                    scanned.costNumber = static_cast<uint8_t>(costType);
                    uint64_t bits = 0;
                    if (costType == SQLITE_INTEGER) {
                        bits = static_cast<uint64_t>(sqlite3_column_int64(statement, 3));
                    } else {
                        const double real = sqlite3_column_double(statement, 3);
                        std::memcpy(&bits, &real, sizeof bits);
                    }
                    scanned.row.costBegin = static_cast<uint32_t>(bits);
                    scanned.row.costLength = static_cast<uint32_t>(bits >> 32);
                } else {
                    scanned.row = ReadRow(statement, 0, texts, connection_.dates());
                }
                rows.push_back(scanned);
                // Offsets are 32 bits: a table of more text than that is read by the run itself.
                if (keys.size() > kMostText || texts.size() > kMostText) return;
            }
            complete_ = rc == SQLITE_DONE && !stop_.load(std::memory_order_relaxed);
        } catch (...) {
            complete_ = false;
        }
        sqlite3_reset(statement);
    }

    SecondConnection connection_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool complete_ = false;
};

TrackingRows::TrackingRows(StoreConnection& store) : store_(store) {}

TrackingRows::~TrackingRows() {
    DropScanAhead();
    dates_.reset();
    sqlite3_close_v2(scratch_);
}

bool TrackingRows::WouldScanAhead(int64_t fileBytes) {
    MakeReady();
    if (!store_.IsConnected() || store_.Server() != nullptr || sqlite3_threadsafe() == 0) {
        return false;
    }
    try {
        const int64_t storeRows = StoreRowsEstimate(store_);
        if (storeRows < kSmallestScannedStore) return false;
        if (storeRows * kRowAheadBytes > fileBytes / 4 * 3) return false;
        // Without a case-free index the one pass is taken whatever the file names.
        if (!CaseFreeIndexOn(store_.Handle(), "Tracking", "TrackingID").has_value()) return true;
        return fileBytes / kShortestLineBytes * kRowsPerLookup >= storeRows;
    } catch (const StoreError&) {
        return false;  // a Tracking view has no rowid: the run says what is wrong when it begins
    }
}

void TrackingRows::ScanAhead() {
    MakeReady();
    DropScanAhead();
    if (!store_.IsConnected() || store_.Server() != nullptr) return;
    sqlite3* db = store_.Handle();
    // Only under the run's write lock is the store bound to stay as the second connection
    // reads it until the run's first write.
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE) return;
    try {
        // The file the run's connection has open, not another put in its place since.
        store_.CheckUnchanged();
        auto reader = std::make_unique<TableReader>();
        if (!reader->Open(sqlite3_db_filename(db, "main")) || !reader->Start()) return;
        ahead_ = std::move(reader);
    } catch (const std::exception&) {
        // The run reads the store itself.
    }
}

void TrackingRows::DropScanAhead() {
    ahead_.reset();
}

bool TrackingRows::KeepScannedAhead() {
    if (!ahead_) return false;
    const std::unique_ptr<TableReader> ahead = std::move(ahead_);
    if (!ahead->Finish()) return false;
    // What the late pass keeps, in the same order and with the same texts: a large store's rows
    // matched in two halves at once, the second core having nothing else to do then.
    const size_t count = ahead->rows.size();
    std::array<ScannedMatch, 2> matches;
    if (count >= kRowsMatchedOnTwoThreads) {
        RunOnTwoThreads([&] { MatchScanned(*ahead, 0, count / 2, matches[0]); },
                        [&] { MatchScanned(*ahead, count / 2, count, matches[1]); });
    } else {
        MatchScanned(*ahead, 0, count, matches[0]);
    }
    ++storeQueries_;
    KeepMatches(matches);
    return true;
}

void TrackingRows::KeepMatches(std::array<ScannedMatch, 2>& matches) {
    // Each match's texts join the kept ones, and its rows' places in them move by as much.
    texts_.reserve(texts_.size() + matches[0].texts.size() + matches[1].texts.size());
    for (ScannedMatch& match : matches) {
        const auto base = static_cast<uint32_t>(texts_.size());
        texts_.append(match.texts);
        std::string().swap(match.texts);
        if (base == 0) continue;
        for (Row& row : match.found) {
            row.keyBegin += base;
            row.costBegin += base;
        }
    }
    KeepFound(matches[0].entryOf, matches[0].found, matches[1].entryOf, matches[1].found);
    matches = {};
}

void TrackingRows::MatchScanned(const TableReader& ahead, size_t begin, size_t end,
                                ScannedMatch& match) const {
    // Each look-up is a few reads at random places of memory: those of rows further on are
    // asked for meanwhile, the slot first and its entry once the slot has come.
    constexpr size_t kSlotAhead = 48, kEntryAhead = 24;
    const std::vector<TableReader::Scanned>& rows = ahead.rows;
    std::string& texts = match.texts;
    for (size_t i = begin; i < end; ++i) {
        if (i + kSlotAhead < end) PrefetchSlot(rows[i + kSlotAhead].hash);
        if (i + kEntryAhead < end) PrefetchEntry(rows[i + kEntryAhead].hash);
        const TableReader::Scanned& scanned = rows[i];
        const Entry* entry = Find(
            std::string_view(ahead.keys).substr(scanned.keyBegin, scanned.keyLength), scanned.hash);
        if (entry == nullptr) continue;
        Row row = scanned.row;
        row.keyBegin = static_cast<uint32_t>(texts.size());
        texts.append(ahead.texts, scanned.row.keyBegin, scanned.row.keyLength);
        row.costBegin = static_cast<uint32_t>(texts.size());
        if (scanned.costNumber != 0) {
            // The store's own text of the number, as a read of the column as text gives it.
            const uint64_t bits = scanned.row.costBegin | uint64_t{scanned.row.costLength} << 32;
            NumberTextRoom room;
            std::string_view text;
            if (scanned.costNumber == SQLITE_FLOAT) {
                double real = 0;
                std::memcpy(&real, &bits, sizeof real);
                text = RealAsStoreText(real, room);
            } else {
                text = IntegerAsStoreText(static_cast<int64_t>(bits), room);
            }
            row.costLength = static_cast<uint32_t>(text.size());
            texts.append(text);
        } else {
            texts.append(ahead.texts, scanned.row.costBegin, scanned.row.costLength);
        }
        match.entryOf.push_back(static_cast<uint32_t>(entry - entries_.data()));
        match.found.push_back(row);
    }
}

void TrackingRows::MakeReady() {
    if (generation_ == store_.Generation()) return;
    EndRun();
    generation_ = store_.Generation();
    wholeTable_ = false;
    dates_.reset();
    if (PgConnection* server = store_.Server()) {
        PrepareServer(*server);
    } else if (store_.IsConnected()) {
        dates_ = std::make_unique<DateAddedReader>(store_.Handle());
    }
}

void TrackingRows::BeginRun() {
    MakeReady();
    // A read begun ahead of the run is kept for ReadWanted.
    ForgetRows();
    scannedAhead_ = false;
    unreadableDates_ = 0;
    readWanted_ = false;
    if (store_.Server()) {
        // The server finds the rows of many numbers at once, with or without an index.
        caseFreeIndex_ = true;
        wholeTable_ = false;
        BeginRunOnServer();
        return;
    }
    caseFreeIndex_ = store_.IsConnected() &&
                     CaseFreeIndexOn(store_.Handle(), "Tracking", "TrackingID").has_value();
    wholeTable_ = store_.IsConnected() && !caseFreeIndex_;
    readWanted_ = false;
}

void TrackingRows::EndRun() {
    DropScanAhead();
    ForgetRows();
}

void TrackingRows::ForgetRows() {
    std::vector<Entry>().swap(entries_);
    std::string().swap(keys_);
    std::vector<Slot>().swap(slots_);
    std::vector<Row>().swap(rows_);
    std::string().swap(texts_);
    hasLast_ = false;
    allNamedRead_ = false;
}

void TrackingRows::FoldKey(std::string_view trackNbr, std::string& key) {
    key.clear();
    // All-blank texts are all the same Null to the store, which matches nothing.
    if (TrimControl(trackNbr).empty()) return;
    if (IsAscii(trackNbr)) {
        AppendFolded(key, trackNbr);
    } else {
        AppendFolded(key, Cp1252ToUtf8(trackNbr));
    }
}

const std::string& TrackingRows::KeyOf(std::string_view trackNbr) {
    FoldKey(trackNbr, key_);
    return key_;
}

const TrackingRows::Entry* TrackingRows::Find(std::string_view key, uint32_t hash) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
        if (slots_[i].hash != hash) continue;
        const Entry& entry = entries_[slots_[i].entry - 1];
        if (std::string_view(keys_).substr(entry.keyBegin, entry.keyLength) == key) return &entry;
    }
    return nullptr;
}

void TrackingRows::PrefetchSlot(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void TrackingRows::PrefetchEntry(uint32_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[hash & (slots_.size() - 1)];
    if (slot.hash != hash || slot.entry == 0) return;
    const Entry& entry = entries_[slot.entry - 1];
    __builtin_prefetch(&entry);
    __builtin_prefetch(keys_.data() + entry.keyBegin);
}

TrackingRows::Entry* TrackingRows::Find(std::string_view key, uint32_t hash) {
    return const_cast<Entry*>(std::as_const(*this).Find(key, hash));
}

TrackingRows::Entry* TrackingRows::Find(std::string_view key) {
    return Find(key, KeyHash(key));
}

uint32_t TrackingRows::Add(std::string_view key, uint32_t hash, Span span) {
    auto place = [this](uint32_t entryHash, uint32_t index) {
        const size_t mask = slots_.size() - 1;
        size_t i = entryHash & mask;
        while (slots_[i].entry != 0)
            i = (i + 1) & mask;
        slots_[i] = {entryHash, index + 1};
    };
    // Filled up to three quarters: a million numbers take 8 MB of slots, not 16.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, Slot{0, 0});
        for (uint32_t e = 0; e < entries_.size(); ++e)
            place(entries_[e].hash, e);
    }
    const auto index = static_cast<uint32_t>(entries_.size());
    entries_.push_back({hash, static_cast<uint32_t>(keys_.size()),
                        static_cast<uint32_t>(key.size()), span, false, true});
    keys_.append(key);
    place(hash, index);
    return index;
}

void TrackingRows::Want(std::string_view trackNbr) {
    if (!store_.IsConnected() || readWanted_) return;
    const std::string& key = KeyOf(trackNbr);
    if (key.empty()) return;
    const uint32_t hash = KeyHash(key);
    if (Find(key, hash) == nullptr) entries_[Add(key, hash, Span{})].read = false;
}

TrackingRows::Row TrackingRows::ReadRow(sqlite3_stmt* statement, int first, std::string& texts,
                                        DateAddedReader& dates) {
    Row row = ReadRowWithoutCost(statement, first, texts, dates);
    const std::string_view cost = ColumnText(statement, first + 3);
    row.costBegin = static_cast<uint32_t>(texts.size());
    row.costLength = static_cast<uint32_t>(cost.size());
    texts.append(cost);
    return row;
}

TrackingRows::Row TrackingRows::ReadRowWithoutCost(sqlite3_stmt* statement, int first,
                                                   std::string& texts, DateAddedReader& dates) {
    Row row{};
    row.rowid = sqlite3_column_int64(statement, first);
    row.key = ReadStoreKey(statement, first + 1);
    row.keyBegin = static_cast<uint32_t>(texts.size());
    if (row.key.kind == StoreKey::Kind::NotWhole) {
        const std::string_view text = ColumnText(statement, first + 1);
        texts.append(text);
        row.keyLength = static_cast<uint32_t>(text.size());
    }
    const std::optional<StoreMoment> added = dates.Read(statement, first + 2);
    row.dateRead = added.has_value();
    row.added = added.value_or(0);
    return row;
}

// Each tracking number's rows side by side, in the order they were found (entryOf[i] is the
// entry found[i] belongs to); every entry counts as read from here on.
void TrackingRows::KeepFound(const std::vector<uint32_t>& entryOf, const std::vector<Row>& found,
                             const std::vector<uint32_t>& laterEntryOf,
                             const std::vector<Row>& laterFound) {
    std::vector<uint32_t> next(entries_.size() + 1, 0);
    for (uint32_t e : entryOf)
        ++next[e + 1];
    for (uint32_t e : laterEntryOf)
        ++next[e + 1];
    for (size_t e = 0; e < entries_.size(); ++e) {
        entries_[e].span = {next[e], next[e + 1]};
        next[e + 1] += next[e];
    }
    for (Entry& entry : entries_)
        entry.read = true;
    allNamedRead_ = true;
    rows_.resize(found.size() + laterFound.size());
    for (size_t i = 0; i < found.size(); ++i)
        rows_[next[entryOf[i]]++] = found[i];
    for (size_t i = 0; i < laterFound.size(); ++i)
        rows_[next[laterEntryOf[i]]++] = laterFound[i];
}

void TrackingRows::ReadWanted() {
    readWanted_ = true;
    if (entries_.empty() || store_.Server() != nullptr) {
        DropScanAhead();
        if (!entries_.empty()) ReadWantedOnServer(*store_.Server());
        return;
    }
    if (caseFreeIndex_) {
        const int64_t storeRows = StoreRowsEstimate(store_);
        wholeTable_ = storeRows >= kSmallestScannedStore &&
                      static_cast<int64_t>(entries_.size()) * kRowsPerLookup >= storeRows;
    }
    // Every number is named by now: what the lists grew by to take them is given back.
    entries_.shrink_to_fit();
    keys_.shrink_to_fit();
    if (!wholeTable_) {
        DropScanAhead();
        return;
    }
    scannedAhead_ = KeepScannedAhead();
    if (scannedAhead_) {
        texts_.shrink_to_fit();
        return;
    }
    // One pass in rowid order; the rows of the tracking numbers the run may ask for are kept.
    std::array<ScannedMatch, 2> stretches;
    if (!ReadInTwoStretches(stretches)) {
        sqlite3_stmt* statement = store_.Statement(kWholeTable);
        sqlite3_reset(statement);
        if (MatchStretch(statement, *dates_, stretches[0]) != SQLITE_DONE) {
            store_.Fail("to read the Tracking table");
        }
    }
    ++storeQueries_;
    KeepMatches(stretches);
    texts_.shrink_to_fit();
}

int TrackingRows::MatchStretch(sqlite3_stmt* statement, DateAddedReader& dates,
                               ScannedMatch& match) const {
    std::string key;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Only a text equals the text a tracking number is looked up by.
        if (sqlite3_column_type(statement, 4) != SQLITE_TEXT) continue;
        key.clear();
        AppendFolded(key, ColumnText(statement, 4));
        const Entry* entry = Find(key, KeyHash(key));
        if (entry == nullptr) continue;
        match.entryOf.push_back(static_cast<uint32_t>(entry - entries_.data()));
        match.found.push_back(ReadRow(statement, 0, match.texts, dates));
    }
    sqlite3_reset(statement);
    return rc;
}

bool TrackingRows::ReadInTwoStretches(std::array<ScannedMatch, 2>& stretches) {
    sqlite3* db = store_.Handle();
    // Only under the run's write lock is the store bound to read the same on a second
    // connection as on the run's own (the row loop writes nothing).
    if (sqlite3_threadsafe() == 0 || sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE) {
        return false;
    }
    sqlite3_stmt* bounds = store_.Statement("SELECT min(rowid), max(rowid) FROM Tracking");
    sqlite3_reset(bounds);
    const bool bounded =
        sqlite3_step(bounds) == SQLITE_ROW && sqlite3_column_type(bounds, 0) == SQLITE_INTEGER;
    const int64_t first = bounded ? sqlite3_column_int64(bounds, 0) : 0;
    const int64_t last = bounded ? sqlite3_column_int64(bounds, 1) : 0;
    sqlite3_reset(bounds);
    const uint64_t width = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
    if (!bounded || width < kRowsMatchedOnTwoThreads) return false;
    const auto middle = static_cast<int64_t>(static_cast<uint64_t>(first) + width / 2);
    SecondConnection upper;
    try {
        // The file the run's connection has open, not another put in its place since.
        store_.CheckUnchanged();
    } catch (const StoreError&) {
        return false;
    }
    if (!upper.Open(sqlite3_db_filename(db, "main"), kUpperStretch)) return false;
    sqlite3_bind_int64(upper.statement(), 1, middle);
    sqlite3_stmt* lower = store_.Statement(kLowerStretch);
    sqlite3_reset(lower);
    sqlite3_bind_int64(lower, 1, middle);
    int lowerCode = SQLITE_DONE;
    int upperCode = SQLITE_DONE;
    RunOnTwoThreads(
        [&] { lowerCode = MatchStretch(lower, *dates_, stretches[0]); },
        [&] { upperCode = MatchStretch(upper.statement(), upper.dates(), stretches[1]); });
    if (lowerCode != SQLITE_DONE) store_.Fail("to read the Tracking table");
    if (upperCode != SQLITE_DONE) {
        // The second connection could not finish: the upper stretch is read here instead.
        stretches[1] = ScannedMatch{};
        sqlite3_stmt* again = store_.Statement(kUpperStretch);
        sqlite3_reset(again);
        sqlite3_bind_int64(again, 1, middle);
        if (MatchStretch(again, *dates_, stretches[1]) != SQLITE_DONE) {
            store_.Fail("to read the Tracking table");
        }
    }
    return true;
}

void TrackingRows::SortByRowid(Span span) {
    auto begin = rows_.begin() + span.begin;
    auto end = begin + span.count;
    auto byRowid = [](const Row& a, const Row& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(begin, end, byRowid)) std::stable_sort(begin, end, byRowid);
}

TrackingRows::Span TrackingRows::Fetch(const std::string& key) {
    if (PgConnection* server = store_.Server()) return FetchOnServer(*server, key);
    Span span{static_cast<uint32_t>(rows_.size()), 0};
    // With a case-free index on TrackingID the store finds the rows by it.
    sqlite3_stmt* statement = store_.Statement(
        "SELECT rowid, NumericKey, DateAdded, Cost FROM Tracking "
        "WHERE TrackingID = ?1 COLLATE NOCASE");
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        rows_.push_back(ReadRow(statement, 0));
        ++span.count;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) store_.Fail("a query");
    ++storeQueries_;
    SortByRowid(span);
    return span;
}

const TrackingRows::Span& TrackingRows::Of(std::string_view trackNbr) {
    if (hasLast_ && trackNbr == lastTrack_ && generation_ == store_.Generation()) return lastSpan_;
    MakeReady();
    if (!dates_) throw StoreError("No store is open.");
    const std::string& key = KeyOf(trackNbr);
    Span span;
    if (!key.empty()) {
        const uint32_t hash = KeyHash(key);
        Entry* entry = Find(key, hash);
        if (entry == nullptr) {
            // Not named before the run, or no run begun: the store is asked for it alone.
            const Span fetched = Fetch(key);
            entry = &entries_[Add(key, hash, fetched)];
        } else if (!entry->read) {
            entry->span = Fetch(key);
            entry->read = true;
        }
        MarkAsked(static_cast<uint32_t>(entry - entries_.data()));
        span = entry->span;
    }
    lastTrack_.assign(trackNbr);
    lastSpan_ = span;
    hasLast_ = true;
    return lastSpan_;
}

void TrackingRows::MarkAsked(uint32_t e) {
    Entry& entry = entries_[e];
    if (entry.asked) return;
    entry.asked = true;
    for (uint32_t i = entry.span.begin; i < entry.span.begin + entry.span.count; ++i)
        unreadableDates_ += rows_[i].dateRead ? 0 : 1;
}

const TrackingRows::Span* TrackingRows::NamedSpan(std::string_view trackNbr, std::string& key,
                                                  uint32_t& entry) const {
    static const Span kNone;
    entry = kNoEntry;
    FoldKey(trackNbr, key);
    if (key.empty()) return &kNone;
    const Entry* found = Find(key, KeyHash(key));
    // Its asked flag is the run's thread's alone: only the rows are read here.
    if (found == nullptr || !found->read) return nullptr;
    entry = static_cast<uint32_t>(found - entries_.data());
    return &found->span;
}

const TrackingRows::Span* TrackingRows::ReadSpan(std::string_view trackNbr,
                                                 std::string& key) const {
    if (!dates_ || generation_ != store_.Generation()) return nullptr;
    uint32_t entry = kNoEntry;
    const Span* span = NamedSpan(trackNbr, key, entry);
    // Of would ask the store for its rows, or count its unreadable dates.
    if (span == nullptr || (entry != kNoEntry && !entries_[entry].asked)) return nullptr;
    return span;
}

std::string TrackingRows::CurrentCost(int64_t rowid) {
    if (PgConnection* server = store_.Server()) return CurrentCostOnServer(*server, rowid);
    sqlite3_stmt* statement = store_.Statement("SELECT Cost FROM Tracking WHERE rowid = ?1");
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, rowid);
    std::string cost;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        if (const auto* text = sqlite3_column_text(statement, 0)) {
            cost.assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, 0));
        }
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.Fail("a query");
    return cost;
}

}  // namespace tarnvale
