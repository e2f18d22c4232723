#pragma once
// Entry names: decoding the stored bytes and reducing a name to path components that
// cannot leave the folder they are joined to.
#include <string>
#include <string_view>
#include <vector>

namespace dizor::archive {

// Code page 437, the zip default when the UTF-8 flag is clear.
std::string cp437_to_utf8(std::string_view bytes);

// The text of a stored entry name. With the UTF-8 flag the bytes are UTF-8 (invalid sequences
// become U+FFFD). Without it, many archivers on Linux and macOS still write UTF-8: a name that
// is valid UTF-8 and has bytes above 127 is read as UTF-8; any other is code page 437.
std::string entry_name_text(std::string_view raw, bool utf8_flag);

// The plain name components of an entry name, in order. Splits at '/' and '\\' and drops
// a leading drive, UNC, device or verbatim prefix, the root, empty parts, "." and "..".
std::vector<std::string> plain_components(std::string_view name);

// True when the name ends with a slash or a backslash.
inline bool is_folder_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

} // namespace dizor::archive
