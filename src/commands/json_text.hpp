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
// `"name":` for a key of the app's own naming, which needs no escape; after a comma unless it
// opens the object.
void append_json_key(std::string& out, std::string_view name, bool first);

} // namespace dizor
