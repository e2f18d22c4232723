#include "vault_session.hpp"

#include <unistd.h>

namespace dizor {

VaultSession::VaultSession(std::string db_path, std::string vault_path)
    : state_(std::move(db_path), std::move(vault_path)) {}

VaultSession::~VaultSession() {
    close();
}

void VaultSession::hold_run(RecordedRun run) {
    run_ = std::move(run);
}

void VaultSession::close() {
    // Before the pool closes, so that the log is written back once, after the record went.
    if (run_ && run_->pid == ::getpid()) {
        if (auto conn = pool_.take(state_.db_path())) {
            (void)drop_placed_records(*this, *conn);
            end_run(*conn, *run_);
        }
    }
    run_.reset();
    pool_.close_all();
}

Result<Connection> get_conn(VaultSession& session) {
    if (auto fault = session.state().catalogue_fault()) return fail(std::move(*fault));
    return session.pool().take(session.state().db_path());
}

std::string get_vault_path(const VaultSession& session) {
    return session.state().vault_path();
}

} // namespace dizor
