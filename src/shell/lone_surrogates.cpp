/*
 * Walks JSON text once, copying it while tracking whether it stands inside a string, and rewrites
 * surrogate escapes that have no partner. It doesn't parse or validate the JSON; malformed text
 * passes through.
 */
#include "lone_surrogates.hpp"

#include <optional>

namespace dizor::shell {

namespace {

// The code unit of the escape "\uXXXX" starting at `at`, if there is one.
std::optional<unsigned> unicode_escape(std::string_view s, std::size_t at) {
    // The length test comes first, so an offset at or near the end of the text is answered without
    // reading past it.
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = s[i];
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool is_high(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::string replace_lone_surrogates(std::string_view s) {
    if (s.find("\\u") == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    bool in_string = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // An escaped quote never gets here, because its backslash takes it along below; only
        // quotes that open or close a string flip the state.
        if (c == '"') in_string = !in_string;
        if (!in_string || c != '\\') {
            out += c;
            ++i;
            continue;
        }
        const auto unit = unicode_escape(s, i);
        if (!unit) { // another escape: copied whole, so an escaped backslash is never re-read
            out.append(s.substr(i, 2));
            // For a backslash that ends the text, substr yields the one byte left and the index
            // passes the end, which stops the loop.
            i += 2;
            continue;
        }
        if (is_high(*unit)) {
            if (const auto next = unicode_escape(s, i + 6); next && is_low(*next)) {
                out.append(s.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (is_high(*unit) || is_low(*unit))
            out += "\\ufffd";
        else
            out.append(s.substr(i, 6));
        i += 6;
    }
    return out;
}

} // namespace dizor::shell
