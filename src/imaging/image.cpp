/*
 * Checks an image's size against the decoding allowance and allocates its pixel buffer, which the
 * returned Image owns.
 */
#include "imaging/image.hpp"

namespace dizor::imaging {

bool within_allowance(std::uint32_t width, std::uint32_t height, unsigned bytes_per_pixel) {
    const std::uint64_t pixels = std::uint64_t{width} * height; // cannot overflow 64 bits
    // Dividing the limit keeps the byte count from overflowing: at 4 bytes per pixel, 134,217,728
    // pixels still pass, such as 16384 × 8192.
    return bytes_per_pixel != 0 && pixels <= kMaxDecodedBytes / bytes_per_pixel;
}

Result<Image> allocate_image(std::uint32_t width, std::uint32_t height, unsigned channels,
                             unsigned depth) {
    if (width == 0 || height == 0) return fail("image has no pixels");
    // These bounds keep bpp between 1 and 8, so the division by 8 below is exact.
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16))
        return fail("unsupported pixel layout");
    const unsigned bpp = channels * (depth / 8);
    if (!within_allowance(width, height, bpp)) return fail(kTooLarge);
    // calloc: large blocks come as fresh zero pages, so formats that leave gaps cost nothing extra.
    auto* data = static_cast<std::uint8_t*>(std::calloc(std::size_t{width} * height, bpp));
    if (!data) return fail("out of memory for the decoded image");
    Image image;
    image.width = width;
    image.height = height;
    image.channels = static_cast<std::uint8_t>(channels);
    image.depth = static_cast<std::uint8_t>(depth);
    // From here FreeDeleter releases the block with std::free, the counterpart of calloc.
    image.pixels.reset(data);
    return image;
}

} // namespace dizor::imaging
