#include "store/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "store/StoreError.h"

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
    PQsetClientEncoding(conn_, "UTF8");
    try {
        Execute(
            "SELECT set_config('search_path', $1, false), set_config('DateStyle', 'ISO', "
            "false)",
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
    sent_.clear();
    pendingWrite_.clear();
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
    auto [prepared, added] = prepared_.try_emplace(sql, "");
    if (added) {
        FinishWrites();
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

int64_t PgConnection::HandleOf(std::string_view ctid) {
    auto [it, added] = handles_.try_emplace(std::string(ctid), 0);
    if (added) {
        ctids_.emplace_back(ctid);
        it->second = static_cast<int64_t>(ctids_.size());
    }
    return it->second;
}

const std::string& PgConnection::CtidOf(int64_t handle) {
    static const std::string none;
    if (WritePending(handle)) FinishWrites();
    return handle >= 1 && handle <= static_cast<int64_t>(ctids_.size()) ? ctids_[handle - 1] : none;
}

void PgConnection::Moved(int64_t handle, std::string_view ctid) {
    if (handle < 1 || handle > static_cast<int64_t>(ctids_.size())) return;
    // The old place keeps naming the row: a journal names a row written twice by its last
    // place, and the transaction's own dead versions are never given to another row.
    std::string& place = ctids_[handle - 1];
    place.assign(ctid);
    handles_[place] = handle;
}

std::optional<PgResult> PgConnection::UpdateTrackingRow(
    int64_t handle, const std::vector<std::pair<std::string, PgValue>>& columns,
    const std::string& alsoReturning) {
    std::optional<PgResult> written;
    SendTrackingUpdate(handle, columns, alsoReturning, [&](int64_t, PgResult* result) {
        if (result) written.emplace(std::move(*result));
    });
    FinishWrites();
    if (!written) lastPost_ = PgPost{};
    return written;
}

void PgConnection::SendTrackingUpdate(int64_t handle,
                                      const std::vector<std::pair<std::string, PgValue>>& columns,
                                      const std::string& alsoReturning, WriteDone done) {
    if (conn_ == nullptr) throw StoreError("No store is open.");
    // CtidOf reads back the row's own write still on its way: the place it names is current.
    const std::string& place = CtidOf(handle);
    if (place.empty()) {
        // Told in its turn, after the writes sent before it.
        FinishWrites();
        lastPost_ = PgPost{};
        done(handle, nullptr);
        return;
    }
    std::string sql = "UPDATE \"Tracking\" SET ";
    std::vector<PgValue> values;
    for (const auto& [column, value] : columns) {
        if (!values.empty()) sql += ", ";
        values.push_back(value);
        sql += QuoteIdentifier(column) + " = $" + std::to_string(values.size());
    }
    values.emplace_back(place);
    // The subquery reads the row as it was before this statement changes it.
    sql +=
        " FROM (SELECT ctid AS place, \"NumericKey\"::text, \"TrackingID\", \"Cost\"::text, "
        "\"Pounds\"::text, \"Ounces\"::text FROM \"Tracking\" WHERE ctid = $" +
        std::to_string(values.size()) +
        "::tid) AS old (place, k, t, c, p, o) WHERE \"Tracking\".ctid = old.place RETURNING "
        "\"Tracking\".ctid::text, old.k, old.t, old.c, old.p, old.o, "
        "\"Tracking\".\"Cost\"::text, \"Tracking\".\"Pounds\"::text, "
        "\"Tracking\".\"Ounces\"::text";
    if (!alsoReturning.empty()) sql += ", " + alsoReturning;
    const char* what = "to write a row";
    const std::string& name = Prepared(sql, values.size(), what);
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    for (const PgValue& value : values) {
        pointers.push_back(value ? value->c_str() : nullptr);
        lengths.push_back(value ? static_cast<int>(value->size()) : 0);
    }
    if (sent_.empty() && PQenterPipelineMode(conn_) != 1) Fail(what, nullptr);
    if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), pointers.data(),
                            lengths.data(), nullptr, 0) != 1) {
        DropWrites();
        Fail(what, nullptr);
    }
    sent_.push_back({handle, std::move(done)});
    if (pendingWrite_.size() < ctids_.size()) pendingWrite_.resize(ctids_.size());
    pendingWrite_[handle - 1] = true;
    if (sent_.size() >= kWritesPerBatch) FinishWrites();
}

bool PgConnection::LeavePipeline(std::vector<pg_result*>& results, pg_result*& failure) {
    bool synced = PQpipelineSync(conn_) == 1;
    // Each write's results end with a null; the batch ends with the sync's own result. Two
    // nulls in a row mean nothing more will come: the connection broke.
    for (int nulls = 0; synced;) {
        pg_result* result = PQgetResult(conn_);
        if (result == nullptr) {
            if (++nulls > 1 || PQstatus(conn_) != CONNECTION_OK) synced = false;
            continue;
        }
        nulls = 0;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            results.push_back(result);
            continue;
        }
        // After a failure the server skips the rest of the batch (PGRES_PIPELINE_ABORTED).
        results.push_back(nullptr);
        if (failure == nullptr && status != PGRES_PIPELINE_ABORTED) {
            failure = result;
        } else {
            PQclear(result);
        }
    }
    return PQexitPipelineMode(conn_) == 1 && synced;
}

void PgConnection::FinishWrites() {
    if (sent_.empty()) return;
    std::vector<SentWrite> batch;
    batch.swap(sent_);
    for (const SentWrite& write : batch)
        pendingWrite_[write.handle - 1] = false;
    std::vector<pg_result*> raw;
    pg_result* failed = nullptr;
    const bool whole = LeavePipeline(raw, failed);
    std::vector<PgResult> results;
    results.reserve(raw.size());
    for (pg_result* result : raw)
        results.emplace_back(result);
    const PgResult failure(failed);
    const char* what = "to write a row";
    if (failed != nullptr) Fail(what, failed);
    if (!whole || results.size() != batch.size()) Fail(what, nullptr);
    // Every row's new place first: a done may read or journal any row of the batch.
    for (size_t i = 0; i < batch.size(); ++i) {
        if (results[i].Rows() == 1) Moved(batch[i].handle, results[i].Text(0, 0));
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        PgResult& result = results[i];
        lastPost_ = PgPost{};
        if (result.Rows() != 1) {
            batch[i].done(batch[i].handle, nullptr);
            continue;
        }
        lastPost_.handle = batch[i].handle;
        auto value = [&](int column) {
            return result.IsNull(0, column) ? PgValue()
                                            : PgValue(std::string(result.Text(0, column)));
        };
        for (int k = 0; k < 5; ++k)
            lastPost_.before[k] = value(1 + k);
        for (int k = 0; k < 3; ++k)
            lastPost_.after[k] = value(6 + k);
        batch[i].done(batch[i].handle, &result);
    }
}

void PgConnection::DropWrites() {
    for (const SentWrite& write : sent_)
        pendingWrite_[write.handle - 1] = false;
    sent_.clear();
    if (conn_ == nullptr || PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) return;
    std::vector<pg_result*> results;
    pg_result* failure = nullptr;
    LeavePipeline(results, failure);
    for (pg_result* result : results)
        PQclear(result);
    PQclear(failure);
}

void PgConnection::BeginTransaction(bool forWriting) {
    DropWrites();
    pendingWrite_.clear();
    handles_.clear();
    ctids_.clear();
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
        throw StoreError("The connection to the store \"" + uri_.redacted +
                         "\" was lost while the run was being committed (" +
                         Reason(PQerrorMessage(conn_)) +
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
