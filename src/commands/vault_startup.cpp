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
// the command answers it.
Result<Connection> prepare_vault_at(const fs::path& root, bool at_start_up) {
    for (const char* name : kVaultFolders) {
        auto made = make_dirs(root / name);
        if (!made && !at_start_up) return made.take_error();
    }
    auto conn = init_db(path_text(root / "db" / "vault.db"),
                        at_start_up ? Connection::Missing::create : Connection::Missing::fail);
    if (!conn) return conn.take_error();
    if (auto r = finish_recorded_placements(*conn); !r) return r.take_error();
    clean_staging(root);
    return conn;
}

} // namespace

std::filesystem::path vault_root() {
    return fs::path(platform::documents_folder().value_or(".")) / kVaultFolderName;
}

std::unique_ptr<AppState> prepare_vault() {
    const fs::path root = vault_root();
    const fs::path db_path = root / "db" / "vault.db";
    if (auto conn = prepare_vault_at(root, true)) {
        (void)check_runs_that_ended_uncleanly(*conn, path_text(db_path));
        (void)record_this_run(*conn, path_text(db_path));
    }
    return std::make_unique<AppState>(path_text(db_path), path_text(root));
}

Result<void> initialize_vault(const AppState& state) {
    auto conn = prepare_vault_at(state.vault_path(), false);
    if (!conn) return conn.take_error();
    return {};
}

} // namespace dizor
