/*
 * Builds the inputs and readers that the journal tests share. BillingCenterFile writes Billing
 * Center CSV text. Configure points a TApps at the fixture's store, invoice file and journal, with
 * a fixed clock and US regional settings. DumpTracking turns each Tracking row into one line of
 * text, read from SQLite or from the server store. ChangeLines renders a run's row changes in the
 * form of kFixtureChanges, which is what the fixture's run writes.
 */
#include "tests/journal/JournalFixture.h"

#include <sqlite3.h>

#include <map>
#include <stdexcept>

#include "store/StoreLocation.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale::test {

std::string BillingCenterFile(const std::vector<ChargeLine>& lines) {
    // Charge lines start only after these three lines, so the heading text itself does not matter
    // to the tests.
    std::string text = "Download Invoice Data\r\nHeading one\r\nHeading two\r\n";
    for (const ChargeLine& line : lines) {
        std::vector<std::string> fields(30);  // 1-based field n is fields[n - 1]
        // The fields not set here stay empty, so every line has exactly 29 commas. For example,
        // fields[4] is field 5, the tracking number.
        fields[0] = "A12345";
        fields[4] = line.track;
        fields[9] = line.weight;
        fields[10] = "2";
        fields[11] = "Ground";
        fields[12] = line.pickup;
        fields[27] = line.charge;
        fields[28] = line.credit;
        fields[29] = line.type;
        // Only the first field goes without a leading comma.
        for (size_t i = 0; i < fields.size(); ++i)
            text += (i ? "," : "") + fields[i];
        text += "\r\n";
    }
    return text;
}

void JournalFixture::Configure(TApps& apps, const std::string& dataFile) const {
    apps.Regional = RegionalSettings::UnitedStates();
    // The fixed moment makes each journaled run's startedAt read "2024-04-02 09:30:00", which the
    // tests match.
    apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2024, 4, 2), 9, 30, 0}; };
    apps.OpenStore(store);
    // An empty dataFile selects the fixture's invoice. A given one, such as a copy or a larger
    // file, replaces it while the store and journal stay the same.
    apps.Settings.DataFile = dataFile.empty() ? data : dataFile;
    apps.Settings.Kind = FileKind::BillingCenter;
    apps.Settings.Delimiter = FieldDelimiter::Comma;
    apps.Settings.UpdateWeight = true;
    apps.Settings.ApplyAdjustments = true;
    apps.Settings.WriteReport = false;
    // Settings left unset here, such as ConfirmRepeat, Display and ReportOption, are set by tests
    // after Configure.
    apps.Settings.JournalFile = journal;
}

std::string RowidColumn(const std::string& store) {
    return IsServerStoreUri(store) ? "\"Seq\"" : "rowid";
}

namespace {

// A server column holds one type, so its values are compared as text, NULL told apart.
std::vector<std::string> DumpTrackingOnServer(std::string uri) {
    std::string schema = "public";
    // "&schema=" is 8 characters long, so the schema is everything after it to the end. For
    // example, "...&schema=t1" gives t1 and cuts the URI back to just before the '&'.
    if (const size_t at = uri.find("&schema="); at != std::string::npos) {
        schema = uri.substr(at + 8);
        uri.erase(at);
    }
    // search_path makes the unqualified "Tracking" name resolve inside that schema. quote_nullable
    // prints NULL apart from quoted values.
    return PgColumn(uri, "SET search_path = \"" + schema +
                             "\"; SELECT concat_ws('|', \"Seq\", quote_nullable(\"NumericKey\"), "
                             "quote_nullable(\"TrackingID\"), quote_nullable(\"DateAdded\"), "
                             "quote_nullable(\"Cost\"), quote_nullable(\"Pounds\"), "
                             "quote_nullable(\"Ounces\")) FROM \"Tracking\" ORDER BY \"Seq\"");
}

}  // namespace

std::vector<std::string> DumpTracking(const std::string& store) {
    // The server line leaves out typeof and Carrier, so dumps only compare with dumps of the same
    // kind of store.
    if (IsServerStoreUri(store)) return DumpTrackingOnServer(store);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + store);
    }
    sqlite3_stmt* select = nullptr;
    // Writing typeof before Cost, Pounds and Ounces tells text '5' apart from the numbers 5 and
    // 5.0, and quote() prints NULL apart from ''.
    sqlite3_prepare_v2(db,
                       "SELECT quote(rowid) || '|' || quote(NumericKey) || '|' || "
                       "quote(TrackingID) || '|' || quote(DateAdded) || '|' || typeof(Cost) || "
                       "':' || quote(Cost) || '|' || typeof(Pounds) || ':' || quote(Pounds) || "
                       "'|' || typeof(Ounces) || ':' || quote(Ounces) || '|' || quote(Carrier) "
                       "FROM Tracking ORDER BY rowid",
                       -1, &select, nullptr);
    std::vector<std::string> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

std::vector<JournalRun> Runs(const JournalFixture& f, const std::string& store) {
    // An empty store argument means the fixture's own store.
    const StoreJournal journal = JournalOfStore(store.empty() ? f.store : store, f.journal);
    return journal.journal->Runs(journal.identity);
}

std::vector<std::string> ChangeLines(const std::vector<RowChange>& changes) {
    std::vector<std::string> lines;
    std::map<int64_t, int64_t> firstSeen;  // a server row's place: its number in that order
    for (const RowChange& c : changes) {
        int64_t row = c.rowid;
        // try_emplace keeps a number that is already given. For example, rowids 57, 90, 88, 57
        // become 1, 2, 3, 1.
        if (StoresOnServer())
            row = firstSeen.try_emplace(c.rowid, static_cast<int64_t>(firstSeen.size()) + 1)
                      .first->second;
        std::string line = std::to_string(row) + " " + c.trackingId.ToText() + " " + c.stage;
        // k runs over Cost, Pounds and Ounces. A missing value prints as empty, as in ">5".
        for (size_t k = 0; k < 3; ++k)
            line += " " + c.before[k].ToText() + ">" + c.after[k].ToText();
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> kFixtureChanges = {
    "1 1Z001 cost update 5.25>12.4 1>2 0>8", "2 1Z002 cost update >5 0>1 0>8",
    "3 1Z002 cost update 4>5 >1 >8",         "1 1Z001 adjustments 12.4>15.55 2>2 8>8",
    "4 1Z003 adjustments 8.75>6.75 3>3 4>4",
};

}  // namespace tarnvale::test
