#include "window_close.hpp"

#include "shell_internal.hpp"

namespace dizor::shell {

namespace {

// Long enough for a save that waits behind a short command; a page that hangs or a command that
// runs long does not keep the window open. A command the page has already sent still ends
// before the process does (the worker finishes its queue).
constexpr guint kPageSaveBoundMs = 3000;

// The page's answer settles when its pending saves have. A page without the hook answers at once.
constexpr const char* kBeforeClose =
    "if (typeof window.__dizorBeforeClose === 'function') await window.__dizorBeforeClose();";

struct Closing {
    Shell* shell = nullptr;
    bool started = false;
    bool finished = false;
    guint bound = 0;
};

void finish(Closing& c) {
    if (c.finished) return;
    c.finished = true;
    if (c.bound) g_source_remove(c.bound);
    c.bound = 0;
    if (c.shell->window) gtk_widget_destroy(c.shell->window);
}

void on_page_done(GObject* view, GAsyncResult* result, gpointer data) {
    // Failures (a page that threw, a web process gone) close all the same.
    if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, nullptr))
        g_object_unref(v);
    finish(*static_cast<Closing*>(data));
}

gboolean on_bound(gpointer data) {
    auto& c = *static_cast<Closing*>(data);
    c.bound = 0;
    finish(c);
    return G_SOURCE_REMOVE;
}

void start(Closing& c) {
    if (c.started) return;
    c.started = true;
    if (!c.shell->view) return finish(c);
    c.bound = g_timeout_add(kPageSaveBoundMs, on_bound, &c);
    webkit_web_view_call_async_javascript_function(c.shell->view, kBeforeClose, -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_page_done, &c);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto& c = *static_cast<Closing*>(data);
    if (c.finished) return FALSE;
    start(c);
    return TRUE; // the window stays until the page is done
}

void on_view_close(WebKitWebView*, gpointer data) {
    start(*static_cast<Closing*>(data));
}

} // namespace

void guard_window_close(Shell& shell) {
    // One window per process, closed once: the record lives as long as the process, so the
    // page's late answer never meets a freed one.
    static Closing closing;
    closing.shell = &shell;
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete_event), &closing);
    g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &closing);
}

} // namespace dizor::shell
