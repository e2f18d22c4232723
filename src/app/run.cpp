#include "run.hpp"

#include "commands/vault_startup.hpp"
#include "shell/asset_table.hpp"
#include "shell/context_thread.hpp"

#include <cstdlib>

namespace dizor {

void run(const ShellOptions& options) {
    // Folders and database first; their failures show later as the commands' error texts.
    auto state = prepare_vault();
    AppContext context = context_or_exit(build_context_on_thread(embedded_asset_table()));
    std::exit(run_shell(std::move(context), *state, options));
}

} // namespace dizor
