// TrackingRows on a PostgreSQL store.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "store/TrackingRows.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/PgSql.h"

namespace tarnvale {

namespace {

// Tracking numbers per statement: a large file's numbers go in a few dozen round trips, and
// no statement grows beyond a few hundred kilobytes.
constexpr size_t kKeysPerStatement = 10000;

// The lookups by key take some 7 microseconds a number on a local server, one pass over Tracking
// about one a row: a file that asks for a sixth of a large store's rows is read in one pass.
constexpr int64_t kRowsPerLookup = 6;
constexpr int64_t kSmallestScannedStore = 100000;

// ASCII letters folded, as the lookups compare.
void AppendFolded(std::string& out, std::string_view text) {
    for (char c : text)
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
}

// The keys as a text[] value, lower-cased as the statement compares them.
std::string ArrayOf(const std::vector<std::string_view>& keys, size_t begin, size_t end) {
    std::string out = "{";
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) out += ',';
        out += '"';
        for (char c : keys[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        out += '"';
    }
    return out + "}";
}

}  // namespace

void TrackingRows::PrepareServer(PgConnection& server) {
    if (scratch_ == nullptr &&
        sqlite3_open_v2(":memory:", &scratch_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(scratch_);
        scratch_ = nullptr;
        throw StoreError("Out of memory.");
    }
    dates_ = std::make_unique<DateAddedReader>(scratch_);
    // A date or timestamp column is read in the store's own 'YYYY-MM-DD HH:MM:SS' form with its
    // fraction (a row a moment past the window's end is outside it); a text
    // column as it stands, in whatever form it holds. A date or a timestamp without time zone
    // is already in that form as the server writes it (the connection's DateStyle is ISO), and
    // so is read without to_char, which costs the server a third of the pass over a large
    // store; a timestamp with time zone would add its offset.
    PgResult type = server.Execute(
        "SELECT t.typcategory, t.typname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type "
        "t ON t.oid = a.atttypid WHERE a.attrelid = to_regclass($1) AND a.attname = 'DateAdded'",
        {QuoteIdentifier(server.Schema()) + ".\"Tracking\""}, "to read Tracking's columns");
    const bool dateType = type.Rows() == 1 && type.Text(0, 0) == "D";
    const bool isoAsWritten =
        dateType && (type.Text(0, 1) == "timestamp" || type.Text(0, 1) == "date");
    serverDateColumn_ = isoAsWritten ? "\"DateAdded\""
                        : dateType   ? "to_char(\"DateAdded\", 'YYYY-MM-DD HH24:MI:SS.US')"
                                     : "\"DateAdded\"::text";
}

void TrackingRows::ReadOnServer(PgConnection& server, const std::vector<std::string_view>& keys,
                                const std::function<void(std::string_view, const Row&)>& found) {
    const std::string sql = "SELECT ctid::text, \"NumericKey\"::text, " + serverDateColumn_ +
                            ", \"Cost\"::text, \"TrackingID\" FROM \"Tracking\" WHERE "
                            "lower(\"TrackingID\") = ANY($1::text[]) ORDER BY ctid";
    std::string key;
    for (size_t begin = 0; begin < keys.size(); begin += kKeysPerStatement) {
        const size_t end = std::min(keys.size(), begin + kKeysPerStatement);
        PgResult result = server.Execute(sql, {ArrayOf(keys, begin, end)}, "to read Tracking");
        ++storeQueries_;
        for (int i = 0; i < result.Rows(); ++i) {
            // lower() may fold more than ASCII letters; the lookups fold only those.
            key.clear();
            AppendFolded(key, result.Text(i, 4));
            Row row =
                ServerRow(result.Text(i, 1),
                          result.IsNull(i, 2) ? std::nullopt : std::optional(result.Text(i, 2)),
                          result.Text(i, 3));
            row.rowid = server.HandleOf(result.Text(i, 0));
            found(key, row);
        }
    }
}

void TrackingRows::BeginRunOnServer() {
    rowOfHandle_.clear();
    rowOfHandleMadeFor_ = 0;
}

std::string TrackingRows::CurrentCostOnServer(PgConnection& server, int64_t handle) {
    // A writing run holds Tracking's write lock from before the rows were read, and a
    // report-only run reads one snapshot: a row this run has not written holds the cost read.
    // A store with triggers of its own may have changed any row along with the run's writes:
    // its rows are read again.
    if (!server.FollowsRows() && !server.WritePending(handle) && !server.Written(handle)) {
        if (rowOfHandleMadeFor_ != rows_.size()) {
            rowOfHandle_.assign(static_cast<size_t>(server.Handles()) + 1, 0);
            for (uint32_t i = 0; i < rows_.size(); ++i) {
                const int64_t rowHandle = rows_[i].rowid;
                if (rowHandle >= 1 && static_cast<size_t>(rowHandle) < rowOfHandle_.size())
                    rowOfHandle_[rowHandle] = i + 1;
            }
            rowOfHandleMadeFor_ = rows_.size();
        }
        if (handle >= 1 && static_cast<size_t>(handle) < rowOfHandle_.size() &&
            rowOfHandle_[handle] != 0) {
            return std::string(CostText(rows_[rowOfHandle_[handle] - 1]));
        }
    }
    const std::string& ctid = server.CtidOf(handle);
    if (ctid.empty()) return {};
    PgResult cost = server.Execute("SELECT \"Cost\"::text FROM \"Tracking\" WHERE ctid = $1::tid",
                                   {ctid}, "a query");
    return cost.Rows() == 1 ? std::string(cost.Text(0, 0)) : std::string();
}

TrackingRows::Row TrackingRows::ServerRow(std::string_view numericKey,
                                          std::optional<std::string_view> dateAdded,
                                          std::string_view cost) {
    Row row{};
    row.key = ReadStoreKeyText(numericKey);
    row.keyBegin = static_cast<uint32_t>(texts_.size());
    if (row.key.kind == StoreKey::Kind::NotWhole) {
        texts_.append(numericKey);
        row.keyLength = static_cast<uint32_t>(numericKey.size());
    }
    const std::optional<StoreMoment> added =
        dateAdded ? dates_->ReadText(*dateAdded) : std::nullopt;
    row.dateRead = added.has_value();
    row.added = added.value_or(0);
    row.costBegin = static_cast<uint32_t>(texts_.size());
    row.costLength = static_cast<uint32_t>(cost.size());
    texts_.append(cost);
    return row;
}

void TrackingRows::ReadWantedOnServer(PgConnection& server) {
    std::vector<uint32_t> entryOf;
    std::vector<Row> found;
    const int64_t storeRows = StoreRowsOnServer(server);
    wholeTable_ = storeRows >= kSmallestScannedStore &&
                  static_cast<int64_t>(entries_.size()) * kRowsPerLookup >= storeRows;
    if (!wholeTable_) {
        std::vector<std::string_view> keys;
        keys.reserve(entries_.size());
        for (const Entry& entry : entries_)
            keys.push_back(std::string_view(keys_).substr(entry.keyBegin, entry.keyLength));
        // Each number's rows side by side, in the order the server gave them.
        ReadOnServer(server, keys, [&](std::string_view key, const Row& row) {
            const Entry* entry = Find(key);
            if (entry == nullptr) return;
            entryOf.push_back(static_cast<uint32_t>(entry - entries_.data()));
            found.push_back(row);
        });
        KeepFound(entryOf, found);
        return;
    }
    // One pass, as COPY text: the rows stream in while they are sorted out here, and only those
    // of the file's tracking numbers are kept.
    std::vector<uint64_t> places;
    PgCopyRow fields;
    std::string key;
    server.CopyOut(
        // COPY writes each value as its text form, as ::text would.
        "COPY (SELECT ctid, \"NumericKey\", " + serverDateColumn_ +
            ", \"Cost\", \"TrackingID\" FROM \"Tracking\" WHERE \"TrackingID\" IS NOT NULL) TO "
            "STDOUT",
        [&](std::string_view line) {
            if (!fields.Read(line, 5)) {
                throw StoreError("The store \"" + server.Name() +
                                 "\" sent a Tracking row that could not be read.");
            }
            key.clear();
            AppendFolded(key, fields.Text(4));
            const Entry* entry = Find(key);
            if (entry == nullptr) return;
            places.push_back(server.PlaceKey(fields.Text(0)));
            entryOf.push_back(static_cast<uint32_t>(entry - entries_.data()));
            found.push_back(ServerRow(
                fields.Text(1), fields.IsNull(2) ? std::nullopt : std::optional(fields.Text(2)),
                fields.Text(3)));
        },
        "to read Tracking");
    ++storeQueries_;
    // In the order of their places, as the lookups by key give them, whichever block the scan
    // began with.
    std::vector<uint32_t> order(found.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return places[a] < places[b]; });
    std::vector<uint32_t> sortedEntryOf(order.size());
    std::vector<Row> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sortedEntryOf[i] = entryOf[order[i]];
        sorted[i] = found[order[i]];
        sorted[i].rowid = server.HandleOfPlace(places[order[i]]);
    }
    KeepFound(sortedEntryOf, sorted);
}

