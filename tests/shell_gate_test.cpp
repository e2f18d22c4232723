// The allow-list gate: exactly the granted identifiers pass, from the window "main" of the
// shell's own page, and everything else is refused with the gate's text.
#include "shell/access_authority.hpp"
#include "shell/fs_plugin.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace dizor {
namespace {

// The grant as written down for the page: identifier → number of equal grants.
const std::map<std::string, unsigned> kExpectedGrants = [] {
    std::map<std::string, unsigned> m;
    // Builds the full identifier, so add("shell", {"open"}, 2) stores 2 under "plugin:shell|open".
    // It assigns rather than sums: an operation listed twice in one group would keep only the
    // later number.
    auto add = [&](const std::string& group, std::initializer_list<const char*> ops,
                   unsigned grants = 1) {
        for (const char* op : ops)
            m["plugin:" + group + "|" + op] = grants;
    };
    add("app", {"version", "name", "shell_version", "identifier", "bundle_type",
                "register_listener", "remove_listener", "supports_multiple_windows"});
    add("event", {"listen", "unlisten", "emit", "emit_to"});
    add("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                 "basename", "is_absolute"});
    add("resources", {"close"});
    add("webview",
        {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
    add("window", {"get_all_windows",    "scale_factor",
                   "inner_position",     "outer_position",
                   "inner_size",         "outer_size",
                   "is_fullscreen",      "is_minimized",
                   "is_maximized",       "is_focused",
                   "is_decorated",       "is_resizable",
                   "is_maximizable",     "is_minimizable",
                   "is_closable",        "is_visible",
                   "is_enabled",         "title",
                   "current_monitor",    "primary_monitor",
                   "monitor_from_point", "available_monitors",
                   "cursor_position",    "theme",
                   "is_always_on_top",   "activity_name",
                   "scene_identifier",   "internal_toggle_maximize"});
    // The operations above have one grant each, 53 in all. The trailing number is for identifiers
    // that several equal grants name; dialog and shell add 4 identifiers but 8 grants.
    add("dialog", {"message", "open", "save"}, 2);
    add("shell", {"open"}, 2);
    add("fs", {"copy_file", "fstat", "ftruncate", "lstat", "open", "read", "scope-app-index",
               "scope-app-recursive", "seek", "truncate", "unwatch", "watch", "write", "write_file",
               "write_text_file"});
    // The fs operations are split over three calls by their number of grants: 15 with one, these 9
    // with two, 2 with three. That makes 26 identifiers and 15 + 18 + 6 = 39 grants.
    add("fs",
        {"create", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
         "read_text_file_lines_next", "remove", "rename", "stat"},
        2);
    add("fs", {"exists", "mkdir"}, 3);
    return m;
}();

// The authority is built once for the suite and shared by its tests. They reach it through a const
// reference, so no test can change what the next one sees.
class Gate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto built = build_access_authority();
        // On failure this prints the build's error and leaves the function, so the result is not
        // dereferenced and authority_ stays null.
        ASSERT_TRUE(built) << built.error();
        authority_ = new AccessAuthority(std::move(*built));
    }
    static void TearDownTestSuite() { delete authority_; }
    static const AccessAuthority& authority() { return *authority_; }
    static inline AccessAuthority* authority_ = nullptr;
};

// The admitted caller. The third value is true for the shell's own page; the refusal test passes
// false together with a web address.
const CallSite kMain{"main", "main", true, "dizor://localhost/"};

// The identifier is repeated exactly as it was asked for, so a refused spelling such as
// "plugin:Dialog|open" comes back unaltered.
std::string refusal(const std::string& id) {
    return "Command " + id + " not allowed by ACL";
}

// Comparing whole maps catches a grant too many as well as one missing. The two sums guard the
// written-down table itself: 83 identifiers, and 53 + 6 + 2 + 39 = 100 grants.
TEST_F(Gate, HoldsExactlyTheGrantedIdentifiersAndGrantCounts) {
    std::map<std::string, unsigned> actual;
    unsigned total = 0;
    for (const auto& [id, grants] : authority().allow_list()) {
        actual[id] = static_cast<unsigned>(grants.size());
        total += static_cast<unsigned>(grants.size());
    }
    EXPECT_EQ(actual, kExpectedGrants);
    EXPECT_EQ(actual.size(), 83u);
    EXPECT_EQ(total, 100u);
    EXPECT_FALSE(authority().has_own_catalogue());
    // Must be an ASSERT, because the next line dereferences the pointer. The fs scope exists but
    // lists no path: a grant lets the operation through the gate, while paths are admitted
    // separately through a PathScope.
    ASSERT_NE(authority().plugin_scope("fs"), nullptr);
    EXPECT_TRUE(authority().plugin_scope("fs")->allow.empty());
    EXPECT_EQ(authority().catalogues().size(), 13u);
}

// Checks both layers: resolve() returns as many entries as there are grants, and gate_call() turns
// them into one decision. Joining the decision's group and operation must give back the
// identifier, so nothing is lost or normalized in the split.
TEST_F(Gate, AdmitsEveryGrantedIdentifierFromMainAndSplitsIt) {
    for (const auto& [id, grants] : kExpectedGrants) {
        EXPECT_EQ(authority().resolve(id, kMain).size(), grants) << id;
        auto d = gate_call(authority(), id, kMain);
        ASSERT_TRUE(d) << id << ": " << d.error();
        EXPECT_TRUE(d->plugin);
        EXPECT_EQ("plugin:" + d->group + "|" + d->operation, id);
    }
}

// Each refused call differs from kMain in one respect, first the window's labels, then the page's
// origin. This shows that either one alone is enough for a refusal, even for a granted identifier.
TEST_F(Gate, RefusesOtherWindowsRemotePagesAndOtherIdentifiers) {
    const CallSite other_label{"settings", "settings", true, "dizor://localhost/"};
    const CallSite remote{"main", "main", false, "https://example.com/"};
    for (const auto& [id, grants] : kExpectedGrants) {
        for (const CallSite& site : {other_label, remote}) {
            auto d = gate_call(authority(), id, site);
            ASSERT_FALSE(d) << id;
            EXPECT_EQ(d.error(), refusal(id));
        }
    }
    // Near misses from the right window: operations that are not granted, wrong letter case in
    // group or operation, no group, no bar, and a trailing space. The match is exact, with no
    // trimming or case folding.
    for (const std::string id :
         {"plugin:window|set_title", "plugin:shell|execute", "plugin:fs|size",
          "plugin:window|close", "plugin:webview|print", "plugin:tray|new", "plugin:dialog|ask",
          "plugin:dialog|Open", "plugin:Dialog|open", "plugin:fs|READ_FILE", "plugin:", "plugin:fs",
          "plugin:dialog|open "}) {
        auto d = gate_call(authority(), id, kMain);
        ASSERT_FALSE(d) << id;
        EXPECT_EQ(d.error(), refusal(id));
    }
}

TEST_F(Gate, LetsTheChannelFetchAndOwnCommandsThrough) {
    // The length follows from its parts: "plugin:" 7, "__DIZOR_CHANNEL__" 17, the bar 1 and
    // "fetch" 5.
    EXPECT_EQ(kChannelFetch.size(), 30u);
    // Neither identifier is in the grant table, and both pass from a window that is not "main".
    // For the program's own commands what counts is that the page is local, as the remote call at
    // the end shows.
    for (const CallSite& site : {kMain, CallSite{"other", "other", true, ""}}) {
        auto fetch = gate_call(authority(), kChannelFetch, site);
        ASSERT_TRUE(fetch) << fetch.error();
        EXPECT_EQ(fetch->operation, "fetch");
        auto own = gate_call(authority(), "get_models", site);
        ASSERT_TRUE(own) << own.error();
        EXPECT_FALSE(own->plugin);
        EXPECT_EQ(own->operation, "get_models");
    }
    // A remote page gets none of the program's own commands.
    auto remote = gate_call(authority(), "get_models", {"main", "main", false, "https://x.test/"});
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), refusal("get_models"));
}

