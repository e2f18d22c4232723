#pragma once
// The file-system plugin's read operations. Every path must lie in the run-time scope (what
// the user picked or dropped in this run); otherwise "forbidden path: <path>".
#include "base/result.hpp"
#include "path_scope.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace dizor::shell {

// Answers read_file (bytes as an array of numbers), read_text_file (text, invalid UTF-8
// replaced), exists (boolean), stat (object) and read_dir (list of entries), each taking
// {"path": "<absolute path>"}. nullopt: the plugin offers no such operation.
std::optional<Result<nlohmann::json>> fs_operation(const PathScope& scope, std::string_view op,
                                                   const nlohmann::json& args);

} // namespace dizor::shell
