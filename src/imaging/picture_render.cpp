/*
 * Renders a picture file as a PNG that fits a requested box. write_render does the work in the
 * calling process: drawings go through librsvg and cairo, raster files through the decoder and the
 * Lanczos resizer, and both take their output size from render_size. render_picture instead passes
 * the request to the helper process and returns its output, or sorts the failure by how the child
 * ended. Both entry points refuse unknown extensions and a zero box width before doing anything
 * else.
 */
#include "imaging/picture_render.hpp"

#include "imaging/decode.hpp"
#include "imaging/helper_run.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/png_codec.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <librsvg/rsvg.h>
#include <memory>

namespace dizor::imaging {
namespace {

constexpr const char* kNoMemory = "no memory for the rendering";

// The free function is a template argument, so one deleter type serves each C library's own
// release call.
template <typename T, void (*Free)(T*)> struct GFree {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using Surface = std::unique_ptr<cairo_surface_t, GFree<cairo_surface_t, cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, GFree<cairo_t, cairo_destroy>>;
using Error = std::unique_ptr<GError, GFree<GError, g_error_free>>;

template <typename T> struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};

// Returns a copy of the message, so the text outlives the GError, which its owner frees when the
// caller returns.
std::string error_text(GError* error, const char* otherwise) {
    return error && error->message ? error->message : otherwise;
}

// The drawing's size in pixels: its width and height when both are absolute, else its viewBox's
// proportions at kMissingDrawingSize wide, else a square of that size.
void natural_size(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 &&
        height > 0)
        return;
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox,
                                         &viewbox);
    width = height = kMissingDrawingSize;
    // A viewBox of 200 × 50 gives a height of a quarter of kMissingDrawingSize; without a usable
    // viewBox both sides keep the default. The height may be fractional, since render_size does
    // the rounding.
    if (has_viewbox && viewbox.width > 0 && viewbox.height > 0)
        height = kMissingDrawingSize * viewbox.height / viewbox.width;
}

// A short write is reported to cairo as a write error, which ends the PNG output and makes
// write_svg fail.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::FILE*>(closure);
    return std::fwrite(data, 1, length, out) == length ? CAIRO_STATUS_SUCCESS
                                                       : CAIRO_STATUS_WRITE_ERROR;
}

Result<void> write_svg(const std::filesystem::path& source, RenderBox box, std::FILE* out) {
    GFile* file = g_file_new_for_path(source.c_str());
    std::unique_ptr<GFile, Unref<GFile>> file_owner(file);
    GError* raw = nullptr;
    std::unique_ptr<GFileInputStream, Unref<GFileInputStream>> stream(
        g_file_read(file, nullptr, &raw));
    // The owner takes the GError while raw still points at it, so the message can be read below.
    // After a successful open raw is null, as GLib requires before it is passed to the next call.
    Error error(raw);
    if (!stream) return fail(error_text(raw, "the drawing cannot be read"));
    // No base file: the drawing cannot pull in other files, only what it carries itself.
    std::unique_ptr<RsvgHandle, Unref<RsvgHandle>> handle(rsvg_handle_new_from_stream_sync(
        G_INPUT_STREAM(stream.get()), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &raw));
    error.reset(raw);
    if (!handle) return fail(error_text(raw, "the drawing cannot be read"));
    double width = 0, height = 0;
    natural_size(handle.get(), width, height);
    // A drawing may be enlarged to fill the box, because vectors are drawn sharp at the final
    // size.
    const Size size = render_size(width, height, box, true);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
                                               static_cast<int>(size.height)));
    // cairo_image_surface_create returns an error surface rather than null, so the status has to
    // be checked. The shared text lets over_limits recognise this failure.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail(kNoMemory);
    Cairo cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, double(size.width), double(size.height)};
    raw = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw)) {
        error.reset(raw);
        return fail(error_text(raw, "the drawing cannot be drawn"));
    }
    cr.reset();
    if (cairo_surface_write_to_png_stream(surface.get(), write_to, out) != CAIRO_STATUS_SUCCESS)
        return fail("the rendering cannot be written");
    return {};
}

Result<void> write_raster(const std::filesystem::path& source, RenderBox box, std::FILE* out) {
    const std::uint32_t shrink = std::max(box.width, box.height);
    auto decoded = decode_image(source, DecodeOptions{.shrink_box = shrink});
    if (!decoded) return decoded.take_error();
    // The target follows from the file's full size, not from the decoded one, which may already be
    // reduced; otherwise the shrink on load would change the result's size.
    const Size target = render_size(decoded->full.width, decoded->full.height, box, false);
    if (target == decoded->image.size()) return write_png(decoded->image, out);
    // The extents carry the unrounded length of a reduced decode: a JPEG 1001 pixels wide at 1/8
    // scale has 126 columns but covers only 125.125, and using 126 would stretch the picture
    // slightly.
    auto resized =
        resize_lanczos3(decoded->image, target, decoded->extent_width, decoded->extent_height);
    if (!resized) return resized.take_error();
    return write_png(*resized, out);
}

