#pragma once
// A large answer handed to the web process as a sealed in-memory file: the worker writes it
// once, the web process maps it, and no copy of it passes through WebKit's message channel.
#include "base/file.hpp"
#include "base/result.hpp"

#include <cstddef>
#include <string_view>

namespace dizor::shell {

// Answers at least this long go as a file; shorter ones ride in the reply message itself.
inline constexpr std::size_t kAnswerFileThreshold = 256 * 1024;

// An anonymous in-memory file holding `text`, sealed against any change of size or content.
Result<File> sealed_answer_file(std::string_view text);

} // namespace dizor::shell
