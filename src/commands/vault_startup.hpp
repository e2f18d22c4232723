#pragma once
// Preparing the vault: its folders, its database, and what a crash left unfinished. Start-up
// and the initialize_vault command take the same path; only start-up makes a missing database.
#include "base/result.hpp"
#include "commands/vault_session.hpp"

#include <filesystem>
#include <memory>

namespace dizor {

inline constexpr const char* kVaultFolderName = "VANDREL3RAvoda";

// The vault's root: the folder below Documents (the current folder when there is none).
std::filesystem::path vault_root();

// Start-up: finds the root, prepares the vault, checks the thumbnails of runs that did not end
// cleanly and records this run in the session, until the session closes. Nothing here can stop
// the program; a failure shows later as the error text of each command.
std::unique_ptr<VaultSession> prepare_vault();

// The command: the same preparation of a vault that exists. Answers the first failure, and
// keeps what it found of the catalogue in the state (a fault found at start-up and since
// mended no longer keeps the commands off).
Result<void> initialize_vault(VaultSession& session);

} // namespace dizor
