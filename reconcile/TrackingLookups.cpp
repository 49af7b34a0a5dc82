#include "reconcile/TrackingLookups.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/Conversions.h"
#include "import/Errors.h"
#include "import/Text.h"
#include "store/SqlLiterals.h"

namespace tarnvale {

namespace {

// Closes the query on every way out.
struct QueryCloser {
    StoreQuery& query;
    ~QueryCloser() { query.Close(); }
};

// The store compares TrackingID ignoring ASCII letter case only, so the memo does the same.
void AppendAsciiFolded(std::string& out, std::string_view text) {
    for (char c : text)
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
}

}  // namespace

const std::string& TrackingLookups::MemoKey(std::string_view trackNbr) {
    memoKey_.clear();
    // All-blank texts are all the same Null to the store.
    if (!TrimControl(trackNbr).empty()) AppendAsciiFolded(memoKey_, trackNbr);
    return memoKey_;
}

namespace {

uint32_t MemoHash(std::string_view key) {
    uint32_t hash = 2166136261u;
    for (char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

}  // namespace

const TrackingLookups::RowSpan* TrackingLookups::FindMemo(std::string_view key,
                                                          uint32_t hash) const {
    if (memoSlots_.empty()) return nullptr;
    const size_t mask = memoSlots_.size() - 1;
    for (size_t i = hash & mask; memoSlots_[i] != 0; i = (i + 1) & mask) {
        const MemoEntry& entry = memoEntries_[memoSlots_[i] - 1];
        if (entry.hash == hash &&
            std::string_view(memoKeys_).substr(entry.keyBegin, entry.keyLength) == key) {
            return &entry.span;
        }
    }
    return nullptr;
}

void TrackingLookups::AddMemo(std::string_view key, uint32_t hash, RowSpan span) {
    if ((memoEntries_.size() + 1) * 2 > memoSlots_.size()) {
        memoSlots_.assign(memoSlots_.empty() ? 1024 : memoSlots_.size() * 2, 0);
        const size_t mask = memoSlots_.size() - 1;
        for (uint32_t e = 0; e < memoEntries_.size(); ++e) {
            size_t i = memoEntries_[e].hash & mask;
            while (memoSlots_[i] != 0)
                i = (i + 1) & mask;
            memoSlots_[i] = e + 1;
        }
    }
    memoEntries_.push_back(
        {hash, static_cast<uint32_t>(memoKeys_.size()), static_cast<uint32_t>(key.size()), span});
    memoKeys_.append(key);
    const size_t mask = memoSlots_.size() - 1;
    size_t i = hash & mask;
    while (memoSlots_[i] != 0)
        i = (i + 1) & mask;
    memoSlots_[i] = static_cast<uint32_t>(memoEntries_.size());
}

void TrackingLookups::SetMemo(bool enabled) {
    memo_ = enabled;
    hasLast_ = false;
    std::vector<MemoEntry>().swap(memoEntries_);
    std::string().swap(memoKeys_);
    std::vector<uint32_t>().swap(memoSlots_);
    memoRows_.clear();
    memoRows_.shrink_to_fit();
    memoTexts_.clear();
    memoTexts_.shrink_to_fit();
}

namespace {

// How the store compares two texts (BINARY collation).
int CompareBinary(std::string_view a, std::string_view b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

const TrackingLookups::RowSpan& TrackingLookups::RowsOf(std::string_view trackNbr) {
    if (hasLast_ && trackNbr == lastTrack_) return lastSpan_;
    lastTrack_.assign(trackNbr);
    hasLast_ = true;
    const std::string& key = MemoKey(trackNbr);
    const uint32_t hash = MemoHash(key);
    if (const RowSpan* found = FindMemo(key, hash)) {
        lastSpan_ = *found;
        return lastSpan_;
    }
    RowSpan span{static_cast<uint32_t>(memoRows_.size()), 0};
    if (!TrimControl(trackNbr).empty()) {
        // The rows come in the order both lookups' queries deliver them: by the TrackingID
        // index, and so by rowid among rows of one tracking number.
        sqlite3_stmt* statement = query_.Connection().Statement(
            "SELECT NumericKey, DateAdded, Cost FROM Tracking "
            "WHERE Tracking.TrackingID = ?");
        sqlite3_reset(statement);
        const std::string utf8 = Cp1252ToUtf8(trackNbr);
        sqlite3_bind_text(statement, 1, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            StoreRow row{};
            const int keyType = sqlite3_column_type(statement, 0);
            row.keyAsInt = sqlite3_column_int64(statement, 0);
            row.keyType = keyType;
            row.keyReal = sqlite3_column_double(statement, 0);
            row.dateIsText = sqlite3_column_type(statement, 1) == SQLITE_TEXT;
            auto keep = [&](int column, uint32_t& begin, uint32_t& length) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                length = static_cast<uint32_t>(sqlite3_column_bytes(statement, column));
                begin = static_cast<uint32_t>(memoTexts_.size());
                if (text) memoTexts_.append(text, length);
            };
            if (row.dateIsText) keep(1, row.dateBegin, row.dateLength);
            keep(2, row.costBegin, row.costLength);
            memoRows_.push_back(row);
            ++span.count;
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc != SQLITE_DONE) query_.Connection().Fail("a query");
        ++storeQueries_;
    }
    lastSpan_ = span;
    AddMemo(key, hash, span);
    return lastSpan_;
}

Currency TrackingLookups::CostFromText(std::string_view text, int64_t orderKey,
                                       std::string_view trackNbr) const {
    if (text.empty()) return Currency();
    // The store writes numbers with "." whatever the user's locale.
    static const ConversionContext storeNumbers{FileKind::AnalysisTool, {}, {}};
    try {
        return ParseMoney(text, storeNumbers);
    } catch (const ConversionError&) {
        throw ConversionError("The store's Tracking row with NumericKey " +
                              std::to_string(orderKey) + " and TrackingID " +
                              Cp1252ToUtf8(trackNbr) + " holds the Cost '" + std::string(text) +
                              "', which is not an amount of money.");
    }
}

namespace {

// Whether a NumericKey as the store holds it equals a key, as the store compares them: exactly,
// also past the 53 bits a double holds.
bool KeyEquals(int type, int64_t asInt, double asReal, int64_t key) {
    if (type == SQLITE_INTEGER) return asInt == key;
    if (type != SQLITE_FLOAT) return false;
    return asReal >= -9223372036854775808.0 && asReal < 9223372036854775808.0 &&
           asReal == std::trunc(asReal) && static_cast<int64_t>(asReal) == key;
}

}  // namespace

int64_t TrackingLookups::FindTrackingKey(std::string_view trackNbr, CivilDate refDate) {
    const CivilDate lower = refDate.AddDays(-kWindowDays);
    const CivilDate upper = refDate.AddDays(kWindowDays);
    if (memo_) {
        const RowSpan span = RowsOf(trackNbr);
        // The lines of one shipment share their pickup date: its bounds are made once.
        if (!hasWindow_ || windowDate_ != refDate) {
            windowStart_ = StoreWindowStart(lower);
            windowEnd_ = StoreWindowEnd(upper);
            windowDate_ = refDate;
            hasWindow_ = true;
        }
        const std::string& start = windowStart_;
        const std::string& end = windowEnd_;
        for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
            const StoreRow& row = memoRows_[i];
            if (!row.dateIsText) continue;
            const std::string_view date = MemoText(row.dateBegin, row.dateLength);
            if (CompareBinary(date, start) >= 0 && CompareBinary(date, end) <= 0) {
                return row.keyAsInt;
            }
        }
        return kNotFound;
    }
    query_.Close();
    QueryCloser closer{query_};
    query_.ClearSql();
    query_.AddLine({"SELECT "});
    query_.AddLine({"Tracking.NumericKey "});
    query_.AddLine({"FROM Tracking "});
    query_.AddLine({"WHERE (Tracking.TrackingID = ", SqlParam::Text(trackNbr), ") "});
    query_.AddLine({"AND (Tracking.DateAdded BETWEEN ", SqlParam::WindowStart(lower), " AND ",
                    SqlParam::WindowEnd(upper), ") "});
    query_.Open();
    ++storeQueries_;
    return query_.IsEmpty() ? kNotFound : query_.FieldInt(0);
}

Currency TrackingLookups::GetTrackingCost(int64_t orderKey, std::string_view trackNbr) {
    if (memo_) {
        const RowSpan span = RowsOf(trackNbr);
        for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
            const StoreRow& row = memoRows_[i];
            if (KeyEquals(row.keyType, row.keyAsInt, row.keyReal, orderKey)) {
                return CostFromText(MemoText(row.costBegin, row.costLength), orderKey, trackNbr);
            }
        }
        return Currency();
    }
    query_.Close();
    QueryCloser closer{query_};
    query_.ClearSql();
    query_.AddLine({"SELECT "});
    query_.AddLine({"Tracking.Cost "});
    query_.AddLine({"FROM Tracking "});
    query_.AddLine({"WHERE (Tracking.NumericKey = ", SqlParam::Int(orderKey), ") "});
    query_.AddLine({"AND (Tracking.TrackingID = ", SqlParam::Text(trackNbr), ") "});
    query_.Open();
    ++storeQueries_;
    return query_.IsEmpty() ? Currency() : CostFromText(query_.FieldText(0), orderKey, trackNbr);
}

}  // namespace tarnvale
