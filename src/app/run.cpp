#include "run.hpp"

#include "commands/vault_startup.hpp"
#include "shell/asset_table.hpp"
#include "shell/context_thread.hpp"
#include "single_instance.hpp"

#include <cstdlib>

namespace dizor {

void run(const ShellOptions& options) {
    // Folders and database first; their failures show later as the commands' error texts.
    auto state = prepare_vault();
    // One app per vault: a second start brings the running window forward and ends.
    const VaultClaim claim = claim_vault(state->vault_path());
    if (claim.held_elsewhere) std::exit(0);
    AppContext context = context_or_exit(build_context_on_thread(embedded_asset_table()));
    std::exit(run_shell(std::move(context), *state, options));
}

} // namespace dizor
