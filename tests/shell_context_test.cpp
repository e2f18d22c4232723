// The compiled-in context, the thread it is built on and that thread's failure exit; the
// embedded asset table; the bridge's message rules, the opener's pattern, events and the
// command worker.
#include "shell/asset_table.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_worker.hpp"
#include "shell/content_security_policy.hpp"
#include "shell/context_thread.hpp"
#include "shell/drag_tracker.hpp"
#include "shell/event_hub.hpp"
#include "shell/opener_rules.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>

namespace dizor {
namespace {

// Builds the application context through build_context_on_thread and checks its settings, then
// puts the shell's other parts through accepted and refused input. The thread tests pass their own
// builder: one records its thread in ThreadFacts, which the test reads once the build has
// returned, and two fail so that context_or_exit ends a child process. EventHub, DragTracker and
// CommandWorker keep state between calls, so their tests are sequences in which the order of calls
// decides the result.
TEST(AppContext, HoldsTheWindowProductAndSecuritySettings) {
    auto ctx = build_context_on_thread({});
    ASSERT_TRUE(ctx) << ctx.error();
    const WindowSettings& w = ctx->main_window();
    EXPECT_EQ(ctx->config.windows.size(), 1u);
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "VANDREL 3D Dizor");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.center && w.create && w.resizable && w.visible && w.drag_drop_enabled);
    EXPECT_FALSE(w.incognito || w.use_https_scheme || w.fullscreen);
    EXPECT_EQ(ctx->config.product_name, "VANDREL 3D Dizor");
    EXPECT_EQ(ctx->config.version, "0.1.2");
    EXPECT_FALSE(ctx->config.identifier.empty());
    EXPECT_EQ(ctx->product.version.major, 0u);
    EXPECT_EQ(ctx->product.version.minor, 1u);
    EXPECT_EQ(ctx->product.version.patch, 2u);
    EXPECT_EQ(ctx->product.description, "VANDREL 3D Dizor — Local 3D & Laser Asset Manager");
    EXPECT_EQ(ctx->product.package_name, "vandrel-3d-vault");
    EXPECT_EQ(ctx->window_icon.size(), 4096u);
    ASSERT_TRUE(ctx->config.security.csp);
    EXPECT_NE(ctx->config.security.csp->find("frame-src 'none'"), std::string::npos);
    EXPECT_FALSE(ctx->config.security.freeze_prototype);
    EXPECT_EQ(ctx->config.security.asset_scope, std::vector<std::string>{"$VAULT/**"});
    EXPECT_EQ(ctx->config.build.dev_url.port, 1420u);
}

