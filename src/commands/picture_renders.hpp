#pragma once
// Pictures drawn for the page at the size it shows them, by the decoding helper, and what was
// drawn or refused, kept per file version. The web view never decodes such a file itself.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace dizor {

// A file as it was when it was drawn: a change of its size or time makes it another file.
struct PictureVersion {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    auto operator<=>(const PictureVersion&) const = default;
};

struct PictureAsk {
    PictureVersion file;
    std::uint32_t width = 0;
    std::uint32_t height = 0; // 0: only the width bounds the picture
    auto operator<=>(const PictureAsk&) const = default;
};

enum class RenderVerdict {
    Drawn,
    Unreadable,  // not a picture the helper can read
    TooLarge,    // the helper could not finish within its limits
    Unavailable, // the helper could not be run; tried again next time
};

struct PictureRender {
    RenderVerdict verdict = RenderVerdict::Unavailable;
    std::shared_ptr<const std::string> png; // when drawn
    std::string reason;                     // when not
};

// What the helper may take for one picture shown on the page.
inline constexpr std::uint64_t kRenderMemoryBytes = std::uint64_t{1} << 30;
inline constexpr std::chrono::milliseconds kRenderTime{10'000};

// Draws the picture in the helper; blocks until it answers or is stopped. `lower_extension`
// chooses how the file is read (svg, png, jpg, jpeg, gif, bmp).
PictureRender render_for_page(const PictureAsk& ask, const std::string& lower_extension,
                              std::chrono::milliseconds time = kRenderTime);

// Drawn pictures up to a total size (the least recently used go first), and every refusal:
// a file that could not be drawn at one size is not tried again at any size until it changes.
class PictureRenderCache {
  public:
    explicit PictureRenderCache(std::size_t max_bytes = std::size_t{64} << 20)
        : max_bytes_(max_bytes) {}
    std::optional<PictureRender> find(const PictureAsk& ask);
    void keep(const PictureAsk& ask, const PictureRender& render);

  private:
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::list<PictureAsk> order_; // most recently used first
    std::map<PictureAsk, std::pair<PictureRender, std::list<PictureAsk>::iterator>> drawn_;
    std::map<PictureVersion, PictureRender> refused_;
};

} // namespace dizor
