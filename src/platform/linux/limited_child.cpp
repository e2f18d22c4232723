/*
 * Runs a program under a time limit and an output cap and returns what it wrote to standard
 * output. run_for_output spawns it on a pipe, drains the pipe to end of file, then waits for its
 * exit status, both against one deadline fixed before the spawn. Once the program has started,
 * leaving early destroys the Child object, which kills and reaps it. executable_folder stands
 * apart and finds the folder of the running binary.
 */
#include "platform/limited_child.hpp"
#include "spawn_setup.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dizor::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Owns a started child: killed and reaped unless it was reaped already.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        reap(status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until the child ends or the deadline passes; false at the deadline.
    bool wait_until(Clock::time_point deadline, int& status) {
        for (;;) {
            const pid_t got = reap(status, WNOHANG);
            if (got != 0) return got > 0;
            if (Clock::now() >= deadline) return false;
            // It closed its output, so it is on its way out; this wait is short.
            ::usleep(500);
        }
    }

  private:
    // With WNOHANG, 0 means the child still runs and pid_ is kept. Other results clear pid_, so
    // the destructor cannot signal a process id that the system has since given to another
    // program.
    pid_t reap(int& status, int flags) {
        pid_t got;
        while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
        }
        if (got != 0) pid_ = -1; // reaped, or gone in a way that cannot be waited for
        return got;
    }
    pid_t pid_;
};

// Gives 0 once the deadline has passed, since poll would take a negative timeout as a wait without
// end.
int ms_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

} // namespace

Result<std::string> run_for_output(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds deadline, std::size_t max_output,
                                   ChildEnd* ended) {
    ChildEnd ignored;
    ChildEnd& how = ended ? *ended : ignored;
    how = {};
    if (argv.empty()) return fail("no program to run");
    const auto end = Clock::now() + deadline;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null. The other pointers borrow argv's
    // strings, which outlive the call.
    args.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    Fd reader(ends[0]);
    pid_t pid = 0;
    {
        // Closed in this process at the end of the block. If it stayed open, the read loop would
        // never see end of file, even after the child had exited.
        Fd writer(ends[1]);
        SpawnSetup setup;
        // Default signal handling and an empty mask, whatever this process has set.
        posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&setup.attr, &none);
        posix_spawnattr_setsigdefault(&setup.attr, &all);
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, writer.fd, 1);
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        // The vault's database, sockets and files stay ours.
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
        // The error comes back as the return value, not in errno. args[0] is used as a path,
        // without a PATH search.
        const int rc =
            ::posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
        if (rc != 0) return fail(argv[0] + ": " + std::strerror(rc));
    }
    Child child(pid);
    how.started = true;

    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{reader.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms_until(end));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(std::strerror(errno));
        if (ready == 0) return fail("took longer than its time limit");
        // poll also wakes when the write end is closed, so revents is not examined: read returns
        // the data, or 0 at end of file.
        const ssize_t got = ::read(reader.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::strerror(errno));
        if (got == 0) break;
        // Tested before appending, so out never outgrows the cap. With a cap of 100 and 60 bytes
        // held, 40 more are accepted and 41 fail.
        if (out.size() + static_cast<std::size_t>(got) > max_output)
            return fail("wrote more than its output allows");
        out.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    if (!child.wait_until(end, status)) return fail("took longer than its time limit");
    if (WIFSIGNALED(status))
        return fail(std::string("ended by signal ") + ::strsignal(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFEXITED(status)) how.exit_status = WEXITSTATUS(status);
        return fail("failed with status " + std::to_string(WEXITSTATUS(status)));
    }
    return out;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    // The link names the running binary whatever the working folder is; an unreadable link gives
    // an empty path.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace dizor::platform
