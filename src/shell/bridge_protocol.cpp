/*
 * Tells the app's own page from other addresses and turns a message's JSON text into a PageCall.
 * The functions keep no state; parse_page_call runs the nesting check first, because the parsed
 * value must never exceed that depth.
 */
#include "bridge_protocol.hpp"

#include "lone_surrogates.hpp"

namespace dizor::shell {

bool is_own_page(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    const std::string_view rest = uri.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/';
}

bool is_local_call(bool top_frame, std::string_view frame_uri, std::string_view view_uri) {
    return top_frame && is_own_page(frame_uri) && is_own_page(view_uri);
}

bool nests_deeper_than(std::string_view json_text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json_text.size(); ++i) {
        const char c = json_text[i];
        if (in_string) {
            if (c == '\\')
                ++i; // the escaped character, a quote among them
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Lists and objects share one count: with limit 2, "[{[" returns true at the third
            // bracket.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth test above keeps a stray closing bracket from wrapping the unsigned count
            // below zero.
            --depth;
        }
    }
    return false;
}

Result<PageCall> parse_page_call(const std::string& message_json) {
    if (nests_deeper_than(message_json, kMaxCallNesting))
        return fail("a call may nest lists and objects at most " + std::to_string(kMaxCallNesting) +
                    " levels deep");
    const auto not_a_call = [] { return fail("a call must be an object with a text cmd"); };
    // Parsing without exceptions yields a discarded value for bad JSON, which the next line
    // refuses.
    auto msg = nlohmann::json::parse(replace_lone_surrogates(message_json), nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return not_a_call();
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) return not_a_call();
    PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
    // Missing and null args both leave the empty object in place; any other value is passed on as
    // sent.
    if (auto args = msg.find("args"); args != msg.end() && !args->is_null())
        call.args = std::move(*args);
    return call;
}

} // namespace dizor::shell
