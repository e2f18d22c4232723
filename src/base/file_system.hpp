#pragma once
// Paths as text, folders made, files told apart, owned files removed: file-system operations
// whose failures read like the operating system's own messages.
#include "base/result.hpp"

#include <filesystem>
#include <string>

struct stat;

namespace dizor {

// Paths travel as UTF-8 text; Linux paths are bytes, so this is a plain copy.
std::string path_text(const std::filesystem::path& p);

// Creates the folder with its missing parents; an existing folder is no failure.
Result<void> make_dirs(const std::filesystem::path& p);

// What a path names, links followed; a path that cannot be looked at (a NUL in it included) is
// missing.
enum class FileKind { missing, regular, folder, fifo, device, socket };
FileKind file_kind(const std::string& path);
FileKind file_kind_of_mode(unsigned mode);

// The error for a path that names something other than a regular file, saying what it names:
// "Not a file but a folder: <path>".
Error not_a_file_error(FileKind kind, const std::string& path);

// Whether two looks found the same file: one device, one inode.
bool same_file(const struct stat& a, const struct stat& b);

// Removes a file the vault owns; one already gone is no failure. Failures name the file:
// "Could not remove <path>: <system text>".
Result<void> remove_owned_file(const std::string& path);

} // namespace dizor