TEST(ConstantParses, AcceptOnlyWellFormedText) {
    EXPECT_TRUE(SemanticVersion::parse("10.20.30"));
    // Three numeric parts separated by dots are required: an empty part, a prefix, a missing part
    // or a fourth one is refused.
    for (const char* bad : {"", "1", "1.2", "1.2.x", "1..2", "v1.2.3", "1.2.3.4"})
        EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
    auto url = Url::parse("http://localhost:1420/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "localhost");
    for (const char* bad : {"", "localhost:1420", "http://", "http://h:port/"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

// Runs on the context thread: records what that thread looks like.
struct ThreadFacts {
    // Static because the builder receives only the asset table and returns only the context. The
    // fields are written on the context thread and read after build_context_on_thread has returned
    // its result.
    static inline std::size_t stack = 0;
    static inline pthread_t id{};
    static inline char name[32] = {};
};

Result<AppContext> recording_builder(FrontendAssetTable table) {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the stack size read is the one in force
    // and not merely the one requested. The attributes may hold allocated memory, hence the
    // destroy.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &ThreadFacts::stack);
    pthread_attr_destroy(&attr);
    ThreadFacts::id = pthread_self();
    pthread_getname_np(pthread_self(), ThreadFacts::name, sizeof ThreadFacts::name);
    return run_context_builder(table);
}

TEST(ContextThread, BuildsOnItsOwnThreadWithAnEightMegabyteStack) {
    auto ctx = build_context_on_thread({}, recording_builder);
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_GE(ThreadFacts::stack, kContextThreadStack);
    EXPECT_FALSE(pthread_equal(ThreadFacts::id, pthread_self()));
    // Linux allows a thread's name 15 characters and a terminating null. This one uses exactly 15,
    // so a longer name would be refused.
    EXPECT_STREQ(ThreadFacts::name, "context-builder");
}

Result<AppContext> failing_builder(FrontendAssetTable) {
    return fail("invalid version: x");
}
Result<AppContext> throwing_builder(FrontendAssetTable) {
    // An exception that left a thread's start function would end the process through
    // std::terminate. It has to become a failed result on that thread for the exit with code 101
    // to be reached.
    throw std::bad_alloc();
}

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWithCode101) {
    // This style runs the test program anew for a death test instead of only forking, since a fork
    // copies just the calling thread and these statements start another one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(context_or_exit(build_context_on_thread({}, failing_builder)),
                ::testing::ExitedWithCode(101),
                "generated application context failed during its creation: invalid version: x");
    EXPECT_EXIT(context_or_exit(build_context_on_thread({}, throwing_builder)),
                ::testing::ExitedWithCode(101), "failed during its creation");
}

std::string compress(const std::string& data) {
    // size goes in as the buffer's capacity and comes back as the number of bytes written, so out
    // is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(AssetTable, FindsAndDecompressesByKey) {
    const std::string html = "<!doctype html><title>x</title>";
    const std::string js(5000, 'a');
    const std::string packed_html = compress(html), packed_js = compress(js);
    const std::string corrupt = "\x1b\x99\x00garbage";
    auto bytes = [](const std::string& s) {
        return reinterpret_cast<const unsigned char*>(s.data());
    };
    // The entries point into the strings above and own no bytes, so those strings must outlive the
    // table. The packed size comes before the unpacked one.
    const AssetEntry entries[] = {
        {"/assets/app.js", bytes(packed_js), packed_js.size(), js.size()},
        {"/broken.bin", bytes(corrupt), corrupt.size(), 10},
        {"/index.html", bytes(packed_html), packed_html.size(), html.size()},
    };
    const FrontendAssetTable table{entries, {}};
    EXPECT_EQ(load_asset(table, "/index.html"), html);
    EXPECT_EQ(load_asset(table, "/assets/app.js"), js);
    EXPECT_EQ(load_asset(table, "/missing"), std::nullopt);
    // Data that does not decompress gives the same empty result as a missing key. The lookup is
    // exact, so the key after this one fails for want of its leading slash.
    EXPECT_EQ(load_asset(table, "/broken.bin"), std::nullopt);
    EXPECT_EQ(load_asset(table, "index.html"), std::nullopt);
}

TEST(BridgeMessages, ParseTheCall) {
    auto call = shell::parse_page_call(R"({"cmd":"get_models","args":{"search":"x"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->cmd, "get_models");
    EXPECT_EQ(call->args["search"], "x");
    auto no_args = shell::parse_page_call(R"({"cmd":"get_stats"})");
    ASSERT_TRUE(no_args);
    EXPECT_TRUE(no_args->args.is_object());
    for (const char* bad : {"", "[]", "null", R"({"args":{}})", R"({"cmd":5})", "{"})
        EXPECT_FALSE(shell::parse_page_call(bad)) << bad;
}

TEST(BridgeMessages, OnlyTheTopFrameShowingTheAppsPageIsLocal) {
    const std::string page = "dizor://localhost/projects/7";
    struct Case {
        bool top;
        std::string frame, view;
        bool local;
    };
    const Case cases[] = {
        {true, page, page, true},
        {true, "dizor://localhost", "dizor://localhost/", true},
        {false, page, page, false}, // the app's page inside an iframe of itself
        {false, "http://127.0.0.1:8000/", page, false},
        {true, "http://127.0.0.1:8000/", "http://127.0.0.1:8000/", false},
        // The view moved on while the call was under way.
        {true, page, "http://127.0.0.1:8000/", false},
        {true, "dizor://localhost.evil/", "dizor://localhost.evil/", false},
        {true, "dizor://localhost:8080/", "dizor://localhost:8080/", false},
        {true, "dizor://other/", "dizor://other/", false},
        {true, "blob:dizor://localhost/4b1e", page, false},
        {true, "about:blank", page, false},
        {true, "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::is_local_call(c.top, c.frame, c.view), c.local)
            << c.top << " " << c.frame << " in " << c.view;
}

TEST(PagePolicy, ReplacesOrAddsTheFrameSource) {
    const std::string src = "http://127.0.0.1:4000";
    // The first frame-src is replaced where it stands, further ones are dropped, and one is
    // appended when there was none. The third policy thus ends as a single directive, without its
    // blanks and empty parts. Browsers heed the first of two directives with one name, so adding a
    // second behind the old one would have no effect.
    const std::pair<const char*, const char*> cases[] = {
        {"default-src 'self'; frame-src 'none'; img-src 'self'",
         "default-src 'self'; frame-src http://127.0.0.1:4000; img-src 'self'"},
        {"default-src 'self'", "default-src 'self'; frame-src http://127.0.0.1:4000"},
        {" frame-src 'none' ;; frame-src x; ", "frame-src http://127.0.0.1:4000"},
        // Only the directive of that name, not one that begins with it.
        {"frame-src-elem a; frame-src 'none'", "frame-src-elem a; frame-src http://127.0.0.1:4000"},
        {"", "frame-src http://127.0.0.1:4000"},
    };
    for (const auto& [policy, expected] : cases)
        EXPECT_EQ(shell::with_frame_source(policy, src), expected) << policy;
}

TEST(OpenPattern, AdmitsMailTelephoneAndWebAddressesOnly) {
    // The prefix is case-sensitive and must start the text. A word character has to follow it, and
    // then at least one more character: tel:0123 passes, while tel:+123 fails at the plus sign.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/releases", true},
        {"http://x", false}, // needs a character after the word
        {"http://xy", true},
        {"mailto:someone@example.com", true},
        {"tel:+123", false},
        {"tel:0123", true},
        {"HTTPS://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https://", false},
        {" https://example.com", false},
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ(shell::matches_open_pattern(address), ok) << address;
    auto refused = shell::address_to_open({{"path", "file:///etc/passwd"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("`path`"), std::string::npos);
    EXPECT_NE(refused.error().find(shell::kOpenPattern), std::string::npos);
    EXPECT_FALSE(shell::address_to_open(nlohmann::json::object()));
    // The with field may be absent or null but may not name a program; the next check shows null
    // being accepted.
    EXPECT_FALSE(shell::address_to_open({{"path", "https://a.test/x"}, {"with", "firefox"}}));
    EXPECT_EQ(*shell::address_to_open({{"path", "https://a.test/x"}, {"with", nullptr}}),
              "https://a.test/x");
}

TEST(EventHub, CallsTheListenersOfAnEventUntilTheyUnlisten) {
    shell::EventHub hub;
    auto a = hub.listen({{"event", "dizor://drag-drop"}, {"handler", 11}});
    auto b = hub.listen({{"event", "dizor://drag-drop"}, {"handler", 12}});
    ASSERT_TRUE(a && b);
    // The ids must differ although the event is the same, because unlisten names a single listener
    // by its id.
    EXPECT_NE(*a, *b);
    const std::string script = hub.dispatch_script("dizor://drag-drop", {{"paths", {"/x y"}}});
    EXPECT_NE(script.find("window[\"_11\"]"), std::string::npos);
    EXPECT_NE(script.find("window[\"_12\"]"), std::string::npos);
    EXPECT_NE(script.find("\"/x y\""), std::string::npos);
    EXPECT_TRUE(hub.dispatch_script("dizor://drag-enter", nullptr).empty());
    ASSERT_TRUE(hub.unlisten({{"event", "dizor://drag-drop"}, {"eventId", *a}}));
    EXPECT_EQ(hub.dispatch_script("dizor://drag-drop", nullptr).find("_11"), std::string::npos);
    EXPECT_FALSE(hub.listen({{"event", "x"}}));
    // The handler must be a number, from which the script forms the name of the page's function:
    // 11 becomes _11.
    EXPECT_FALSE(hub.listen({{"event", "x"}, {"handler", "f"}}));
    hub.clear();
    EXPECT_TRUE(hub.dispatch_script("dizor://drag-drop", nullptr).empty());
}

// The window events a drag raises, as GTK's signals arrive for it.
std::vector<std::string> names(const std::vector<std::optional<shell::DragEvent>>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e) out.emplace_back(e->name);
    return out;
}

TEST(DragTracker, RaisesEnterOverAndLeaveForAHover) {
    shell::DragTracker t;
    const std::vector<std::string> paths{"/home/u/a.stl"};
    // A braced list is evaluated from left to right, which matters because the calls change t. The
    // first motion raises nothing, as no paths are known yet; data then raises the enter at that
    // motion's position, so the enter is events[1].
    const auto events = std::vector{t.motion(10, 20), t.data(paths, std::nullopt), t.motion(30, 40),
                                    t.leave_confirmed()};
    EXPECT_EQ(names(events), (std::vector<std::string>{"dizor://drag-enter", "dizor://drag-over",
                                                       "dizor://drag-leave"}));
    EXPECT_EQ(events[1]->payload["paths"], nlohmann::json({"/home/u/a.stl"}));
    EXPECT_EQ(events[1]->payload["position"], (nlohmann::json{{"x", 10}, {"y", 20}}));
    EXPECT_EQ(events[2]->payload["position"], (nlohmann::json{{"x", 30}, {"y", 40}}));
}

TEST(DragTracker, RaisesTheDropWithItsPathsAndPosition) {
    shell::DragTracker t;
    // The byte FF cannot occur in UTF-8, which JSON text must be, so the payload carries U+FFFD in
    // its place.
    const std::vector<std::string> paths{"/home/u/a.stl", std::string("/home/u/\xFF.stl")};
    t.motion(1, 1);
    ASSERT_TRUE(t.data(paths, std::nullopt));
    // The drop only notes its position; the event is raised by the data that arrives after it. The
    // same data call before the drop meant an enter.
    t.drop(5, 6);
    auto drop = t.data(paths, std::nullopt);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->name, "dizor://drag-drop");
    EXPECT_EQ(drop->payload["paths"], nlohmann::json({"/home/u/a.stl", "/home/u/\uFFFD.stl"}));
    EXPECT_EQ(drop->payload["position"], (nlohmann::json{{"x", 5}, {"y", 6}}));
    EXPECT_FALSE(t.leave_confirmed()); // the drag is over
}

// A drop of something that is no file must not turn the next drag's hover into a drop, which
// would admit the hovered paths to the scopes.
TEST(DragTracker, AHoverAfterADropOfNoFilesIsNoDrop) {
    // After a drop the data may come back empty or not at all. In the second case only the motion
    // to 3, 3 stands between the drop and the next paths, which must still count as a new enter.
    for (bool data_arrives : {true, false}) {
        shell::DragTracker t;
        t.motion(1, 1);
        EXPECT_FALSE(t.data({}, std::nullopt));
        t.drop(2, 2);
        if (data_arrives) {
            EXPECT_FALSE(t.data({}, std::nullopt));
        }
        t.motion(3, 3);
        auto next = t.data({"/home/u/b.stl"}, std::nullopt);
        ASSERT_TRUE(next) << data_arrives;
        EXPECT_EQ(next->name, "dizor://drag-enter") << data_arrives;
    }
}

TEST(CommandWorker, RunsJobsOneAtATimeInArrivalOrder) {
    // The jobs write this without a lock, which works only while they run one at a time. The test
    // reads it after the worker's destructor has joined the thread.
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        shell::CommandWorker worker;
        for (int i = 0; i < 200; ++i)
            worker.submit([&, i] {
                // fetch_add returns the count before the addition, so anything but 0 means another
                // job is still inside.
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
    } // joins after the queue is drained
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

} // namespace
} // namespace dizor
