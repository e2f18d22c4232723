#include "instance_channel.hpp"

#include "shell_internal.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glib-unix.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace dizor::shell {

namespace {

constexpr std::string_view kPresent = "present\n";
constexpr auto kWaitForStart = std::chrono::seconds(3);
constexpr auto kRetryEvery = std::chrono::milliseconds(100);

// "\0vandrel-3d-dizor/<uid>/<digest of the vault's real path>": the same vault under any of
// its names meets the same app.
struct ChannelAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

ChannelAddress channel_address(const std::string& vault_root) {
    std::error_code ec;
    auto real = std::filesystem::canonical(vault_root, ec);
    const std::string vault = ec ? vault_root : real.string();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, vault.c_str(), -1);
    const std::string name =
        "vandrel-3d-dizor/" + std::to_string(::getuid()) + "/" + std::string(digest, 32);
    g_free(digest);
    ChannelAddress a;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size()); // sun_path[0] stays '\0'
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// The launcher's activation token: Wayland's, else X11's startup notification id.
std::string activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* v = std::getenv(name); v && *v && !std::strchr(v, '\n')) return v;
    return {};
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

// The request's text, read until the sender closes; a sender that stalls is cut off.
std::string read_request(int fd) {
    timeval limit{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buf[256];
    while (text.size() < 4096) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

void present(Shell& shell, const std::string& token) {
    if (!shell.window) return;
    GtkWindow* window = GTK_WINDOW(shell.window);
    // The token carries the launch's time, which lets the desktop raise and focus the window.
    if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
    gtk_window_present(window);
}

gboolean on_request(int listener, GIOCondition, gpointer data) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    if (same_user(fd)) {
        const std::string request = read_request(fd);
        if (request.starts_with(kPresent))
            present(*static_cast<Shell*>(data), request.substr(kPresent.size()));
    }
    ::close(fd);
    return G_SOURCE_CONTINUE;
}

} // namespace

bool ask_running_app_to_present(const std::string& vault_root) {
    const ChannelAddress a = channel_address(vault_root);
    const std::string request = std::string(kPresent) + activation_token();
    const auto deadline = std::chrono::steady_clock::now() + kWaitForStart;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) {
            const bool sent = send_all(fd, request);
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // The running app may still be starting and not listen yet.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRetryEvery);
    }
}

void serve_present_requests(Shell& shell) {
    const ChannelAddress a = channel_address(shell.state.vault_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd); // without the channel a second start just ends
        return;
    }
    // Lives as long as the process.
    g_unix_fd_add(fd, G_IO_IN, on_request, &shell);
}

} // namespace dizor::shell
