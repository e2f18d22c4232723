#pragma once
// Thumbnails of raster images (PNG, JPEG, GIF, BMP) made when a file enters the vault.
#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace dizor::imaging {

// What the process that decodes one image may take. The decoded-size allowance bounds what a
// header can ask for; these bound what no header tells (a decoder's own buffers, slow files).
struct ThumbnailLimits {
    std::uint64_t memory_bytes = std::uint64_t{1536} << 20; // its address space
    std::chrono::milliseconds time{20'000};                 // from its start to its answer
    std::filesystem::path helper{}; // empty: the helper installed with the running program
};

// The helper program's file name; it lies beside the running program or, installed, in
// ../lib/vandrel-3d-dizor/.
inline constexpr const char* kThumbnailHelper = "dizor-thumbnailer";

// In this process: fits the image at `source` into 256 × 256 (Lanczos3) and writes it as PNG
// to `out`. `lower_extension` must be one of png, jpg, jpeg, gif, bmp, webp (byte for byte); the
// decoder itself is chosen by the source path's extension. WebP has no decoder and always
// fails. Only the helper and the fuzzer call this directly.
Result<void> write_thumbnail(const std::filesystem::path& source,
                             const std::string& lower_extension, std::FILE* out);

// The same thumbnail written to `dest`, decoded in the helper under `limits`: a decode that
// runs out of memory or time ends with an error and `dest` untouched; `dest` is written
// here, only once the helper has answered.
Result<void> generate_thumbnail(const std::filesystem::path& source,
                                const std::string& lower_extension,
                                const std::filesystem::path& dest,
                                const ThumbnailLimits& limits = {});

// The import step: writes `<id>.png` into `images_folder` (made when missing) and answers its
// path, or nothing on any failure. An extension outside the six touches nothing.
std::optional<std::string> generate_thumbnail(const std::filesystem::path& source,
                                              const std::string& lower_extension,
                                              const std::filesystem::path& images_folder,
                                              const std::string& id,
                                              const ThumbnailLimits& limits = {});

} // namespace dizor::imaging
