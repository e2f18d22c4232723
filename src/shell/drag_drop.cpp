// Files dragged onto the window: the four window events with full paths, and the dropped paths
// admitted to the scopes. The DOM's own drop event carries no paths, so GTK's signals are read.
#include "shell_internal.hpp"
#include "uri_text.hpp"

namespace dizor::shell {

namespace {

using nlohmann::json;

// GTK reports widget units, so at scale 2 the point (100, 40) becomes (200, 80). Reads shell.drag,
// so call it before that is reset.
json position(const Shell& shell) {
    // Physical pixels of the content area.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.view));
    return json{{"x", shell.drag.x * scale}, {"y", shell.drag.y * scale}};
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    // The list is null when the data holds no URIs. Those that do not convert to a file path are
    // left out.
    for (gchar** u = uris; u && *u; ++u)
        if (auto path = file_uri_to_path(*u)) paths.push_back(std::move(*path));
    g_strfreev(uris);
    return paths;
}

json path_list(const std::vector<std::string>& paths) {
    json list = json::array();
    for (const auto& p : paths)
        list.push_back(to_valid_utf8(p));
    return list;
}

void cancel_leave(Shell& shell) {
    if (shell.drag.leave_source) g_source_remove(shell.drag.leave_source);
    // Cleared so that the same source is not removed twice.
    shell.drag.leave_source = 0;
}

// Movement shows that the drag is still inside, so a waiting leave is called off. Drag-over is
// held back until drag-enter has gone out, which needs the paths from on_drag_data_received.
gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    cancel_leave(shell);
    shell.drag.x = x;
    shell.drag.y = y;
    if (!shell.drag.inside) {
        shell.drag.inside = true;
        shell.drag.enter_sent = false;
    }
    if (shell.drag.enter_sent) shell.emit(kDragOver, json{{"position", position(shell)}});
    return FALSE; // WebKit goes on with its own handling
}

gboolean send_leave(gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The source ends with this call, so its id is forgotten first; otherwise cancel_leave would
    // try to remove a source that is gone.
    shell.drag.leave_source = 0;
    // A drop is still waiting for its data, which needs the drag state kept.
    if (shell.drag.drop_pending) return G_SOURCE_REMOVE;
    // Read before the reset below. The page gets a leave only if it was told of an enter.
    const bool entered = shell.drag.enter_sent;
    shell.drag = {};
    if (entered) shell.emit(kDragLeave, nullptr);
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // GTK sends a leave just before a drop; wait a moment to tell the two apart.
    cancel_leave(shell);
    // If a drop or new movement comes within 50 ms, it cancels this timer and no leave is sent.
    shell.drag.leave_source = g_timeout_add(50, send_leave, &shell);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    cancel_leave(shell);
    shell.drag.x = x;
    shell.drag.y = y;
    // Makes on_drag_data_received treat the next paths as dropped and not merely hovering.
    shell.drag.drop_pending = true;
    return FALSE;
}

// Serves both the data fetched while hovering and the data of the drop; drop_pending tells them
// apart. Data without file paths changes nothing.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                           guint, guint, gpointer user) {
    auto& shell = *static_cast<Shell*>(user);
    const std::vector<std::string> paths = dropped_paths(data);
    if (paths.empty()) return;
    // A position of (0, 0) is taken as none given, and the last one from a motion or drop is kept.
    if (x || y) shell.drag.x = x, shell.drag.y = y;
    if (shell.drag.drop_pending) {
        // Paths are admitted before the event goes out, so the page can use them as soon as it
        // hears of them. The flag is true for whatever is not a regular file, such as a folder.
        for (const auto& p : paths)
            shell.admit_user_path(p, !g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR));
        // Built before the reset, which would clear the position.
        const json payload{{"paths", path_list(paths)}, {"position", position(shell)}};
        shell.drag = {};
        shell.emit(kDragDrop, payload);
        return;
    }
    // The first paths to arrive during a hover send drag-enter, once per drag; later data is
    // ignored until a drop.
    if (shell.drag.inside && !shell.drag.enter_sent) {
        shell.drag.enter_sent = true;
        shell.emit(kDragEnter, json{{"paths", path_list(paths)}, {"position", position(shell)}});
    }
}

} // namespace

// The view must exist by now, and the shell must outlive these connections, which hold a plain
// pointer to it.
void connect_drag_and_drop(Shell& shell) {
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(shell.view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
}

} // namespace dizor::shell
