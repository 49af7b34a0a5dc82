#include "store/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "store/StoreError.h"
#include "store/postgres/PgSql.h"

namespace tarnvale {

namespace {

// The server's text without its trailing newline and without the password, should a message
// ever hold it.
std::string Reason(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (size_t line; (line = text.find('\n')) != std::string::npos;)
        text.replace(line, 1, " ");
    const char* password = std::getenv("PGPASSWORD");
    if (password && *password) {
        const std::string secret(password);
        for (size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "***");
    }
    return text.empty() ? "no reason given" : text;
}

std::string State(const pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

}  // namespace

PgResult::~PgResult() {
    PQclear(result_);
}

int PgResult::Rows() const {
    return PQntuples(result_);
}

int PgResult::Columns() const {
    return PQnfields(result_);
}

bool PgResult::IsNull(int row, int column) const {
    return PQgetisnull(result_, row, column) == 1;
}

std::string_view PgResult::Text(int row, int column) const {
    return std::string_view(PQgetvalue(result_, row, column),
                            static_cast<size_t>(PQgetlength(result_, row, column)));
}

std::string_view PgResult::Name(int column) const {
    const char* name = PQfname(result_, column);
    return name ? std::string_view(name) : std::string_view();
}

int64_t PgResult::Affected() const {
    const char* count = PQcmdTuples(result_);
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

PgConnection::~PgConnection() {
    Close();
}

void PgConnection::Open(const std::string& uri) {
    OpenForInspection(uri);
    try {
        CheckTables();
    } catch (...) {
        Close();
        throw;
    }
}

void PgConnection::OpenForInspection(const std::string& uri) {
    Close();
    uri_ = ParsePgUri(uri);
    pg_conn* conn = PQconnectdb(uri_.connect.c_str());
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        const std::string reason = conn ? Reason(PQerrorMessage(conn)) : "out of memory";
        PQfinish(conn);
        throw StoreError("The store \"" + uri_.redacted + "\" cannot be opened: " + reason + ".");
    }
    conn_ = conn;
    // The server's notices ("... already exists, skipping") are for a person at psql.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Texts travel as UTF-8 whatever the database's encoding; a run reads dates in ISO form.
    // The statements with values take thousands of keys or places in one array: a plan made for
    // the values given reads all of a large Tracking (with parallel workers) for a plan's first
    // uses, where the plan made once for any values looks each one up, several times quicker.
    PQsetClientEncoding(conn_, "UTF8");
    try {
        Execute(
            "SELECT set_config('search_path', $1, false), set_config('DateStyle', 'ISO', "
            "false), set_config('plan_cache_mode', 'force_generic_plan', false)",
            {QuoteIdentifier(uri_.schema)}, "to be opened");
        PgResult database = Execute("SELECT current_database()", {}, "to be opened");
        identity_ = "postgresql:///" + std::string(database.Text(0, 0)) + "?schema=" + uri_.schema;
    } catch (...) {
        Close();
        throw;
    }
}

void PgConnection::CheckTables() {
    PgResult found = Execute(
        "SELECT count(DISTINCT c.relname) FROM pg_catalog.pg_class c "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
        "c.relkind IN ('r', 'p', 'v', 'm', 'f') AND c.relname IN ('Tracking', "
        "'SystemParametersBackEnd')",
        {uri_.schema}, "to be opened");
    if (found.Text(0, 0) != "2") {
        throw StoreError("The store \"" + uri_.redacted +
                         "\" is not an Order Manager store: its schema \"" + uri_.schema +
                         "\" lacks the Tracking or the SystemParametersBackEnd table.");
    }
}

void PgConnection::Close() {
    prepared_.clear();
    batches_.clear();
    sentBatches_ = 0;
    pendingWrite_.clear();
    written_.clear();
    columnTypes_.clear();
    batchStatements_.clear();
    if (conn_ != nullptr) {
        PQfinish(conn_);  // an open transaction is rolled back by the server
        conn_ = nullptr;
    }
}

bool PgConnection::Lost(const pg_result* result) const {
    const std::string state = State(result);
    // No state at all is libpq's own failure: the server stopped answering.
    return PQstatus(conn_) == CONNECTION_BAD || state.empty() || state.rfind("08", 0) == 0 ||
           state.rfind("57P", 0) == 0;
}

void PgConnection::Fail(const char* what, const pg_result* result) const {
    const std::string& name = uri_.redacted;
    if (conn_ == nullptr) throw StoreError("No store is open.");
    const std::string reason =
        Reason(result && PQresultErrorMessage(result)[0] ? PQresultErrorMessage(result)
                                                         : PQerrorMessage(conn_));
    const std::string state = State(result);
    if (Lost(result)) {
        throw StoreError("The store \"" + name + "\" failed " + what +
                         ": the connection to the server was lost (" + reason +
                         "). The server keeps nothing of a run that did not commit.");
    }
    if (state == "42501") {
        throw StoreError("The store \"" + name + "\" cannot be written by this user (" + reason +
                         "); nothing was changed. Choose \"Report only\" or ask for UPDATE rights "
                         "on Tracking.");
    }
    if (state == "55P03") {
        throw StoreError("The store \"" + name + "\" is in use by another run (" + reason +
                         "); nothing was changed. Try again when it is free.");
    }
    throw StoreError("The store \"" + name + "\" failed " + what + ": " + reason + ".");
}

const std::string& PgConnection::Prepared(const std::string& sql, size_t values, const char* what) {
    const auto known = prepared_.find(sql);
    if (known != prepared_.end()) return known->second;
    // Preparing waits for its answer: nothing may be on its way in pipeline mode.
    ReadSentBatches(0);
    auto [prepared, added] = prepared_.try_emplace(sql, "");
    if (added) {
        prepared->second = "tv" + std::to_string(prepared_.size());
        PgResult made(PQprepare(conn_, prepared->second.c_str(), sql.c_str(),
                                static_cast<int>(values), nullptr));
        if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
            prepared_.erase(prepared);
            Fail(what, made.get());
        }
    }
    return prepared->second;
}

PgResult PgConnection::Execute(const std::string& sql, const std::vector<PgValue>& values,
                               const char* what) {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    FinishWrites();
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    pointers.reserve(values.size());
    for (const PgValue& value : values) {
        pointers.push_back(value ? value->c_str() : nullptr);
        lengths.push_back(value ? static_cast<int>(value->size()) : 0);
    }
    // A statement with values is one a run makes many times: it is prepared once (parsed and
    // planned) and then only executed.
    if (values.empty()) {
        PgResult result(PQexec(conn_, sql.c_str()));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(what, result.get());
        return result;
    }
    const std::string& name = Prepared(sql, values.size(), what);
    PgResult result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                                   pointers.data(), lengths.data(), nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(what, result.get());
    return result;
}

void PgConnection::Copy(const std::string& copySql, const std::string& rows, const char* what) {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    FinishWrites();
    pg_result* start = PQexec(conn_, copySql.c_str());
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        PgResult hold(start);
        Fail(what, start);
    }
    PQclear(start);
    const bool sent = PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) == 1;
    PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent");
    pg_result* end = PQgetResult(conn_);
    PgResult hold(end);
    const bool ok = PQresultStatus(end) == PGRES_COMMAND_OK;
    // The COPY's last result is followed by none.
    while (pg_result* more = PQgetResult(conn_))
        PQclear(more);
    if (!ok) Fail(what, end);
}

