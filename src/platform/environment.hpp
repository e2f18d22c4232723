#pragma once
#include <optional>
#include <string>

namespace dizor::platform {

// The value of an environment variable; nullopt when it is not set or is not valid UTF-8.
std::optional<std::string> env_text(const char* name);

} // namespace dizor::platform
