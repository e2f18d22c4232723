/*
 * Finds bytes that break UTF-8, replaces them, and lower-cases text by Unicode rules. The
 * validator is the base: the lossy conversion runs it again on what remains after each broken
 * sequence, and lower-casing starts with the lossy conversion, so the decoder, which checks
 * nothing, gets well-formed text. Lower-casing goes from bytes to code points and back because the
 * sigma rule has to look at neighbouring letters. The case tables come from one locale object,
 * made on first use and then shared by later calls.
 */
#include "base/utf8.hpp"

#include <cstdint>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace dizor {

// Writes bad_len only when it reports a broken sequence; for valid text the caller's value stays
// as it was.
std::size_t invalid_utf8_at(std::string_view s, std::size_t* bad_len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip ASCII a word at a time: most catalogue text is plain.
        while (i + 8 <= n) {
            std::uint64_t w;
            __builtin_memcpy(&w, p + i, 8);
            // A set high bit marks a non-ASCII byte somewhere in the word. i stays put, so the
            // code below steps over any ASCII bytes before it one by one.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The word loop can end exactly at n, where p[i] would read past the text.
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII; they end
        // in the last branch with stray continuation bytes and F5 to FF.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // The second byte's range is narrowed after four leads: E0 and F0 would otherwise
            // allow overlong forms, ED the surrogates D800 to DFFF, and F4 values above 10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            if (bad_len) *bad_len = 1;
            return i;
        }
        std::size_t k = 1;
        for (; k < len; ++k) {
            if (i + k >= n) break;
            const unsigned char b = p[i + k];
            const unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        // k counts the lead and the continuation bytes accepted so far. E2 82 41 stops at k = 2,
        // so two bytes are reported and 41 remains as text.
        if (k != len) {
            if (bad_len) *bad_len = k;
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes valid UTF-8 (as `utf8_lossy` leaves it) into code points.
std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits. CF 82 gives 0x0F, then (0x0F << 6) | 0x02 = 0x3C2.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// glibc's C.UTF-8 carries the Unicode case tables whatever locale the program runs in.
locale_t unicode_ctype() {
    // Made once and never freed. It is null if newlocale fails, so users must test it.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::size_t bad_len = 0;
    std::size_t at = invalid_utf8_at(bytes, &bad_len);
    if (at == std::string_view::npos) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    while (at != std::string_view::npos) {
        out.append(bytes.substr(0, at));
        out.append(kReplacement);
        // Each index is relative to the shortened view. bad_len is at least 1 here, so the loop
        // always advances.
        bytes.remove_prefix(at + bad_len);
        at = invalid_utf8_at(bytes, &bad_len);
    }
    out.append(bytes);
    return out;
}

std::string unicode_lower(std::string_view utf8) {
    const std::string valid = utf8_lossy(utf8);
    const std::u32string cps = decode(valid);
    const locale_t loc = unicode_ctype();
    auto is_letter = [&](char32_t c) {
        return loc ? iswalpha_l(static_cast<wint_t>(c), loc) != 0 : c < 0x80 && std::isalpha(c);
    };
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        } else if (c == 0x0130) {
            // The one unconditional mapping to two code points: İ → i + combining dot above.
            append_utf8(out, U'i');
            append_utf8(out, 0x0307);
        } else if (c == 0x03A3) {
            // Σ at the end of a word is the final sigma.
            const bool after_letter = i > 0 && is_letter(cps[i - 1]);
            const bool before_letter = i + 1 < cps.size() && is_letter(cps[i + 1]);
            append_utf8(out, after_letter && !before_letter ? 0x03C2 : 0x03C3);
        } else {
            // Without the locale a non-ASCII letter keeps its case.
            append_utf8(out,
                        loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c);
        }
    }
    return out;
}

} // namespace dizor
