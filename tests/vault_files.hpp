#pragma once
// What a stop can leave in a vault: dizor-ipc run as a child (under a file size limit, or
// killed at a chosen or random moment), and how the vault's files and rows disagree.
#include "commands/schema.hpp"
#include "commands/sqlite.hpp"
#include "commands/vault_staging.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dizor::testing {

struct ChildEnd {
    int status = 0;
    std::string output;
};

// A dizor-ipc on this process's HOME. With a file limit its files may grow to that many bytes:
// a write beyond it kills the child (SIGXFSZ), or, with `limit_fails_writes`, fails as a full
// disk fails it.
// `program` names another program of the build that answers lines the same way, with its
// arguments.
class IpcChild {
  public:
    explicit IpcChild(std::optional<rlim_t> file_limit = std::nullopt,
                      bool limit_fails_writes = false,
                      std::vector<std::string> program = {"dizor-ipc"}) {
        const char* build = std::getenv("DIZOR_BUILD_DIR");
        if (!build) throw std::runtime_error("DIZOR_BUILD_DIR is not set");
        const std::string ipc = std::string(build) + "/" + program.at(0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ipc.c_str()));
        for (std::size_t i = 1; i < program.size(); ++i)
            argv.push_back(program[i].data());
        argv.push_back(nullptr);
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
                ::close(fd);
            if (file_limit) {
                const rlimit limit{*file_limit, *file_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::signal(SIGXFSZ, limit_fails_writes ? SIG_IGN : SIG_DFL);
            ::execv(ipc.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~IpcChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            end();
        }
    }
    IpcChild(const IpcChild&) = delete;
    IpcChild& operator=(const IpcChild&) = delete;

    void send(const std::string& request) {
        const std::string line = request + "\n";
        (void)!::write(in_, line.data(), line.size());
    }
    // Waits for the child's next answer line (without its line end); empty once it ended.
    std::string next_reply() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    // Closes the child's input, waits for it to end and answers what it wrote.
    ChildEnd end() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        ChildEnd end;
        char buf[4096];
        for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;)
            end.output.append(buf, static_cast<std::size_t>(n));
        ::close(out_);
        ::waitpid(pid_, &end.status, 0);
        pid_ = -1;
        return end;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // SIGKILL after `delay`, then end().
    ChildEnd kill_after(std::chrono::microseconds delay) {
        std::this_thread::sleep_for(delay);
        ::kill(pid_, SIGKILL);
        return end();
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// One request line for dizor-ipc.
inline std::string request(const std::string& cmd, const nlohmann::json& args) {
    return nlohmann::json{{"cmd", cmd}, {"args", args}}.dump();
}

// The single number `sql` answers on the database at `db`.
inline std::int64_t count_rows(const std::filesystem::path& db, const std::string& sql) {
    auto conn = Connection::open(db.string());
    if (!conn) throw std::runtime_error(conn.error());
    auto text = conn->query_text("SELECT (" + sql + ") || ''", {});
    if (!text) throw std::runtime_error(text.error());
    return std::stoll(*text);
}

// Runs `work` in a forked child that ends itself with ::_exit where it means to stop: no
// destructor runs there, so what it leaves stays as a crash at that point would leave it.
// Answers the child's exit code; -1 when it did not exit by itself.
template <class Work> int run_in_child(Work work) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        work();
        ::_exit(127); // `work` returned instead of ending
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A child's run to its end, and how long it took.
struct TimedEnd {
    ChildEnd end;
    std::chrono::microseconds took{};
};

template <class Start> TimedEnd run_to_end(Start start) {
    const auto started = std::chrono::steady_clock::now();
    ChildEnd end = start()->end();
    return {std::move(end), std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started)};
}

// Kills `kills` children that `start()` makes and sends their work, each at a moment drawn
// with `seed` from the span of `whole` (the same work run to its end), running `after` once
// each is gone. Answers how many ended before their last answer line.
template <class Start, class After>
int kill_at_random_moments(Start start, const TimedEnd& whole, unsigned seed, int kills,
                           After after) {
    const auto lines = [](const ChildEnd& end) {
        return std::count(end.output.begin(), end.output.end(), '\n');
    };
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> moment(0, whole.took.count());
    int cut_short = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const ChildEnd end = start()->kill_after(std::chrono::microseconds(moment(rng)));
        cut_short += lines(end) < lines(whole.end);
        after();
    }
    return cut_short;
}

// Sends `request` (one JSON line) to a dizor-ipc whose files may grow to `file_limit` bytes, a
// write beyond which kills it, and waits for it to end.
inline ChildEnd run_ipc_with_file_limit(const std::string& request, rlim_t file_limit) {
    IpcChild child(file_limit);
    child.send(request);
    return child.end();
}

// The files below the vault's "models" and "projects" folders that no model's file_path names
// (thumbnails and covers are named by thumbnail_path, and live in "images").
inline std::vector<std::filesystem::path> files_without_a_row(const std::filesystem::path& vault,
                                                              const std::filesystem::path& db) {
    auto conn = Connection::open(db.string());
    if (!conn) throw std::runtime_error(conn.error());
    std::set<std::string> named;
    auto st = conn->prepare("SELECT file_path FROM models");
    if (!st) throw std::runtime_error(st.error());
    while (auto row = st->step()) {
        if (!*row) break;
        named.insert(*st->text(0));
    }
    std::vector<std::filesystem::path> stray;
    for (const char* top : {"models", "projects"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(vault / top))
            if (e.is_regular_file() && e.path().parent_path().filename() != "images" &&
                !named.count(e.path().string()))
                stray.push_back(e.path());
    return stray;
}

// Every way the vault's files and rows disagree, one line each: a file below "models" or
// "projects" that no row names (a picture in "images" is named by a thumbnail_path), a row whose
// file is missing or not of its recorded size, a thumbnail_path naming a missing or empty file.
inline std::vector<std::string> vault_disagreements(const std::filesystem::path& vault,
                                                    const std::filesystem::path& db) {
    auto conn = Connection::open(db.string());
    if (!conn) throw std::runtime_error(conn.error());
    std::vector<std::string> found;
    std::set<std::string> named;
    auto st = conn->prepare("SELECT file_path, thumbnail_path, COALESCE(metadata, '') FROM models");
    if (!st) throw std::runtime_error(st.error());
    auto size_of = [](const std::string& path) -> long long {
        struct stat s {};
        return ::stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
    };
    while (auto row = st->step()) {
        if (!*row) break;
        const std::string file = *st->text(0);
        const auto thumbnail = *st->optional_text(1);
        const std::string metadata = *st->text(2);
        named.insert(file);
        const std::string recorded =
            metadata.substr(metadata.find(':') + 1, metadata.size() - metadata.find(':') - 2);
        if (size_of(file) < 0)
            found.push_back("row names a missing file: " + file);
        else if (std::to_string(size_of(file)) != recorded)
            found.push_back("row's size " + recorded + " is not its file's: " + file);
        if (thumbnail) {
            named.insert(*thumbnail);
            if (size_of(*thumbnail) <= 0)
                found.push_back("row names a missing or empty thumbnail: " + *thumbnail);
        }
    }
    for (const char* top : {"models", "projects"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(vault / top))
            if (e.is_regular_file() && !named.count(e.path().string()))
                found.push_back("file without a row: " + e.path().string());
    return found;
}

inline std::size_t staged_files(const std::filesystem::path& vault) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(staging_folder(vault)))
        ++n;
    return n;
}

} // namespace dizor::testing
