#pragma once
// The desktop shell: the window "main" with its web view, the page and local-file schemes, the
// call bridge and the plugins. The only part of the program that knows GTK and WebKit.
#include "commands/vault_session.hpp"
#include "shell/app_context.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace dizor {

namespace shell {
struct Shell;
}

// Brings the window forward, given the launcher's activation token (possibly empty); runs on
// the main loop.
using PresentWindow = std::function<void(const std::string& activation_token)>;

struct ShellOptions {
    bool automation = false;            // allow WebDriver to drive the window (test build only)
    bool mark_first_initialize = false; // print a start-up mark at the first initialize_vault
    // The test build's picking and dropping hooks, installed once the web view exists.
    void (*install_test_hooks)(shell::Shell&) = nullptr;
    std::string test_frame_source; // admitted by the page's policy (test build only)
    // The page's web process memory ceiling in MiB; 0: half the machine, at most 4 GiB.
    std::uint32_t web_memory_limit_mib = 0;
    // Handed the window's presenter once the window exists (a later start asks for it).
    std::function<void(PresentWindow)> window_ready;
};

// Opens the window and runs the event loop until it is closed; answers the exit code.
int run_shell(AppContext context, VaultSession& session, const ShellOptions& options);

} // namespace dizor
