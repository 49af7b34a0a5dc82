// What `tarnvale check` says about a PostgreSQL store's layout.
#include "store/StoreFindings.h"

#include "store/StoreConnection.h"
#include "store/postgres/PgConnection.h"

namespace tarnvale {

namespace {

// Missing tables, columns, the index on lower("TrackingID"), and whether this user may write
// Tracking.
std::vector<StoreFinding> FindServerStoreProblems(PgConnection& server) {
    std::vector<StoreFinding> findings;
    auto problem = [&](std::string text) {
        findings.push_back({StoreFinding::Kind::Problem, std::move(text)});
    };
    auto note = [&](std::string text) {
        findings.push_back({StoreFinding::Kind::Note, std::move(text)});
    };
    const std::string& schema = server.Schema();
    const std::string schemaName = "the schema \"" + schema + "\"";
    struct Needed {
        const char* table;
        std::vector<const char*> columns;
    };
    const Needed needed[] = {
        {"Tracking", {"NumericKey", "TrackingID", "DateAdded", "Cost", "Pounds", "Ounces"}},
        {"SystemParametersBackEnd", {"ParameterName", "ParameterText"}}};
    bool trackingThere = false;
    for (const Needed& table : needed) {
        // attnum > 0 leaves out system columns such as ctid. A table that to_regclass cannot find
        // yields no rows.
        PgResult columns = server.Execute(
            "SELECT a.attname FROM pg_catalog.pg_attribute a WHERE a.attrelid = to_regclass($1) "
            "AND a.attnum > 0 AND NOT a.attisdropped",
            {QuoteIdentifier(schema) + "." + QuoteIdentifier(table.table)}, "to be read");
        PgResult exists = server.Execute(
            "SELECT to_regclass($1) IS NOT NULL",
            {QuoteIdentifier(schema) + "." + QuoteIdentifier(table.table)}, "to be read");
        // A missing table gets one problem, and its columns are not checked.
        if (exists.Text(0, 0) != "t") {
            problem(std::string("The table ") + table.table + " is missing from " + schemaName +
                    " (names compare with their letter case on PostgreSQL).");
            continue;
        }
        if (std::string_view(table.table) == "Tracking") trackingThere = true;
        for (const char* column : table.columns) {
            bool found = false;
            // The names compare exactly, letter case included.
            for (int i = 0; i < columns.Rows() && !found; ++i)
                found = columns.Text(i, 0) == column;
            if (!found) {
                problem(std::string("The table ") + table.table + " has no column " + column +
                        " (names compare with their letter case on PostgreSQL).");
            }
        }
    }
    // The index check and the privilege check both need Tracking, so they stop here when it is
    // missing.
    if (!trackingThere) return findings;
    const std::string tracking = QuoteIdentifier(schema) + ".\"Tracking\"";
    // indpred IS NULL skips partial indexes. The definition of the index's first column has to
    // match one of the two forms PostgreSQL prints for lower("TrackingID").
    PgResult index = server.Execute(
        "SELECT count(*) FROM pg_catalog.pg_index i WHERE i.indrelid = to_regclass($1) AND "
        "i.indpred IS NULL AND pg_catalog.pg_get_indexdef(i.indexrelid, 1, true) IN "
        "('lower(\"TrackingID\")', 'lower(\"TrackingID\"::text)')",
        {tracking}, "to be read");
    if (index.Text(0, 0) == "0") {
        note(
            "Tracking has no index on lower(\"TrackingID\"): every run reads the whole table to "
            "find its tracking numbers. CREATE INDEX ON " +
            tracking + " (lower(\"TrackingID\")) makes it quick.");
    }
    PgResult rights =
        server.Execute("SELECT has_table_privilege($1, 'UPDATE')", {tracking}, "to be read");
    if (rights.Text(0, 0) != "t") {
        note(
            "This user may read Tracking but not change it: only \"Report only\" runs can be "
            "made.");
    }
    return findings;
}

}  // namespace

// A failure to connect goes into failure and not into findings, and the result is not usable.
StoreInspection InspectServerStore(const std::string& uri) {
    StoreInspection inspection;
    PgConnection inspect;
    try {
        inspect.OpenForInspection(uri);
        inspection.name = inspect.Name();
    } catch (const std::exception& error) {
        inspection.failure = error.what();
        return inspection;
    }
    try {
        inspection.findings = FindServerStoreProblems(inspect);
        // Any Problem ends the inspection before the full open is tried.
        for (const StoreFinding& finding : inspection.findings)
            if (finding.kind == StoreFinding::Kind::Problem) return inspection;
        // A run opens it as it would be opened for one.
        StoreConnection store;
        // The connection is opened only to see whether it throws. Any error becomes a Problem.
        store.Open(uri);
    } catch (const std::exception& error) {
        inspection.findings.push_back({StoreFinding::Kind::Problem, error.what()});
        return inspection;
    }
    // The result is usable only when no Problem was found and the full open succeeded.
    inspection.usable = true;
    return inspection;
}

}  // namespace tarnvale
