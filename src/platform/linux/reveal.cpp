#include "platform/reveal.hpp"

#include "platform/launch.hpp"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace dizor::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct BusClose {
    void operator()(GDBusConnection* c) const {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// The session bus's address, without letting GLib start a bus of its own (autolaunch) when
// there is none.
std::optional<std::string> session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        const std::string socket = std::string(dir) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            std::unique_ptr<gchar, GFree> escaped(g_dbus_address_escape_value(socket.c_str()));
            return "unix:path=" + std::string(escaped.get());
        }
    }
    return std::nullopt;
}

bool show_items_over_dbus(const std::string& absolute_path) {
    const auto address = session_bus_address();
    if (!address) return false;
    GError* raw_error = nullptr;
    std::unique_ptr<gchar, GFree> uri(
        g_filename_to_uri(absolute_path.c_str(), nullptr, &raw_error));
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (!uri) return false;

    raw_error = nullptr;
    std::unique_ptr<GDBusConnection, BusClose> bus(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!bus) return false;

    const gchar* uris[] = {uri.get(), nullptr};
    raw_error = nullptr;
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw_error));
    error.reset(raw_error);
    return reply != nullptr;
}

// Where the default handler looks when no file manager answers: the item's parent, or the
// nearest folder above a parent that is a file, so that a path from the page never gets a file
// of its own opened (a launcher, a script) in place of a folder.
fs::path containing_folder(const fs::path& item) {
    fs::path folder = item == item.root_path() ? item : item.parent_path();
    std::error_code ec;
    while (folder != folder.root_path() && fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        folder = folder.parent_path();
    return folder;
}

} // namespace

std::error_code open_folder(const std::string& folder) {
    // xdg-open where the desktop has it, else GIO's own opener.
    auto ec = spawn_detached({"xdg-open", folder}, true);
    if (ec == std::errc::no_such_file_or_directory) {
        if (!spawn_detached({"gio", "open", folder}, true)) return {};
    }
    return ec;
}

std::error_code reveal_in_file_manager(const std::string& path) {
    std::error_code ec;
    fs::path item = fs::absolute(path, ec);
    // Nothing to select, or no working folder to place a relative path in: the current folder
    // is shown, and the page's text never reaches the opener unresolved (it could read as an
    // address or an option there).
    if (path.empty() || ec) {
        const fs::path here = fs::current_path(ec);
        return open_folder(ec ? "." : here.string());
    }
    item = item.lexically_normal();
    // "/a/b/" names the folder b, shown selected in /a like "/a/b".
    if (!item.has_filename() && item != item.root_path()) item = item.parent_path();
    if (show_items_over_dbus(item.string())) return {};
    return open_folder(containing_folder(item).string());
}

} // namespace dizor::platform
