#pragma once
// The files the app writes into a project's folder that no model names (an archive's README,
// its notes, its pictures of other kinds): each is recorded with what it was when written, so
// that deleting the project removes it, and not a file a user put in its place or changed since.
#include "base/result.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dizor {

struct ExtractedFile {
    std::string path;
    std::int64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
};

// The file open at `fd`, written whole, that is to be placed at `destination` (a rename keeps
// what is recorded).
Result<ExtractedFile> extracted_file(int fd, const std::filesystem::path& destination);

// Inside the transaction that commits the rows of the same extraction.
Result<void> record_extracted_files(Connection& conn, const std::vector<ExtractedFile>& files);

// Removes what the app wrote below a project's folder that nothing in the catalogue names: the
// recorded files that are still as written, and the pictures named after a model no longer in
// the catalogue (a cover that a saved thumbnail replaced, say). A file a model names stays, as
// does everything the app did not write. Failures to remove are passed by; a failed read of the
// catalogue is answered, before anything is removed.
Result<void> remove_app_files_below(Connection& conn, const std::filesystem::path& folder);

// Drops the records of the files below `folder`.
Result<void> forget_extracted_files_below(Connection& conn, const std::filesystem::path& folder);

} // namespace dizor
