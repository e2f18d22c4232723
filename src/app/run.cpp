#include "run.hpp"

#include "commands/vault_startup.hpp"
#include "platform/single_instance.hpp"
#include "shell/asset_table.hpp"
#include "shell/context_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace dizor {

void run(const ShellOptions& options) {
    // One app per vault, claimed before anything of the vault is prepared: a later start brings
    // the running window forward and ends without migrating or cleaning a vault in use.
    const auto root = vault_root();
    auto claim = platform::SingleInstance::claim(root);
    if (!claim) {
        std::fprintf(stderr, "vandrel-3d-dizor: cannot claim the vault: %s\n",
                     claim.error().c_str());
        std::exit(1);
    }
    if (!*claim) std::exit(0);
    platform::SingleInstance& instance = **claim;
    // Folders and database; their failures show later as the commands' error texts.
    auto session = prepare_vault();
    auto built = build_context_on_thread(embedded_asset_table());
    if (!built) session->close(); // the run ends here, and removes its record as any end does
    AppContext context = context_or_exit(std::move(built));
    ShellOptions shell_options = options;
    shell_options.window_ready = [&instance](PresentWindow present) {
        instance.serve(std::move(present));
    };
    const int code = run_shell(std::move(context), *session, shell_options);
    // Every command has finished with the shell's worker: this run's record goes, then the
    // connections close.
    session->close();
    std::exit(code);
}

} // namespace dizor
