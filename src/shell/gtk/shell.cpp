/*
 * Builds the application's GTK window with its WebKit view, runs the main loop and returns the
 * exit code. One Shell object holds the shared state, and the signal handlers receive it as a raw
 * pointer, so it has to outlive the loop. The order of the setup matters: scope and content policy
 * come first, then the web context with its schemes, the view, the handlers on the view, the
 * window, and the first load last. Closing the window ends the loop and clears the window and view
 * pointers, which is why emit and present test them before use.
 */
#include "shell/shell.hpp"

#include "shell/content_security_policy.hpp"
#include "shell/extension_folder.hpp"
#include "shell/uri_text.hpp"
#include "shell/web_memory.hpp"
#include "shell_internal.hpp"
#include "window_close.hpp"

#include <cstdio>
#include <filesystem>

namespace dizor {

namespace shell {

// A path the user chose becomes readable in both scopes at once, so the page can load it through
// the local-file scheme as well as through whatever checks fs_scope.
void Shell::admit_user_path(const std::string& path, bool folder) {
    for (PathScope* scope : {&asset_scope, &fs_scope}) {
        if (folder)
            scope->allow_directory(path);
        else
            scope->allow_file(path);
    }
}

// Sends an event into the page as a script and does not wait for its result. An empty script means
// there is nothing to dispatch, and a null view means the window is gone; both are skipped
// quietly. The -1 tells WebKit that the script is null-terminated.
void Shell::emit(std::string_view event, const nlohmann::json& payload) {
    const std::string script = events.dispatch_script(event, payload);
    if (script.empty() || !view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

namespace {

// Called through the callback given to window_ready, which may fire after the window was
// destroyed, hence the null test.
void present(Shell& shell, const std::string& token) {
    if (!shell.window) return;
    GtkWindow* window = GTK_WINDOW(shell.window);
    // The token carries the launch's time, which lets the desktop raise and focus the window.
    if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
    gtk_window_present(window);
}

std::string data_folder(const std::string& identifier) {
    return (std::filesystem::path(g_get_user_data_dir()) / identifier).string();
}

// The vault root, and every "$VAULT/**" pattern of the configured scope.
void seed_asset_scope(Shell& shell) {
    std::error_code ec;
    const auto vault =
        std::filesystem::absolute(shell.session.state().vault_path(), ec).lexically_normal();
    for (const auto& pattern : shell.context.config.security.asset_scope)
        if (pattern == "$VAULT/**") shell.asset_scope.allow_directory(vault.string());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Subscriptions belong to the document that made them.
    if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(data)->events.clear();
}

// WebKit asks for a view when an automation session wants one. The shell has a single view and
// hands that out instead of creating another.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const ProductInfo& product = static_cast<Shell*>(data)->context.product;
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The name reported to the automation client is the program name set early in run_shell.
    webkit_application_info_set_name(info, g_get_prgname());
    webkit_application_info_set_version(info, product.version.major, product.version.minor,
                                        product.version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// A limit given in the options wins; 0 means none was given, and the limit is then derived from
// the machine's physical memory.
std::uint32_t web_memory_limit(const Shell& shell) {
    return shell.options.web_memory_limit_mib ? shell.options.web_memory_limit_mib
                                              : web_memory_limit_mib(physical_memory_bytes());
}

WebKitWebContext* make_web_context(Shell& shell, const std::filesystem::path& extensions) {
    const std::string dir = data_folder(shell.context.config.identifier);
    const std::string cache = dir + "/cache";
    // An incognito window gets an ephemeral manager, which keeps website data in memory only.
    // Otherwise data goes to the identifier's folder under the user data directory, with the cache
    // in a subfolder of it.
    WebKitWebsiteDataManager* data =
        shell.context.main_window().incognito
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", dir.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
    // WebKit releases its caches as the process nears the limit and, where it can, ends it
    // past the limit; the shell's own watch (watch_web_memory) ends it where WebKit does not.
    const std::uint32_t limit = web_memory_limit(shell);
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, limit);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    // Checked often: a decode can take gigabytes within WebKit's default 30 s.
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    auto* ctx =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        /*"memory-pressure-settings", memory,*/ nullptr));
    webkit_memory_pressure_settings_free(memory);
    // The context holds its own reference to the data manager, so ours is dropped. The context
    // itself is returned with a reference that belongs to the caller.
    g_object_unref(data);
    // WebKit reads this folder when it starts a web process, so it has to be set before the first
    // page load.
    webkit_web_context_set_web_extensions_directory(ctx, extensions.c_str());
    if (shell.options.automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }
    return ctx;
}

void set_window_icon(GtkWindow* window, std::span<const unsigned char> rgba) {
    // Accepts only 32 by 32 pixels of 4 bytes each, 4096 bytes in all; an icon of another size, or
    // none, leaves the window without one.
    if (rgba.size() != 32 * 32 * 4) return;
    // The static variant does not copy, so the icon's memory must stay valid for as long as the
    // pixbuf lives. Each row spans 32 * 4 = 128 bytes.
    GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

GtkWidget* make_window(const WindowSettings& w, std::span<const unsigned char> icon) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_role(win, w.label.c_str()); // the label, visible to tests as WM_WINDOW_ROLE
    gtk_widget_set_name(window, w.label.c_str());
    gtk_window_set_default_size(win, static_cast<int>(w.width), static_cast<int>(w.height));
    // One minimum is enough to set the hints, and the missing one counts as 0: a minimum width of
    // 800 alone gives 800 by 0, which leaves the height unrestricted.
    if (w.min_width || w.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(w.min_width.value_or(0));
        hints.min_height = static_cast<int>(w.min_height.value_or(0));
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (w.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(win, w.resizable);
    gtk_window_set_decorated(win, w.decorations);
    gtk_window_set_deletable(win, w.closable);
    gtk_window_set_focus_on_map(win, w.focus); // takes the focus when shown; focusable always
    set_window_icon(win, icon);
    if (w.fullscreen) gtk_window_fullscreen(win);
    return window;
}

// The default "index.html" maps to the bare root, so the page starts at its root route. Another
// value is appended after the slash, so it should not begin with one: "viewer" gives the origin
// followed by "/viewer".
std::string start_uri(const WindowSettings& w) {
    std::string uri = std::string(kPageOrigin) + "/";
    if (w.url != "index.html") uri += w.url;
    return uri;
}

} // namespace

} // namespace shell

int run_shell(AppContext context, VaultSession& session, const ShellOptions& options) {
    using namespace shell;
    // The checking variant returns false where plain gtk_init would end the process, so the
    // failure can be reported with an exit code of its own.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the application: cannot open a display\n");
        return 101;
    }
    g_set_prgname("vandrel-3d-dizor");
    g_set_application_name(context.config.product_name.c_str());

    // Looked up before the shell is built, so that a broken installation stops here with a message
    // instead of opening a window.
    const auto extensions = page_channel_folder(executable_folder());
    if (!extensions) {
        std::fprintf(stderr,
                     "error while running the application: %s is missing (looked in "
                     "web-extensions/ beside the executable and in "
                     "../lib/vandrel-3d-dizor/web-extensions/)\n",
                     std::string(kPageChannelModule).c_str());
        return 1;
    }
    // The context is moved into the shell, so from here on it must be read through shell->context.
    // The session is held by reference and has to outlive the shell.
    auto shell = std::make_unique<Shell>(std::move(context), session, options);
    seed_asset_scope(*shell);
    // The page handler reads this policy on each request, so it must be complete before the first
    // load. An unset policy becomes an empty text, for which no header is sent.
    shell->content_policy = shell->context.config.security.csp.value_or("");
    if (!options.test_frame_source.empty())
        shell->content_policy = with_frame_source(shell->content_policy, options.test_frame_source);
    shell->web_context = make_web_context(*shell, *extensions);
    register_schemes(*shell);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    install_page_scripts(ucm);

    const WindowSettings& w = shell->context.main_window();
    // The web context and the content manager can be given only at construction, so the view is
    // made with g_object_new. It takes its own reference to the manager, which allows the unref
    // below.
    shell->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", shell->web_context, "user-content-manager", ucm,
        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(shell->view);
    webkit_settings_set_enable_developer_extras(settings, options.automation);
    // Under test the page's console goes to standard output, so a failed test can tell its errors.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    webkit_settings_set_enable_webgl(settings, TRUE);

    // These handlers need the view and must be in place before the page loads, or its first events
    // and messages could be missed. The watch gets its limit from the same function as the web
    // context.
    install_bridge(*shell);
    guard_the_page(*shell);
    watch_web_memory(*shell, web_memory_limit(*shell));
    g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_load_changed), shell.get());
    if (w.drag_drop_enabled) connect_drag_and_drop(*shell);
    if (options.install_test_hooks) options.install_test_hooks(*shell);
    connect_script_dialogs(*shell);

    shell->window = make_window(w, shell->context.window_icon);
    // The window becomes the owner of the view, so destroying the window takes the view with it.
    gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
    guard_window_close(*shell);
    if (options.window_ready)
        options.window_ready([s = shell.get()](const std::string& token) { present(*s, token); });
    // Both handlers run when the window is destroyed. The first only asks the main loop to return;
    // the second clears the pointers, so that timers and late events see null instead of freed
    // widgets.
    g_signal_connect(shell->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(shell->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* s = static_cast<Shell*>(data);
                         s->window = nullptr;
                         s->view = nullptr;
                     }),
                     shell.get());

    // Kept on the shell as well as loaded, so the same address is at hand when the page has to be
    // loaded again.
    shell->start_uri = start_uri(w);
    webkit_web_view_load_uri(shell->view, shell->start_uri.c_str());
    // A window configured as not visible stays hidden here, though its page is already loading.
    if (w.visible) gtk_widget_show_all(shell->window);
    gtk_main();
    // Leave without tearing down WebKit: its processes end with ours, and a command still
    // running finishes on the worker before the shell goes.
    return 0;
}

} // namespace dizor
