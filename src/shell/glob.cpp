#include "glob.hpp"

namespace dizor {

namespace {

// Index just past the closing ']' of the set starting at `i` ('[' at i), or npos when unclosed.
std::size_t set_end(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '!') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size() && p[j] != ']')
        ++j;
    return j < p.size() ? j + 1 : std::string_view::npos;
}

bool set_matches(std::string_view set, char c) { // set without the brackets
    bool negate = !set.empty() && set[0] == '!';
    if (negate) set.remove_prefix(1);
    bool hit = false;
    for (std::size_t k = 0; k < set.size(); ++k) {
        if (k + 2 < set.size() && set[k + 1] == '-') {
            hit = hit || (c >= set[k] && c <= set[k + 2]);
            k += 2;
        } else {
            hit = hit || c == set[k];
        }
    }
    return hit != negate;
}

bool match(std::string_view p, std::string_view t) {
    std::size_t pi = 0, ti = 0, star = std::string_view::npos, back = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            back = ti;
            continue;
        }
        if (pi < p.size()) {
            if (p[pi] == '?') {
                ++pi, ++ti;
                continue;
            }
            if (p[pi] == '[') {
                std::size_t end = set_end(p, pi);
                if (set_matches(p.substr(pi + 1, end - pi - 2), t[ti])) {
                    pi = end, ++ti;
                    continue;
                }
            } else if (p[pi] == t[ti]) {
                ++pi, ++ti;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        pi = star;
        ti = ++back;
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

} // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '[') {
            std::size_t end = set_end(pattern, i);
            if (end == std::string_view::npos)
                return fail("unclosed '[' in pattern " + std::string(pattern));
            i = end - 1;
        }
    return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view text) const {
    return match(pattern_, text);
}

} // namespace dizor
