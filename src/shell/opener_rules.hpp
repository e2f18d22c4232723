#pragma once
// The opener's link pattern: e-mail and telephone links and http(s) addresses only.
#include "base/result.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dizor::shell {

inline constexpr std::string_view kOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool matches_open_pattern(std::string_view address);

// The address that plugin:shell|open may hand to the desktop, or the refusal text.
Result<std::string> address_to_open(const nlohmann::json& args);

} // namespace dizor::shell