void PgConnection::CopyOut(const std::string& copySql,
                           const std::function<void(std::string_view)>& row, const char* what) {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    FinishWrites();
    {
        PgResult start(PQexec(conn_, copySql.c_str()));
        if (PQresultStatus(start.get()) != PGRES_COPY_OUT) Fail(what, start.get());
    }
    // A row that throws still has the COPY read to its end, so that the connection stays fit.
    std::exception_ptr failed;
    char* line = nullptr;
    int length;
    while ((length = PQgetCopyData(conn_, &line, 0)) > 0) {
        if (!failed) {
            size_t size = static_cast<size_t>(length);
            if (line[size - 1] == '\n') --size;
            try {
                row(std::string_view(line, size));
            } catch (...) {
                failed = std::current_exception();
            }
        }
        PQfreemem(line);
    }
    PgResult end(PQgetResult(conn_));
    const bool ok = length == -1 && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    while (pg_result* more = PQgetResult(conn_))
        PQclear(more);
    if (!ok) Fail(what, end.get());
    if (failed) std::rethrow_exception(failed);
}

int64_t PgConnection::HandleOf(std::string_view ctid) {
    auto [it, added] = handles_.try_emplace(PlaceKey(ctid), 0);
    if (added) {
        ctids_.emplace_back(ctid);
        followedAt_.push_back(writeRounds_);
        it->second = static_cast<int64_t>(ctids_.size());
    }
    return it->second;
}

