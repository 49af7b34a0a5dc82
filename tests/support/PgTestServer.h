#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestStore.h"

namespace tarnvale::test {

// The throw-away PostgreSQL cluster the test scripts start (tools/pg-test-server.sh): its
// folder is named by TARNVALE_PG_TEST_DIR. Empty with a reason when there is none; the tests
// that need it then skip with that reason.
struct PgTestCluster {
    std::string uri;     // as the superuser postgres, database postgres
    std::string folder;  // holds the socket
    std::string missing;
};
PgTestCluster SharedPgCluster();

// Runs SQL as the superuser on a database of the cluster; fails the test on an error.
void PgExecute(const std::string& uri, const std::string& sql);
// A check deferred to the commit that ends the run's own connection there: the server then
// keeps the whole run or nothing, and only it knows which.
void CutTheRunsConnectionAtCommit(const std::string& uri);
// The first column of every row a query returns, as text ("" for NULL).
std::vector<std::string> PgColumn(const std::string& uri, const std::string& sql);

// The same URI aimed at another database (or another user, when user is given).
std::string PgUriFor(const PgTestCluster& cluster, const std::string& database,
                     const std::string& user = "postgres", const std::string& schema = "");

// A fresh database named after the test, holding an Order Manager store in schema (Tracking
// as the demo declares it, with an index on lower("TrackingID")). Returns the store URI.
std::string CreatePgStore(const PgTestCluster& cluster, const std::string& database,
                          const std::vector<TrackingSeed>& rows,
                          const std::optional<std::string>& companyName = "Sample Shop",
                          const std::string& schema = "public");

// Every Tracking row of the store, in the order they were inserted (rowid is 1-based order).
std::vector<TrackingState> ReadPgTracking(const std::string& storeUri);

// A cluster of a test's own, for tests that stop the server; stopped and removed at the end.
class PrivatePgCluster {
  public:
    PrivatePgCluster();
    ~PrivatePgCluster();
    const PgTestCluster& Cluster() const { return cluster_; }
    void Stop();   // the server goes away at once, as a crash or a pulled cable would
    void Start();  // again, on the same folder

  private:
    PgTestCluster cluster_;
    std::string script_;
    bool started_ = false;
};

}  // namespace tarnvale::test

// Skips the test when no PostgreSQL test cluster runs.
#define REQUIRE_PG_CLUSTER(cluster)                                                      \
    const ::tarnvale::test::PgTestCluster cluster = ::tarnvale::test::SharedPgCluster(); \
    if (!cluster.missing.empty()) GTEST_SKIP() << cluster.missing
