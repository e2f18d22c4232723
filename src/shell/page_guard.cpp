/*
 * Judges navigations by address, and reloads after web process deaths by their timing.
 */
#include "page_guard.hpp"

#include "bridge_protocol.hpp"

namespace dizor::shell {

namespace {

// `uri` is `base` itself or lies below it ("base/..."), never "base.evil" or "base:8080".
bool at_or_below(std::string_view uri, std::string_view base) {
    // An empty base is a prefix of everything, so it must be refused first; back() also needs a
    // character.
    if (base.empty() || !uri.starts_with(base)) return false;
    const std::string_view rest = uri.substr(base.size());
    return rest.empty() || rest.front() == '/' || base.back() == '/';
}

} // namespace

bool navigation_allowed(std::string_view uri, std::string_view frame_source) {
    return is_own_page(uri) || at_or_below(uri, frame_source);
}

bool WebProcessDeaths::reload_after_death(Clock::time_point now) {
    // Measured from the last reload. Three quick deaths after the first make the count 4, and the
    // page is given up.
    const bool again_at_once = in_a_row_ > 0 && now - last_reload_ < kQuick;
    in_a_row_ = again_at_once || given_up_ ? in_a_row_ + 1 : 1;
    given_up_ = given_up_ || in_a_row_ > kMaxReloadsInARow;
    if (given_up_) return false;
    last_reload_ = now;
    return true;
}

} // namespace dizor::shell
