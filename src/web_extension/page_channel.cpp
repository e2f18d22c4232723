// The web process half of the page's call channel (page_channel.hpp). WebKit loads this module
// into every web process of the app's web context; it gives each frame its own post function
// and tags every call with that frame, so the shell can tell the app's own top frame from an
// iframe or a page the view was navigated to.
#include "page_channel.hpp"

#include <gio/gunixfdlist.h>
#include <gmodule.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using namespace dizor::channel;

// What one frame's post function needs at each call.
struct FrameChannel {
    WebKitWebExtension* extension;
    guint64 page_id;
    WebKitFrame* frame; // owned reference
};

void free_frame_channel(gpointer data) {
    auto* channel = static_cast<FrameChannel*>(data);
    g_object_unref(channel->frame);
    delete channel;
}

// The promise's two ends, owned until the shell answers.
struct PendingCall {
    JSCValue* resolve;
    JSCValue* reject;
    ~PendingCall() {
        g_object_unref(resolve);
        g_object_unref(reject);
    }
};

void settle(JSCValue* function, JSCValue* argument) {
    JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void settle_with_text(JSCValue* function, const char* text) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(function), text);
    settle(function, value);
    g_object_unref(value);
}

struct Mapping {
    void* data;
    std::size_t size;
};

// The bytes of a large answer, which the shell sent as a sealed file; null when unreadable.
GBytes* map_answer_file(GUnixFDList* fds) {
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return nullptr;
    struct stat st;
    GBytes* bytes = nullptr;
    if (fstat(fd, &st) == 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* data = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        if (!size)
            bytes = g_bytes_new(nullptr, 0);
        else if (data != MAP_FAILED)
            bytes = g_bytes_new_with_free_func(
                data, size,
                [](gpointer p) {
                    const auto* m = static_cast<Mapping*>(p);
                    munmap(m->data, m->size);
                    delete m;
                },
                new Mapping{data, size});
    }
    close(fd);
    return bytes;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        settle_with_text(call->reject, error ? error->message : "the shell did not answer");
        g_clear_error(&error);
        return;
    }
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (!params || !g_variant_check_format_string(params, kReplyFormat, FALSE)) {
        settle_with_text(call->reject, "the shell's answer has no known form");
    } else {
        gboolean ok = FALSE;
        GVariant* body = nullptr;
        g_variant_get(params, kReplyFormat, &ok, &body);
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
        GBytes* bytes = fds && g_unix_fd_list_get_length(fds) == 1
                            ? map_answer_file(fds)
                            : g_variant_get_data_as_bytes(body);
        if (!bytes) {
            settle_with_text(call->reject, "the shell's answer could not be read");
        } else {
            // The text goes to the page as one string; the page parses it once.
            JSCValue* text =
                jsc_value_new_string_from_bytes(jsc_value_get_context(call->resolve), bytes);
            settle(ok ? call->resolve : call->reject, text);
            g_object_unref(text);
            g_bytes_unref(bytes);
        }
        g_variant_unref(body);
    }
    g_object_unref(reply);
}

// The executor of one call's promise: sends the call, or rejects at once when it cannot.
struct CallStart {
    WebKitWebPage* page; // null when the view is gone
    GVariant* params;    // floating, consumed by the message
    const char* failure;
};

void start_call(JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* start = static_cast<CallStart*>(data);
    if (!start->page) return settle_with_text(reject, start->failure);
    auto* pending =
        new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    WebKitUserMessage* message = webkit_user_message_new(kCallMessage, start->params);
    webkit_web_page_send_message_to_view(start->page, message, nullptr, on_reply, pending);
}

JSCValue* post(const char* call_json, gpointer data) {
    const auto* channel = static_cast<FrameChannel*>(data);
    CallStart start{nullptr, nullptr, "The native bridge is not available"};
    if (!call_json) {
        start.failure = "a call must be an object with a text cmd";
    } else if (WebKitWebPage* page =
                   webkit_web_extension_get_page(channel->extension, channel->page_id)) {
        // Taken now, not when the frame's window was made: the frame may have moved on.
        const char* uri = webkit_frame_get_uri(channel->frame);
        start.page = page;
        start.params = g_variant_new(kCallFormat, webkit_frame_is_main_frame(channel->frame),
                                     uri ? uri : "", call_json);
    }
    JSCContext* context = jsc_context_get_current();
    return jsc_value_new_promise(context, start_call, &start);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* channel =
        new FrameChannel{static_cast<WebKitWebExtension*>(data), webkit_web_page_get_id(page),
                         WEBKIT_FRAME(g_object_ref(frame))};
    JSCValue* function =
        jsc_value_new_function(context, "post", G_CALLBACK(post), channel, free_frame_channel,
                               JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    const std::string script = std::string("(post) => Object.defineProperty(window, \"") +
                               kGlobalName + "\", { value: Object.freeze({ post }) })";
    JSCValue* define = jsc_context_evaluate(context, script.c_str(), -1);
    JSCValue* defined = jsc_value_function_call(define, JSC_TYPE_VALUE, function, G_TYPE_NONE);
    if (defined) g_object_unref(defined);
    g_object_unref(define);
    g_object_unref(function);
    g_object_unref(context);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), extension);
}
