#pragma once
// Fitting into the thumbnail box and separable Lanczos3 resampling.
#include "imaging/image.hpp"

namespace dizor::imaging {

inline constexpr std::uint32_t kThumbnailBox = 256;

// A decoder that shrinks on load keeps at least this many source pixels per thumbnail pixel.
inline constexpr double kShrinkOversample = 1.9;

// Scales so that the longer side fills the box, rounding each side to nearest (halves away from
// zero), at least 1 pixel.
Size fit_size(Size source, std::uint32_t box = kThumbnailBox);

// Resamples to `to` with Lanczos3: vertical pass first, then horizontal, in 32-bit float,
// each channel (alpha too) alike, then clamped and rounded to the channel's range.
// extent_width/height: the source's length in pixels for the geometry; 0 means its own size.
// A source shrunk on load passes the exact scaled length of the original (not rounded up).
Result<Image> resize_lanczos3(const Image& source, Size to, double extent_width = 0,
                              double extent_height = 0);

} // namespace dizor::imaging
