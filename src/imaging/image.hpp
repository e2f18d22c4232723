#pragma once
// A decoded raster image: interleaved samples, 8 or 16 bits per channel.
#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace dizor::imaging {

// Decoded pixel data above this many bytes is refused before it is allocated, with this text.
inline constexpr std::uint64_t kMaxDecodedBytes = 536'870'912;
inline constexpr const char* kTooLarge = "image too large: decoded data would exceed 512 MiB";

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::uint8_t depth = 8;    // bits per channel; 16-bit samples are in native byte order
    std::unique_ptr<std::uint8_t[], FreeDeleter> pixels;

    Size size() const { return {width, height}; }
    std::size_t bytes_per_pixel() const { return std::size_t{channels} * (depth / 8); }
    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(); }
    std::uint8_t* row(std::uint32_t y) { return pixels.get() + y * row_bytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.get() + y * row_bytes(); }
};

// Whether width × height × bytes per pixel stays within kMaxDecodedBytes (overflow-safe).
bool within_allowance(std::uint32_t width, std::uint32_t height, unsigned bytes_per_pixel);

// A zero-filled image of that layout; refuses an empty or over-allowance size before allocating.
Result<Image> allocate_image(std::uint32_t width, std::uint32_t height, unsigned channels,
                             unsigned depth);

} // namespace dizor::imaging
