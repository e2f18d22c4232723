// Files dragged onto the window: the four window events with full paths, and the dropped paths
// admitted to the scopes. The DOM's own drop event carries no paths, so GTK's signals are read.
#include "shell_internal.hpp"
#include "shell/uri_text.hpp"

namespace dizor::shell {

namespace {

// GTK reports the pointer in logical pixels, so both coordinates are multiplied by the view's
// scale factor: at scale 2, (100, 40) becomes (200, 80).
std::pair<double, double> physical(const Shell& shell, gint x, gint y) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.view));
    return {static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    // The list ends with a null entry, and GTK gives a null list when the selection holds no URIs;
    // the loop then does nothing and g_strfreev accepts null. An entry that yields no path is
    // skipped, so the result can be shorter than the list.
    for (gchar** u = uris; u && *u; ++u)
        if (auto path = file_uri_to_path(*u)) paths.push_back(std::move(*path));
    g_strfreev(uris);
    return paths;
}

void raise_event(Shell& shell, const std::optional<DragEvent>& event) {
    if (event) shell.emit(event->name, event->payload);
}

void cancel_leave(Shell& shell) {
    if (shell.drag_leave_source) g_source_remove(shell.drag_leave_source);
    shell.drag_leave_source = 0;
}

gboolean send_leave(gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first; otherwise a
    // later cancel_leave would remove an id that is gone.
    shell.drag_leave_source = 0;
    raise_event(shell, shell.drag.leave_confirmed());
    return G_SOURCE_REMOVE;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    const auto [px, py] = physical(shell, x, y);
    drag_moved(shell, px, py);
    return FALSE; // WebKit goes on with its own handling
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    drag_left(*static_cast<Shell*>(data));
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    const auto [px, py] = physical(shell, x, y);
    drag_dropped(shell, px, py);
    return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                           guint, guint, gpointer user) {
    auto& shell = *static_cast<Shell*>(user);
    std::optional<std::pair<double, double>> at;
    // Position (0, 0) is taken as no position at all, and the tracker then gets an empty optional.
    if (x || y) at = physical(shell, x, y);
    drag_data_arrived(shell, dropped_paths(data), at);
}

} // namespace

void drag_moved(Shell& shell, double x, double y) {
    cancel_leave(shell);
    raise_event(shell, shell.drag.motion(x, y));
}

void drag_left(Shell& shell) {
    cancel_leave(shell);
    // GTK also emits drag-leave just before drag-drop, so a leave is held back for 50 ms. A motion
    // or drop within that time cancels it, and a second leave restarts the wait.
    shell.drag_leave_source = g_timeout_add(50, send_leave, &shell);
}

void drag_dropped(Shell& shell, double x, double y) {
    cancel_leave(shell);
    // Nothing is raised here, because the paths come separately, with drag-data-received.
    shell.drag.drop(x, y);
}

void drag_data_arrived(Shell& shell, const std::vector<std::string>& paths,
                       std::optional<std::pair<double, double>> at) {
    auto event = shell.drag.data(paths, at);
    // Paths are admitted only when the data completes a drop, and before the event goes out, so
    // that the page can use them as soon as it hears of them. The flag is true for whatever is not
    // a regular file, such as a folder or a missing path; a link to a regular file counts as
    // regular.
    if (event && event->name == kDragDrop)
        for (const auto& p : paths)
            shell.admit_user_path(p, !g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR));
    raise_event(shell, event);
}

// The handlers and the leave timer keep a bare pointer to the shell, so it must outlive them.
void connect_drag_and_drop(Shell& shell) {
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(shell.view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
}

} // namespace dizor::shell
