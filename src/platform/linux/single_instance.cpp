#include "platform/single_instance.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace dizor::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPresent = "present\n";
constexpr std::size_t kLongestRequest = 4096;
constexpr guint kClientTimeLimitMs = 2000;
constexpr auto kWaitForStart = std::chrono::seconds(3);
constexpr auto kRetryEvery = std::chrono::milliseconds(100);

// A descriptor closed when the object goes.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// "\0vandrel-3d-dizor/<uid>/<digest of the vault's real path>": the same vault under any of
// its names meets the same app, and an abstract name leaves no file behind.
struct ChannelAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

ChannelAddress channel_address(const fs::path& vault_root) {
    std::error_code ec;
    const fs::path real = fs::canonical(vault_root, ec);
    const std::string vault = ec ? vault_root.string() : real.string();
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

// The later start's side: asks the running app to present its window. The lock may be taken
// a moment before the channel listens, so a refused connection is retried for a while.
void ask_running_app_to_present(const fs::path& vault_root) {
    const ChannelAddress a = channel_address(vault_root);
    const std::string request = std::string(kPresent) + activation_token();
    const auto deadline = std::chrono::steady_clock::now() + kWaitForStart;
    for (;;) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) {
            (void)send_all(fd.get(), request);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(kRetryEvery);
    }
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

// Takes the lock without waiting: the lock when taken, nullopt when another process holds it.
Result<std::optional<Fd>> try_lock(const fs::path& path) {
    // Close-on-exec: a program started from the app (the viewer) must not keep the lock.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(path.string() + ": " + os_error_text(errno));
    int r;
    do {
        r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return std::optional<Fd>(std::move(fd));
    if (errno == EWOULDBLOCK) return std::optional<Fd>();
    return fail(path.string() + ": " + os_error_text(errno));
}

} // namespace

struct Client;

struct SingleInstance::State {
    Fd lock;
    Fd listener; // -1 when the channel could not be opened: a later start then just ends
    guint watch = 0;
    Present present;
    std::set<Client*> clients; // being read; dropped with the state
};

// One client being read: its bytes are taken as the loop finds them ready, never waited for.
struct Client {
    SingleInstance::State& owner;
    Fd fd;
    std::string text;
    guint watch = 0;
    guint time_limit = 0;
};

namespace {

void drop(Client* c) {
    if (c->watch) g_source_remove(c->watch);
    if (c->time_limit) g_source_remove(c->time_limit);
    c->owner.clients.erase(c);
    delete c;
}

gboolean on_client_ready(int, GIOCondition, gpointer data) {
    auto* c = static_cast<Client*>(data);
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(c->fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n > 0 && c->text.size() + static_cast<size_t>(n) <= kLongestRequest) {
            c->text.append(buf, static_cast<size_t>(n));
            continue;
        }
        // The sender closed, failed, or sent more than a request holds.
        const bool whole = n == 0 && c->text.starts_with(kPresent);
        const std::string token = whole ? c->text.substr(kPresent.size()) : std::string();
        auto& present = c->owner.present;
        c->watch = 0; // this source ends by returning G_SOURCE_REMOVE
        drop(c);
        if (whole && present) present(token);
        return G_SOURCE_REMOVE;
    }
}

gboolean on_client_too_slow(gpointer data) {
    auto* c = static_cast<Client*>(data);
    c->time_limit = 0;
    drop(c);
    return G_SOURCE_REMOVE;
}

gboolean on_connection(int listener, GIOCondition, gpointer data) {
    auto& state = *static_cast<SingleInstance::State*>(data);
    for (;;) {
        Fd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.get() < 0) return G_SOURCE_CONTINUE; // none left waiting
        if (!same_user(fd.get())) continue;
        auto* c = new Client{state, std::move(fd), {}, 0, 0};
        state.clients.insert(c);
        c->watch =
            g_unix_fd_add(c->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          on_client_ready, c);
        c->time_limit = g_timeout_add(kClientTimeLimitMs, on_client_too_slow, c);
    }
}

} // namespace

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;

SingleInstance::~SingleInstance() {
    if (!state_) return;
    if (state_->watch) g_source_remove(state_->watch);
    while (!state_->clients.empty())
        drop(*state_->clients.begin());
}

Result<std::optional<SingleInstance>> SingleInstance::claim(const fs::path& vault_root) {
    std::error_code ec;
    fs::create_directories(vault_root / "db", ec);
    if (ec) return fail((vault_root / "db").string() + ": " + os_error_text(ec));
    auto lock = try_lock(vault_root / "db" / "app.lock");
    if (!lock) return lock.take_error();
    if (!*lock) {
        ask_running_app_to_present(vault_root);
        return std::optional<SingleInstance>();
    }
    auto state = std::make_unique<State>();
    state->lock = std::move(**lock);
    // Listening from the claim on: a later start's request waits in the backlog until served.
    const ChannelAddress a = channel_address(vault_root);
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() >= 0 &&
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0 &&
        ::listen(listener.get(), 8) == 0)
        state->listener = std::move(listener);
    return std::optional<SingleInstance>(SingleInstance(std::move(state)));
}

void SingleInstance::serve(Present present) {
    state_->present = std::move(present);
    if (state_->listener.get() < 0 || state_->watch) return;
    state_->watch = g_unix_fd_add(state_->listener.get(), G_IO_IN, on_connection, state_.get());
}

} // namespace dizor::platform
