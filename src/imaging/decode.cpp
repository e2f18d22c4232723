/*
 * Picks one decoder from the lower-cased file extension and brings the results to a common Decoded
 * form. Only the JPEG decoder gets the options and reports its own extents; the others go through
 * whole.
 */
#include "imaging/decode.hpp"

#include <new>
#include <string>

namespace dizor::imaging {
namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The size must be read before the image is moved out.
Result<Decoded> whole(Result<Image> image) {
    if (!image) return image.take_error();
    Decoded out;
    out.full = image->size();
    out.extent_width = image->width;
    out.extent_height = image->height;
    out.image = std::move(*image);
    return out;
}

} // namespace

Result<Decoded> decode_image(const std::filesystem::path& path, const DecodeOptions& options) {
    // The format follows the file name, never the content.
    std::string ext = path.extension().string();
    // Drops the leading dot; substr(1) on an empty string would throw.
    if (!ext.empty()) ext = ascii_lower(ext.substr(1));
    try {
        if (ext == "png") return whole(decode_png(path));
        if (ext == "jpg" || ext == "jpeg") return decode_jpeg(path, options);
        if (ext == "gif") return whole(decode_gif(path));
        if (ext == "bmp") return whole(decode_bmp(path));
    } catch (const std::bad_alloc&) {
        return fail("out of memory while decoding");
    }
    return fail("unsupported image format");
}

} // namespace dizor::imaging
