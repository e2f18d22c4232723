#pragma once
// UTF-8 text from bytes that may not be UTF-8, and Unicode lower-casing.
#include <cstddef>
#include <string>
#include <string_view>

namespace dizor {

// Index of the first byte that breaks UTF-8, or npos when the text is valid; bad_len gets the
// length of the broken sequence.
std::size_t invalid_utf8_at(std::string_view s, std::size_t* bad_len = nullptr);

// Each maximal invalid sequence becomes U+FFFD; valid text is returned unchanged.
std::string utf8_lossy(std::string_view bytes);

// The full Unicode lower-case mapping of valid UTF-8, independent of the process's locale.
std::string unicode_lower(std::string_view utf8);

} // namespace dizor
