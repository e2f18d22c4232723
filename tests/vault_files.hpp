#pragma once
// What a crash can leave in a vault: dizor-ipc run as a child under a file size limit, which
// kills it (SIGXFSZ) in the middle of the write that outgrows the limit; and the files in the
// vault that no model row names.
#include "commands/schema.hpp"
#include "commands/sqlite.hpp"
#include "commands/vault_staging.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dizor::testing {

struct ChildEnd {
    int status = 0;
    std::string output;
};

// Sends `request` (one JSON line) to a dizor-ipc on this process's HOME whose files may grow
// to `file_limit` bytes, and waits for it to end.
inline ChildEnd run_ipc_with_file_limit(const std::string& request, rlim_t file_limit) {
    const char* build = std::getenv("DIZOR_BUILD_DIR");
    if (!build) throw std::runtime_error("DIZOR_BUILD_DIR is not set");
    const std::string ipc = std::string(build) + "/dizor-ipc";
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
            ::close(fd);
        const rlimit limit{file_limit, file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        ::execl(ipc.c_str(), ipc.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    const std::string line = request + "\n";
    (void)!::write(to_child[1], line.data(), line.size());
    ::close(to_child[1]);
    ChildEnd end;
    char buf[4096];
    for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;)
        end.output.append(buf, static_cast<std::size_t>(n));
    ::close(from_child[0]);
    ::waitpid(pid, &end.status, 0);
    return end;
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

inline std::size_t staged_files(const std::filesystem::path& vault) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(staging_folder(vault)))
        ++n;
    return n;
}

} // namespace dizor::testing
