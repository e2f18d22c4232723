#pragma once
// Files written into the vault are made in its staging folder under a name of their own and
// renamed into place only once whole: a crash or a failed write never leaves a
// partial file where the catalogue keeps its files. A staged file is locked while its writer
// lives, so start-up can tell a crash's leftovers from a file another process is writing.
#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace dizor {

// "db/staging" below the vault root; start-up makes it with the vault's folders.
std::filesystem::path staging_folder(const std::filesystem::path& vault_root);

class StagedFile {
  public:
    // A new empty file in the staging folder, or, when `destination_folder` lies on another
    // file system (a rename cannot cross one), in that folder itself. Its name ends with
    // `extension`, so that what goes by the name (the thumbnail step) reads it as the final
    // file.
    static Result<StagedFile> create(const std::filesystem::path& vault_root,
                                     const std::filesystem::path& destination_folder,
                                     std::string_view extension = {}, mode_t mode = 0666);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile(); // removes the file unless it was placed

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Renames the file to `destination`, replacing what is there.
    Result<void> place(const std::filesystem::path& destination);
    // As place, without replacing anything: the first of `wanted`, "name (2).ext",
    // "name (3).ext", … that is free. Answers the path taken.
    Result<std::filesystem::path> place_at_free_name(const std::filesystem::path& wanted);

  private:
    StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void finish(); // closes, unlocking

    int fd_ = -1;
    std::filesystem::path path_;
};

// "name (n).ext" for a file name, the number before the extension ("name (n)" without one).
std::string free_name_candidate(std::string_view file_name, int n);

// Start-up's part: makes the staging folder and removes the files that crashed writers left
// there; files still being written (by this or another process on the vault) stay. Failures
// are ignored: without the folder, files are staged beside their destination.
void prepare_staging(const std::filesystem::path& vault_root);

// Copies a regular file's bytes and permission bits into a staged file. Failures are the file
// system's error text; a folder fails as the system fails to read one, any other kind of
// entry (FIFO, device, socket) without being read.
struct StagedCopy {
    StagedFile file;
    std::uint64_t size = 0;
};
Result<StagedCopy> stage_copy(const std::filesystem::path& from,
                              const std::filesystem::path& vault_root,
                              const std::filesystem::path& destination_folder,
                              std::string_view extension);

// The staged copy of `from` placed at `to`, replacing it; answers the number of bytes.
Result<std::uint64_t> copy_whole_file(const std::filesystem::path& from,
                                      const std::filesystem::path& to,
                                      const std::filesystem::path& vault_root);

// `bytes` staged and placed at `path`, replacing it.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                              const std::filesystem::path& vault_root);

} // namespace dizor
