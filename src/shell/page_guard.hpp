#pragma once
// What keeps the window on the app's page, apart from GTK: which navigations may load, and when
// a page whose web process died is loaded again.
#include <chrono>
#include <string_view>

namespace dizor::shell {

// Whether a navigation to `uri` may go ahead: only the app's own page, at any of its routes.
// Everything else (a link's address, an asset:// file, a dropped file:, about:blank) is refused,
// for the top frame and, behind the page's frame-src rule, for frames too. `frame_source` is the
// one origin that the test build admits as a frame ("" in the app); navigations below it pass.
bool navigation_allowed(std::string_view uri, std::string_view frame_source);

// The web process's deaths, and whether to load the page once more after the latest. A death
// within kQuick of the previous reload is a death "again at once"; once the page has been
// reloaded kMaxReloadsInARow times and died at once after each, it is not loaded again, for
// the rest of the run. A death after a longer life starts the count anew.
class WebProcessDeaths {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxReloadsInARow = 3;
    static constexpr Clock::duration kQuick = std::chrono::seconds(15);

    // Counts a death at `now`; true when the page should be loaded again.
    bool reload_after_death(Clock::time_point now);
    int in_a_row() const { return in_a_row_; } // deaths, each at once after the one before

  private:
    int in_a_row_ = 0;
    bool given_up_ = false;
    Clock::time_point last_reload_{};
};

} // namespace dizor::shell
