/*
 * Locks the vault for this run, or asks the app already holding it to present its window.
 */
#include "single_instance.hpp"

#include "shell/instance_channel.hpp"

#include <filesystem>

namespace dizor {

VaultClaim claim_vault(const std::string& vault_root) {
    auto attempt = platform::try_lock_file(std::filesystem::path(vault_root) / "db" / "app.lock");
    if (attempt.state != platform::LockState::held_elsewhere)
        return VaultClaim{false, std::move(attempt.lock)};
    (void)shell::ask_running_app_to_present(vault_root);
    // Whether that request succeeded makes no difference: the vault is taken.
    return VaultClaim{true, std::nullopt};
}

} // namespace dizor
