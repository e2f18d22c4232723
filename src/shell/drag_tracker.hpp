#pragma once
// A drag over the window as the page sees it: which of the four window events each GTK drag
// signal raises, apart from GTK. Positions come in physical pixels of the content area.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dizor::shell {

struct DragEvent {
    std::string_view name; // kDragEnter, kDragOver, kDragDrop or kDragLeave
    nlohmann::json payload;
};

class DragTracker {
  public:
    std::optional<DragEvent> motion(double x, double y);
    // GTK sends a leave just before a drop: the caller calls this only once a short wait has
    // passed without a drop.
    std::optional<DragEvent> leave_confirmed();
    void drop(double x, double y);
    // The dragged paths, asked for while hovering and again for the drop. A drop event means
    // the user dropped `paths` on the window.
    std::optional<DragEvent> data(const std::vector<std::string>& paths,
                                  std::optional<std::pair<double, double>> position);

  private:
    nlohmann::json position() const;
    bool inside_ = false;
    bool enter_sent_ = false;
    bool drop_pending_ = false;
    double x_ = 0, y_ = 0;
};

} // namespace dizor::shell
