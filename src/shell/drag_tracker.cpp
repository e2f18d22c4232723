#include "drag_tracker.hpp"

#include "base/utf8.hpp"
#include "event_hub.hpp"

namespace dizor::shell {

namespace {

nlohmann::json path_list(const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : paths)
        list.push_back(utf8_lossy(p));
    return list;
}

} // namespace

nlohmann::json DragTracker::position() const {
    return {{"x", x_}, {"y", y_}};
}

std::optional<DragEvent> DragTracker::motion(double x, double y) {
    // A drop that brought no paths has ended its drag; this is a new one.
    if (drop_pending_) *this = {};
    x_ = x;
    y_ = y;
    if (!inside_) {
        inside_ = true;
        enter_sent_ = false;
    }
    if (!enter_sent_) return std::nullopt;
    return DragEvent{kDragOver, {{"position", position()}}};
}

std::optional<DragEvent> DragTracker::leave_confirmed() {
    if (drop_pending_) return std::nullopt;
    const bool entered = enter_sent_;
    *this = {};
    if (!entered) return std::nullopt;
    return DragEvent{kDragLeave, nullptr};
}

void DragTracker::drop(double x, double y) {
    x_ = x;
    y_ = y;
    drop_pending_ = true;
}

std::optional<DragEvent> DragTracker::data(const std::vector<std::string>& paths,
                                           std::optional<std::pair<double, double>> at) {
    if (paths.empty()) {
        if (drop_pending_) *this = {}; // dropped something that is no file
        return std::nullopt;
    }
    if (at) std::tie(x_, y_) = *at;
    if (drop_pending_) {
        DragEvent drop{kDragDrop, {{"paths", path_list(paths)}, {"position", position()}}};
        *this = {};
        return drop;
    }
    if (!inside_ || enter_sent_) return std::nullopt;
    enter_sent_ = true;
    return DragEvent{kDragEnter, {{"paths", path_list(paths)}, {"position", position()}}};
}

} // namespace dizor::shell
