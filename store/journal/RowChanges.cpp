#include "store/journal/RowChanges.h"

#include <sqlite3.h>

namespace tarnvale {

StoreValue StoreValue::FromColumn(sqlite3_stmt* statement, int column) {
    StoreValue value;
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            value.kind_ = Kind::Integer;
            value.integer_ = sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            value.kind_ = Kind::Real;
            value.real_ = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT:
            value.kind_ = Kind::Text;
            value.bytes_.assign(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column));
            break;
        case SQLITE_BLOB: {
            value.kind_ = Kind::Blob;
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            if (data) value.bytes_.assign(data, sqlite3_column_bytes(statement, column));
            break;
        }
        default:
            break;
    }
    return value;
}

void StoreValue::Bind(sqlite3_stmt* statement, int index) const {
    switch (kind_) {
        case Kind::Null:
            sqlite3_bind_null(statement, index);
            break;
        case Kind::Integer:
            sqlite3_bind_int64(statement, index, integer_);
            break;
        case Kind::Real:
            sqlite3_bind_double(statement, index, real_);
            break;
        case Kind::Text:
            sqlite3_bind_text(statement, index, bytes_.data(), static_cast<int>(bytes_.size()),
                              SQLITE_TRANSIENT);
            break;
        case Kind::Blob:
            sqlite3_bind_blob(statement, index, bytes_.data(), static_cast<int>(bytes_.size()),
                              SQLITE_TRANSIENT);
            break;
    }
}

std::string StoreValue::ToText() const {
    switch (kind_) {
        case Kind::Null:
            return {};
        case Kind::Integer:
            return std::to_string(integer_);
        case Kind::Real: {
            // The store's own text of a real, so a cost reads as it does in any SQLite tool.
            char* text = sqlite3_mprintf("%!.15g", real_);
            std::string result = text ? text : "";
            sqlite3_free(text);
            return result;
        }
        case Kind::Text:
        case Kind::Blob:
            return bytes_;
    }
    return {};
}

bool ChangeRecorder::ReadRow(int64_t rowid, RowChange& change, bool intoBefore) {
    sqlite3_stmt* select = store_.Statement(
        "SELECT NumericKey, TrackingID, Cost, Pounds, Ounces FROM Tracking WHERE rowid = ?");
    sqlite3_reset(select);
    sqlite3_bind_int64(select, 1, rowid);
    const int rc = sqlite3_step(select);
    if (rc == SQLITE_ROW) {
        change.numericKey = StoreValue::FromColumn(select, 0);
        change.trackingId = StoreValue::FromColumn(select, 1);
        auto& values = intoBefore ? change.before : change.after;
        for (size_t c = 0; c < values.size(); ++c) {
            values[c] = StoreValue::FromColumn(select, static_cast<int>(c + 2));
        }
    }
    sqlite3_reset(select);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.Fail("to read a row for the run journal");
    return rc == SQLITE_ROW;
}

void ChangeRecorder::BeforePost(const std::string& table, int64_t rowid) {
    hasPending_ = false;
    if (table != "Tracking") return;
    pending_ = RowChange{};
    pending_.rowid = rowid;
    pending_.stage = stage_;
    hasPending_ = ReadRow(rowid, pending_, true);
}

void ChangeRecorder::AfterPost(const std::string& table, int64_t rowid) {
    if (!hasPending_ || table != "Tracking" || rowid != pending_.rowid) return;
    hasPending_ = false;
    if (ReadRow(rowid, pending_, false)) changes_.push_back(std::move(pending_));
}

}  // namespace tarnvale
