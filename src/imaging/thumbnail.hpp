#pragma once
// Thumbnails of raster images (PNG, JPEG, GIF, BMP) made when a file enters the vault.
#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace dizor::imaging {

// Fits the image at `source` into 256 × 256 (Lanczos3) and writes it as PNG to `dest`.
// `lower_extension` must be one of png, jpg, jpeg, gif, bmp, webp (byte for byte); the decoder
// itself is chosen by the source path's extension. WebP has no decoder and always fails.
// Damaged or oversized images fail with an error value; `dest` is touched only once the
// image has been decoded.
Result<void> generate_thumbnail(const std::filesystem::path& source,
                                const std::string& lower_extension,
                                const std::filesystem::path& dest);

// The import step: writes `<id>.png` into `images_folder` (made when missing) and answers its
// path, or nothing on any failure. An extension outside the six touches nothing.
std::optional<std::string> generate_thumbnail(const std::filesystem::path& source,
                                              const std::string& lower_extension,
                                              const std::filesystem::path& images_folder,
                                              const std::string& id);

} // namespace dizor::imaging
