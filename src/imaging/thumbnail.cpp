#include "imaging/thumbnail.hpp"

#include "imaging/decode.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/png_codec.hpp"

#include <array>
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
    const Size target = fit_size(decoded->full);
    // An image that already has the fitted size is kept as it is.
    if (target == decoded->full && decoded->image.size() == decoded->full)
        return std::move(decoded->image);
    return resize_lanczos3(decoded->image, target, decoded->extent_width, decoded->extent_height);
}

} // namespace

Result<void> generate_thumbnail(const std::filesystem::path& source,
                                const std::string& lower_extension,
                                const std::filesystem::path& dest) {
    if (!handled_extension(lower_extension)) return fail("no thumbnail for this extension");
    try {
        auto image = thumbnail_image(source);
        if (!image) return image.take_error();
        return write_png(*image, dest);
    } catch (const std::exception& e) {
        return fail(std::string("thumbnail failed: ") + e.what());
    }
}

std::optional<std::string> generate_thumbnail(const std::filesystem::path& source,
                                              const std::string& lower_extension,
                                              const std::filesystem::path& images_folder,
                                              const std::string& id) {
    if (!handled_extension(lower_extension)) return std::nullopt;
    try {
        std::error_code ignored; // a missing folder shows up when the file is created
        std::filesystem::create_directories(images_folder, ignored);
        const std::filesystem::path dest = images_folder / (id + ".png");
        if (!generate_thumbnail(source, lower_extension, dest)) return std::nullopt;
        return dest.string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace dizor::imaging
