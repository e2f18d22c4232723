#include "shell/test_hooks.hpp"

#include "shell_internal.hpp"

#include <cstdio>
#include <deque>

namespace dizor::shell {

namespace {

using nlohmann::json;

inline constexpr const char* kTestHandler = "dizorTest";

// Shorter limits for the page than the shipped ones (the page reads them in lib/testLimits.ts):
// a test of a drawing that never finishes parsing waits 3 s, not 10. The page's uncaught errors
// are kept too (the first 20), so a failing check can say what the page met, such as a throw
// in an animation frame, which reaches no error boundary.
inline constexpr const char* kTestLimitsScript =
    "window.dizorTestLimits = Object.freeze({ dxfParseMs: 3000 });"
    "window.dizorPageErrors = [];"
    "{ const keep = (text) => { if (dizorPageErrors.length < 20) "
    "dizorPageErrors.push(String(text)); };"
    "  addEventListener('error', (e) => keep(e.message));"
    "  addEventListener('unhandledrejection', (e) => keep(e.reason && e.reason.message || "
    "e.reason)); }";

struct Hooks {
    Shell* shell;
    std::deque<QueuedDialogAnswer> dialog_answers;
    json dialog_requests = json::array();
    json observed = json::object(); // what the shell showed, by kind, in order
};

Result<QueuedDialogAnswer> dialog_answer(const json& answer) {
    QueuedDialogAnswer queued;
    if (answer.is_null()) return queued;
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
        queued.error = answer["error"].get<std::string>();
        return queued;
    }
    if (!answer.is_array()) return fail("answer: expected a list of paths, null or {error}");
    queued.paths.emplace();
    for (const auto& p : answer) {
        if (!p.is_string()) return fail("answer: expected a list of paths");
        queued.paths->push_back(p.get<std::string>());
    }
    return queued;
}

Result<std::vector<std::string>> path_list(const json& msg) {
    if (!msg.contains("paths") || !msg["paths"].is_array()) return fail("paths: expected a list");
    std::vector<std::string> paths;
    for (const auto& p : msg["paths"]) {
        if (!p.is_string()) return fail("paths: expected a list of texts");
        paths.push_back(p.get<std::string>());
    }
    return paths;
}

// Closes the open context menus, as a click elsewhere would.
void close_menus() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (GTK_IS_MENU(child) && gtk_widget_get_visible(child))
            gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
    }
    g_list_free(toplevels);
}

// A right click as GTK delivers it to the view, so WebKit builds its context menu. A menu still
// open from an earlier click holds the pointer, so it is closed first.
void context_click(Shell& shell, double x, double y) {
    close_menus();
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(shell.view));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 3;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

Result<json> run_op(Hooks& hooks, const json& msg) {
    Shell& shell = *hooks.shell;
    const std::string op = msg.is_object() ? msg.value("op", "") : "";
    if (op == "queue_open_dialog") {
        auto answer = dialog_answer(msg.value("answer", json(nullptr)));
        if (!answer) return answer.take_error();
        hooks.dialog_answers.push_back(std::move(*answer));
        return json(nullptr);
    }
    if (op == "open_dialog_requests") return std::exchange(hooks.dialog_requests, json::array());
    if (op == "observed") return std::exchange(hooks.observed, json::object());
    if (op == "close_menus") {
        close_menus();
        return json(nullptr);
    }
    if (op == "context_click") {
        context_click(shell, msg.value("x", 100.0), msg.value("y", 100.0));
        return json(nullptr);
    }
    if (op == "leave") {
        drag_left(shell);
        return json(nullptr);
    }
    if (op == "drag" || op == "drop") {
        auto paths = path_list(msg);
        if (!paths) return paths.take_error();
        const double x = msg.value("x", 100.0);
        const double y = msg.value("y", 100.0);
        drag_moved(shell, x, y);
        drag_data_arrived(shell, *paths, std::pair{x, y});
        drag_moved(shell, x, y);
        if (op == "drop") {
            drag_dropped(shell, x, y);
            drag_data_arrived(shell, *paths, std::pair{x, y});
        }
        return json(nullptr);
    }
    return fail("unknown test op: " + op);
}

gboolean on_test_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto& hooks = *static_cast<Hooks*>(data);
    char* text = jsc_value_to_json(message, 0);
    const json msg = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    const Result<json> r = run_op(hooks, msg);
    if (r) {
        JSCValue* v = jsc_value_new_from_json(jsc_value_get_context(message), r->dump().c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    } else {
        webkit_script_message_reply_return_error_message(reply, r.error().c_str());
    }
    return TRUE;
}

// Every load the web view starts, of the page or anything it names: a test can tell that
// nothing left the app's own schemes.
void on_resource_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                              gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    const char* uri = webkit_web_resource_get_uri(resource);
    shell.test_observer("resource_requested", uri ? uri : "");
}

} // namespace

void install_test_hooks(Shell& shell) {
    // Lives as long as the process, like the shell itself.
    auto* hooks = new Hooks{&shell, {}, json::array(), json::object()};
    shell.test_observer = [hooks](std::string_view what, const json& detail) {
        hooks->observed[std::string(what)].push_back(detail);
        // Also on standard error: a test reads it there when the page cannot answer.
        std::fprintf(stderr, "dizor-observed %s\n",
                     json{{"what", what}, {"detail", detail}}.dump().c_str());
        std::fflush(stderr);
    };
    shell.answer_open_dialog = [hooks](const json& options) -> std::optional<QueuedDialogAnswer> {
        hooks->dialog_requests.push_back(options);
        if (hooks->dialog_answers.empty()) return std::nullopt;
        QueuedDialogAnswer answer = std::move(hooks->dialog_answers.front());
        hooks->dialog_answers.pop_front();
        return answer;
    };
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(shell.view);
    WebKitUserScript* limits =
        webkit_user_script_new(kTestLimitsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, limits);
    webkit_user_script_unref(limits);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kTestHandler,
                                                                           nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kTestHandler;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_test_message), hooks);
    g_signal_connect(shell.view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                     &shell);
}

} // namespace dizor::shell
