/*
 * Turns SQLite column and pre-update-hook values into StoreValue, keeping their type and exact
 * bytes, and binds them back or shows them as text. ChangeRecorder then records each posted
 * Tracking row's identity and journaled columns before and after its post. BeforePost opens a
 * pending change and AfterPost closes it; in between, the values come from the hook (OnPreUpdate),
 * from reading the row twice (readsRows_), or on a server store from the connection's last write.
 * pending_, hasPending_ and captured_ are shared by these calls, so each BeforePost must be
 * matched by the AfterPost of the same table and rowid.
 */
#include "store/journal/RowChanges.h"
#include "store/TrackingValues.h"
#include "store/postgres/PgConnection.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/sqlite/StoreIntrospection.h"

// The pre-update hook's declarations are behind this switch; Debian's library has the hook.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarnvale {

// An SQL NULL reaches the default case and stays Kind::Null; text is copied by its byte count, so
// any NUL bytes inside it are kept.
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
            // A zero-length blob gives a null pointer, so the value is an empty Blob, still
            // distinct from Null.
            if (data) value.bytes_.assign(data, sqlite3_column_bytes(statement, column));
            break;
        }
        default: break;
    }
    return value;
}

StoreValue StoreValue::FromValue(sqlite3_value* source) {
    StoreValue value;
    // No value at all reads as Null, as does an SQL NULL through the default case.
    if (source == nullptr) return value;
    switch (sqlite3_value_type(source)) {
        case SQLITE_INTEGER:
            value.kind_ = Kind::Integer;
            value.integer_ = sqlite3_value_int64(source);
            break;
        case SQLITE_FLOAT:
            value.kind_ = Kind::Real;
            value.real_ = sqlite3_value_double(source);
            break;
        case SQLITE_TEXT:
            value.kind_ = Kind::Text;
            value.bytes_.assign(reinterpret_cast<const char*>(sqlite3_value_text(source)),
                                sqlite3_value_bytes(source));
            break;
        case SQLITE_BLOB: {
            value.kind_ = Kind::Blob;
            const auto* data = static_cast<const char*>(sqlite3_value_blob(source));
            if (data) value.bytes_.assign(data, sqlite3_value_bytes(source));
            break;
        }
        default: break;
    }
    return value;
}

void StoreValue::Bind(sqlite3_stmt* statement, int index) const {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so this value may change or go once the call
    // returns.
    BindWith(statement, index, SQLITE_TRANSIENT);
}

void StoreValue::BindInPlace(sqlite3_stmt* statement, int index) const {
    BindWith(statement, index, SQLITE_STATIC);
}

void StoreValue::BindWith(sqlite3_stmt* statement, int index,
                          void (*bytesDestructor)(void*)) const {
    switch (kind_) {
        // Each kind binds with its own SQLite type, so a restored value keeps the storage class it
        // was read with.
        case Kind::Null: sqlite3_bind_null(statement, index); break;
        case Kind::Integer: sqlite3_bind_int64(statement, index, integer_); break;
        case Kind::Real: sqlite3_bind_double(statement, index, real_); break;
        case Kind::Text:
            sqlite3_bind_text(statement, index, bytes_.data(), static_cast<int>(bytes_.size()),
                              bytesDestructor);
            break;
        case Kind::Blob:
            sqlite3_bind_blob(statement, index, bytes_.data(), static_cast<int>(bytes_.size()),
                              bytesDestructor);
            break;
    }
}

std::string StoreValue::ToText() const {
    switch (kind_) {
        // Null and empty text both give an empty string, so this text cannot tell them apart.
        case Kind::Null: return {};
        case Kind::Integer: return std::to_string(integer_);
        case Kind::Real: {
            // The store's own text of a real, so a cost reads as it does in any SQLite tool.
            NumberTextRoom room;
            return std::string(RealAsStoreText(real_, room));
        }
        case Kind::Text:
        case Kind::Blob: return bytes_;
    }
    return {};
}

// The statement is reset before binding to clear any earlier step, and again after so it holds no
// read open. Identity is always overwritten; the journaled values start at result column 2, so c =
// 0 reads Cost into before[0] or after[0].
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
    // The failure is raised only after the reset, so the statement is left reusable.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.Fail("to read a row for the run journal");
    return rc == SQLITE_ROW;
}

bool ChangeRecorder::ReadServerRow(int64_t rowid, RowChange& change, bool intoBefore) {
    PgConnection& server = *store_.Server();
    const std::string& ctid = server.CtidOf(rowid);
    // An empty ctid means the connection knows no row for this handle, which counts as a row that
    // is gone.
    if (ctid.empty()) return false;
    PgResult row = server.Execute(
        "SELECT \"NumericKey\"::text, \"TrackingID\", \"Cost\"::text, \"Pounds\"::text,"
        " \"Ounces\"::text FROM \"Tracking\" WHERE ctid = $1::tid",
        {ctid}, "to read a row for the run journal");
    if (row.Rows() != 1) return false;
    auto value = [&](int column) {
        // The query casts every column to text, so a server value is always Text or Null, never
        // Integer or Real.
        return row.IsNull(0, column) ? StoreValue()
                                     : StoreValue::OfText(std::string(row.Text(0, column)));
    };
    change.numericKey = value(0);
    change.trackingId = value(1);
    auto& values = intoBefore ? change.before : change.after;
    for (size_t c = 0; c < values.size(); ++c)
        values[c] = value(static_cast<int>(c + 2));
    return true;
}

