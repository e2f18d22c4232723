#pragma once
// Pictures drawn for the page at the size it shows them. The page's own decoders take whatever
// a file's structure asks for; the helper that draws these is stopped at its limits instead.
#include "base/result.hpp"
#include "imaging/image.hpp"
#include "imaging/thumbnail.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace dizor::imaging {

// The box a picture is fitted into, keeping its proportions. A height of 0 bounds the width
// only (a drawing shown across its area's width, as tall as it comes out).
struct RenderBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// No side of a box may exceed this, and no rendering more pixels than kMaxRenderPixels: past
// them the picture is drawn smaller, and the page scales it.
inline constexpr std::uint32_t kMaxRenderSide = 16384;
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{4096} * 4096;

// A drawing without a usable width or height is given this size.
inline constexpr double kMissingDrawingSize = 512;

// The rendering's size for a picture of `natural` size: fitted into `box`, vector drawings
// enlarged as well as reduced (`enlarge`), rasters only reduced; each side rounded to nearest
// and at least 1, then the whole scaled down to kMaxRenderPixels.
Size render_size(double natural_width, double natural_height, RenderBox box, bool enlarge);

// Whether the helper can render files of this lower-cased extension.
bool renderable_extension(const std::string& lower_extension);

// In this process (the helper, the fuzzer and the tests only): renders the file and writes the
// PNG to `out`. SVG through librsvg, which loads no file the drawing names; rasters through the
// thumbnail decoders.
Result<void> write_render(const std::filesystem::path& source, const std::string& lower_extension,
                          RenderBox box, std::FILE* out);

// The helper's exit statuses: it could not read the file, or the file asked for more than the
// decoders allow or than its memory holds.
inline constexpr int kHelperUnreadable = 1;
inline constexpr int kHelperOverLimits = 3;

// Whether an error of write_render means the file asks for more than the helper may take.
bool over_limits(const std::string& render_error);

enum class RenderFailure {
    Unreadable, // the file is damaged, or no picture of its kind
    OverLimits, // it needs more memory or time than the helper may take
    NotRun,     // the helper could not be started (missing, or the system refused)
};

struct RenderOutcome {
    std::optional<std::string> png; // the rendering, when drawn
    RenderFailure failure = RenderFailure::NotRun;
    std::string reason;
};

// The same rendering made in the helper under `limits`; answers the PNG bytes, or why not.
RenderOutcome render_picture(const std::filesystem::path& source,
                             const std::string& lower_extension, RenderBox box,
                             const ThumbnailLimits& limits);

} // namespace dizor::imaging