int64_t PgConnection::HandleOfPlace(uint64_t place) {
    auto [it, added] = handles_.try_emplace(place, 0);
    if (added) {
        ctids_.push_back("(" + std::to_string(place >> 16) + "," + std::to_string(place & 0xFFFF) +
                         ")");
        followedAt_.push_back(writeRounds_);
        it->second = static_cast<int64_t>(ctids_.size());
    }
    return it->second;
}

uint64_t PgConnection::PlaceKey(std::string_view ctid) const {
    // "(block,line)": a block number below 2^32 and a line number below 2^16.
    uint64_t block = 0, line = 0;
    size_t i = 1;
    bool valid = ctid.size() >= 5 && ctid.front() == '(' && ctid.back() == ')';
    for (; valid && i < ctid.size() && ctid[i] >= '0' && ctid[i] <= '9'; ++i)
        block = block * 10 + static_cast<uint64_t>(ctid[i] - '0');
    valid = valid && i > 1 && i < ctid.size() && ctid[i] == ',' && block <= UINT32_MAX;
    const size_t lineStart = ++i;
    for (; valid && i < ctid.size() && ctid[i] >= '0' && ctid[i] <= '9'; ++i)
        line = line * 10 + static_cast<uint64_t>(ctid[i] - '0');
    valid = valid && i > lineStart && i + 1 == ctid.size() && line <= UINT16_MAX;
    if (!valid) {
        throw StoreError("The store \"" + uri_.redacted + "\" gave \"" + std::string(ctid) +
                         "\" as the place of a row, which is none.");
    }
    return block << 16 | line;
}

const std::string& PgConnection::CtidOf(int64_t handle) {
    static const std::string none;
    // With triggers of the store's own any write may move any row: all go first.
    if (WritePending(handle) || (followsRows_ && !batches_.empty())) FinishWrites();
    if (handle < 1 || handle > static_cast<int64_t>(ctids_.size())) return none;
    if (MayHaveMoved(handle)) FollowWrittenPlaces({handle});
    return ctids_[handle - 1];
}

void PgConnection::FollowPlaces(const std::vector<int64_t>& handles) {
    if (!followsRows_ || conn_ == nullptr) return;
    // The writes posted may move the rows too.
    FinishWrites();
    FollowWrittenPlaces(handles);
}

