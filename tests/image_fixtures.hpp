#pragma once
// Raster fixtures for the imaging tests, written with libpng, libjpeg and giflib, or byte by byte
// for BMP, so each layout is exactly the one under test; and checks on decoded pixels.
#include "imaging/image.hpp"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dizor::testing {

using Bytes = std::vector<std::uint8_t>;
using Px = std::vector<unsigned>;

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_bytes(const std::filesystem::path& path);

// ---- fixture writers ----------------------------------------------------------------------

struct PngSpec {
    std::uint32_t width, height;
    int color_type, bit_depth;
    Bytes rows; // packed as PNG stores them, 16-bit samples big-endian
    std::vector<png_color> palette = {};
    Bytes trns = {}; // palette alphas, or a grey/RGB colour as 16-bit big-endian samples
    bool interlaced = false;
};

void write_png_fixture(const std::filesystem::path& path, const PngSpec& fixture);

struct JpegSpec {
    std::uint32_t width, height;
    int components;
    J_COLOR_SPACE in_space;
    Bytes samples;
    bool progressive = false;
    int quality = 95;
};

void write_jpeg_fixture(const std::filesystem::path& path, const JpegSpec& fixture);

struct GifFrame {
    int left, top, width, height;
    Bytes indices; // width × height, in display order
    int transparent = -1;
    bool interlaced = false;
};

Bytes gif_fixture(int screen_w, int screen_h, const std::vector<GifColorType>& colours,
                  const std::vector<GifFrame>& frames);

struct BmpSpec {
    std::uint32_t header_size = 40;
    std::int32_t width, height; // negative height: top-down
    unsigned bpp;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks = {}; // in the header (52+) or after a 40-byte one
    std::vector<std::array<std::uint8_t, 3>> palette = {}; // RGB
    Bytes pixels;                                          // as stored, rows padded
};

Bytes bmp_fixture(const BmpSpec& s);

// `pixels` copies of one colour's samples.
Bytes solid(std::size_t pixels, const Bytes& colour);

// A photo-like picture: smooth colour fields with a little grain.
Bytes photo_like(std::uint32_t w, std::uint32_t h);

// PNG's chunk checksum, and a big-endian field written in place, for editing files by hand.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n);
void set_be32(Bytes& b, std::size_t at, std::uint32_t v);

// ---- checks -------------------------------------------------------------------------------

// The channel values of one pixel, 16-bit samples as they are.
std::vector<unsigned> pixel(const imaging::Image& image, std::uint32_t x, std::uint32_t y);

void expect_near(const Px& got, const Px& want, unsigned tolerance, const std::string& where);

// The decoded image, or an empty one after a test failure naming the error.
imaging::Image decoded(const Result<imaging::Image>& r);

} // namespace dizor::testing
