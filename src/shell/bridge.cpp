// The call bridge: the page's {cmd, args} messages to the gate, the plugins and the dispatcher,
// and their answers back to the page's promise. The message shapes are in bridge_protocol.hpp.
#include "bridge_protocol.hpp"
#include "commands/dispatcher.hpp"
#include "fs_plugin.hpp"
#include "shell_internal.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace dizor::shell {

namespace {

using nlohmann::json;

// One pending answer; owns its references to the reply and the JavaScript context.
class PendingReply {
  public:
    // Takes references of its own because an answer may come long after the message handler has
    // returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* jsc)
        : reply_(webkit_script_message_reply_ref(reply)), jsc_(JSC_CONTEXT(g_object_ref(jsc))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(jsc_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only: JSC values must not be touched elsewhere.
    void value(const std::string& json_text) {
        // The new value is ours and the reply does not take it over, so it is released after the
        // call.
        JSCValue* v = jsc_value_new_from_json(jsc_, json_text.c_str());
        webkit_script_message_reply_return_value(reply_, v);
        g_object_unref(v);
    }
    void error(const std::string& text) {
        webkit_script_message_reply_return_error_message(reply_, text.c_str());
    }
    void answer(const Result<json>& r) {
        // With the replace handler, bytes that are not valid UTF-8 become replacement characters;
        // by default dump() would throw on them.
        if (r)
            value(r->dump(-1, ' ', false, json::error_handler_t::replace));
        else
            error(r.error());
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* jsc_;
};

// An own command's answer, carried from the worker to the main loop.
struct Finished {
    std::unique_ptr<PendingReply> reply;
    bool ok = false;
    std::string text; // ok: the value's JSON; otherwise the error text
};

// Runs on the main loop and takes back ownership of the pointer released by the worker's job. It
// must run only once, which G_SOURCE_REMOVE ensures; a second run would free the same answer
// again.
gboolean deliver_finished(gpointer data) {
    std::unique_ptr<Finished> f(static_cast<Finished*>(data));
    if (f->ok)
        f->reply->value(f->text);
    else
        f->reply->error(f->text);
    return G_SOURCE_REMOVE;
}

// Prints one line, for the first initialize_vault call only and only when the option asks for it.
// The time is monotonic nanoseconds: 12 s and 345 ns print as 12000000345.
void mark_startup(Shell& shell, const std::string& cmd) {
    if (!shell.options.mark_first_initialize || shell.initialize_marked ||
        cmd != "initialize_vault")
        return;
    shell.initialize_marked = true;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "dizor-mark initialize_vault %lld\n",
                 static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
    std::fflush(stderr);
}

// Queues the command and returns at once; the answer goes from the worker through deliver_finished
// back to the main loop. The job holds the state by reference, so the state must outlive every
// queued job.
void run_own_command(Shell& shell, PageCall call, std::unique_ptr<PendingReply> reply) {
    // std::function needs a copyable callable, which a captured unique_ptr would prevent. The raw
    // pointer is owned again as soon as the job puts it into Finished.
    auto* pending = reply.release();
    shell.worker.submit([&state = shell.state, call = std::move(call), pending] {
        auto f = std::make_unique<Finished>();
        f->reply.reset(pending);
        const CallArgs args{&call.args, false};
        // An empty result means that no handler has this name. A handler that ran and failed still
        // gives a result, with ok false and the error as its text.
        if (auto r = invoke_handler(state, call.cmd, args)) {
            f->ok = r->ok;
            f->text = std::move(r->text);
        } else {
            f->text = "Command " + call.cmd + " not found";
        }
        // g_idle_add may be called from another thread. It moves both the answer and the release
        // of the JavaScript context to the main loop.
        g_idle_add(deliver_finished, f.release());
    });
}

using Answer = std::shared_ptr<PendingReply>;
using PluginBody = void (*)(Shell&, std::string_view op, const json& args, Answer);

// The callback holds a share of the reply, which keeps it alive until the dialog is answered, even
// after this function has returned. This is why Answer is a shared pointer.
void answer_dialog(Shell& shell, std::string_view op, const json& args, Answer reply) {
    dialog_operation(shell, op, args, [reply](Result<json> r) { reply->answer(r); });
}

void answer_fs(Shell& shell, std::string_view op, const json& args, Answer reply) {
    reply->answer(*fs_operation(shell.fs_scope, op, args));
}

// The identifier is the fallback branch: a new "app" row in the table below would answer with it
// until it gets a case here.
void answer_app(Shell& shell, std::string_view op, const json&, Answer reply) {
    const auto& cfg = shell.context.config;
    reply->answer(json(op == "name"      ? cfg.product_name
                       : op == "version" ? cfg.version
                                         : cfg.identifier));
}

// The plugins' operations, routed by name like the own commands' table.
struct PluginOperation {
    std::string_view group;
    std::string_view op;
    PluginBody body;
};

// This table only routes; the gate has already decided by the time it is read. An operation the
// gate admits but which has no row here is answered with "not found".
constexpr PluginOperation kPluginOperations[] = {
    {"dialog", "open", answer_dialog},
    {"dialog", "save", answer_dialog},
    {"dialog", "message", answer_dialog},
    {"shell", "open",
     [](Shell&, std::string_view, const json& args, Answer reply) {
         reply->answer(open_with_default_handler(args));
     }},
    {"event", "listen",
     [](Shell& shell, std::string_view, const json& args, Answer reply) {
         reply->answer(shell.events.listen(args));
     }},
    {"event", "unlisten",
     [](Shell& shell, std::string_view, const json& args, Answer reply) {
         reply->answer(shell.events.unlisten(args));
     }},
    {"event", "emit",
     [](Shell& shell, std::string_view, const json& args, Answer reply) {
         // Checked before get<std::string>(), which would throw on any other type. A missing
         // payload is sent on as null.
         if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
             return reply->answer(fail("invalid args `event` for event: expected a text"));
         shell.emit(args["event"].get<std::string>(), args.value("payload", json(nullptr)));
         reply->answer(json(nullptr));
     }},
    {"fs", "read_file", answer_fs},
    {"fs", "read_text_file", answer_fs},
    {"fs", "exists", answer_fs},
    {"fs", "stat", answer_fs},
    {"fs", "read_dir", answer_fs},
    {"app", "name", answer_app},
    {"app", "version", answer_app},
    {"app", "identifier", answer_app},
};

void run_plugin(Shell& shell, const GateDecision& d, const json& args, Answer reply) {
    for (const auto& p : kPluginOperations)
        if (p.group == d.group && p.op == d.operation)
            return p.body(shell, d.operation, args, std::move(reply));
    reply->answer(fail("Command " + d.operation + " not found"));
}

// Handles one message: parse, mark, gate, then run. Refusals are answered here, while an own
// command is answered later from the main loop. Each path returns TRUE, which tells WebKit that
// the message has been handled.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(message));
    // The text is newly allocated and must be freed. It can be null for a value that has no JSON
    // form; the empty string put in its place fails to parse, so the page still gets an error.
    char* text = jsc_value_to_json(message, 0);
    auto call = parse_page_call(text ? text : "");
    g_free(text);
    if (!call) {
        pending->error("a call must be an object with a text cmd");
        return TRUE;
    }
    mark_startup(shell, call->cmd);

    // Without a view or an address the page is empty, which counts as not local.
    const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
    const std::string page = uri ? uri : "";
    const std::string origin(kPageOrigin);
    const bool local = page == origin || page.starts_with(origin + "/");
    const std::string& label = shell.context.main_window().label;
    const CallSite site{label, label, local, page};

    auto decision = gate_call(shell.context.authority, call->cmd, site);
    if (!decision) {
        pending->error(decision.error());
        return TRUE;
    }
    // Plugin operations start on the main thread at once, whereas own commands queue for the
    // worker. The reply becomes shared here because a dialog's callback may need it later.
    if (decision->plugin)
        run_plugin(shell, *decision, call->args, std::shared_ptr<PendingReply>(std::move(pending)));
    else
        run_own_command(shell, std::move(*call), std::move(pending));
    return TRUE;
}

} // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* ucm) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandler,
                                                                           nullptr);
    // The signal's detail is the handler's name, so only messages posted to that handler reach
    // on_message. The shell is passed as a plain pointer and must outlive the connection.
    const std::string signal =
        std::string("script-message-with-reply-received::") + kMessageHandler;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), &shell);
}

} // namespace dizor::shell
