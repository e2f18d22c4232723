#pragma once
#include <chrono>
#include <string>

namespace dizor {

// RFC 3339 in UTC with "+00:00"; a fraction of 3, 6 or 9 digits only when it is not zero.
std::string format_timestamp(std::chrono::system_clock::time_point t);
std::string now_timestamp();

// A fresh version-4 UUID in lower-case text.
std::string new_id();

} // namespace dizor
