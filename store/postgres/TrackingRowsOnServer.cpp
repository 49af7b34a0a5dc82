// TrackingRows on a PostgreSQL store.
#include <sqlite3.h>

#include <algorithm>

#include "store/TrackingRows.h"
#include "store/postgres/PgConnection.h"

namespace tarnvale {

namespace {

// Tracking numbers per statement: a large file's numbers go in a few dozen round trips, and
// no statement grows beyond a few hundred kilobytes.
constexpr size_t kKeysPerStatement = 10000;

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
    // column as it stands, in whatever form it holds.
    PgResult type = server.Execute(
        "SELECT t.typcategory FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON "
        "t.oid = a.atttypid WHERE a.attrelid = to_regclass($1) AND a.attname = 'DateAdded'",
        {QuoteIdentifier(server.Schema()) + ".\"Tracking\""}, "to read Tracking's columns");
    serverDateColumn_ = type.Rows() == 1 && type.Text(0, 0) == "D"
                            ? "to_char(\"DateAdded\", 'YYYY-MM-DD HH24:MI:SS.US')"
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
            Row row{};
            row.rowid = server.HandleOf(result.Text(i, 0));
            row.key = ReadStoreKeyText(result.Text(i, 1));
            row.keyBegin = static_cast<uint32_t>(texts_.size());
            if (row.key.kind == StoreKey::Kind::NotWhole) {
                texts_.append(result.Text(i, 1));
                row.keyLength = static_cast<uint32_t>(result.Text(i, 1).size());
            }
            const std::optional<StoreMoment> added =
                result.IsNull(i, 2) ? std::nullopt : dates_->ReadText(result.Text(i, 2));
            row.dateRead = added.has_value();
            row.added = added.value_or(0);
            row.costBegin = static_cast<uint32_t>(texts_.size());
            row.costLength = static_cast<uint32_t>(result.Text(i, 3).size());
            texts_.append(result.Text(i, 3));
            found(key, row);
        }
    }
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
