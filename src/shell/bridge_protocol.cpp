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

std::optional<PageCall> parse_page_call(const std::string& message_json) {
    auto msg = nlohmann::json::parse(replace_lone_surrogates(message_json), nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return std::nullopt;
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) return std::nullopt;
    PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
    if (auto args = msg.find("args"); args != msg.end() && !args->is_null())
        call.args = std::move(*args);
    return call;
}

} // namespace dizor::shell
