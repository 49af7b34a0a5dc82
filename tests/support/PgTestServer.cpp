/*
 * Sets up and queries PostgreSQL test clusters through libpq and the tools/pg-test-server.sh
 * script. SharedPgCluster finds the cluster folder in the environment, and ClusterIn reads its
 * "missing" and "uri" files. CreatePgStore drops, recreates and fills a database with one SQL
 * string, then returns a URI. PgUriFor builds that URI with a trailing "&schema=" part, which
 * ReadPgTracking strips off again before it connects. PrivatePgCluster runs the script's start,
 * restart, halt and stop commands on a folder of its own.
 */
#include "tests/support/PgTestServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnvale::test {

namespace {

// A file that cannot be opened reads as "", which ClusterIn takes as absent. Trailing newlines and
// spaces are dropped, so "x \n" becomes "x".
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

PgTestCluster ClusterIn(const std::string& folder) {
    PgTestCluster cluster;
    cluster.folder = folder;
    cluster.missing = ReadWhole(folder + "/missing");
    // A non-empty "missing" file wins, and the uri is then not read.
    if (!cluster.missing.empty()) return cluster;
    cluster.uri = ReadWhole(folder + "/uri");
    if (cluster.uri.empty()) {
        cluster.missing = "no PostgreSQL test cluster in " + folder +
                          " (run the tests through ctest, which starts one)";
    }
    return cluster;
}

// Single quotes are doubled: it's becomes 'it''s'.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string SourceDir() {
    // TARNVALE_SOURCE_DIR must be defined as a string when this file is compiled.
    return TARNVALE_SOURCE_DIR;
}

int RunScript(const std::string& command) {
    return std::system(command.c_str());
}

}  // namespace

// A variable that is set but empty counts as unset, so the lookup falls through to the next one.
PgTestCluster SharedPgCluster() {
    const char* folder = std::getenv("TARNVALE_PG_TEST_DIR");
    // The server pass of the suite names the cluster its stores live on.
    if (folder == nullptr || *folder == '\0') folder = std::getenv("TARNVALE_TEST_STORE_SERVER");
    if (folder == nullptr || *folder == '\0') {
        PgTestCluster none;
        none.missing = "TARNVALE_PG_TEST_DIR is not set: no PostgreSQL test cluster";
        return none;
    }
    return ClusterIn(folder);
}

void PgExecute(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    // ASSERT_EQ returns from this void function on failure, so no SQL is sent over a failed
    // connection.
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // Both statuses count as success, so a query that returns rows passes too. A failure is
    // non-fatal, and the result and connection are still released.
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << PQresultErrorMessage(result) << " in " << sql;
    PQclear(result);
    PQfinish(conn);
}

void CutTheRunsConnectionAtCommit(const std::string& uri) {
    // A deferred constraint trigger fires at commit for each updated Tracking row. It terminates
    // its own backend, so the connection of whatever transaction updated Tracking drops at its
    // commit.
    PgExecute(uri,
              "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
              "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(1); "
              "RETURN NULL; END$$; CREATE CONSTRAINT TRIGGER cut AFTER UPDATE ON \"Tracking\" "
              "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION cut()");
}

