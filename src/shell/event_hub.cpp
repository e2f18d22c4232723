#include "event_hub.hpp"

namespace dizor::shell {

namespace {

using nlohmann::json;

Result<std::string> event_name(const json& args) {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
        return fail("invalid args `event` for event: expected a text");
    return args["event"].get<std::string>();
}

Result<std::uint64_t> number_arg(const json& args, const char* key) {
    if (!args.contains(key) || !args[key].is_number_integer() || args[key].get<std::int64_t>() < 0)
        return fail(std::string("invalid args `") + key + "` for event: expected a number");
    return args[key].get<std::uint64_t>();
}

} // namespace

Result<json> EventHub::listen(const json& args) {
    auto event = event_name(args);
    if (!event) return event.take_error();
    auto handler = number_arg(args, "handler");
    if (!handler) return handler.take_error();
    const std::uint64_t id = next_id_++;
    listeners_[*event].push_back({id, *handler});
    return json(id);
}

Result<json> EventHub::unlisten(const json& args) {
    auto event = event_name(args);
    if (!event) return event.take_error();
    auto id = number_arg(args, "eventId");
    if (!id) return id.take_error();
    if (auto it = listeners_.find(*event); it != listeners_.end())
        std::erase_if(it->second, [&](const Listener& l) { return l.id == *id; });
    return json(nullptr);
}

std::string EventHub::dispatch_script(std::string_view event, const json& payload) const {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || it->second.empty()) return {};
    std::string script = "(() => {";
    for (const auto& l : it->second) {
        const json message{{"event", event}, {"id", l.id}, {"payload", payload}};
        const std::string fn = "window[\"_" + std::to_string(l.handler) + "\"]";
        script += "try { if (typeof " + fn + " === 'function') " + fn + "(" +
                  message.dump(-1, ' ', false, json::error_handler_t::replace) +
                  "); } catch (e) { console.error(e); }";
    }
    return script + "})();";
}

} // namespace dizor::shell
