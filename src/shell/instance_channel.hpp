#pragma once
// The channel between two starts of the app on one vault: the running app listens, a second
// start asks it to bring its window forward and then ends. The channel is an abstract local
// socket named after the user and the vault, so it needs no session bus and leaves no file.
#include <string>

namespace dizor::shell {

struct Shell;

// The second start's side: asks the app running on `vault_root` to present its window, passing
// the launcher's activation token so the desktop lets the window come forward. Waits a few
// seconds for an app that is still starting; false when none answered.
bool ask_running_app_to_present(const std::string& vault_root);

// The running app's side: from now on, a request from the same user presents the window.
void serve_present_requests(Shell& shell);

} // namespace dizor::shell