// The gate and the plugin decide separately. These two identifiers are granted, so the gate admits
// them, but fs_operation() returns an empty optional, which means that it has no such operation.
TEST_F(Gate, ScopeAppIndexPassesButNoPluginAnswersIt) {
    shell::PathScope scope;
    for (const char* id : {"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}) {
        auto d = gate_call(authority(), id, kMain);
        ASSERT_TRUE(d) << d.error();
        EXPECT_FALSE(shell::fs_operation(scope, d->operation, nlohmann::json::object()));
    }
}

TEST_F(Gate, TakesTheOperationUpToTheNextBar) {
    // With "|extra" appended the text no longer equals kChannelFetch, so it misses the exemption
    // and needs a grant like other plugin calls.
    auto d = gate_call(authority(), std::string(kChannelFetch) + "|extra", kMain);
    EXPECT_FALSE(d); // not the channel fetch itself, and not granted
    auto fetch = gate_call(authority(), kChannelFetch, kMain);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->group, "__DIZOR_CHANNEL__");
}

// A pattern must cover the whole text and is case-sensitive. "a*b*c" matches "axxbyyc" with "xx"
// and "yy" for the stars, but not "axxbyy", which has no final c. A star may also stand for
// nothing.
TEST(GlobPattern, MatchesLabels) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},     {"main", "Main", false},    {"main", "main2", false},
        {"main*", "main2", true},   {"m?in", "main", true},     {"*", "", true},
        {"[mn]ain", "nain", true},  {"[!m]ain", "main", false}, {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
    };
    for (const auto& c : cases) {
        auto p = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
    }
    // An unclosed bracket is a compile error, not a literal "[".
    EXPECT_FALSE(GlobPattern::compile("[main"));
}

} // namespace
} // namespace dizor
