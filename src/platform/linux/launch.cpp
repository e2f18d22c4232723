#include "platform/launch.hpp"
#include "spawn_setup.hpp"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace dizor::platform {

namespace {

// The child runs on its own; a detached waiter collects its exit so no zombie stays.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the zombie stays until this process ends, which is harmless.
    }
}

} // namespace

std::error_code spawn_detached(const std::vector<std::string>& argv, bool search_path) {
    if (argv.empty()) return std::make_error_code(std::errc::invalid_argument);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    // Its own session, so the terminal's signals to this program do not reach it; default
    // signal handling and an empty mask, whatever this process has set for itself.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&setup.attr, flags);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // Only the standard streams are inherited: the vault's database and sockets stay ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t pid = 0;
    const int rc =
        search_path
            ? ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
            : ::posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) return std::error_code(rc, std::system_category());
    reap_in_background(pid);
    return {};
}

} // namespace dizor::platform
