#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dizor::platform {

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

LockAttempt try_lock_file(const std::filesystem::path& path) {
    // Close-on-exec: a program started from the app (the viewer) must not keep the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return {LockState::taken, FileLock(fd)};
    const int err = errno;
    ::close(fd);
    return {err == EWOULDBLOCK ? LockState::held_elsewhere : LockState::unavailable, std::nullopt};
}

} // namespace dizor::platform
