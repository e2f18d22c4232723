#pragma once
// Percent-decoding and the other text rules of the page's and the local-file addresses.
#include <optional>
#include <string>
#include <string_view>

namespace dizor::shell {

// Percent-decodes; byte sequences that are not valid UTF-8 become U+FFFD. A '%' that does not
// start two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// Percent-decodes; nullopt when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> percent_decode_strict(std::string_view text);

// A "file://" address to a local path; nullopt for other schemes or hosts.
std::optional<std::string> file_uri_to_path(std::string_view uri);

} // namespace dizor::shell
