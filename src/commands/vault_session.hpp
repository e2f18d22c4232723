#pragma once
// A run's session on one vault: the state the commands share, and what they keep between calls
// beside it (pooled connections, what staging remembers, the units whose records wait to be
// dropped, this run's record). Start-up makes it and the shell hands it to every command; the
// run's end closes it. Each session keeps its own, so a process may hold sessions on several
// vaults (tests do).
#include "app_state.hpp"
#include "base/result.hpp"
#include "connection_pool.hpp"
#include "sqlite.hpp"
#include "unclean_stop.hpp"
#include "vault_staging.hpp"

#include <optional>
#include <string>

namespace dizor {

class VaultSession {
  public:
    VaultSession(std::string db_path, std::string vault_path);
    // Closes it, when the run's end has not.
    ~VaultSession();
    // Connections and placements point into it.
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    AppState& state() { return state_; }
    const AppState& state() const { return state_; }
    ConnectionPool& pool() { return pool_; }
    StagingMemory& staging() { return staging_; }

    // This run's record, removed when the session closes.
    void hold_run(RecordedRun run);

    // The run's end, once no command runs: the records of the units it placed and this run's
    // record go, then the pooled connections close, the last of them writing the log back. A
    // connection taken later is closed when it is given back.
    void close();

  private:
    AppState state_;
    ConnectionPool pool_;
    StagingMemory staging_;
    std::optional<RecordedRun> run_;
};

// A connection for a command; the catalogue's fault, when start-up found one.
Result<Connection> get_conn(VaultSession& session);
std::string get_vault_path(const VaultSession& session);

} // namespace dizor