void PgConnection::FollowWrittenPlaces(const std::vector<int64_t>& handles) {
    // The writes at the server may move rows too; nothing is asked in pipeline mode.
    ReadSentBatches(0);
    std::vector<int64_t> moving;
    for (const int64_t handle : handles) {
        if (handle < 1 || handle > static_cast<int64_t>(ctids_.size()) || !MayHaveMoved(handle))
            continue;
        followedAt_[handle - 1] = writeRounds_;  // asked once, however often it is named
        moving.push_back(handle);
    }
    if (moving.empty()) return;
    // currtid2 follows a row's versions to the newest this transaction sees; a row deleted
    // keeps its place, where nothing is found. It needs only the right to read Tracking.
    const std::string& name = Prepared(
        "SELECT currtid2($1, p)::text FROM unnest($2::tid[]) WITH ORDINALITY AS u(p, n) "
        "ORDER BY n",
        2, "to follow rows the store's triggers wrote");
    const std::string table = QuoteIdentifier(uri_.schema) + ".\"Tracking\"";
    constexpr size_t kPlacesPerStatement = 10000;
    for (size_t first = 0; first < moving.size(); first += kPlacesPerStatement) {
        const size_t last = std::min(moving.size(), first + kPlacesPerStatement);
        PgArrayText places;
        for (size_t i = first; i < last; ++i)
            places.Add(ctids_[moving[i] - 1]);
        const std::string array = places.Take();
        const char* values[] = {table.c_str(), array.c_str()};
        PgResult result(PQexecPrepared(conn_, name.c_str(), 2, values, nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
            result.Rows() != static_cast<int>(last - first)) {
            for (size_t i = first; i < moving.size(); ++i)
                followedAt_[moving[i] - 1] = 0;
            Fail("to follow rows the store's triggers wrote", result.get());
        }
        for (size_t i = first; i < last; ++i)
            Moved(moving[i], result.Text(static_cast<int>(i - first), 0));
    }
}

void PgConnection::Moved(int64_t handle, std::string_view ctid) {
    if (handle < 1 || handle > static_cast<int64_t>(ctids_.size())) return;
    // The old place keeps naming the row: a journal names a row written twice by its last
    // place, and the transaction's own dead versions are never given to another row.
    ctids_[handle - 1].assign(ctid);
    handles_[PlaceKey(ctid)] = handle;
}

bool PgConnection::UpdateTrackingRow(int64_t handle,
                                     const std::vector<std::pair<std::string, PgValue>>& columns) {
    bool taken = false;
    PgPost post;
    SendTrackingUpdate(handle, columns, "", [&](int64_t, const PgResult* result, int) {
        taken = result != nullptr;
        post = lastPost_;
    });
    FinishWrites();
    lastPost_ = post;
    return taken;
}

void PgConnection::SendTrackingUpdate(int64_t handle,
                                      const std::vector<std::pair<std::string, PgValue>>& columns,
                                      const std::string& alsoReturning, WriteDone done,
                                      std::vector<PgValue>* before) {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    // A row's own write still on its way is read back first: a row is never twice in one
    // batch. Its place is taken when its batch is sent, after the writes before it.
    if (WritePending(handle)) FinishWrites();
    if (handle < 1 || handle > static_cast<int64_t>(ctids_.size()) || columns.empty()) {
        // Told in its turn, after the writes posted before it.
        FinishWrites();
        lastPost_ = PgPost{};
        done(handle, nullptr, 0);
        return;
    }
    if (batches_.empty() || batches_.back().state != WriteBatch::State::Gathering)
        batches_.emplace_back();
    WriteBatch& batch = batches_.back();
    // The columns that name the row are returned as the write left them: a write of one of
    // them reads the row as it was.
    bool knowsBefore = before != nullptr && before->size() == columns.size() && !followsRows_;
    for (const auto& column : columns)
        knowsBefore = knowsBefore && column.first != "NumericKey" && column.first != "TrackingID";
    size_t shape = 0;
    for (; shape < batch.shapes.size(); ++shape) {
        const WriteShape& known = batch.shapes[shape];
        bool same = known.alsoReturning == alsoReturning && known.knowsBefore == knowsBefore &&
                    known.columns.size() == columns.size();
        for (size_t c = 0; same && c < columns.size(); ++c)
            same = known.columns[c] == columns[c].first;
        if (same) break;
    }
    if (shape == batch.shapes.size()) {
        WriteShape& added = batch.shapes.emplace_back();
        for (const auto& column : columns)
            added.columns.push_back(column.first);
        added.alsoReturning = alsoReturning;
        added.knowsBefore = knowsBefore;
    }
    batch.shapes[shape].writes.push_back(batch.writes.size());
    Write& write = batch.writes.emplace_back();
    write.handle = handle;
    write.shape = shape;
    for (const auto& column : columns)
        write.values.push_back(column.second);
    if (knowsBefore) write.before = std::move(*before);
    write.done = std::move(done);
    if (pendingWrite_.size() < ctids_.size()) pendingWrite_.resize(ctids_.size());
    pendingWrite_[handle - 1] = true;
    if (batch.writes.size() < kWritesPerBatch) return;
    SendBatch(batch);
    // The batch before is read back while this one is at the server.
    ReadSentBatches(1);
    TellWrites();
}

void PgConnection::ReadColumnTypes() {
    // Read straight, not through Execute: a batch may be on its way to being sent.
    ReadSentBatches(0);
    const std::string table = QuoteIdentifier(uri_.schema) + ".\"Tracking\"";
    const char* value = table.c_str();
    PgResult types(PQexecParams(conn_,
                                "SELECT attname, format_type(atttypid, NULL) FROM "
                                "pg_catalog.pg_attribute WHERE attrelid = to_regclass($1) AND "
                                "attnum > 0 AND NOT attisdropped",
                                1, nullptr, &value, nullptr, nullptr, 0));
    if (PQresultStatus(types.get()) != PGRES_TUPLES_OK)
        Fail("to read Tracking's columns", types.get());
    for (int row = 0; row < types.Rows(); ++row)
        columnTypes_.emplace(types.Text(row, 0), types.Text(row, 1));
}

const std::string& PgConnection::BatchStatement(const WriteShape& shape) {
    std::string key = (shape.knowsBefore ? "known\n" : "read\n") + shape.alsoReturning;
    for (const std::string& column : shape.columns)
        key += '\n' + column;
    auto [known, added] = batchStatements_.try_emplace(key);
    if (added) {
        if (columnTypes_.empty()) ReadColumnTypes();
        // Each value goes in as text and is cast to its column's type, without the type's
        // modifier: the column then takes it as it takes any value assigned to it (a text too
        // long for a varchar(n) is refused, not cut).
        std::string sql = "UPDATE \"Tracking\" SET ";
        std::string arrays = "$1::tid[]";
        std::string names = "place";
        for (size_t c = 0; c < shape.columns.size(); ++c) {
            const std::string value = "v.c" + std::to_string(c + 1);
            const auto type = columnTypes_.find(shape.columns[c]);
            sql += (c ? ", " : "") + QuoteIdentifier(shape.columns[c]) + " = " + value;
            if (type != columnTypes_.end()) sql += "::" + type->second;
            arrays += ", $" + std::to_string(c + 2) + "::text[]";
            names += ", c" + std::to_string(c + 1);
        }
        // The joined copy of Tracking reads each row as it was before this statement. A write
        // that brings the values it replaces needs none: the columns it leaves alone are as
        // they were.
        const char* was = shape.knowsBefore ? "\"Tracking\"" : "was";
        sql += " FROM unnest(" + arrays + ") WITH ORDINALITY AS v(" + names + ", n) ";
        if (!shape.knowsBefore) sql += "JOIN \"Tracking\" AS was ON was.ctid = v.place ";
        sql +=
            std::string("WHERE \"Tracking\".ctid = v.place RETURNING \"Tracking\".ctid::text, ") +
            was + ".\"NumericKey\"::text, " + was + ".\"TrackingID\", " + was +
            ".\"Cost\"::text, " + was + ".\"Pounds\"::text, " + was +
            ".\"Ounces\"::text, \"Tracking\".\"Cost\"::text, "
            "\"Tracking\".\"Pounds\"::text, \"Tracking\".\"Ounces\"::text, ";
        if (!shape.alsoReturning.empty()) sql += shape.alsoReturning + ", ";
        sql += "v.n";
        known->second = std::move(sql);
    }
    return Prepared(known->second, shape.columns.size() + 1, "to write a row");
}

void PgConnection::SendBatch(WriteBatch& batch) {
    const char* what = "to write a row";
    // Prepared first: preparing is a round trip of its own, outside pipeline mode.
    std::vector<std::string> names;
    for (const WriteShape& shape : batch.shapes)
        names.push_back(BatchStatement(shape));
    if (followsRows_) {
        // The store's triggers may have moved the batch's rows since they were posted.
        std::vector<int64_t> handles;
        handles.reserve(batch.writes.size());
        for (const Write& write : batch.writes)
            handles.push_back(write.handle);
        FollowWrittenPlaces(handles);
    }
    for (Write& write : batch.writes)
        write.place = ctids_[write.handle - 1];
    if (sentBatches_ == 0 && PQenterPipelineMode(conn_) != 1) Fail(what, nullptr);
    for (size_t s = 0; s < batch.shapes.size(); ++s) {
        const WriteShape& shape = batch.shapes[s];
        std::vector<PgArrayText> arrays(shape.columns.size() + 1);
        for (const size_t w : shape.writes) {
            const Write& write = batch.writes[w];
            arrays[0].Add(write.place);
            for (size_t c = 0; c < write.values.size(); ++c)
                arrays[c + 1].AddValue(write.values[c]);
        }
        std::vector<std::string> values;
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (PgArrayText& array : arrays)
            values.push_back(array.Take());
        for (const std::string& value : values) {
            pointers.push_back(value.c_str());
            lengths.push_back(static_cast<int>(value.size()));
        }
        if (PQsendQueryPrepared(conn_, names[s].c_str(), static_cast<int>(values.size()),
                                pointers.data(), lengths.data(), nullptr, 0) != 1) {
            DropWrites();
            Fail(what, nullptr);
        }
    }
    if (PQpipelineSync(conn_) != 1) {
        DropWrites();
        Fail(what, nullptr);
    }
    batch.state = WriteBatch::State::Sent;
    ++sentBatches_;
}

bool PgConnection::ReadToSync(std::vector<pg_result*>& results) {
    // Each statement's result ends with a null; the batch ends with the sync's own result. Two
    // nulls in a row mean nothing more will come: the connection broke.
    for (int nulls = 0;;) {
        pg_result* result = PQgetResult(conn_);
        if (result == nullptr) {
            if (++nulls > 1 || PQstatus(conn_) != CONNECTION_OK) return false;
            continue;
        }
        nulls = 0;
        if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            return true;
        }
        results.push_back(result);
    }
}

