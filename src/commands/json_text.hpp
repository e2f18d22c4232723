#pragma once
// Compact JSON writing for replies: only '"', '\' and control characters are escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dizor {

void append_json_string(std::string& out, std::string_view s);
void append_json_optional(std::string& out, const std::optional<std::string>& s);
void append_json_int(std::string& out, std::int64_t v);
std::string json_string(std::string_view s);

} // namespace dizor
