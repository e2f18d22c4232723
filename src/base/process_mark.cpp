#include "base/process_mark.hpp"

#include "base/file_system.hpp"
#include "base/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

namespace fs = std::filesystem;

bool lock_if_free(int fd, const fs::path& path) {
    struct stat locked {
    }, named{};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
           ::lstat(path.c_str(), &named) == 0 && same_file(locked, named);
}

Result<ProcessMark> ProcessMark::create(const fs::path& path) {
    // A clean-up can find the new file unlocked in the moment before the lock and remove it;
    // the file is then made again. Two tries are enough unless something else is wrong.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return errno_error(errno);
        if (lock_if_free(fd, path)) return ProcessMark(fd, path);
        ::close(fd);
    }
    return fail("Could not lock " + path.string() + ": it is removed as soon as it is made");
}

std::optional<ProcessMark> ProcessMark::take_if_abandoned(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ProcessMark(-1, path);
        return std::nullopt; // cannot be looked at: taken for a live one
    }
    if (lock_if_free(fd, path)) return ProcessMark(fd, path);
    ::close(fd);
    return std::nullopt;
}

ProcessMark::ProcessMark(ProcessMark&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

ProcessMark& ProcessMark::operator=(ProcessMark&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

ProcessMark::~ProcessMark() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> ProcessMark::remove() {
    if (fd_ < 0) return {};
    const int removed = ::unlink(path_.c_str());
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (removed != 0 && err != ENOENT) return errno_error(err);
    return {};
}

} // namespace dizor
