#include "vault_startup.hpp"

#include "base/file_system.hpp"
#include "commands/schema.hpp"
#include "commands/unclean_stop.hpp"
#include "commands/vault_staging.hpp"
#include "platform/documents.hpp"

#include <filesystem>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// Folders, database, then the staged files: those whose rows committed are placed, the others
// removed. At start-up a folder that cannot be made is passed over (its commands fail later);
// the command answers it. What the catalogue check finds that keeps the commands off it is
// kept in the state, and nothing further touches the catalogue.
Result<Connection> prepare_vault_at(VaultSession& session, bool at_start_up) {
    AppState& state = session.state();
    const fs::path root = state.vault_path();
    for (const char* name : kVaultFolders) {
        auto made = make_dirs(root / name);
        if (!made && !at_start_up) return made.take_error();
    }
    auto check = init_db(session.pool(), path_text(root / "db" / "vault.db"),
                         at_start_up ? Connection::Missing::create : Connection::Missing::fail);
    state.set_catalogue_fault(
        check.keeps_commands_off ? std::optional<std::string>(check.conn.error()) : std::nullopt);
    if (!check.conn) return check.conn.take_error();
    if (auto r = finish_recorded_placements(session, *check.conn); !r) return r.take_error();
    clean_staging(session);
    return std::move(check.conn);
}

} // namespace

std::filesystem::path vault_root() {
    return fs::path(platform::documents_folder().value_or(".")) / kVaultFolderName;
}

std::unique_ptr<VaultSession> prepare_vault() {
    const fs::path root = vault_root();
    const fs::path db_path = root / "db" / "vault.db";
    auto session = std::make_unique<VaultSession>(path_text(db_path), path_text(root));
    if (auto conn = prepare_vault_at(*session, true)) {
        (void)check_runs_that_ended_uncleanly(*conn, path_text(db_path));
        if (auto run = record_this_run(*conn, path_text(db_path)))
            session->hold_run(std::move(*run));
    }
    return session;
}

Result<void> initialize_vault(VaultSession& session) {
    auto conn = prepare_vault_at(session, false);
    if (!conn) return conn.take_error();
    return {};
}

} // namespace dizor