ChangeRecorder::ChangeRecorder(StoreConnection& store) : store_(store) {
    SqliteEngine* file = store_.Sqlite();
    // A server store has no SQLite engine: no hook is installed and readsRows_ stays false, since
    // AfterPost takes the server path first.
    if (file == nullptr) return;
    // Where the columns stand in this store's Tracking table (a real store has more columns).
    // Where that is uncertain, each posted row is read before and after its post instead.
    const auto places = PreUpdateColumns(file->Handle(), "Tracking",
                                         {"NumericKey", "TrackingID", "Cost", "Pounds", "Ounces"});
    // When the column places are unknown, the recorder falls back to reading each row before and
    // after its post.
    readsRows_ = !places;
    if (readsRows_) return;
    // The five places keep the order of the list above: k = 0 and 1 are identity, k = 2 to 4 are
    // Cost, Pounds and Ounces.
    std::copy(places->begin(), places->end(), columnIndexes_.begin());
    // The hook gets this as its context; the destructor removes it, so the recorder must outlive
    // no hook registration.
    file->WatchRowChanges(this, &OnPreUpdate);
}

ChangeRecorder::~ChangeRecorder() {
    if (SqliteEngine* file = store_.Sqlite()) file->StopWatchingRowChanges(this);
}

void ChangeRecorder::OnPreUpdate(void* context, sqlite3* db, int op, const char* database,
                                 const char* table, long long oldRowid, long long) {
    auto* self = static_cast<ChangeRecorder*>(context);
    // Inserts, deletes, other rows, other tables and other attached databases are ignored; only
    // the pending row's UPDATE in main.Tracking is recorded.
    if (!self->hasPending_ || op != SQLITE_UPDATE || oldRowid != self->pending_.rowid ||
        std::strcmp(database, "main") != 0 || strcasecmp(table, "Tracking") != 0) {
        return;
    }
    RowChange& change = self->pending_;
    auto value = [&](int k, bool old) {
        const int column = self->columnIndexes_[k];
        // A column absent from this store reads as Null on both sides.
        if (column < 0) return StoreValue();
        sqlite3_value* v = nullptr;
        if ((old ? sqlite3_preupdate_old(db, column, &v) : sqlite3_preupdate_new(db, column, &v)) !=
            SQLITE_OK) {
            return StoreValue();
        }
        return StoreValue::FromValue(v);
    };
    // A trigger of the store (an audit column, say) may update the same row again, inside the
    // post (sqlite3_preupdate_depth above 0). The row's values before the post are those the
    // first update found, and its values after are those the last one left.
    if (!self->captured_) {
        change.numericKey = value(0, true);
        change.trackingId = value(1, true);
        for (size_t c = 0; c < change.before.size(); ++c) {
            change.before[c] = value(static_cast<int>(c + 2), true);
        }
    }
    for (size_t c = 0; c < change.after.size(); ++c) {
        change.after[c] = value(static_cast<int>(c + 2), false);
    }
    self->captured_ = true;
}

void ChangeRecorder::BeforePost(const std::string& table, int64_t rowid) {
    // Every post resets the pending change, and the stage is copied as it stands at this post.
    hasPending_ = table == "Tracking";
    captured_ = false;
    if (!hasPending_) return;
    pending_ = RowChange{};
    pending_.rowid = rowid;
    pending_.stage = stage_;
    // A row that is gone has nothing to record: its post changes nothing.
    if (readsRows_) hasPending_ = ReadRow(rowid, pending_, true);
}

void ChangeRecorder::AfterPost(const std::string& table, int64_t rowid) {
    if (!hasPending_ || table != "Tracking" || rowid != pending_.rowid) return;
    hasPending_ = false;
    if (PgConnection* server = store_.Server()) {
        // The server's write returned the row's values before and after it; a post that sent no
        // write has none.
        const PgPost& post = server->LastPost();
        auto value = [](const PgValue& text) {
            return text ? StoreValue::OfText(*text) : StoreValue();
        };
        // A matching handle means the last write was this row's: before holds identity then the
        // three journaled values (c + 2), after only the three (c).
        if (post.handle == rowid) {
            pending_.numericKey = value(post.before[0]);
            pending_.trackingId = value(post.before[1]);
            for (size_t c = 0; c < pending_.before.size(); ++c) {
                pending_.before[c] = value(post.before[c + 2]);
                pending_.after[c] = value(post.after[c]);
            }
            Keep(std::move(pending_));
        } else if (ReadServerRow(rowid, pending_, true)) {
            // No write was sent: the row's values are both old and new.
            pending_.after = pending_.before;
            Keep(std::move(pending_));
        }
        return;
    }
    if (readsRows_) {
        // The row as it stands now; who it is, as it stood before the post.
        const StoreValue numericKey = pending_.numericKey;
        const StoreValue trackingId = pending_.trackingId;
        if (ReadRow(rowid, pending_, false)) {
            pending_.numericKey = numericKey;
            pending_.trackingId = trackingId;
            Keep(std::move(pending_));
        }
        return;
    }
    // The hook saw an update, so pending_ already holds both sides.
    if (captured_) {
        Keep(std::move(pending_));
        return;
    }
    // A post that changed nothing sent no update: the row's values are both old and new.
    if (ReadRow(rowid, pending_, true)) {
        pending_.after = pending_.before;
        Keep(std::move(pending_));
    }
}

void ChangeRecorder::Keep(RowChange&& change) {
    changes_.push_back(std::move(change));
    // With a sink, changes leave memory every kBatch (4096); without one they all stay in
    // changes_.
    if (sink_ && changes_.size() >= kBatch) Flush();
}

void ChangeRecorder::Flush() {
    // Without a sink nothing happens; if the sink throws, the batch stays in changes_ because
    // clear runs only after it returns.
    if (!sink_ || changes_.empty()) return;
    sink_(changes_);
    changes_.clear();
}

}  // namespace tarnvale
