/*
 * Keeps a store's run journal in the store's own PostgreSQL database, in tables of the schema
 * "tarnvale". LockForWriting takes a transaction-wide advisory lock and makes the tables when
 * to_regclass does not find them. BeginRun inserts the Runs row and resets the buffers.
 * WriteChanges turns each change into a line of COPY text and buffers it. SendChanges resolves
 * each row handle to its current ctid, puts RunId, Seq and that place in front of each line, and
 * streams the lines with COPY. FinishRun sends what is left, moves RowId to each row's last place,
 * and fills the counters. Every reader goes through Exists() and returns empty results while the
 * tables are missing.
 */
#include "store/postgres/ServerJournal.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "import/Text.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/PgSql.h"
#include "store/postgres/PgUri.h"

namespace tarnvale {

namespace {

// Changes keeps the values as the store shows them as text; an undo gives them back to the
// same columns, which read them into their own types again.
constexpr const char* kTables =
    "CREATE SCHEMA IF NOT EXISTS tarnvale;"
    "CREATE TABLE IF NOT EXISTS tarnvale.Runs ("
    " RunId bigserial PRIMARY KEY, Kind text NOT NULL, StorePath text NOT NULL, DataFile text,"
    " DataSha256 text, Options text, StartedAt text NOT NULL, Atomic boolean NOT NULL,"
    " UndoOf bigint, Trans bigint, Shipments bigint, Missing bigint, Returns bigint,"
    " Adjmnts bigint, RowsWritten bigint NOT NULL, DataSize bigint, UnreadableDates bigint,"
    " DatesAsToday bigint, CutAmounts bigint, CutWeights bigint, CutDates bigint,"
    " CutTexts bigint, UnreadableChars bigint);"
    "CREATE INDEX IF NOT EXISTS RunsByStore ON tarnvale.Runs (StorePath, DataSha256);"
    "CREATE INDEX IF NOT EXISTS RunsByUndoOf ON tarnvale.Runs (UndoOf);"
    "CREATE TABLE IF NOT EXISTS tarnvale.Changes ("
    " RunId bigint NOT NULL, Seq bigint NOT NULL, RowId bigint NOT NULL, NumericKey text,"
    " TrackingID text, Stage text NOT NULL, OldCost text, NewCost text, OldPounds text,"
    " NewPounds text, OldOunces text, NewOunces text, PRIMARY KEY (RunId, Seq));"
    // Tracking numbers are the carrier's Windows-1252 bytes, kept as they are.
    "CREATE TABLE IF NOT EXISTS tarnvale.Billed ("
    " RunId bigint NOT NULL, TrackNbr bytea NOT NULL, Amount bigint NOT NULL,"
    " PRIMARY KEY (RunId, TrackNbr));";

// A field of COPY's text form.
void AppendCopyField(std::string& out, const std::optional<std::string_view>& value) {
    // "\N" is COPY's text-form marker for NULL, so an absent value stays NULL rather than becoming
    // an empty string.
    if (!value) {
        out += "\\N";
        return;
    }
    // Only backslash, tab, newline and carriage return are escaped, so no value can split a field
    // or a line. A value "a<TAB>b" goes out as the four characters a\tb. Every other byte passes
    // through unchanged.
    for (char c : *value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// The view points into a thread_local buffer, so it is valid only until the next call on the same
// thread. Each caller hands it straight to AppendCopyField before calling TextOf again.
std::optional<std::string_view> TextOf(const StoreValue& value) {
    if (value.kind() == StoreValue::Kind::Null) return std::nullopt;
    static thread_local std::string text;
    text = value.ToText();
    return std::string_view(text);
}

// Gives two lowercase hex digits per byte, high nibble first: the bytes 0x4a 0x0f become "4a0f".
std::string Hex(std::string_view bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Reads pairs of hex digits after an optional "\x" prefix, so "\x4a4b" gives the two bytes 0x4a
// 0x4b. A trailing odd digit is dropped.
std::string FromHex(std::string_view hex) {  // "\x4142" as the server shows a bytea
    if (hex.substr(0, 2) == "\\x") hex.remove_prefix(2);
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::strtol(std::string(hex.substr(i, 2)).c_str(), nullptr, 16));
    return out;
}

// A change's line of COPY text: NumericKey, TrackingID and Stage, then the old values of the
// journaled columns, then the new. Values hold no tab (COPY escapes it): the tab before the
// field numbered field (from 0) is where it begins.
constexpr int kOldValues = 3;
// The fields of a line are numbered from 0: 0 is NumericKey, 1 is TrackingID, 2 is Stage. The old
// values start at field 3 (kOldValues), and the new values start at kNewValues.
constexpr int kNewValues = kOldValues + static_cast<int>(kJournaledColumns.size());
// Returns the index of the field-th tab. That tab sits just before field number field, so field
// must be at least 1. For "k\tt\ts\to1", field 3 gives the tab before "o1". If the line has too
// few tabs, the result is npos.
size_t TabBefore(std::string_view line, int field) {
    size_t at = line.find('\t');
    for (int k = 1; k < field; ++k)
        at = line.find('\t', at + 1);
    return at;
}

// A NULL becomes 0. Text that does not start with digits also gives 0, through strtoll.
int64_t Number(const PgResult& result, int row, int column) {
    return result.IsNull(row, column) ? 0
                                      : std::strtoll(result.Text(row, column).data(), nullptr, 10);
}

}  // namespace

// Turns "(block,line)" into block*65536+line: "(3,7)" gives 196615. Parsing starts one past the
// "(". Text shorter than five characters, or text with no comma, gives 0.
int64_t PgPlaceNumber(const std::string& ctid) {
    const size_t comma = ctid.find(',');
    if (ctid.size() < 5 || comma == std::string::npos) return 0;
    return std::strtoll(ctid.c_str() + 1, nullptr, 10) * 65536 +
           std::strtoll(ctid.c_str() + comma + 1, nullptr, 10);
}

// The inverse of PgPlaceNumber: 196615 gives "(3,7)". The round trip holds only while the line
// part is below 65536.
std::string PgPlaceText(int64_t number) {
    return "(" + std::to_string(number / 65536) + "," + std::to_string(number % 65536) + ")";
}

std::string ServerJournal::Name() const {
    return "the run journal in schema \"tarnvale\" of the store \"" + server_.Name() + "\"";
}

// The answer is cached for the life of the object. Billed is the last table kTables makes, and its
// unquoted name is stored in lower case, hence "billed".
bool ServerJournal::Exists() {
    if (!exists_) {
        PgResult found = server_.Execute("SELECT to_regclass('tarnvale.billed') IS NOT NULL", {},
                                         "to read the run journal");
        // to_regclass yields NULL for a missing table, so the boolean comes back as "t" or "f".
        exists_ = found.Text(0, 0) == "t";
    }
    return *exists_;
}

// The xact form of the lock is released at commit or rollback. Hashing a fixed string gives every
// connection the same key, so runs on any store of the database queue behind one another.
void ServerJournal::LockForWriting() {
    // Every store of the database shares the journal's schema; one run at a time makes it.
    server_.Execute("SELECT pg_advisory_xact_lock(hashtextextended('tarnvale journal', 0))", {},
                    "to lock the run journal");
    // The check comes after the lock, so a run that waited sees the tables an earlier run
    // committed.
    if (Exists()) return;
    // Each statement runs on its own, split at every ';'. This relies on no statement text holding
    // a ';'. The trailing ';' of the last statement means nothing is left over.
    const std::string tables = kTables;
    for (size_t begin = 0, end; (end = tables.find(';', begin)) != std::string::npos;
         begin = end + 1) {
        server_.Execute(tables.substr(begin, end - begin), {}, "to make the run journal");
    }
    exists_ = true;
}

// The buffers of any earlier run on this object are cleared first. The swap with an empty string
// frees unsentText_'s memory, which clear() would keep.
int64_t ServerJournal::BeginRun(const RunHeader& header) {
    written_.clear();
    unsent_.clear();
    std::string().swap(unsentText_);
    // RowsWritten starts at 0 and the counters stay NULL until FinishRun. A missing undoOf, or a
    // negative dataSize, is stored as NULL.
    PgResult run = server_.Execute(
        "INSERT INTO tarnvale.Runs (Kind, StorePath, DataFile, DataSha256, Options, StartedAt,"
        " Atomic, UndoOf, RowsWritten, DataSize) VALUES ($1, $2, $3, $4, $5, $6, true,"
        " $7::bigint, 0, $8::bigint) RETURNING RunId",
        {header.kind, header.storePath, header.dataFile, header.dataSha256, header.options,
         header.startedAt, header.undoOf ? PgValue(std::to_string(*header.undoOf)) : PgValue(),
         header.dataSize >= 0 ? PgValue(std::to_string(header.dataSize)) : PgValue()},
        "to record the run");
    return Number(run, 0, 0);
}

void ServerJournal::WriteChanges(int64_t runId, int64_t firstSeq,
                                 const std::vector<RowChange>& changes) {
    // Every buffered line is sent under unsentRun_, so the lines waiting in the buffer must all
    // belong to one run.
    unsentRun_ = runId;
    int64_t seq = firstSeq;
    for (const RowChange& change : changes) {
        AppendCopyField(unsentText_, TextOf(change.numericKey));
        unsentText_ += '\t';
        AppendCopyField(unsentText_, TextOf(change.trackingId));
        unsentText_ += '\t';
        AppendCopyField(unsentText_, change.stage);
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            unsentText_ += '\t';
            AppendCopyField(unsentText_, TextOf(change.before[c]));
        }
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            unsentText_ += '\t';
            AppendCopyField(unsentText_, TextOf(change.after[c]));
        }
        unsentText_ += '\n';
        // end is the buffer size after this line's newline, so line i spans from unsent_[i-1].end
        // to unsent_[i].end.
        unsent_.push_back({seq++, change.rowid, unsentText_.size()});
    }
    // The limit is checked only after a whole batch, so the buffer may pass unsentTextLimit_ by up
    // to one batch before it is sent.
    if (unsentText_.size() >= unsentTextLimit_) SendChanges();
}

void ServerJournal::SendChanges() {
    if (unsent_.empty()) return;
    std::vector<int64_t> handles;
    handles.reserve(unsent_.size());
    for (const Unsent& change : unsent_)
        handles.push_back(change.handle);
    // All handles are resolved in one step before CtidOf is read for each of them.
    server_.FollowPlaces(handles);
    // Computed before any line is copied. NewValuesLeft reads unsent_ and unsentText_, and both
    // are cleared below.
    const std::vector<std::string> left = NewValuesLeft();
    // A few large COPYs: a large run writes hundreds of thousands, and its text is not held
    // twice.
    constexpr size_t kCopyText = size_t{4} << 20;
    static const char* const kCopy =
        "COPY tarnvale.Changes (RunId, Seq, RowId, NumericKey, TrackingID, Stage, OldCost,"
        " OldPounds, OldOunces, NewCost, NewPounds, NewOunces) FROM STDIN";
    std::string rows;
    size_t begin = 0;
    for (size_t i = 0; i < unsent_.size(); ++i) {
        const Unsent& change = unsent_[i];
        // The place is taken now, at send time. FinishRun compares it later, to catch rows that
        // moved after this point.
        const int64_t place = PgPlaceNumber(server_.CtidOf(change.handle));
        written_.push_back({change.seq, change.handle, place});
        rows += std::to_string(unsentRun_) + '\t' + std::to_string(change.seq) + '\t' +
                std::to_string(place) + '\t';
        // Left empty means no trigger check is needed, or the row could not be read, so the line
        // goes as written.
        if (left.empty() || left[i].empty()) {
            rows.append(unsentText_, begin, change.end - begin);
        } else {
            // The count passed is the in-line offset of the tab before the new values, so the copy
            // stops just before that tab. Each left[i] begins with its own tab.
            rows.append(unsentText_, begin, TabBefore(LineOf(i), kNewValues));
            rows += left[i];
            rows += '\n';
        }
        begin = change.end;
        // Flushing at 4 MiB keeps no more than about that much COPY text in rows at once.
        if (rows.size() >= kCopyText) {
            server_.Copy(kCopy, rows, "to record the run's changes");
            rows.clear();
        }
    }
    unsent_.clear();
    std::string().swap(unsentText_);
    if (!rows.empty()) server_.Copy(kCopy, rows, "to record the run's changes");
}

// Change 0 starts at offset 0, and change i starts where change i-1 ended.
std::string_view ServerJournal::LineOf(size_t change) const {
    const size_t start = change == 0 ? 0 : unsent_[change - 1].end;
    return std::string_view(unsentText_).substr(start, unsent_[change].end - start);
}

// Returns an empty vector when FollowsRows() is false. SendChanges takes that to mean every line
// goes as written.
std::vector<std::string> ServerJournal::NewValuesLeft() {
    std::vector<std::string> left;
    if (!server_.FollowsRows()) return left;
    left.resize(unsent_.size());
    // From the last change back: a row's next change read the row as the one before left it.
    std::unordered_map<int64_t, size_t> next;
    std::vector<size_t> lasts;  // the last change of each row
    for (size_t i = unsent_.size(); i-- > 0;) {
        const Unsent& change = unsent_[i];
        auto [found, added] = next.try_emplace(change.handle, i);
        if (added) {
            lasts.push_back(i);
            continue;
        }
        const std::string_view after = LineOf(found->second);
        const size_t olds = TabBefore(after, kOldValues);
        // Copies the span from the tab before the old values up to the tab before the new values:
        // "\told1\told2...", with its leading tab.
        left[i] = after.substr(olds, TabBefore(after, kNewValues) - olds);
        // Points the handle at this change, so an even earlier change of the row takes this one's
        // old values.
        found->second = i;
    }
    // The rest are read where the rows are now, in the run's transaction; a row a trigger
    // deleted keeps the values sent.
    const std::string sql =
        "SELECT u.n, t.\"Cost\"::text, t.\"Pounds\"::text, t.\"Ounces\"::text FROM"
        " unnest($1::tid[]) WITH ORDINALITY AS u(p, n) JOIN " +
        QuoteIdentifier(server_.Schema()) + ".\"Tracking\" AS t ON t.ctid = u.p";
    // The lasts are read in chunks of up to kRowsPerStatement places per statement.
    constexpr size_t kRowsPerStatement = 10000;
    for (size_t first = 0; first < lasts.size(); first += kRowsPerStatement) {
        const size_t end = std::min(lasts.size(), first + kRowsPerStatement);
        PgArrayText places;
        for (size_t k = first; k < end; ++k)
            places.Add(server_.CtidOf(unsent_[lasts[k]].handle));
        PgResult held = server_.Execute(sql, {places.Take()}, "to read the rows the run wrote");
        for (int row = 0; row < held.Rows(); ++row) {
            // WITH ORDINALITY numbers the array from 1, so n-1 is the offset within this chunk. A
            // row no longer at its place yields no result row, and its left entry stays empty.
            const size_t k = first + static_cast<size_t>(Number(held, row, 0)) - 1;
            if (k >= end) continue;
            std::string& fields = left[lasts[k]];
            // Cost, Pounds and Ounces are added in the order the COPY statement names the New
            // columns, each with a leading tab.
            for (int c = 1; c <= 3; ++c) {
                fields += '\t';
                AppendCopyField(fields, held.IsNull(row, c)
                                            ? std::nullopt
                                            : std::optional<std::string_view>(held.Text(row, c)));
            }
        }
    }
    return left;
}

void ServerJournal::FinishRun(int64_t runId, const RunCounters& counters, int64_t rowsWritten) {
    // Sending first makes written_ hold every change of the run.
    SendChanges();
    // Rows written again after their change was sent (a run too large to keep its changes to
    // the end) moved since: an undo finds them at their last place.
    std::string moves;
    std::vector<int64_t> handles;
    handles.reserve(written_.size());
    for (const Written& change : written_)
        handles.push_back(change.handle);
    server_.FollowPlaces(handles);
    for (const Written& change : written_) {
        const int64_t place = PgPlaceNumber(server_.CtidOf(change.handle));
        // A row written again after its change was sent has a new ctid. Each such change gets a
        // "seq<TAB>place" line.
        if (place != change.place)
            moves += std::to_string(change.seq) + '\t' + std::to_string(place) + '\n';
    }
    const char* what = "to record the run";
    if (!moves.empty()) {
        // ON COMMIT DROP ties the table's life to the run's transaction.
        server_.Execute(
            "CREATE TEMP TABLE tarnvale_moves (Seq bigint, RowId bigint) ON COMMIT "
            "DROP",
            {}, what);
        server_.Copy("COPY tarnvale_moves FROM STDIN", moves, what);
        server_.Execute(
            "UPDATE tarnvale.Changes c SET RowId = m.RowId FROM tarnvale_moves m "
            "WHERE c.RunId = $1::bigint AND c.Seq = m.Seq",
            {std::to_string(runId)}, what);
    }
    written_.clear();
    // The fourteen numbers are bound in array order to $1..$14, and the statement uses $14 as the
    // RunId.
    const std::array<int64_t, 14> numbers = FinishedRunValues(counters, rowsWritten, runId);
    std::vector<PgValue> values;
    for (const int64_t number : numbers)
        values.emplace_back(std::to_string(number));
    server_.Execute(
        "UPDATE tarnvale.Runs SET Trans = $1::bigint, Shipments = $2::bigint, Missing ="
        " $3::bigint, Returns = $4::bigint, Adjmnts = $5::bigint, RowsWritten = $6::bigint,"
        " UnreadableDates = $7::bigint, DatesAsToday = $8::bigint, CutAmounts = $9::bigint,"
        " CutWeights = $10::bigint, CutDates = $11::bigint, CutTexts = $12::bigint,"
        " UnreadableChars = $13::bigint WHERE RunId = $14::bigint",
        values, what);
}

// Overwrites only the four cut counts of the run, leaving its other columns as they are.
void ServerJournal::WriteReportCuts(int64_t runId, const RunNoteCounts& notes) {
    server_.Execute(
        "UPDATE tarnvale.Runs SET CutAmounts = $1::bigint, CutWeights = $2::bigint, CutDates ="
        " $3::bigint, CutTexts = $4::bigint WHERE RunId = $5::bigint",
        {std::to_string(notes.cutAmounts), std::to_string(notes.cutWeights),
         std::to_string(notes.cutDates), std::to_string(notes.cutTexts), std::to_string(runId)},
        "to record the values the report cut");
}

void ServerJournal::WriteBilled(int64_t runId, const std::vector<BilledShipment>& billed) {
    // A tracking number in both the found and the missing shipments is one shipment to the
    // journal, its amounts added.
    std::unordered_map<std::string, int64_t> amounts;
    // order points at keys inside the map. unordered_map nodes do not move on rehash, so these
    // pointers stay valid while the map grows.
    std::vector<const std::string*> order;
    for (const BilledShipment& shipment : billed) {
        auto [it, added] = amounts.try_emplace(shipment.trackNbr, 0);
        it->second += shipment.amount;
        if (added) order.push_back(&it->first);
    }
    if (order.empty()) return;
    // In the order of the table's key: each goes at the end of its index instead of at a
    // random place in it, several times quicker for a large run.
    std::sort(order.begin(), order.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string rows;
    for (const std::string* track : order) {
        // "\\\\x" in the source is \\x in the COPY text. COPY unescapes it to \x, bytea's hex
        // input form, so the bytes arrive unchanged.
        rows += std::to_string(runId) + "\t\\\\x" + Hex(*track) + '\t' +
                std::to_string(amounts[*track]) + '\n';
    }
    server_.Copy("COPY tarnvale.Billed FROM STDIN", rows, "to record the run's shipments");
}

// where is pasted after WHERE as it stands, so callers write it with $n placeholders that match
// values.
std::vector<JournalRun> ServerJournal::QueryRuns(
    const std::string& where, const std::vector<std::optional<std::string>>& values) {
    std::vector<JournalRun> runs;
    if (!Exists()) return runs;
    PgResult result = server_.Execute(
        "SELECT r.RunId, r.Kind, r.StorePath, r.DataFile, r.DataSha256, r.Options, r.StartedAt,"
        " r.UndoOf, r.Trans, r.Shipments, r.Missing, r.Returns, r.Adjmnts, r.RowsWritten,"
        " r.Atomic, (SELECT min(u.RunId) FROM tarnvale.Runs u WHERE u.UndoOf = r.RunId),"
        " r.DataSize, r.UnreadableDates, r.DatesAsToday, r.CutAmounts, r.CutWeights, r.CutDates,"
        " r.CutTexts, r.UnreadableChars FROM tarnvale.Runs r WHERE " +
            where,
        values, "to read the run journal");
    for (int i = 0; i < result.Rows(); ++i) {
        JournalRun run;
        run.runId = Number(result, i, 0);
        auto text = [&](int column) { return std::string(result.Text(i, column)); };
        // Fields 0 to 5 of the result after RunId, in SELECT order. undoOf and dataSize are filled
        // below, only when they are not NULL.
        run.header = RunHeader{text(1), text(2), text(3), text(4), text(5), text(6), {}};
        if (!result.IsNull(i, 7)) run.header.undoOf = Number(result, i, 7);
        run.counters.trans = Number(result, i, 8);
        run.counters.shipments = Number(result, i, 9);
        run.counters.missing = Number(result, i, 10);
        run.counters.returns = Number(result, i, 11);
        run.counters.adjmnts = Number(result, i, 12);
        run.rowsWritten = Number(result, i, 13);
        run.atomic = result.Text(i, 14) == "t";
        if (!result.IsNull(i, 15)) run.undoneBy = Number(result, i, 15);
        if (!result.IsNull(i, 16)) run.header.dataSize = Number(result, i, 16);
        run.counters.unreadableDates = Number(result, i, 17);
        RunNoteCounts& notes = run.counters.notes;
        // The result columns 18 to 23 map to these six counts, in this order.
        int64_t* noted[] = {&notes.datesAsToday, &notes.cutAmounts, &notes.cutWeights,
                            &notes.cutDates,     &notes.cutTexts,   &notes.unreadableCharacters};
        for (int k = 0; k < 6; ++k)
            *noted[k] = Number(result, i, 18 + k);
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<JournalRun> ServerJournal::Runs(const std::string& storePath) {
    // Gives every run of the store, oldest first.
    return QueryRuns("r.StorePath = $1 ORDER BY r.RunId", {storePath});
}

std::optional<JournalRun> ServerJournal::Run(int64_t runId) {
    auto runs = QueryRuns("r.RunId = $1::bigint", {std::to_string(runId)});
    if (runs.empty()) return std::nullopt;
    return runs.front();
}

// Gives the latest run of this store and file hash that no run undid, provided one of its changes
// altered a value. IS DISTINCT FROM treats NULL against a value as a change.
std::optional<JournalRun> ServerJournal::PriorApplication(const std::string& storePath,
                                                          const std::string& dataSha256) {
    // Only a run that changed rows applied its file.
    auto runs = QueryRuns(
        "r.StorePath = $1 AND r.DataSha256 = $2 AND r.Kind = 'run' AND NOT EXISTS (SELECT 1 FROM"
        " tarnvale.Runs u WHERE u.UndoOf = r.RunId) AND EXISTS (SELECT 1 FROM tarnvale.Changes c"
        " WHERE c.RunId = r.RunId AND (c.OldCost IS DISTINCT FROM c.NewCost OR c.OldPounds IS"
        " DISTINCT FROM c.NewPounds OR c.OldOunces IS DISTINCT FROM c.NewOunces))"
        " ORDER BY r.RunId DESC LIMIT 1",
        {storePath, dataSha256});
    if (runs.empty()) return std::nullopt;
    return runs.front();
}

// A cheap check by file size before hashing. A run with DataSize NULL counts as a possible match.
bool ServerJournal::MayHoldApplication(const std::string& storePath, int64_t dataSize) {
    if (!Exists()) return false;
    PgResult found = server_.Execute(
        "SELECT 1 FROM tarnvale.Runs WHERE StorePath = $1 AND Kind = 'run' AND (DataSize ="
        " $2::bigint OR DataSize IS NULL) LIMIT 1",
        {storePath, std::to_string(dataSize)}, "to read the run journal");
    return found.Rows() > 0;
}

std::vector<RowChange> ServerJournal::Changes(int64_t runId) {
    std::vector<RowChange> changes;
    // Returns no changes while the journal's tables are missing.
    if (!Exists()) return changes;
    PgResult result = server_.Execute(
        "SELECT RowId, NumericKey, TrackingID, Stage, OldCost, NewCost, OldPounds, NewPounds,"
        " OldOunces, NewOunces FROM tarnvale.Changes WHERE RunId = $1::bigint ORDER BY Seq",
        {std::to_string(runId)}, "to read the run journal");
    for (int i = 0; i < result.Rows(); ++i) {
        auto value = [&](int column) {
            return result.IsNull(i, column)
                       ? StoreValue()
                       : StoreValue::OfText(std::string(result.Text(i, column)));
        };
        RowChange change;
        change.rowid = Number(result, i, 0);
        // Here rowid is the place number stored in the journal, not a connection handle.
        change.rowidNamesRow = false;
        change.numericKey = value(1);
        change.trackingId = value(2);
        change.stage = std::string(result.Text(i, 3));
        // The SELECT alternates old and new per column, so column c reads its old value at 4+2c
        // and its new value at 5+2c.
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            change.before[c] = value(static_cast<int>(4 + 2 * c));
            change.after[c] = value(static_cast<int>(5 + 2 * c));
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

// Returns true if any run of the store recorded at least one billed shipment.
bool ServerJournal::HasBillings(const std::string& storePath) {
    if (!Exists()) return false;
    PgResult found = server_.Execute(
        "SELECT 1 FROM tarnvale.Billed b JOIN tarnvale.Runs r ON r.RunId = b.RunId WHERE"
        " r.StorePath = $1 LIMIT 1",
        {storePath}, "to read the run journal");
    return found.Rows() > 0;
}

// IS DISTINCT FROM also keeps runs whose DataSha256 is NULL. Runs that some run undid are left
// out.
std::vector<PriorBilling> ServerJournal::BillingsOfOtherFiles(const std::string& storePath,
                                                              const std::string& dataSha256) {
    std::vector<PriorBilling> billings;
    if (!Exists()) return billings;
    PgResult result = server_.Execute(
        "SELECT b.TrackNbr, b.Amount, r.RunId, r.DataFile, r.StartedAt FROM tarnvale.Runs r"
        " JOIN tarnvale.Billed b ON b.RunId = r.RunId WHERE r.StorePath = $1 AND r.Kind = 'run'"
        " AND r.DataSha256 IS DISTINCT FROM $2 AND NOT EXISTS (SELECT 1 FROM tarnvale.Runs u"
        " WHERE u.UndoOf = r.RunId)",
        {storePath, dataSha256}, "to read the run journal");
    for (int i = 0; i < result.Rows(); ++i) {
        // TrackNbr arrives in the server's "\x..." text, which FromHex turns back into the raw
        // bytes.
        billings.push_back({{FromHex(result.Text(i, 0)), Number(result, i, 1)},
                            Number(result, i, 2),
                            std::string(result.Text(i, 3)),
                            std::string(result.Text(i, 4))});
    }
    return billings;
}

}  // namespace tarnvale
