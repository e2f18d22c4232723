// One app per vault: the claim, the request of a later start, and a main loop that keeps
// running while a client is slow.
#include "platform/single_instance.hpp"
#include "temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using dizor::platform::SingleInstance;
using dizor::testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the default main context until `done` or the time limit; answers whether `done` held.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    return done();
}

// A client of the running app's channel, connected by hand so that it can dawdle: the name
// is the one a later start computes, "vandrel-3d-dizor/<uid>/<digest of the vault's path>".
int connect_to_running_app(const fs::path& vault) {
    gchar* digest =
        g_compute_checksum_for_string(G_CHECKSUM_SHA256, fs::canonical(vault).c_str(), -1);
    const std::string name =
        "vandrel-3d-dizor/" + std::to_string(getuid()) + "/" + std::string(digest, 32);
    g_free(digest);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(SingleInstance, LaterStartFindsTheVaultHeldAndAsksForTheWindow) {
    TempDir home;
    const fs::path vault = home / "vault";
    setenv("DESKTOP_STARTUP_ID", "launch-42", 1);
    unsetenv("XDG_ACTIVATION_TOKEN");

    auto first = SingleInstance::claim(vault);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(fs::exists(vault / "db" / "app.lock"));

    // The request is sent before the first start serves: it waits for the loop.
    auto later = SingleInstance::claim(vault);
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->has_value());

    std::vector<std::string> tokens;
    (*first)->serve([&](const std::string& token) { tokens.push_back(token); });
    EXPECT_TRUE(run_loop_until([&] { return !tokens.empty(); }, 5s));
    EXPECT_EQ(tokens, std::vector<std::string>{"launch-42"});

    // Once the first start is gone, the vault can be claimed again.
    first->reset();
    auto again = SingleInstance::claim(vault);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->has_value());
    unsetenv("DESKTOP_STARTUP_ID");
}

TEST(SingleInstance, ALockThatCannotBeOpenedIsAnError) {
    TempDir home;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* names;
    } cases[] = {
        {"the lock file is a folder",
         [](const fs::path& v) { fs::create_directories(v / "db" / "app.lock"); }, "app.lock"},
        {"the db folder is a file",
         [](const fs::path& v) {
             fs::create_directories(v);
             std::ofstream(v / "db") << "x";
         },
         "db"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path vault = home / ("vault" + std::to_string(n++));
        c.spoil(vault);
        auto claim = SingleInstance::claim(vault);
        ASSERT_FALSE(claim) << c.what;
        EXPECT_NE(claim.error().find(c.names), std::string::npos) << claim.error();
    }
}

TEST(SingleInstance, ASilentOrSlowClientNeverHoldsTheLoop) {
    TempDir home;
    const fs::path vault = home / "vault";
    auto claim = SingleInstance::claim(vault);
    ASSERT_TRUE(claim && claim->has_value());
    std::vector<std::string> tokens;
    (*claim)->serve([&](const std::string& token) { tokens.push_back(token); });

    // One client connects and says nothing; another sends its request a few bytes at a time.
    const int silent = connect_to_running_app(vault);
    ASSERT_GE(silent, 0);
    std::atomic<bool> silent_dropped = false;
    std::jthread silent_reader([&] {
        char b;
        silent_dropped = recv(silent, &b, 1, 0) == 0; // the app closes a client that stalls
    });
    std::jthread slow([&] {
        const int fd = connect_to_running_app(vault);
        for (const char* part : {"pre", "sent\nslo", "w"}) {
            send(fd, part, std::strlen(part), MSG_NOSIGNAL);
            std::this_thread::sleep_for(150ms);
        }
        close(fd);
    });

    // The loop keeps turning: a tick every 10 ms, never a long gap while the clients dawdle.
    struct Ticks {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
    } ticks;
    const guint tick = g_timeout_add(
        10,
        +[](gpointer data) -> gboolean {
            auto& t = *static_cast<Ticks*>(data);
            const auto now = std::chrono::steady_clock::now();
            t.longest = std::max(t.longest, now - t.last);
            t.last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    EXPECT_TRUE(run_loop_until([&] { return !tokens.empty(); }, 5s));
    EXPECT_EQ(tokens, std::vector<std::string>{"slow"});
    EXPECT_LT(ticks.longest, 300ms) << "a client held the loop";
    EXPECT_TRUE(run_loop_until([&] { return silent_dropped.load(); }, 5s));
    g_source_remove(tick);
    close(silent);
}
