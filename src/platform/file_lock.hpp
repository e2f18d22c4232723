#pragma once
// An exclusive lock on a file, held by this process until the object goes; the system drops it
// when the process ends, however it ends, so a crash leaves no stale lock.
#include <filesystem>
#include <optional>

namespace dizor::platform {

class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {}
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    int fd_;
};

enum class LockState { taken, held_elsewhere, unavailable };

struct LockAttempt {
    LockState state = LockState::unavailable;
    std::optional<FileLock> lock; // set when taken
};

// Takes the lock on `path`, making the file when missing, without waiting. `unavailable`: the
// file cannot be made or opened (a read-only folder, say).
LockAttempt try_lock_file(const std::filesystem::path& path);

} // namespace dizor::platform