int64_t TrackingRows::StoreRowsOnServer(PgConnection& server) {
    // The planner's count when the table was ever analyzed; else counted.
    PgResult estimate = server.Execute(
        "SELECT reltuples::bigint FROM pg_catalog.pg_class WHERE oid = to_regclass($1)",
        {QuoteIdentifier(server.Schema()) + ".\"Tracking\""}, "to read Tracking's size");
    if (estimate.Rows() == 1 && !estimate.Text(0, 0).empty() && estimate.Text(0, 0)[0] != '-')
        return std::strtoll(std::string(estimate.Text(0, 0)).c_str(), nullptr, 10);
    PgResult counted =
        server.Execute("SELECT count(*) FROM \"Tracking\"", {}, "to read Tracking's size");
    return std::strtoll(std::string(counted.Text(0, 0)).c_str(), nullptr, 10);
}

TrackingRows::Span TrackingRows::FetchOnServer(PgConnection& server, const std::string& key) {
    Span span{static_cast<uint32_t>(rows_.size()), 0};
    ReadOnServer(server, {key}, [&](std::string_view rowKey, const Row& row) {
        if (rowKey != key) return;
        rows_.push_back(row);
        ++span.count;
    });
    SortByRowid(span);
    return span;
}

}  // namespace tarnvale
