#include "base/staged_file.hpp"

#include "base/file.hpp"
#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/process_mark.hpp"
#include "base/random_bytes.hpp"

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

// A staged file's name: a random part, this mark and maybe an extension.
constexpr std::string_view kStagedMark = ".staged";
constexpr std::size_t kLongestKeptExtension = 16;

std::string random_hex() {
    unsigned char bytes[16] = {};
    random_bytes(bytes, sizeof bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string staged_name(std::string_view extension) {
    std::string name = random_hex() + std::string(kStagedMark);
    if (!extension.empty() && extension.size() <= kLongestKeptExtension)
        name.append(".").append(extension);
    return name;
}

// In-kernel copy first (a reflink where the file system has them); a buffered loop where the
// kernel cannot copy between these two files. Answers the number of bytes copied.
Result<std::uint64_t> copy_bytes(int in, int out, std::uint64_t expected) {
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            // The size read before the copy is what is copied; asking again only to hear the
            // end costs a call per file.
            if (expected > 0 && copied >= expected) return copied;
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

} // namespace

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    (void)::unlink(from.c_str());
    return 0;
}

Result<StagedFile> StagedFile::create(const fs::path& folder, std::string_view extension,
                                      mode_t mode) {
    // Each try takes a fresh random name; only a clean-up that keeps taking the new file away
    // (or a name met twice) uses them up.
    constexpr int kTries = 100;
    for (int tries = 0; tries < kTries; ++tries) {
        fs::path path = folder / staged_name(extension);
        int fd;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno_error(errno);
        // Locked for the writer's life. A clean-up that finds the file unlocked in the moment
        // between open and lock removes it; the writer then starts over under a new name. No
        // one else links or renames a new staged file, so being linked at all is enough.
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return StagedFile(fd, std::move(path));
        ::close(fd);
    }
    return fail("Could not make a temporary file in " + folder.string() + ": each of " +
                std::to_string(kTries) + " tries was taken away");
}

Result<std::optional<StagedFile>> StagedFile::set_aside(const fs::path& path,
                                                        const fs::path& folder) {
    // Opened without following a link, so the lock is on what the name holds itself.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return std::optional<StagedFile>{};
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("Could not remove " + path.string() + ": " + os_error_text(EISDIR));
    }
    // A symbolic link (or anything that cannot be opened) is moved without a lock.
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0 && !locked) {
        ::close(fd);
        return fail("Could not remove " + path.string() + ": another program holds it");
    }
    constexpr int kTries = 8; // a random name taken twice in a row is no chance
    for (int i = 0; i < kTries; ++i) {
        fs::path aside =
            folder / staged_name(path.extension().string().substr(path.has_extension() ? 1 : 0));
        if (rename_no_replace(path, aside) == 0) {
            if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); // nothing to lock
            return std::optional<StagedFile>(StagedFile(fd, std::move(aside)));
        }
        if (errno == EEXIST) continue;
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (err == ENOENT) return std::optional<StagedFile>{};
        if (err == EXDEV) return errno_error(err);
        return fail("Could not remove " + path.string() + ": " + os_error_text(err));
    }
    if (fd >= 0) ::close(fd);
    return fail("Could not remove " + path.string() + ": no free name to set it aside");
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            (void)::unlink(path_.c_str());
            finish();
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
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

Result<void> StagedFile::place(const fs::path& destination, bool replace) {
    if (fd_ < 0) return fail("the staged file was placed already");
    // Renamed while still open: the lock keeps a clean-up from taking it for a leftover.
    const int rc = replace ? ::rename(path_.c_str(), destination.c_str())
                           : rename_no_replace(path_, destination);
    if (rc != 0) return errno_error(errno);
    finish();
    return {};
}

bool is_staged_name(std::string_view name) {
    return name.find(kStagedMark) != std::string_view::npos;
}

bool is_staged_file_in_use(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A writer that is alive holds the lock; one that crashed released it with its process.
    const bool free = lock_if_free(fd, path);
    ::close(fd);
    return !free;
}

std::size_t remove_abandoned_staged_files(const fs::path& folder) {
    std::size_t in_use = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& path = entry.path();
        if (!is_staged_name(path.filename().native())) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (lock_if_free(fd, path))
            (void)::unlink(path.c_str());
        else
            ++in_use;
        ::close(fd);
    }
    return in_use;
}

Result<StagedCopy> stage_copy(const fs::path& from, const fs::path& folder,
                              std::string_view extension) {
    // Non-blocking open, so a FIFO cannot hold the command before it is looked at.
    File in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd() < 0) return errno_error(errno);
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) return errno_error(errno);
    // Checked on the open file: something put in the source's place since it was looked at
    // is refused as well, without being read.
    if (!S_ISREG(st.st_mode)) return not_a_file_error(file_kind_of_mode(st.st_mode), from.string());
    const mode_t perms = st.st_mode & 07777;
    auto staged = StagedFile::create(folder, extension, perms);
    if (!staged) return staged.take_error();
    auto copied = copy_bytes(in.fd(), staged->fd(), static_cast<std::uint64_t>(st.st_size));
    if (!copied) return copied.take_error();
    return StagedCopy{std::move(*staged), *copied};
}

} // namespace dizor
