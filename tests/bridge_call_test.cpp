// The page's call as the bridge reads it: texts the page can hold but UTF-8 cannot.
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace dizor {

TEST(BridgeCall, LoneSurrogateBecomesReplacementCharacterAndTheCallArrives) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string rocket = "\xF0\x9F\x9A\x80"; // U+1F680, a well-formed pair
    const std::pair<const char*, std::string> cases[] = {
        {R"(a\ud83d)", "a" + fffd},               // high half, text ends
        {R"(\ude80b)", fffd + "b"},               // low half alone
        {R"(\ude80\ud83d)", fffd + fffd},         // halves in the wrong order
        {R"(\ud83d\ud83d\ude80)", fffd + rocket}, // a lone half before a pair
        {R"(\ud83d\ude80)", rocket},              // pair kept
        {R"(\uD83D\uDE80)", rocket},              // upper-case hex
        {R"(\\ud83d)", "\\ud83d"},                // an escaped backslash, no escape
        {R"(\"\ud800\")", "\"" + fffd + "\""},    // beside escaped quotes
        {R"(\u00e9\n)", "\xC3\xA9\n"},            // other escapes unchanged
    };
    for (const auto& [escaped, expected] : cases) {
        const std::string message =
            std::string(R"({"cmd":"create_project","args":{"name":")") + escaped + R"("}})";
        auto call = shell::parse_page_call(message);
        ASSERT_TRUE(call) << message;
        EXPECT_EQ(call->cmd, "create_project");
        EXPECT_EQ(call->args["name"], expected) << message;
    }
}

TEST(BridgeCall, LoneSurrogatesInKeysAndNestedListsAreMended) {
    auto call = shell::parse_page_call(
        R"({"cmd":"set_model_tags","args":{"tagIds":["x\udc00",["\ud800"]],"k\ud800":1}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args["tagIds"][0], "x\xEF\xBF\xBD");
    EXPECT_EQ(call->args["tagIds"][1][0], "\xEF\xBF\xBD");
    EXPECT_EQ(call->args["k\xEF\xBF\xBD"], 1);
}

TEST(BridgeCall, MalformedMessagesAreStillRefused) {
    // A cut-off escape is no surrogate to mend; the message stays broken.
    for (const char* bad : {R"({"cmd":"x\ud8"})", R"({"cmd":"\ud800)", R"({"cmd":5,"a":"\ud800"})"})
        EXPECT_FALSE(shell::parse_page_call(bad)) << bad;
}

// A call whose args hold `payload`: the call object and args add two levels.
std::string emit_call(const std::string& payload) {
    return R"({"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + payload + "}}";
}

std::string nested_lists(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeCall, RefusesCallsNestedDeeperThanTheLimitBeforeParsing) {
    const std::size_t limit = shell::kMaxCallNesting;
    const std::string deep_string = '"' + std::string(5000, '[') + '"';
    const std::string objects = [&] {
        std::string s;
        for (std::size_t i = 0; i + 2 < limit; ++i)
            s += R"({"a":)";
        return s + "1" + std::string(limit - 2, '}');
    }();
    const struct {
        const char* what;
        std::string message;
        bool refused;
    } cases[] = {
        {"lists up to the limit", emit_call(nested_lists(limit - 2)), false},
        {"one list past the limit", emit_call(nested_lists(limit - 1)), true},
        {"the crashing payload", emit_call(nested_lists(300000)), true},
        {"objects up to the limit", emit_call(objects), false},
        {"objects past the limit", emit_call("[" + objects + "]"), true},
        {"brackets inside a text", emit_call(deep_string), false},
        {"an escaped quote keeps the text open",
         emit_call(R"("\")" + std::string(limit + 10, '[') + R"(\\")"), false},
        {"siblings, each shallow",
         emit_call("[" + nested_lists(limit - 3) + "," + nested_lists(limit - 3) + "]"), false},
        {"unclosed lists past the limit", emit_call(std::string(limit, '[')), true},
    };
    for (const auto& c : cases) {
        const auto call = shell::parse_page_call(c.message);
        EXPECT_EQ(shell::nests_deeper_than(c.message, limit), c.refused) << c.what;
        if (c.refused) {
            ASSERT_FALSE(call) << c.what;
            EXPECT_EQ(call.error(), "a call may nest lists and objects at most 256 levels deep")
                << c.what;
        }
    }
    // Those within the limit arrive whole.
    const auto at_limit = shell::parse_page_call(emit_call(nested_lists(limit - 2)));
    ASSERT_TRUE(at_limit);
    const nlohmann::json* inner = &at_limit->args["payload"];
    for (std::size_t i = 0; i + 3 < limit; ++i)
        inner = &(*inner)[0];
    EXPECT_EQ(*inner, nlohmann::json::array());
    const auto in_text = shell::parse_page_call(emit_call(deep_string));
    ASSERT_TRUE(in_text);
    EXPECT_EQ(in_text->args["payload"], std::string(5000, '['));
}

} // namespace dizor