void PgConnection::ReadSentBatches(size_t keep) {
    if (sentBatches_ <= keep) return;
    const char* what = "to write a row";
    pg_result* failure = nullptr;
    bool broken = false;
    for (WriteBatch& batch : batches_) {
        if (sentBatches_ <= keep) break;
        if (batch.state != WriteBatch::State::Sent) continue;
        --sentBatches_;
        batch.state = WriteBatch::State::Read;
        std::vector<pg_result*> raw;
        broken = broken || !ReadToSync(raw);
        for (pg_result* result : raw) {
            batch.results.emplace_back(result);
            const ExecStatusType status = PQresultStatus(result);
            // After a failure the server skips the rest of its batch (PGRES_PIPELINE_ABORTED)
            // and fails every statement after it: the first failure is the one to tell.
            if (status != PGRES_TUPLES_OK && failure == nullptr &&
                status != PGRES_PIPELINE_ABORTED) {
                failure = result;
            }
        }
        if (failure || broken) continue;
        if (batch.results.size() != batch.shapes.size()) {
            broken = true;
            continue;
        }
        // Each row returned names its write by its place in the shape's arrays; the writes
        // not returned were taken by no row.
        for (size_t s = 0; s < batch.shapes.size(); ++s) {
            const PgResult& result = batch.results[s];
            const std::vector<size_t>& writes = batch.shapes[s].writes;
            const int ordinal = result.Columns() - 1;
            for (int row = 0; row < result.Rows(); ++row) {
                const int64_t n = std::strtoll(result.Text(row, ordinal).data(), nullptr, 10);
                if (n < 1 || n > static_cast<int64_t>(writes.size())) continue;
                Write& write = batch.writes[writes[n - 1]];
                write.statement = static_cast<int>(s);
                write.row = row;
                Moved(write.handle, result.Text(row, 0));
                if (written_.size() < ctids_.size()) written_.resize(ctids_.size());
                written_[write.handle - 1] = true;
            }
        }
        for (const Write& write : batch.writes)
            pendingWrite_[write.handle - 1] = false;
        // Its writes fired the store's triggers, which may have moved any row.
        if (followsRows_) ++writeRounds_;
    }
    if (failure || broken) {
        // The failed result lives in its batch, which dropping the writes frees.
        std::string message;
        try {
            Fail(what, failure);
        } catch (const StoreError& error) {
            message = error.what();
        }
        DropWrites();
        throw StoreError(message);
    }
    if (sentBatches_ == 0 && PQexitPipelineMode(conn_) != 1) Fail(what, nullptr);
}

