/*
 * Turns percent-encoded address text into plain text. One decoder serves all three entry points:
 * it copies a broken escape through unchanged and reports it when given a flag. The lossy form
 * ignores such escapes and repairs the UTF-8; the other two refuse them.
 */
#include "uri_text.hpp"

#include "base/utf8.hpp"

namespace dizor::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_bytes(std::string_view text, bool* malformed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // An escape may end exactly at the text's end: in "%41", 0 + 2 < 3 holds.
            const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            if (malformed) *malformed = true;
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string percent_decode_lossy(std::string_view text) {
    return utf8_lossy(decode_bytes(text, nullptr));
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
    bool malformed = false;
    std::string out = decode_bytes(text, &malformed);
    if (malformed || utf8_lossy(out) != out) return std::nullopt;
    return out;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme)) return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    // Takes nine of the ten characters, so the path keeps its leading slash.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt; // another host
    // Cut before decoding, so an escaped "%3F" stays part of the file name.
    if (const auto q = rest.find_first_of("?#"); q != std::string_view::npos)
        rest = rest.substr(0, q);
    bool malformed = false;
    std::string path = decode_bytes(rest, &malformed);
    if (malformed || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

} // namespace dizor::shell
