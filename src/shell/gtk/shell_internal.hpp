#pragma once
// What the shell's parts share: the context, the vault's session, the scopes and the widgets.
#include "base/result.hpp"
#include "commands/vault_session.hpp"
#include "render_route.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_worker.hpp"
#include "shell/drag_tracker.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_guard.hpp"
#include "shell/path_scope.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace dizor::shell {

// An open dialog's answer given without showing the dialog.
struct QueuedDialogAnswer {
    std::optional<std::string> error;
    std::optional<std::vector<std::string>> paths; // nullopt: cancelled
};

struct Shell {
    Shell(AppContext c, VaultSession& s, ShellOptions o)
        : context(std::move(c)), session(s), options(o) {}

    AppContext context;
    VaultSession& session; // handed to every command
    ShellOptions options;
    PathScope asset_scope; // the vault root, and what the user picked or dropped
    PathScope fs_scope;    // only what the user picked or dropped
    // Pictures drawn for the page by the decoding helper (the local-file scheme's renderings).
    std::shared_ptr<PictureRenderService> picture_renders = start_picture_renders();
    EventHub events;
    CommandWorker worker;
    WebKitWebContext* web_context = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    DragTracker drag;
    guint drag_leave_source = 0;
    bool initialize_marked = false;
    // Set by the test build only: answers an open dialog instead of showing it; nullopt shows it.
    std::function<std::optional<QueuedDialogAnswer>(const nlohmann::json& options)>
        answer_open_dialog;
    std::string content_policy; // the Content-Security-Policy header of the page; empty: none
    std::string start_uri;      // the page's address at start, and after its web process died
    WebProcessDeaths deaths;
    bool ended_for_memory = false; // the shell ended the web process for its memory
    // Set by the test build only: told what the shell showed or loaded (the kinds: the "observed"
    // op of test_hooks.hpp).
    std::function<void(std::string_view what, const nlohmann::json& detail)> test_observer;

    // A path the user picked or dropped: a file as itself, a folder with everything below it.
    void admit_user_path(const std::string& path, bool folder);
    void emit(std::string_view event, const nlohmann::json& payload);
};

using PluginDone = std::function<void(Result<nlohmann::json>)>;

void register_schemes(Shell& shell);
void install_bridge(Shell& shell); // on shell.view
void install_page_scripts(WebKitUserContentManager* ucm);
void connect_drag_and_drop(Shell& shell);
// A drag as GTK reports it, from the point where GTK hands over positions (physical pixels)
// and paths; the GTK signals and the test build's drops both come through here.
void drag_moved(Shell& shell, double x, double y);
void drag_left(Shell& shell);
void drag_dropped(Shell& shell, double x, double y);
void drag_data_arrived(Shell& shell, const std::vector<std::string>& paths,
                       std::optional<std::pair<double, double>> at);
void connect_script_dialogs(Shell& shell);
// Keeps the view on the app's page: navigations, the context menu, the web process's death.
void guard_the_page(Shell& shell);
// Ends the page's web process whenever it holds more than `limit_mib` of its own.
void watch_web_memory(Shell& shell, std::uint32_t limit_mib);

// The dialog plugin; false when it offers no such operation.
bool dialog_operation(Shell& shell, std::string_view op, const nlohmann::json& args,
                      PluginDone done);
// The opener: the address through the desktop's default handler.
Result<nlohmann::json> open_with_default_handler(const nlohmann::json& args);

} // namespace dizor::shell
