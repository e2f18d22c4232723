/*
 * Builds compact JSON by appending to the caller's string, so a whole reply can grow in one
 * buffer. Text passes through one escaping routine, which the optional and stand-alone forms
 * share; the caller supplies the braces and says when a key comes first.
 */
#include "json_text.hpp"

#include <charconv>

namespace dizor {

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    std::size_t run = 0; // start of the pending run of plain bytes
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 text, stay in the plain run; as
        // negative chars they would pass for control characters.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_json_optional(std::string& out, const std::optional<std::string>& s) {
    if (s)
        append_json_string(out, *s);
    else
        out += "null";
}

void append_json_int(std::string& out, std::int64_t v) {
    // The longest value, the lowest int64, takes 20 characters, so the conversion cannot run out
    // of room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

void append_json_key(std::string& out, std::string_view name, bool first) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out += name;
    out += "\":";
}

} // namespace dizor
