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

} // namespace dizor
