#pragma once
// Paths as text, folders made, owned files removed: file-system operations whose failures read
// like the operating system's own messages.
#include "base/result.hpp"

#include <filesystem>
#include <string>

namespace dizor {

// Paths travel as UTF-8 text; Linux paths are bytes, so this is a plain copy.
std::string path_text(const std::filesystem::path& p);

// Creates the folder with its missing parents; an existing folder is no failure.
Result<void> make_dirs(const std::filesystem::path& p);

// Removes a file the vault owns; one already gone is no failure. Failures name the file:
// "Could not remove <path>: <system text>".
Result<void> remove_owned_file(const std::string& path);

} // namespace dizor
