#pragma once

#include <string>

#include "store/StoreEngine.h"
#include "store/postgres/PgConnection.h"

namespace tarnvale {

// A PostgreSQL store behind a store connection: the connection named by a "postgresql://" URI.
class PgEngine final : public StoreEngine {
  public:
    // Throws StoreError naming the store when it cannot be reached or lacks the tables.
    explicit PgEngine(const std::string& uri) { server_.Open(uri); }

    const std::string& Name() const override { return server_.Name(); }
    std::string Identity() const override { return server_.Identity(); }
    // A user without the right to write Tracking learns it at the run's first write.
    bool IsReadOnly() const override { return false; }
    void BeginTransaction(bool forWriting) override { server_.BeginTransaction(forWriting); }
    void CommitTransaction() override { server_.CommitTransaction(); }
    void RollbackTransaction() override { server_.RollbackTransaction(); }
    bool InTransaction() const override { return server_.InTransaction(); }
    [[noreturn]] void Fail(const std::string& what) const override {
        server_.Fail(what.c_str(), nullptr);
    }
    PgConnection* Server() override { return &server_; }

  private:
    PgConnection server_;
};

}  // namespace tarnvale
