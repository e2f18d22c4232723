#pragma once
// Unpacking a zip archive into a project.
#include "base/result.hpp"
#include "records.hpp"
#include "vault_session.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dizor {

// How long the thumbnails of an archive of `archive_bytes` may take together, and so how much
// of it is left for the next picture after `spent`: kArchiveThumbnailBase plus
// kArchiveThumbnailPerMiB for each MiB of the archive, each picture also within its own
// deadline. Zero once it is spent: the pictures after that get no thumbnail.
inline constexpr std::chrono::milliseconds kArchiveThumbnailBase{3'000};
inline constexpr std::chrono::milliseconds kArchiveThumbnailPerMiB{1'000};
std::chrono::milliseconds archive_thumbnail_time_left(std::uint64_t archive_bytes,
                                                      std::chrono::milliseconds spent,
                                                      std::chrono::milliseconds per_picture);

// Writes every entry below the project's "files" folder under its plain name components
// (never as a link) and catalogues each design file as a model of the project. An entry never
// replaces an existing file or folder: a file takes the first free name of
// free_name_candidate ("b (2).stl"), a folder whose name a file holds the first free "x (n)".
// A name too long for the file system is shortened on disk; the catalogue keeps it whole.
// Answers the models in the archive's order. A failure keeps the entries before it, each with
// its file and row, and says how many they were: "<error> (<n> entries of <count> imported
// before it stopped)"; the failed entry leaves no file behind. Pictures get thumbnails within
// the archive's one allowance of time (above).
// With `resume`, for the same archive again after such a failure, an entry that is in place
// already (a file of its name or a free name of it with the entry's size and checksum) is not
// written again: the project's model of that file, if it has one, is answered in its place.
Result<std::vector<Model>> extract_zip_to_project(VaultSession& session,
                                                  const std::string& project_id,
                                                  const std::string& zip_path, bool resume = false);

} // namespace dizor
