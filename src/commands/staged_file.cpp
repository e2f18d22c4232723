#include "staged_file.hpp"

#include "base/file.hpp"
#include "base/os_error.hpp"
#include "clock_ids.hpp"
#include "fs_util.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// A staged file's name: a fresh id, this mark and maybe an extension.
constexpr std::string_view kStagedMark = ".staged";
constexpr std::size_t kLongestKeptExtension = 16;

std::string staged_name(std::string_view extension) {
    std::string name = new_id() + std::string(kStagedMark);
    if (!extension.empty() && extension.size() <= kLongestKeptExtension)
        name.append(".").append(extension);
    return name;
}

bool is_staged_name(std::string_view name) {
    return name.find(kStagedMark) != std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// In-kernel copy first (a reflink where the file system has them); a buffered loop where the
// kernel cannot copy between these two files. Answers the number of bytes copied.
Result<std::uint64_t> copy_bytes(int in, int out, std::uint64_t expected) {
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        // Some pseudo-files report a size yet give nothing here; those are read instead.
        if (n == 0 && !(copied == 0 && expected > 0)) return copied;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                            errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
            break;
        return errno_error(errno);
    }
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) return copied;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (auto r = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n))); !r)
            return r.take_error();
        copied += static_cast<std::uint64_t>(n);
    }
}

// Renames without replacing; file systems without that flag get a link and an unlink.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    (void)::unlink(from.c_str());
    return 0;
}

} // namespace

fs::path staging_folder(const fs::path& vault_root) {
    return vault_root / "db" / "staging";
}

Result<StagedFile> StagedFile::create(const fs::path& vault_root,
                                      const fs::path& destination_folder,
                                      std::string_view extension, mode_t mode) {
    fs::path folder = staging_folder(vault_root);
    struct stat staging {
    }, destination{};
    if (::stat(folder.c_str(), &staging) != 0 ||
        (::stat(destination_folder.c_str(), &destination) == 0 &&
         destination.st_dev != staging.st_dev))
        folder = destination_folder;
    for (;;) {
        fs::path path = folder / staged_name(extension);
        int fd;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno_error(errno);
        // Locked for the writer's life. A start-up that finds the file unlocked in the moment
        // between open and lock removes it; the writer then starts over under a new name.
        struct stat mine {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && same_file(mine, named))
            return StagedFile(fd, std::move(path));
        ::close(fd);
    }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

StagedFile::~StagedFile() {
    if (fd_ < 0) return;
    (void)::unlink(path_.c_str());
    finish();
}

void StagedFile::finish() {
    ::close(fd_);
    fd_ = -1;
}

// Not synced to the disk: a killed process loses nothing the system has been handed, and the
// database itself commits without syncing (synchronous=NORMAL), so after a power cut its last
// rows are as much at risk as these files. Syncing each file made an import of 300 files of
// 1 MiB six times slower.
Result<void> StagedFile::place(const fs::path& destination) {
    if (fd_ < 0) return fail("the staged file was placed already");
    // Renamed while still open: the lock keeps start-up from taking it for a leftover.
    if (::rename(path_.c_str(), destination.c_str()) != 0) return errno_error(errno);
    finish();
    return {};
}

Result<fs::path> StagedFile::place_at_free_name(const fs::path& wanted) {
    if (fd_ < 0) return fail("the staged file was placed already");
    fs::path target = wanted;
    for (int n = 2;; ++n) {
        if (rename_no_replace(path_, target) == 0) break;
        if (errno != EEXIST) return errno_error(errno);
        target = wanted.parent_path() / free_name_candidate(wanted.filename().string(), n);
    }
    finish();
    return target;
}

std::string free_name_candidate(std::string_view file_name, int n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(file_name) + suffix;
    return std::string(file_name.substr(0, dot)) + suffix + std::string(file_name.substr(dot));
}

void prepare_staging(const fs::path& vault_root) {
    (void)make_dirs(staging_folder(vault_root));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(staging_folder(vault_root), ec)) {
        const fs::path& path = entry.path();
        if (!is_staged_name(path.filename().native())) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer that is alive holds the lock; one that crashed released it with its process.
        struct stat locked {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && same_file(locked, named))
            (void)::unlink(path.c_str());
        ::close(fd);
    }
}

Result<StagedCopy> stage_copy(const fs::path& from, const fs::path& vault_root,
                              const fs::path& destination_folder, std::string_view extension) {
    // Non-blocking open, so a FIFO cannot hold the command before it is looked at.
    File in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd() < 0) return errno_error(errno);
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) return errno_error(errno);
    if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return errno_error(EOPNOTSUPP);
    const mode_t perms = st.st_mode & 07777;
    auto staged = StagedFile::create(vault_root, destination_folder, extension, perms);
    if (!staged) return staged.take_error();
    auto copied = copy_bytes(in.fd(), staged->fd(), static_cast<std::uint64_t>(st.st_size));
    if (!copied) return copied.take_error();
    return StagedCopy{std::move(*staged), *copied};
}

Result<std::uint64_t> copy_whole_file(const fs::path& from, const fs::path& to,
                                      const fs::path& vault_root) {
    auto copy = stage_copy(from, vault_root, to.parent_path(), {});
    if (!copy) return copy.take_error();
    if (auto r = copy->file.place(to); !r) return r.take_error();
    return copy->size;
}

Result<void> write_whole_file(const fs::path& path, std::string_view bytes,
                              const fs::path& vault_root) {
    auto staged = StagedFile::create(vault_root, path.parent_path());
    if (!staged) return staged.take_error();
    if (auto r = write_all(staged->fd(), bytes); !r) return r;
    return staged->place(path);
}

} // namespace dizor
