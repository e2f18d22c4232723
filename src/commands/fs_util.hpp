#pragma once
// File-system helpers whose failures read like the operating system's own messages.
#include "result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dizor {

// "No such file or directory (os error 2)"
std::string fs_error_text(const std::error_code& ec);

// The same text for an errno value, as an error.
Error errno_error(int err);

// Writes all of `bytes`, retrying interrupted and partial writes.
Result<void> write_all(int fd, std::string_view bytes);

// Paths travel as UTF-8 text; Linux paths are bytes, so this is a plain copy.
std::string path_text(const std::filesystem::path& p);

// Creates the folder with its missing parents; an existing folder is no failure.
Result<void> make_dirs(const std::filesystem::path& p);

// Removes one file, ignoring every failure.
void remove_file_quietly(const std::string& path);

} // namespace dizor
