#include "store/journal/JournalUndo.h"

#include <sqlite3.h>

#include <set>

#include "store/journal/RowChanges.h"
#include "store/journal/RunJournal.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/ServerJournal.h"

namespace tarnvale {

namespace {

struct CurrentRow {
    bool exists = false;
    RowChange values;     // identity and current values in `after`
    std::string whyGone;  // when it does not exist and more can be said than that
};

// On a PostgreSQL store a journaled row is named by its place at the end of its run; the
// connection's handle follows it as the undo moves it.
int64_t ServerHandle(PgConnection& server, int64_t rowid) {
    return server.HandleOf(PgPlaceText(rowid));
}

// Tracking numbers are one whatever the letter case of their ASCII letters, as everywhere else.
bool SameTrackingId(const StoreValue& a, const StoreValue& b) {
    if (a.kind() != StoreValue::Kind::Text || b.kind() != StoreValue::Kind::Text) return a == b;
    const std::string x = a.ToText(), y = b.ToText();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(x[i]) != fold(y[i])) return false;
    }
    return true;
}

PgResult ReadServerRowAt(PgConnection& server, const std::string& ctid) {
    return server.Execute(
        "SELECT \"NumericKey\"::text, \"TrackingID\", \"Cost\"::text, \"Pounds\"::text,"
        " \"Ounces\"::text FROM \"Tracking\" WHERE ctid = $1::tid",
        {ctid}, "to read a row to undo");
}

CurrentRow ServerRowOf(const PgResult& found) {
    CurrentRow row;
    auto value = [&](int column) {
        return found.IsNull(0, column) ? StoreValue()
                                       : StoreValue::OfText(std::string(found.Text(0, column)));
    };
    row.exists = true;
    row.values.numericKey = value(0);
    row.values.trackingId = value(1);
    for (size_t c = 0; c < kJournaledColumns.size(); ++c)
        row.values.after[c] = value(static_cast<int>(c + 2));
    return row;
}

// Every UPDATE moves a server row to a new place, so a row written after its run (by hand in
// Order Manager, or by a later run) is no longer where the journal names it. It is found again
// by its order and tracking number; from then on the handle of its journaled place follows it.
// A row standing where another row of the journal now is, is that row: shops keep two rows
// of one order and tracking number, and an edit of one must not make both unknown.
CurrentRow ReadServerCurrent(PgConnection& server, const RowChange& change,
                             const std::set<int64_t>& journaledHandles) {
    const int64_t handle = ServerHandle(server, change.rowid);
    PgResult atPlace = ReadServerRowAt(server, server.CtidOf(handle));
    if (atPlace.Rows() == 1) {
        CurrentRow row = ServerRowOf(atPlace);
        if (row.values.numericKey == change.numericKey &&
            SameTrackingId(row.values.trackingId, change.trackingId))
            return row;
    }
    CurrentRow gone;
    if (change.numericKey.kind() == StoreValue::Kind::Null ||
        change.trackingId.kind() == StoreValue::Kind::Null) {
        gone.whyGone = "it has moved and has no order or tracking number to find it by";
        return gone;
    }
    // lower() may fold more than ASCII letters; tracking numbers are one only up to those.
    PgResult candidates = server.Execute(
        "SELECT ctid::text, \"TrackingID\" FROM \"Tracking\" WHERE \"NumericKey\"::text = $1"
        " AND lower(\"TrackingID\") = lower($2)",
        {change.numericKey.ToText(), change.trackingId.ToText()}, "to find a row to undo");
    std::vector<std::string> matches;
    for (int r = 0; r < candidates.Rows(); ++r) {
        const std::string ctid(candidates.Text(r, 0));
        const int64_t there = server.HandleOf(ctid);
        if (there != handle && journaledHandles.count(there) && server.CtidOf(there) == ctid)
            continue;
        if (SameTrackingId(StoreValue::OfText(std::string(candidates.Text(r, 1))),
                           change.trackingId))
            matches.push_back(ctid);
    }
    if (matches.size() != 1) {
        gone.whyGone = matches.empty() ? "no row holds its order and tracking number any more"
                                       : "several rows hold its order and tracking number now";
        return gone;
    }
    const std::string ctid = matches[0];
    server.Moved(handle, ctid);
    return ServerRowOf(ReadServerRowAt(server, ctid));
}

