#pragma once
// The operating system's failure texts, worded the way every command reports them.
#include "base/result.hpp"

#include <string>
#include <system_error>

namespace dizor {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// os_error_text as an error value.
Error errno_error(int err);

} // namespace dizor