void PgConnection::TellWrites() {
    if (telling_) return;
    struct Telling {
        bool& flag;
        explicit Telling(bool& f) : flag(f) { flag = true; }
        ~Telling() { flag = false; }
    } telling(telling_);
    while (!batches_.empty() && batches_.front().state == WriteBatch::State::Read) {
        WriteBatch& batch = batches_.front();
        while (batch.told < batch.writes.size()) {
            Write& write = batch.writes[batch.told++];
            lastPost_ = PgPost{};
            if (write.row < 0) {
                write.done(write.handle, nullptr, 0);
                continue;
            }
            const PgResult& result = batch.results[write.statement];
            const int row = write.row;
            auto value = [&](int column) {
                return result.IsNull(row, column) ? PgValue()
                                                  : PgValue(std::string(result.Text(row, column)));
            };
            lastPost_.handle = write.handle;
            for (int k = 0; k < 5; ++k)
                lastPost_.before[k] = value(1 + k);
            for (int k = 0; k < 3; ++k)
                lastPost_.after[k] = value(6 + k);
            const WriteShape& shape = batch.shapes[write.shape];
            if (shape.knowsBefore) {
                // The statement returned the row as it left it: the columns written were before
                // as the write brought them.
                static const char* const kWritten[] = {"Cost", "Pounds", "Ounces"};
                for (size_t c = 0; c < shape.columns.size(); ++c) {
                    for (int k = 0; k < 3; ++k) {
                        if (shape.columns[c] == kWritten[k])
                            lastPost_.before[2 + k] = write.before[c];
                    }
                }
            }
            write.done(write.handle, &result, row);
        }
        batches_.pop_front();
    }
}

