/*
 * Rebuilds a policy directive by directive: it splits at semicolons, trims each piece, drops empty
 * ones and joins the rest with "; ".
 */
#include "content_security_policy.hpp"

#include <vector>

namespace dizor::shell {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string_view directive_name(std::string_view directive) {
    return directive.substr(0, directive.find_first_of(" \t"));
}

} // namespace

std::string with_frame_source(std::string_view policy, std::string_view source) {
    const std::string frame = "frame-src " + std::string(source);
    std::vector<std::string> directives;
    bool replaced = false;
    std::size_t start = 0;
    // After the last piece start is size + 1, which ends the loop; an empty policy still makes one
    // round and yields just the new directive.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view directive = trim(policy.substr(start, end - start));
        if (directive_name(directive) == "frame-src") {
            // The new directive takes the place of the first old one and later ones are dropped:
            // "img-src a; frame-src b; frame-src c" with source "d" becomes "img-src a; frame-src
            // d".
            if (!replaced) directives.push_back(frame);
            replaced = true;
        } else if (!directive.empty()) {
            directives.emplace_back(directive);
        }
        start = end + 1;
    }
    if (!replaced) directives.push_back(frame);
    std::string out;
    for (const auto& d : directives)
        out += (out.empty() ? "" : "; ") + d;
    return out;
}

} // namespace dizor::shell
