/*
 * Decodes the stored bytes of an entry name to UTF-8 text and cuts a name into path components.
 * The decoding side chooses between UTF-8 and code page 437, which it maps byte by byte through a
 * table and an encoder. The splitting side first removes a Windows prefix, then collects the parts
 * between separators. The two sides share no state, and neither calls the other.
 */
#include "archive/zip_names.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace dizor::archive {
namespace {

// Does not check cp, so it must be a Unicode scalar value. For 0xE9, the shift by 6 gives 3 and
// the low six bits are 0x29, so the bytes are 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Indexed by the byte minus 0x80, so the order is fixed: byte 0x82 reads slot 2, 0x00E9.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// Length of the next component of s (up to a separator or the end).
size_t component_length(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && !is_sep(s[i]))
        ++i;
    return i;
}

// Skips one component and the separator after it.
std::string_view skip_component(std::string_view s) {
    size_t n = component_length(s);
    // At the end of s there is no separator to skip; n + 1 would then exceed the size and make
    // substr throw.
    return s.substr(n < s.size() ? n + 1 : n);
}

bool starts_with_sep_after(std::string_view s, std::string_view word) {
    return s.size() > word.size() && s.substr(0, word.size()) == word && is_sep(s[word.size()]);
}

// What remains of the name after a Windows path prefix, as the platform parses one.
std::string_view strip_prefix(std::string_view name) {
    if (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) {
        std::string_view rest = name.substr(2);
        if (starts_with_sep_after(rest, "?")) { // \\?\ verbatim
            rest = rest.substr(2);
            // For \\?\UNC\srv\share\x, rest is now UNC\srv\share\x; dropping four characters and
            // then two components leaves x.
            if (starts_with_sep_after(rest, "UNC"))
                return skip_component(skip_component(rest.substr(4)));
            return skip_component(rest); // \\?\C: or \\?\anything
        }
        if (starts_with_sep_after(rest, ".")) return skip_component(rest.substr(2)); // \\.\device
        size_t server = component_length(rest);
        std::string_view after_server = skip_component(rest);
        size_t share = component_length(after_server);
        // \\srv\share\x becomes x. Without a server or a share the name stays whole, and its
        // leading separators yield only empty parts, which plain_components drops.
        if (server > 0 && share > 0 && server < rest.size()) return skip_component(after_server);
        return name;
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return name.substr(2);
    return name;
}

} // namespace

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // char may be signed, in which case a high byte is negative and would pass the ASCII test.
        auto b = static_cast<unsigned char>(c);
        append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]});
    }
    return out;
}

std::string entry_name_text(std::string_view raw, bool utf8_flag) {
    if (utf8_flag) return utf8_lossy(raw);
    // Plain ASCII reads the same either way; a code page 437 name of accented letters alone is
    // almost never valid UTF-8 by chance, as each lead byte needs its continuation bytes.
    const bool high = std::any_of(raw.begin(), raw.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 127; });
    // The byte 0x82 alone is invalid UTF-8 and goes to the table; 0xC3 0xA9 is valid and is kept
    // as it stands.
    if (high && invalid_utf8_at(raw) == std::string_view::npos) return std::string(raw);
    return cp437_to_utf8(raw);
}

// ".." is dropped, not resolved: C:\a\..\b gives a and b. The result can be empty, as for "/" or
// "..", so callers must allow for that.
std::vector<std::string> plain_components(std::string_view name) {
    std::vector<std::string> parts;
    std::string_view rest = strip_prefix(name);
    while (!rest.empty()) {
        size_t n = component_length(rest);
        std::string_view part = rest.substr(0, n);
        if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
        rest = rest.substr(n < rest.size() ? n + 1 : n);
    }
    return parts;
}

} // namespace dizor::archive
