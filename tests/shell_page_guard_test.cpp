// What keeps the window on the app's page: which navigations load, and when a page whose web
// process died is loaded again.
#include "shell/page_guard.hpp"
#include "shell/web_memory.hpp"

#include <gtest/gtest.h>

namespace dizor {

using shell::navigation_allowed;

TEST(PageGuard, OnlyTheAppsOwnPageLoads) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"dizor://localhost", true},
        {"dizor://localhost/", true},
        {"dizor://localhost/models", true},
        {"dizor://localhost/projects/1b4e28ba?x=1#top", true},
        {"dizor://localhost.evil.example/", false},
        {"dizor://localhost:8080/", false},
        {"dizor://other/", false},
        {"dizor:", false},
        {"asset://localhost/%2Fhome%2Fu%2Fvault%2Fpage.html", false},
        {"http://127.0.0.1:8000/", false},
        {"https://www.vandrel3d.com/", false},
        {"file:///home/u/model.stl", false},
        {"about:blank", false},
        {"data:text/html,<script>1</script>", false},
        {"blob:dizor://localhost/5d2c", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigation_allowed(c.uri, ""), c.allowed) << c.uri;
        // The test build's frame source admits only what lies below it.
        EXPECT_EQ(navigation_allowed(c.uri, "http://127.0.0.1:9"), c.allowed) << c.uri;
    }
    EXPECT_TRUE(navigation_allowed("http://127.0.0.1:9/framed.html", "http://127.0.0.1:9"));
    EXPECT_TRUE(navigation_allowed("http://127.0.0.1:9", "http://127.0.0.1:9"));
    EXPECT_FALSE(navigation_allowed("http://127.0.0.1:99/", "http://127.0.0.1:9"));
    EXPECT_TRUE(navigation_allowed("asset://localhost/%2Fa.html", "asset://localhost"));
    EXPECT_FALSE(navigation_allowed("asset://localhostx/", "asset://localhost"));
}

TEST(PageGuard, ReloadsUntilThePageDiesAgainAtOnceTooOften) {
    using shell::WebProcessDeaths;
    using std::chrono::seconds;
    // Times are handed to reload_after_death(), so the test makes up its own and never waits.
    const auto t0 = WebProcessDeaths::Clock::time_point{} + std::chrono::hours(1);
    // One second to either side of the limit; what happens at exactly kQuick is left open here.
    const auto quick = WebProcessDeaths::kQuick - seconds(1);
    const auto slow = WebProcessDeaths::kQuick + seconds(1);

    // Deaths, each this long after the one before; whether the page is loaded again.
    const struct {
        const char* what;
        std::vector<WebProcessDeaths::Clock::duration> gaps;
        std::vector<bool> reloads;
    } cases[] = {
        {"one death", {seconds(0)}, {true}},
        {"a death now and then",
         {seconds(0), slow, slow, slow, slow},
         {true, true, true, true, true}},
        {"again at once, every time",
         {seconds(0), quick, quick, quick, quick, slow},
         {true, true, true, false, false, false}},
        {"a long life in between starts anew",
         {seconds(0), quick, quick, slow, quick, quick},
         {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        WebProcessDeaths deaths;
        auto now = t0;
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            // Gaps add up, so each one is measured from the death before it. The first is zero
            // because nothing came earlier.
            now += c.gaps[i];
            EXPECT_EQ(deaths.reload_after_death(now), c.reloads[i]) << c.what << ", death " << i;
        }
    }
}

TEST(PageGuard, CountsTheDeathsInARow) {
    shell::WebProcessDeaths deaths;
    auto now = shell::WebProcessDeaths::Clock::now();
    // Runs one death past the last reload: the count still rises when the answer is no. The
    // one-second steps have to stay below kQuick, or the count would start again.
    for (int i = 1; i <= shell::WebProcessDeaths::kMaxReloadsInARow + 1; ++i) {
        (void)deaths.reload_after_death(now);
        EXPECT_EQ(deaths.in_a_row(), i);
        now += std::chrono::seconds(1);
    }
}

TEST(WebMemory, TheCeilingIsHalfTheMachineAtMostFourGiB) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    // Half of 6 GiB is 3072 MiB; 64 GiB would give 32768 and is cut to 4096. An unknown size gives
    // 2048. Half of 1 MiB would round down to 0, so the result is held at 1 or more.
    const struct {
        std::uint64_t physical;
        std::uint32_t mib;
    } cases[] = {
        {2 * GiB, 1024},  {6 * GiB, 3072}, {8 * GiB, 4096},
        {64 * GiB, 4096}, {0, 2048}, // the system did not say
        {1024 * 1024, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::web_memory_limit_mib(c.physical), c.mib) << c.physical;
    // Asks the real machine, so only a nonzero answer can be expected.
    EXPECT_GT(shell::physical_memory_bytes(), 0u);
}

TEST(WebMemory, ReadsWhatAProcessHoldsOfItsOwn) {
    // Anonymous memory and swap are added, (700000 + 1024) kB at 1024 bytes each. RssFile is left
    // out, and so is VmRSS, which includes it.
    const char* status = "Name:\tWebKitWebProces\nVmRSS:\t  900000 kB\nRssAnon:\t  700000 kB\n"
                         "RssFile:\t  200000 kB\nVmSwap:\t    1024 kB\n";
    EXPECT_EQ(shell::own_memory_bytes(status), (700000ull + 1024) * 1024);
    // The key has to match up to its colon: "RssAnonymous" is not "RssAnon". Text without either
    // field gives 0.
    EXPECT_EQ(shell::own_memory_bytes("Name:\tx\nRssAnonymous:\t5 kB\n"), 0u);
    EXPECT_EQ(shell::own_memory_bytes(""), 0u);
}

TEST(WebMemory, FindsTheWebProcessesBelowTheApp) {
    // The app 10 starts a sandbox 11 whose child 12 is a web process; 13 is its network
    // process; 20 is another app's web process; 14 comes before its parent 15 in the listing.
    const std::vector<shell::ProcessEntry> processes = {
        {14, 15, "WebKitWebProces"}, {11, 10, "bwrap"},           {12, 11, "WebKitWebProces"},
        {13, 10, "WebKitNetworkPr"}, {20, 19, "WebKitWebProces"}, {15, 10, "bwrap"},
    };
    // Process 12 is reached through 11, and 14 through 15. As 14 is listed before its parent, one
    // pass in listing order would miss it. The result is in ascending order, unlike the listing.
    // The names are 15 characters long because Linux cuts process names there.
    EXPECT_EQ(shell::descendants_named(processes, 10, "WebKitWebProces"),
              (std::vector<int>{12, 14}));
    // A root that is not in the listing has no descendants.
    EXPECT_TRUE(shell::descendants_named(processes, 99, "WebKitWebProces").empty());
}

} // namespace dizor
