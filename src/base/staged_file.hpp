#pragma once
// Files are written under a temporary name of their own and renamed into place only once
// whole, so a crash or a failed write never leaves a partial file where the catalogue keeps its
// files. A staged file is locked while its writer lives, so a clean-up can tell a crash's
// leftovers from a file another process is still writing.
#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace dizor {

class StagedFile {
  public:
    // A new empty file in `folder`. Its name ends with `extension`, so that what goes by the
    // name (the thumbnail step) reads it as the final file.
    static Result<StagedFile> create(const std::filesystem::path& folder,
                                     std::string_view extension = {}, mode_t mode = 0666);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile(); // removes the file unless it was placed

    // Takes the file at `path` out of its place into `folder` under a staged name, locked as a
    // staged file is, so that a clean-up leaves it while this lives: place(path, false) puts
    // it back, and it is removed when this goes. nullopt when nothing is at `path`. A
    // `folder` on another file system fails with EXDEV's text; nothing is moved then.
    static Result<std::optional<StagedFile>> set_aside(const std::filesystem::path& path,
                                                       const std::filesystem::path& folder);

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Renames the file to `destination`; replaces what is there only when asked to.
    Result<void> place(const std::filesystem::path& destination, bool replace);

  private:
    StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void finish(); // closes, unlocking

    int fd_ = -1;
    std::filesystem::path path_;
};

// Whether a file name is one that StagedFile::create makes.
bool is_staged_name(std::string_view name);

// Whether the staged file at `path` is held by a live writer.
bool is_staged_file_in_use(const std::filesystem::path& path);

// Removes the staged files in `folder` whose writers are gone; files still being written stay.
// Answers how many stay.
std::size_t remove_abandoned_staged_files(const std::filesystem::path& folder);

// Renames without replacing; file systems without that flag get a link and an unlink.
// Answers 0 or -1 with errno set, as rename(2) does.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a regular file's bytes and permission bits into a new staged file in `folder`.
// Failures are the file system's error text; anything but a regular file (a folder, FIFO,
// device or socket) fails with not_a_file_error without being read.
struct StagedCopy {
    StagedFile file;
    std::uint64_t size = 0;
};
Result<StagedCopy> stage_copy(const std::filesystem::path& from,
                              const std::filesystem::path& folder, std::string_view extension);

} // namespace dizor
