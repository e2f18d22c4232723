#pragma once
// The page's event subscriptions (plugin:event|listen) and the script that delivers an event.
#include "base/result.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dizor::shell {

inline constexpr std::string_view kDragEnter = "dizor://drag-enter";
inline constexpr std::string_view kDragOver = "dizor://drag-over";
inline constexpr std::string_view kDragDrop = "dizor://drag-drop";
inline constexpr std::string_view kDragLeave = "dizor://drag-leave";

class EventHub {
  public:
    // listen {event, handler} → id; unlisten {event, eventId} → null.
    Result<nlohmann::json> listen(const nlohmann::json& args);
    Result<nlohmann::json> unlisten(const nlohmann::json& args);

    // The page script that calls every listener of `event` with `payload`; empty when none.
    std::string dispatch_script(std::string_view event, const nlohmann::json& payload) const;

    // A page load drops every subscription: the handlers lived in the old document.
    void clear() { listeners_.clear(); }

  private:
    struct Listener {
        std::uint64_t id;
        std::uint64_t handler;
    };
    std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
    std::uint64_t next_id_ = 1;
};

} // namespace dizor::shell