void PgConnection::FinishWrites() {
    if (batches_.empty()) return;
    if (batches_.back().state == WriteBatch::State::Gathering) SendBatch(batches_.back());
    ReadSentBatches(0);
    TellWrites();
}

void PgConnection::DropWrites() {
    const size_t sent = sentBatches_;
    batches_.clear();
    sentBatches_ = 0;
    pendingWrite_.assign(pendingWrite_.size(), false);
    if (conn_ == nullptr || PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) return;
    for (size_t i = 0; i < sent; ++i) {
        std::vector<pg_result*> results;
        const bool whole = ReadToSync(results);
        for (pg_result* result : results)
            PQclear(result);
        if (!whole) break;
    }
    PQexitPipelineMode(conn_);
}

void PgConnection::BeginTransaction(bool forWriting) {
    DropWrites();
    pendingWrite_.clear();
    written_.clear();
    // The columns' types are read again by the first write: the store may have changed.
    columnTypes_.clear();
    batchStatements_.clear();
    handles_.clear();
    ctids_.clear();
    followedAt_.clear();
    followsRows_ = false;
    writeRounds_ = 0;
    ++transactions_;
    lastPost_ = PgPost{};
    // A report-only run reads one snapshot throughout; a writing run waits for the locks
    // first and then sees everything committed before it.
    Execute(forWriting ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {},
            "to begin the run");
    if (!forWriting) return;
    try {
        Execute("SET LOCAL lock_timeout = '" + std::to_string(kLockTimeoutSeconds) + "s'", {},
                "to begin the run");
        // Keyed by what the store is on the server, so every desk and spelling of the URI
        // meets the same lock.
        Execute("SELECT pg_advisory_xact_lock(hashtextextended('tarnvale store ' || $1, 0))",
                {uri_.schema}, "to wait for another run on the store");
        // Other programs may keep reading Tracking, but write it only after this run.
        Execute("LOCK TABLE " + QuoteIdentifier(uri_.schema) + ".\"Tracking\" IN EXCLUSIVE MODE",
                {}, "to lock Tracking");
        // Once per run, so that a store without triggers pays nothing more.
        PgResult own = Execute(
            "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger WHERE tgrelid = to_regclass($1) "
            "AND NOT tgisinternal AND tgenabled <> 'D') OR EXISTS (SELECT 1 FROM "
            "pg_catalog.pg_rewrite WHERE ev_class = to_regclass($1) AND ev_type <> '1')",
            {QuoteIdentifier(uri_.schema) + ".\"Tracking\""}, "to read Tracking's triggers");
        followsRows_ = own.Text(0, 0) == "t";
    } catch (...) {
        RollbackTransaction();
        throw;
    }
}

void PgConnection::CommitTransaction() {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    FinishWrites();
    PgResult result(PQexec(conn_, "COMMIT"));
    pg_result* raw = result.get();
    if (PQresultStatus(raw) == PGRES_COMMAND_OK && PQstatus(conn_) == CONNECTION_OK &&
        PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        return;
    }
    if (Lost(raw)) {
        throw CommitOutcomeUnknown(
            "The connection to the store \"" + uri_.redacted +
            "\" was lost while the run was being committed (" + Reason(PQerrorMessage(conn_)) +
            "). The server kept either the whole run with its journal entry or "
            "nothing of it: \"tarnvale history\" shows which.");
    }
    Fail("to commit the run", raw);
}

void PgConnection::RollbackTransaction() {
    DropWrites();
    if (!InTransaction()) return;
    PQclear(PQexec(conn_, "ROLLBACK"));
}

bool PgConnection::InTransaction() const {
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return false;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

}  // namespace tarnvale
