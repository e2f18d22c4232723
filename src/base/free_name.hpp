#pragma once
// Names for new files and folders that fit the file system's limit on one name, and the search
// for the first of them that nothing holds yet. The search is bounded: it never spins on a
// name the system refuses.
#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace dizor {

// How many numbered names a search tries before it gives up.
inline constexpr int kFreeNameTries = 10000;

// The longest name one component may have in `folder`, in bytes (NAME_MAX of its file system;
// 255 when the system does not say).
std::size_t longest_name_in(const std::filesystem::path& folder);

// The n-th name a search tries for `name`: the name itself for 1, then "name (n).ext" for a
// file ("name (n)" without an extension) and "name (n)" for a folder. A name longer than
// `limit` bytes loses the end of its stem, never part of a UTF-8 character, and keeps its
// extension (unless the extension alone leaves too little of the stem).
std::string free_name_candidate(std::string_view name, int n, std::size_t limit = 255,
                                bool folder = false);

// Tries the candidates for `name` in `folder`, each at most `limit` bytes (longest_name_in of the
// folder, asked once for a run of many), in turn: `claim` answers true when it took the
// path, false when the path is taken, or an error, which ends the search. Answers the path
// taken, or an error naming the name when every candidate is taken or the path would be longer
// than the system allows.
using ClaimPath = std::function<Result<bool>(const std::filesystem::path&)>;
Result<std::filesystem::path> claim_free_name(const std::filesystem::path& folder,
                                              std::string_view name, bool is_folder,
                                              std::size_t limit, const ClaimPath& claim);

// A claim for a new file: the path is free when nothing is there, a link included. An error
// other than "does not exist" ends the search with the system's text.
Result<bool> nothing_at(const std::filesystem::path& path);

} // namespace dizor
