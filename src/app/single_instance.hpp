#pragma once
// One app per vault: the first start holds a lock in the vault's "db" folder for its whole
// run; a second start on the same vault asks the first to bring its window forward and ends.
// The lock needs no session bus. dizor-ipc does not take it: it is a tool on the vault, used
// beside the running app.
#include "platform/file_lock.hpp"

#include <optional>
#include <string>

namespace dizor {

struct VaultClaim {
    bool held_elsewhere = false;            // another start runs the app on this vault
    std::optional<platform::FileLock> lock; // keep for the whole run
};

// Takes the lock of the vault at `vault_root`. When another start holds it, asks that one to
// present its window first. A vault whose lock file cannot be made (a read-only folder) runs
// unlocked, as it would have before.
VaultClaim claim_vault(const std::string& vault_root);

} // namespace dizor