// A rendering's PNG is at most its pixels stored raw, with some room for the format itself.
std::size_t max_png_bytes(RenderBox box) {
    const std::uint64_t side = std::max<std::uint64_t>(box.width, box.height ? box.height : 1);
    const std::uint64_t pixels = std::min(kMaxRenderPixels, side * side);
    // Eight bytes hold a 16-bit RGBA pixel, the largest layout allocate_image accepts. For 65,536
    // pixels this gives 524,288 + 1,048,576 = 1,572,864 bytes.
    return static_cast<std::size_t>(pixels * 8 + (1u << 20));
}

} // namespace

Size render_size(double natural_width, double natural_height, RenderBox box, bool enlarge) {
    // Written as negated comparisons so that NaN is caught along with zero and negative sizes.
    if (!(natural_width > 0) || !(natural_height > 0) || box.width == 0) return {1, 1};
    const double box_width = std::min(box.width, kMaxRenderSide);
    double r = box_width / natural_width;
    // The tighter side decides: 4000 × 3000 in an 800 × 800 box gives r = 0.2 and 800 × 600, if no
    // cap applies. A box height of 0 leaves the height free, so only the width sets the scale.
    if (box.height > 0) r = std::min(r, std::min(box.height, kMaxRenderSide) / natural_height);
    if (!enlarge) r = std::min(r, 1.0);
    double w = natural_width * r, h = natural_height * r;
    const double pixels = w * h;
    if (pixels > double(kMaxRenderPixels)) {
        // The square root spreads the reduction over both sides: at four times the pixel cap, each
        // side is halved and the proportions stay.
        const double shrink = std::sqrt(double(kMaxRenderPixels) / pixels);
        w *= shrink;
        h *= shrink;
    }
    const auto side = [](double length) {
        return static_cast<std::uint32_t>(
            std::clamp(std::round(length), 1.0, double(kMaxRenderSide)));
    };
    return {side(w), side(h)};
}

// The match is exact, so callers pass the extension in lower case and without its dot.
bool renderable_extension(const std::string& ext) {
    return ext == "svg" || ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" ||
           ext == "bmp";
}

Result<void> write_render(const std::filesystem::path& source, const std::string& lower_extension,
                          RenderBox box, std::FILE* out) {
    if (!renderable_extension(lower_extension)) return fail("no rendering for this extension");
    if (box.width == 0) return fail("no size to render at");
    // Turns exceptions from the decoding and drawing code into an ordinary error result, so
    // callers have one failure path.
    try {
        if (lower_extension == "svg") return write_svg(source, box, out);
        return write_raster(source, box, out);
    } catch (const std::exception& e) {
        return fail(std::string("rendering failed: ") + e.what());
    }
}

// Whole texts are compared, so an error with a prefix or different wording does not count as over
// the limits.
bool over_limits(const std::string& render_error) {
    return render_error == kTooLarge || render_error == kNoMemory ||
           render_error == "out of memory while decoding";
}

RenderOutcome render_picture(const std::filesystem::path& source,
                             const std::string& lower_extension, RenderBox box,
                             const ThumbnailLimits& limits) {
    RenderOutcome out;
    if (!renderable_extension(lower_extension) || box.width == 0) {
        out.failure = RenderFailure::Unreadable;
        out.reason = "no rendering for this file or size";
        return out;
    }
    platform::ChildEnd end;
    // The argument order is extension, path, box width, box height; run_helper puts the limits in
    // front of them.
    auto png = run_helper(
        {lower_extension, source.string(), std::to_string(box.width), std::to_string(box.height)},
        limits, max_png_bytes(box), &end);
    if (png) {
        out.png = std::move(*png);
        return out;
    }
    out.reason = png.error();
    // Whether the child started is tested first, since an exit status means something only for one
    // that ran.
    if (!end.started)
        out.failure = RenderFailure::NotRun;
    else if (end.exit_status == kHelperUnreadable)
        out.failure = RenderFailure::Unreadable;
    else // stopped at its deadline or its CPU or memory limit, or said it was over them
        out.failure = RenderFailure::OverLimits;
    return out;
}

} // namespace dizor::imaging
