/*
 * Makes thumbnails in two ways that share one extension check. write_thumbnail decodes, fits and
 * encodes in the calling process; the two generate_thumbnail overloads leave that to a helper
 * process and handle only the PNG bytes it answers. The overload taking a folder and an id builds
 * the destination path and calls the one taking a destination, which runs the helper and then
 * writes the file. Failures travel as Result errors up to the folder overload, which drops their
 * text and answers nothing.
 */
#include "imaging/thumbnail.hpp"

#include "base/file.hpp"
#include "imaging/decode.hpp"
#include "imaging/helper_run.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/png_codec.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace dizor::imaging {
namespace {

bool handled_extension(const std::string& ext) {
    static constexpr std::array<std::string_view, 6> kExtensions = {"png",  "jpg", "jpeg",
                                                                    "webp", "bmp", "gif"};
    for (auto known : kExtensions)
        if (ext == known) return true;
    return false;
}

Result<Image> thumbnail_image(const std::filesystem::path& source) {
    auto decoded = decode_image(source, DecodeOptions{.shrink_box = kThumbnailBox});
    if (!decoded) return decoded.take_error();
    // Fitted from the full size, since with shrink_box the decoder may hand back a smaller image
    // than the file holds. The shortcut below therefore needs both sizes to match: a file already
    // at its fitted size, decoded unreduced.
    const Size target = fit_size(decoded->full);
    // An image that already has the fitted size is kept as it is.
    if (target == decoded->full && decoded->image.size() == decoded->full)
        return std::move(decoded->image);
    return resize_lanczos3(decoded->image, target, decoded->extent_width, decoded->extent_height);
}

// The largest PNG a 256 × 256 thumbnail makes (RGBA at 16 bits, stored almost raw) is about
// 520 KiB; anything larger did not come from the helper's encoder.
constexpr std::size_t kMaxThumbnailPng = std::size_t{1} << 20;

Result<void> write_whole_file(const std::filesystem::path& dest, const std::string& bytes) {
    auto opened = open_stream(dest, "wb");
    if (!opened) return opened.take_error();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), opened->get()) == bytes.size();
    // Closing flushes what stdio still buffers, so a full disk may show only here. release() gives
    // up ownership first, so the stream is not closed a second time.
    const bool closed = std::fclose(opened->release()) == 0;
    if (!written || !closed) return fail(dest.string() + ": " + std::strerror(errno));
    return {};
}

} // namespace

Result<void> write_thumbnail(const std::filesystem::path& source,
                             const std::string& lower_extension, std::FILE* out) {
    if (!handled_extension(lower_extension)) return fail("no thumbnail for this extension");
    // An exception on the way, such as std::bad_alloc for a large image, becomes an error text
    // like the other failures.
    try {
        auto image = thumbnail_image(source);
        if (!image) return image.take_error();
        return write_png(*image, out);
    } catch (const std::exception& e) {
        return fail(std::string("thumbnail failed: ") + e.what());
    }
}

Result<void> generate_thumbnail(const std::filesystem::path& source,
                                const std::string& lower_extension,
                                const std::filesystem::path& dest, const ThumbnailLimits& limits) {
    if (!handled_extension(lower_extension)) return fail("no thumbnail for this extension");
    auto png = run_helper({lower_extension, source.string()}, limits, kMaxThumbnailPng);
    if (!png) return fail("no thumbnail: " + png.error());
    return write_whole_file(dest, *png);
}

std::optional<std::string> generate_thumbnail(const std::filesystem::path& source,
                                              const std::string& lower_extension,
                                              const std::filesystem::path& images_folder,
                                              const std::string& id,
                                              const ThumbnailLimits& limits) {
    if (!handled_extension(lower_extension)) return std::nullopt;
    try {
        std::error_code ignored; // a missing folder shows up when the file is created
        std::filesystem::create_directories(images_folder, ignored);
        const std::filesystem::path dest = images_folder / (id + ".png");
        // Four arguments ending in limits pick the overload that answers a Result, so this does
        // not call itself.
        if (!generate_thumbnail(source, lower_extension, dest, limits)) return std::nullopt;
        return dest.string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace dizor::imaging
