#pragma once
// Decoders for the raster formats that get thumbnails. Each refuses decoded data above
// kMaxDecodedBytes from the header alone, and answers damaged input with an error value.
#include "imaging/image.hpp"

#include <filesystem>
#include <string_view>

namespace dizor::imaging {

struct DecodeOptions {
    // Non-zero: a decoder that can shrink while decoding (JPEG) may answer a smaller image,
    // still kShrinkOversample (1.9) times as large on each side as the file fitted into this box.
    std::uint32_t shrink_box = 0;
};

struct Decoded {
    Image image;
    Size full; // the size the file declares; larger than image.size() when shrunk on load
    // The file's size in units of image pixels: full × the shrink factor (exact, not rounded up).
    double extent_width = 0;
    double extent_height = 0;
};

// Chooses the decoder by the path's own extension, ignoring ASCII case:
// png, jpg/jpeg, gif, bmp. Other extensions (webp included) are unsupported.
Result<Decoded> decode_image(const std::filesystem::path& path, const DecodeOptions& options = {});

Result<Image> decode_png(const std::filesystem::path& path);
Result<Decoded> decode_jpeg(const std::filesystem::path& path, const DecodeOptions& options = {});
Result<Image> decode_gif(const std::filesystem::path& path);
Result<Image> decode_bmp(const std::filesystem::path& path);

} // namespace dizor::imaging
