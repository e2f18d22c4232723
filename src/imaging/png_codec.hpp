#pragma once
// PNG writing for thumbnails (decoding is declared in decode.hpp).
#include "imaging/image.hpp"

#include <cstdio>
#include <filesystem>

namespace dizor::imaging {

// Writes the image as it is (grey, grey + alpha, RGB or RGBA at 8 or 16 bits) with the fastest
// deflate level and per-row adaptive filters, through an 8 KiB write buffer. The file is
// created or emptied first; after a failure it keeps what was written.
Result<void> write_png(const Image& image, const std::filesystem::path& dest);

// The same stream written to an open file, which stays open.
Result<void> write_png(const Image& image, std::FILE* out);

} // namespace dizor::imaging
