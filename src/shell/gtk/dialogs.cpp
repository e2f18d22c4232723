// The dialog plugin (open, save, message) with GTK's own dialogs, and the page's alerts,
// confirmations and prompts as native dialogs. Every dialog answers through its "response"
// signal, so no nested main loop runs while it is open.
#include "shell_internal.hpp"

#include <cctype>

namespace dizor::shell {

namespace {

using nlohmann::json;

std::string text_option(const json& o, const char* key) {
    auto it = o.is_object() ? o.find(key) : o.end();
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_option(const json& o, const char* key) {
    auto it = o.is_object() ? o.find(key) : o.end();
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

// "*.[sS][tT][lL]": GTK's patterns compare case-sensitively, file names on disk do not agree.
std::string any_case_pattern(const std::string& extension) {
    std::string p = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            p += '[';
            p += static_cast<char>(c);
            p += ']';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

void add_filters(GtkFileChooser* chooser, const json& options) {
    auto it = options.is_object() ? options.find("filters") : options.end();
    if (it == options.end() || !it->is_array()) return;
    for (const auto& f : *it) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto& ext : f["extensions"])
                if (ext.is_string()) {
                    const std::string e = ext.get<std::string>();
                    gtk_file_filter_add_pattern(filter,
                                                e == "*" ? "*" : any_case_pattern(e).c_str());
                }
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
}

void set_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
    if (path.empty()) return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
        gchar* dir = g_path_get_dirname(path.c_str());
        gchar* base = g_path_get_basename(path.c_str());
        if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

struct ChooserJob {
    Shell* shell;
    PluginDone done;
    bool multiple;
    bool folders;
};

// The chosen paths, admitted to the scopes, as the page gets them.
json chosen_answer(const ChooserJob& job, const std::vector<std::string>& paths) {
    json list = json::array();
    for (const auto& path : paths) {
        const bool folder = job.folders || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
        job.shell->admit_user_path(path, folder);
        list.push_back(path);
    }
    if (job.multiple) return list;
    return list.empty() ? json(nullptr) : list.front();
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
    json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<std::string> paths;
        for (GSList* n = names; n; n = n->next)
            paths.emplace_back(static_cast<const char*>(n->data));
        g_slist_free_full(names, g_free);
        answer = chosen_answer(*job, paths);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    job->done(std::move(answer));
}

void show_chooser(Shell& shell, bool save, const json& args, PluginDone done) {
    const json options =
        args.is_object() && args.contains("options") ? args["options"] : json::object();
    const bool folders = !save && bool_option(options, "directory");
    const bool multiple = !save && bool_option(options, "multiple");
    if (!save && shell.answer_open_dialog) {
        if (auto queued = shell.answer_open_dialog(options)) {
            if (queued->error) return done(fail(*queued->error));
            const ChooserJob job{&shell, {}, multiple, folders};
            return done(queued->paths ? chosen_answer(job, *queued->paths) : json(nullptr));
        }
    }
    std::string title = text_option(options, "title");
    if (title.empty()) title = save ? "Save File" : folders ? "Open Folder" : "Open File";
    const GtkFileChooserAction action = save      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), GTK_WINDOW(shell.window), action, "_Cancel", GTK_RESPONSE_CANCEL,
        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    add_filters(chooser, options);
    set_default_path(chooser, text_option(options, "defaultPath"), save);
    auto* job = new ChooserJob{&shell, std::move(done), multiple, folders};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), job);
    gtk_widget_show(dialog);
}

// message: {message, title?, kind?, buttons?: "Ok" | "OkCancel" | "YesNo"}.
struct MessageJob {
    PluginDone done;
    std::string buttons;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
    const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    std::string answer = "Ok";
    if (job->buttons == "YesNo")
        answer = yes ? "Yes" : "No";
    else if (job->buttons == "OkCancel")
        answer = yes ? "Ok" : "Cancel";
    gtk_widget_destroy(GTK_WIDGET(dialog));
    job->done(json(answer));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

void show_message(Shell& shell, const json& args, PluginDone done) {
    if (!args.is_object() || !args.contains("message") || !args["message"].is_string())
        return done(fail("invalid args `message` for command `message`: expected a text"));
    std::string buttons = text_option(args, "buttons");
    if (buttons.empty()) buttons = "Ok";
    if (buttons != "Ok" && buttons != "OkCancel" && buttons != "YesNo")
        return done(fail("invalid args `buttons` for command `message`: " + buttons));
    const GtkButtonsType type = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                                : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                                        : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL,
                                               message_type(text_option(args, "kind")), type, "%s",
                                               args["message"].get<std::string>().c_str());
    std::string title = text_option(args, "title");
    gtk_window_set_title(GTK_WINDOW(dialog),
                         title.empty() ? shell.context.config.product_name.c_str() : title.c_str());
    auto* job = new MessageJob{std::move(done), buttons};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
    gtk_widget_show(dialog);
}

// --- the page's own alert, confirm and prompt ---

struct ScriptDialogJob {
    WebKitScriptDialog* dialog;
    GtkWidget* entry;
};

void on_script_dialog_response(GtkDialog* widget, gint response, gpointer data) {
    std::unique_ptr<ScriptDialogJob> job(static_cast<ScriptDialogJob*>(data));
    const bool ok = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(job->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(job->dialog, ok);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        webkit_script_dialog_prompt_set_text(
            job->dialog, ok ? gtk_entry_get_text(GTK_ENTRY(job->entry)) : nullptr);
        break;
    default:
        break;
    }
    webkit_script_dialog_close(job->dialog);
    webkit_script_dialog_unref(job->dialog);
    gtk_widget_destroy(GTK_WIDGET(widget));
}

// The title label of WebKit's own dialog, which WebKit draws inside the view.
GtkWidget* webkit_dialog_title(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) &&
        gtk_style_context_has_class(gtk_widget_get_style_context(widget), "title"))
        return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    struct Search {
        GtkWidget* found = nullptr;
    } search;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto& s = *static_cast<Search*>(data);
            if (!s.found) s.found = webkit_dialog_title(child);
        },
        &search);
    return search.found;
}

