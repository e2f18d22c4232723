// What keeps the window on the app's page (rules in page_guard.hpp): navigations refused in
// decide-policy, no navigation entries in WebKit's context menu, and the page loaded again when
// its web process dies.
#include "shell/page_guard.hpp"
#include "shell_internal.hpp"

#include <cstdio>
#include <string>

namespace dizor::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const auto& shell = *static_cast<Shell*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A link's address, an asset:// file and a dropped file never replace the page, and no
    // second window opens: the page opens links outside through the opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        navigation_allowed(uri, shell.options.test_frame_source))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (shell.test_observer) shell.test_observer("navigation_refused", uri ? uri : "");
    return TRUE;
}

struct MenuAction {
    WebKitContextMenuAction action;
    const char* name;
    bool leaves_the_page; // loads another address, here or in a window or download of its own
};

constexpr MenuAction kMenuActions[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "open-link", true},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "open-link-in-new-window", true},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "download-link", true},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "open-image-in-new-window", true},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "download-image", true},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "copy-image", false},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "copy-image-address", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, "open-frame-in-new-window", true},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "back", true},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "forward", true},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "stop", true},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "reload", true},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy", false},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut", false},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste", false},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all", false},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, "open-video-in-new-window", true},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, "open-audio-in-new-window", true},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, "download-video", true},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, "download-audio", true},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "inspect-element", false},
};

const MenuAction* menu_action(WebKitContextMenuItem* item) {
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (const auto& a : kMenuActions)
        if (a.action == action) return &a;
    return nullptr;
}

// Removes the entries that leave the page, and the separators left at an end or side by side;
// answers the names of what stays, for the test build.
nlohmann::json keep_the_page(WebKitContextMenu* menu) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        const MenuAction* a = menu_action(item);
        if (a && a->leaves_the_page)
            webkit_context_menu_remove(menu, item);
        else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item))
            keep_the_page(sub);
    }
    g_list_free(items);
    nlohmann::json kept = nlohmann::json::array();
    WebKitContextMenuItem* open_separator = nullptr; // stays only if an entry follows it
    bool after_entry = false;
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (after_entry)
                open_separator = item;
            else
                webkit_context_menu_remove(menu, item);
            after_entry = false;
            continue;
        }
        open_separator = nullptr;
        after_entry = true;
        const MenuAction* a = menu_action(item);
        kept.push_back(a ? a->name
                         : "action-" +
                               std::to_string(webkit_context_menu_item_get_stock_action(item)));
    }
    if (open_separator) webkit_context_menu_remove(menu, open_separator);
    g_list_free(items);
    return kept;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    nlohmann::json kept = keep_the_page(menu);
    if (shell.test_observer) shell.test_observer("context_menu", kept);
    return webkit_context_menu_get_n_items(menu) == 0; // nothing left: no menu at all
}

// A plain page of the shell's own, with no script, for when the page is not loaded again.
std::string stopped_page(const Shell& shell, int deaths, bool out_of_memory) {
    const std::string& product = shell.context.config.product_name;
    const std::string why = out_of_memory ? "it ran out of memory" : "it crashed or was ended";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"color-scheme\" content=\"light dark\"><title>" +
           product + " stopped" +
           "</title></head><body style=\"font: 15px sans-serif; margin: 3em; max-width: 40em\">"
           "<h1 style=\"font-size: 1.4em\">The page stopped working</h1>"
           "<p id=\"stopped\">The page of " +
           product + " ended " + std::to_string(deaths) +
           " times in a row, each time soon after it was loaded again (last time " + why +
           "), so it is not loaded again.</p><p>Close this window and start " + product +
           " again. If this happens again, a file that the page shows at start may be the "
           "cause.</p></body></html>";
}

struct Reload {
    Shell* shell;
    bool out_of_memory;
};

gboolean reload_page(gpointer data) {
    const std::unique_ptr<Reload> r(static_cast<Reload*>(data));
    Shell& shell = *r->shell;
    if (!shell.view) return G_SOURCE_REMOVE;
    if (shell.deaths.reload_after_death(WebProcessDeaths::Clock::now()))
        webkit_web_view_load_uri(shell.view, shell.start_uri.c_str());
    else
        webkit_web_view_load_alternate_html(
            shell.view, stopped_page(shell, shell.deaths.in_a_row(), r->out_of_memory).c_str(),
            shell.start_uri.c_str(), nullptr);
    return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Only the shell would ask, and it asks only when the process passed its memory ceiling.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !shell.ended_for_memory) return;
    const bool out_of_memory =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || shell.ended_for_memory;
    shell.ended_for_memory = false;
    std::fprintf(stderr, "the page's web process %s\n",
                 out_of_memory ? "ran out of memory" : "ended unexpectedly");
    // From the main loop, once WebKit has finished with the dead process.
    g_idle_add(reload_page, new Reload{&shell, out_of_memory});
}

// For the test build, which sees no page while the web process is gone.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !shell.test_observer) return;
    const char* uri = webkit_web_view_get_uri(view);
    shell.test_observer("page_loaded", uri ? uri : "");
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (shell.test_observer && title && *title) shell.test_observer("page_title", title);
}

} // namespace

void guard_the_page(Shell& shell) {
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    g_signal_connect(shell.view, "notify::title", G_CALLBACK(on_title_changed), &shell);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     &shell);
}

} // namespace dizor::shell
