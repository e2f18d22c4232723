// The call bridge: the page's {cmd, args} calls, tagged by the web process extension with the
// frame that sent them, to the gate, the plugins and the dispatcher, and their answers back to
// the page's promise. The call's shape is in bridge_protocol.hpp, the channel's in
// web_extension/page_channel.hpp.
#include "shell/answer_file.hpp"
#include "base/utf8.hpp"
#include "shell/bridge_protocol.hpp"
#include "commands/dispatcher.hpp"
#include "shell/fs_plugin.hpp"
#include "shell_internal.hpp"
#include "web_extension/page_channel.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <gio/gunixfdlist.h>
#include <optional>

namespace dizor::shell {

namespace {

using nlohmann::json;

GVariant* bytes_variant(std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return v;
}

// One pending answer; owns its reference to the call's message. The answer crosses as bytes,
// the value's JSON text or the error text, which the page's transport parses once: in the reply
// itself, or, when large, as a sealed file that the web process maps.
class PendingReply {
  public:
    explicit PendingReply(WebKitUserMessage* call)
        : call_(WEBKIT_USER_MESSAGE(g_object_ref(call))) {}
    ~PendingReply() { g_object_unref(call_); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only, once.
    void value(std::string json_text) { send(true, bytes_variant(std::move(json_text)), nullptr); }
    void error(std::string_view text) { send(false, bytes_variant(utf8_lossy(text)), nullptr); }
    void answer(const Result<json>& r) {
        if (r)
            value(r->dump(-1, ' ', false, json::error_handler_t::replace));
        else
            error(r.error());
    }
    void file(bool ok, const File& file) {
        GUnixFDList* fds = g_unix_fd_list_new();
        GError* failure = nullptr;
        if (g_unix_fd_list_append(fds, file.fd(), &failure) < 0) {
            g_object_unref(fds);
            error(failure->message);
            g_error_free(failure);
            return;
        }
        send(ok, bytes_variant({}), fds);
        g_object_unref(fds);
    }

  private:
    void send(bool ok, GVariant* body, GUnixFDList* fds) {
        GVariant* params = g_variant_new(channel::kReplyFormat, ok, body);
        webkit_user_message_send_reply(
            call_, webkit_user_message_new_with_fd_list(channel::kReplyMessage, params, fds));
    }

    WebKitUserMessage* call_;
};

// An own command's answer, carried from the worker to the main loop.
struct Finished {
    std::unique_ptr<PendingReply> reply;
    bool ok = false;
    std::string text;         // ok: the value's JSON; otherwise the error text
    std::optional<File> file; // the text, when it was long enough to go as a file
};

gboolean deliver_finished(gpointer data) {
    std::unique_ptr<Finished> f(static_cast<Finished*>(data));
    if (f->file)
        f->reply->file(f->ok, *f->file);
    else if (f->ok)
        f->reply->value(std::move(f->text));
    else
        f->reply->error(f->text);
    return G_SOURCE_REMOVE;
}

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

void run_own_command(Shell& shell, PageCall call, std::unique_ptr<PendingReply> reply) {
    auto* pending = reply.release();
    shell.worker.submit([&session = shell.session, call = std::move(call), pending] {
        auto f = std::make_unique<Finished>();
        f->reply.reset(pending);
        const CallArgs args{&call.args, false};
        // A long value is written to its file here, off the main loop, as it is made.
        AnswerSpill value;
        if (auto r = invoke_handler(session, call.cmd, args, value)) {
            f->ok = r->ok;
            f->text = std::move(r->text);
        } else {
            f->text = "Command " + call.cmd + " not found";
        }
        if (f->ok) {
            if (auto answer = value.finish(); !answer) {
                f->ok = false;
                f->text = answer.error();
            } else if (*answer) {
                f->file = std::move(**answer);
            } else {
                f->text = std::move(value.text());
            }
        } else if (f->text.size() >= kAnswerFileThreshold) {
            // On failure to make the file, the text goes in the reply instead.
            if (auto file = sealed_answer_file(f->text)) {
                f->file = std::move(*file);
                std::string().swap(f->text);
            }
        }
        g_idle_add(deliver_finished, f.release());
    });
}

using Answer = std::shared_ptr<PendingReply>;
using PluginBody = void (*)(Shell&, std::string_view op, const json& args, Answer);

void answer_dialog(Shell& shell, std::string_view op, const json& args, Answer reply) {
    dialog_operation(shell, op, args, [reply](Result<json> r) { reply->answer(r); });
}

void answer_fs(Shell& shell, std::string_view op, const json& args, Answer reply) {
    reply->answer(*fs_operation(shell.fs_scope, op, args));
}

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

constexpr PluginOperation kPluginOperations[] = {
    {"dialog", "open", answer_dialog},
    {"dialog", "save", answer_dialog},
    {"dialog", "message", answer_dialog},
    {"shell", "open",
     [](Shell& shell, std::string_view, const json& args, Answer reply) {
         auto opened = open_with_default_handler(args);
         if (opened && shell.test_observer) shell.test_observer("opened_outside", args["path"]);
         reply->answer(opened);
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

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), channel::kCallMessage) != 0) return FALSE;
    auto& shell = *static_cast<Shell*>(data);
    auto pending = std::make_unique<PendingReply>(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_check_format_string(params, "(b&s&s)", FALSE)) {
        pending->error("a call must be an object with a text cmd");
        return TRUE;
    }
    gboolean top_frame = FALSE;
    const char* frame_uri = nullptr;
    const char* text = nullptr;
    g_variant_get(params, "(b&s&s)", &top_frame, &frame_uri, &text);
    auto call = parse_page_call(text);
    if (!call) {
        pending->error(call.error());
        return TRUE;
    }
    mark_startup(shell, call->cmd);

    // Judged by the frame that sent it, as the web process extension saw it.
    const char* view_uri = webkit_web_view_get_uri(view);
    const bool local = is_local_call(top_frame, frame_uri, view_uri ? view_uri : "");
    const std::string& label = shell.context.main_window().label;
    const CallSite site{label, label, local, frame_uri};

    auto decision = gate_call(shell.context.authority, call->cmd, site);
    if (!decision) {
        pending->error(decision.error());
        return TRUE;
    }
    if (decision->plugin)
        run_plugin(shell, *decision, call->args, std::shared_ptr<PendingReply>(std::move(pending)));
    else
        run_own_command(shell, std::move(*call), std::move(pending));
    return TRUE;
}

} // namespace

void install_bridge(Shell& shell) {
    g_signal_connect(shell.view, "user-message-received", G_CALLBACK(on_user_message), &shell);
}

} // namespace dizor::shell