// Under automation the driver can answer only WebKit's own dialog: it is shown, and titled
// with the product name instead of "JavaScript - " and the page's address.
gboolean show_webkit_dialog(Shell& shell, WebKitWebView* view, WebKitScriptDialog* dialog) {
    auto* base = WEBKIT_WEB_VIEW_GET_CLASS(view);
    if (!base->script_dialog || !base->script_dialog(view, dialog)) return FALSE;
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return TRUE; // titled with its question
    GtkWidget* title = webkit_dialog_title(GTK_WIDGET(view));
    if (title) gtk_label_set_text(GTK_LABEL(title), shell.context.config.product_name.c_str());
    if (shell.test_observer)
        shell.test_observer("script_dialog",
                            title ? nlohmann::json(gtk_label_get_text(GTK_LABEL(title))) : nullptr);
    return TRUE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (webkit_web_view_is_controlled_by_automation(view))
        return show_webkit_dialog(shell, view, dialog);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* widget = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL,
                                               question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                               "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(widget), shell.context.config.product_name.c_str());
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(
            GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), entry);
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    }
    auto* job = new ScriptDialogJob{webkit_script_dialog_ref(dialog), entry};
    g_signal_connect(widget, "response", G_CALLBACK(on_script_dialog_response), job);
    gtk_widget_show_all(widget);
    return TRUE;
}

} // namespace

bool dialog_operation(Shell& shell, std::string_view op, const json& args, PluginDone done) {
    if (op == "open" || op == "save")
        show_chooser(shell, op == "save", args, std::move(done));
    else if (op == "message")
        show_message(shell, args, std::move(done));
    else
        return false;
    return true;
}

void connect_script_dialogs(Shell& shell) {
    g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
}

} // namespace dizor::shell