void RestoreOnServer(PgConnection& server, ChangeRecorder& recorder, const RowChange& change,
                     const std::vector<size_t>& columns) {
    const int64_t handle = ServerHandle(server, change.rowid);
    std::vector<std::pair<std::string, PgValue>> values;
    for (const size_t c : columns) {
        const StoreValue& old = change.before[c];
        values.emplace_back(kJournaledColumns[c], old.kind() == StoreValue::Kind::Null
                                                      ? PgValue()
                                                      : PgValue(old.ToText()));
    }
    recorder.BeforePost("Tracking", handle);
    (void)server.UpdateTrackingRow(handle, values);
    recorder.AfterPost("Tracking", handle);
}

CurrentRow ReadCurrent(StoreConnection& store, const RowChange& change,
                       const std::set<int64_t>& journaledHandles) {
    if (PgConnection* server = store.Server())
        return ReadServerCurrent(*server, change, journaledHandles);
    const int64_t rowid = change.rowid;
    sqlite3_stmt* select = store.Statement(
        "SELECT NumericKey, TrackingID, Cost, Pounds, Ounces FROM Tracking WHERE rowid = ?");
    sqlite3_reset(select);
    sqlite3_bind_int64(select, 1, rowid);
    CurrentRow row;
    const int rc = sqlite3_step(select);
    if (rc == SQLITE_ROW) {
        row.exists = true;
        row.values.numericKey = StoreValue::FromColumn(select, 0);
        row.values.trackingId = StoreValue::FromColumn(select, 1);
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            row.values.after[c] = StoreValue::FromColumn(select, static_cast<int>(c + 2));
        }
    }
    sqlite3_reset(select);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store.Fail("to read a row to undo");
    return row;
}

std::string Describe(const RowChange& change) {
    return "row " + std::to_string(change.rowid) + " (order " + change.numericKey.ToText() +
           ", tracking " + change.trackingId.ToText() + ", written by " + change.stage + ")";
}

// Writes the run's old values back into the columns it changed, through the journal's recorder
// so that the undo is itself journaled.
void Restore(StoreConnection& store, ChangeRecorder& recorder, const RowChange& change,
             const std::vector<size_t>& columns) {
    if (PgConnection* server = store.Server()) {
        return RestoreOnServer(*server, recorder, change, columns);
    }
    std::string sql = "UPDATE Tracking SET ";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + std::string(kJournaledColumns[columns[i]]) + " = ?";
    }
    sql += " WHERE rowid = ?";
    sqlite3_stmt* update = store.Statement(sql);
    recorder.BeforePost("Tracking", change.rowid);
    sqlite3_reset(update);
    for (size_t i = 0; i < columns.size(); ++i) {
        change.before[columns[i]].Bind(update, static_cast<int>(i + 1));
    }
    sqlite3_bind_int64(update, static_cast<int>(columns.size() + 1), change.rowid);
    const int rc = sqlite3_step(update);
    sqlite3_reset(update);
    sqlite3_clear_bindings(update);
    if (rc != SQLITE_DONE) store.Fail("to restore a row");
    recorder.AfterPost("Tracking", change.rowid);
}

}  // namespace

