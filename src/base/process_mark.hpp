#pragma once
// A file that stands for a process while it lives: its maker holds a lock on it, which the
// system drops when the process ends however it ends. Another process that can take the lock
// knows the maker is gone. The lock belongs to the open file, not to the process, so even the
// maker's own second look finds it held.
#include "base/result.hpp"

#include <filesystem>
#include <optional>

namespace dizor {

// Takes the lock of the file open at `fd` when no one holds it, and only while `path` still
// names that file: whoever took it just before may have removed it.
bool lock_if_free(int fd, const std::filesystem::path& path);

class ProcessMark {
  public:
    // Makes the file at `path`, which must not exist yet, and holds its lock.
    static Result<ProcessMark> create(const std::filesystem::path& path);
    // The mark at `path` when its maker is gone, its lock held now by this object; nullopt
    // while a live process holds it. A missing file is a mark whose maker is gone.
    static std::optional<ProcessMark> take_if_abandoned(const std::filesystem::path& path);

    ProcessMark(ProcessMark&& other) noexcept;
    ProcessMark& operator=(ProcessMark&& other) noexcept;
    ProcessMark(const ProcessMark&) = delete;
    ProcessMark& operator=(const ProcessMark&) = delete;
    // Lets the lock go and leaves the file, as a crash would.
    ~ProcessMark();

    // Removes the file while still holding its lock, so no one takes it in between, then lets
    // the lock go.
    Result<void> remove();

  private:
    ProcessMark(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1; // -1: no file was there
    std::filesystem::path path_;
};

} // namespace dizor