std::vector<std::string> PgColumn(const std::string& uri, const std::string& sql) {
    std::vector<std::string> values;
    PGconn* conn = PQconnectdb(uri.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    for (int i = 0; i < PQntuples(result); ++i)
        values.emplace_back(PQgetvalue(result, i, 0));
    PQclear(result);
    PQfinish(conn);
    return values;
}

std::string PgUriFor(const PgTestCluster& cluster, const std::string& database,
                     const std::string& user, const std::string& schema) {
    // The cluster's URI is postgresql://postgres@/postgres?host=...&port=...
    const std::string& uri = cluster.uri;
    const size_t query = uri.find('?');
    std::string out = "postgresql://" + user + "@/" + database + uri.substr(query);
    if (!schema.empty()) out += "&schema=" + schema;
    return out;
}

std::string CreatePgStore(const PgTestCluster& cluster, const std::string& database,
                          const std::vector<TrackingSeed>& rows,
                          const std::optional<std::string>& companyName,
                          const std::string& schema) {
    // WITH (FORCE) closes the other sessions still open on a database of the same name, so it can
    // be dropped and rebuilt.
    PgExecute(cluster.uri, "DROP DATABASE IF EXISTS \"" + database + "\" WITH (FORCE)");
    PgExecute(cluster.uri, "CREATE DATABASE \"" + database + "\"");
    // This URI names no schema, so the script sets search_path itself.
    const std::string admin = PgUriFor(cluster, database);
    // "Seq" only gives the tests the order the rows were added in; a real store has more
    // columns than the program uses, too.
    std::string sql = "CREATE SCHEMA IF NOT EXISTS \"" + schema + "\"; SET search_path = \"" +
                      schema +
                      "\"; CREATE TABLE \"Tracking\" (\"Seq\" serial, \"NumericKey\" bigint, "
                      "\"TrackingID\" text, \"DateAdded\" timestamp, \"Cost\" numeric, "
                      "\"Pounds\" integer, \"Ounces\" integer); CREATE INDEX ON \"Tracking\" "
                      "(lower(\"TrackingID\")); CREATE TABLE \"SystemParametersBackEnd\" "
                      "(\"ParameterName\" text, \"ParameterText\" text);";
    for (const TrackingSeed& row : rows) {
        auto number = [](const std::optional<int64_t>& value) {
            return value ? std::to_string(*value) : std::string("NULL");
        };
        // All rows are appended to one string and sent by a single PQexec.
        sql +=
            "INSERT INTO \"Tracking\" (\"NumericKey\", \"TrackingID\", \"DateAdded\", "
            "\"Cost\", \"Pounds\", \"Ounces\") VALUES (" +
            std::to_string(row.NumericKey) + ", " + Literal(row.TrackingID) + ", " +
            Literal(row.DateAdded) + ", " + (row.Cost ? Literal(*row.Cost) : "NULL") + ", " +
            number(row.Pounds) + ", " + number(row.Ounces) + ");";
    }
    if (companyName) {
        sql += "INSERT INTO \"SystemParametersBackEnd\" VALUES ('CompanyName', " +
               Literal(*companyName) + ");";
    }
    PgExecute(admin, sql);
    // The public schema gets no suffix, which matches the default that ReadPgTracking and
    // ExecuteSql assume.
    return PgUriFor(cluster, database, "postgres", schema == "public" ? "" : schema);
}

std::vector<TrackingState> ReadPgTracking(const std::string& storeUri) {
    std::string uri = storeUri;
    std::string schema = "public";
    // "&schema=" is 8 characters long. Everything after it is taken as the schema, so it must come
    // last, as PgUriFor writes it.
    const size_t at = uri.find("&schema=");
    if (at != std::string::npos) {
        schema = uri.substr(at + 8);
        uri.erase(at);
    }
    std::vector<TrackingState> rows;
    PGconn* conn = PQconnectdb(uri.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    // A numeric keeps the scale it was written with (3.50); the value is what is compared.
    const std::string sql =
        "SELECT \"Seq\", \"NumericKey\", \"TrackingID\", trim_scale(\"Cost\"), "
        "\"Pounds\", \"Ounces\" FROM \"" +
        schema + "\".\"Tracking\" ORDER BY \"Seq\"";
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    for (int i = 0; i < PQntuples(result); ++i) {
        // Seq and NumericKey are parsed with atoll. The other columns stay text, with NULL as "".
        rows.push_back({std::atoll(PQgetvalue(result, i, 0)), std::atoll(PQgetvalue(result, i, 1)),
                        PQgetvalue(result, i, 2), PQgetvalue(result, i, 3),
                        PQgetvalue(result, i, 4), PQgetvalue(result, i, 5)});
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

PrivatePgCluster::PrivatePgCluster() {
    std::string folder = "/tmp/tarnvale-pg-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    cluster_.folder = folder;
    script_ = SourceDir() + "/tools/pg-test-server.sh";
    // started_ is still false here, so the script is told "start".
    Start();
}

PrivatePgCluster::~PrivatePgCluster() {
    // Output is discarded and the exit code is ignored, since a destructor cannot report them.
    RunScript(script_ + " stop '" + cluster_.folder + "' >/dev/null 2>&1");
}

void PrivatePgCluster::Start() {
    EXPECT_EQ(
        RunScript(script_ + " " + (started_ ? "restart" : "start") + " '" + cluster_.folder + "'"),
        0);
    started_ = true;
    // The script writes the uri or missing file, so the cluster is read again. Passing the same
    // folder keeps cluster_.folder.
    cluster_ = ClusterIn(cluster_.folder);
}

void PrivatePgCluster::Stop() {
    // cluster_ is left unchanged, so a later Start reuses the same folder with "restart".
    EXPECT_EQ(RunScript(script_ + " halt '" + cluster_.folder + "'"), 0);
}

}  // namespace tarnvale::test