UndoOutcome UndoRun(StoreConnection& store, const std::string& journalPath, int64_t runId,
                    bool force, const std::string& startedAt) {
    const std::string storePath = StoreIdentity(store);
    const std::unique_ptr<RunJournal> journal = JournalForRun(store, journalPath);
    store.BeginTransaction(true);
    try {
        // The undo reads the journal, then writes into it: it takes the journal's write lock
        // first, which a read lock could not be raised to while another run commits.
        journal->LockForWriting();
        RunJournal& reader = *journal;
        const std::optional<JournalRun> run = reader.Run(runId);
        const std::string name = "Run " + std::to_string(runId);
        if (!run) throw JournalError(name + " is not in " + journal->Name() + ".");
        if (run->header.storePath != storePath) {
            throw JournalError(name + " wrote into the store \"" + run->header.storePath +
                               "\", not into \"" + storePath + "\".");
        }
        if (run->header.kind != "run") {
            throw JournalError(name + " is itself an undo; run its data file again instead.");
        }
        if (run->undoneBy) {
            throw JournalError(name + " was already undone by run " +
                               std::to_string(*run->undoneBy) + ".");
        }

        UndoOutcome outcome;
        std::vector<std::string> conflicts;
        std::set<int64_t> conflictRows;  // rowids
        ChangeRecorder recorder(store);
        recorder.SetStage("undo");
        const std::vector<RowChange> changes = reader.Changes(runId);
        std::set<int64_t> journaledHandles;  // on a server store, where its rows are now
        if (PgConnection* server = store.Server()) {
            for (const RowChange& change : changes)
                journaledHandles.insert(ServerHandle(*server, change.rowid));
        }
        // Latest first: a row written by both stages goes back through the value between them.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
            const CurrentRow current = ReadCurrent(store, *change, journaledHandles);
            if (!current.exists) {
                conflicts.push_back(Describe(*change) + " no longer exists" +
                                    (current.whyGone.empty() ? "" : ": " + current.whyGone));
                conflictRows.insert(change->rowid);
                outcome.rowsSkipped.push_back(conflicts.back());
                continue;
            }
            if (!(current.values.numericKey == change->numericKey) ||
                !SameTrackingId(current.values.trackingId, change->trackingId)) {
                conflicts.push_back(Describe(*change) + " now holds order " +
                                    current.values.numericKey.ToText() + ", tracking " +
                                    current.values.trackingId.ToText());
                conflictRows.insert(change->rowid);
                outcome.rowsSkipped.push_back(conflicts.back());
                continue;
            }
            // Only the columns the run changed go back; a hand edit of another column stays.
            std::vector<size_t> columns;
            std::string changedSince;  // the columns the run changed that hold other values now
            for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
                if (change->before[c] == change->after[c]) continue;
                columns.push_back(c);
                if (!(current.values.after[c] == change->after[c])) {
                    changedSince += std::string(changedSince.empty() ? " " : "; ") +
                                    kJournaledColumns[c] + " is \"" +
                                    current.values.after[c].ToText() + "\", the run left \"" +
                                    change->after[c].ToText() + "\"";
                }
            }
            if (!changedSince.empty()) {
                conflicts.push_back(Describe(*change) + " was changed since:" + changedSince);
                conflictRows.insert(change->rowid);
                outcome.rowsChangedSince.push_back(conflicts.back());
            }
            if (columns.empty() || (!changedSince.empty() && !force)) continue;
            Restore(store, recorder, *change, columns);
            ++outcome.rowsRestored;
        }
        if (!conflicts.empty() && !force) {
            // Counted before the list moves into the refusal; a row both stages wrote counts once.
            const size_t rows = conflictRows.size();
            const std::string text = name + " was not undone: " + std::to_string(rows) +
                                     (rows == 1 ? " of its rows was" : " of its rows were") +
                                     " changed since. Nothing was changed.";
            throw UndoRefused(text, std::move(conflicts));
        }
        RunHeader header;
        header.kind = "undo";
        header.storePath = storePath;
        header.dataFile = run->header.dataFile;
        header.options = force ? "force" : "";
        header.startedAt = startedAt;
        header.undoOf = runId;
        outcome.undoRunId = journal->WriteRun(header, RunCounters{}, recorder.Changes());
        journal->Commit();
        return outcome;
    } catch (...) {
        try {
            store.RollbackTransaction();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace tarnvale
