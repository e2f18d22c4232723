/*
 * Makes small PNG, JPEG, GIF and BMP inputs for tests, and compares decoded pixels with expected
 * ones. The PNG and JPEG writers go straight to a file through their library's stdio output, while
 * GIF and BMP are built in a byte vector that a test can change before write_bytes stores it. The
 * file-writing fixtures return void because a fatal gtest assertion needs that; it leaves only the
 * helper, so the calling test goes on after a failed open. The pictures depend on fixed arithmetic
 * and a fixed seed, so each run gets the same input.
 */
#include "image_fixtures.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace dizor::testing {

using imaging::allocate_image;
using imaging::Image;
namespace fs = std::filesystem;

namespace {

// giflib hands over its output piece by piece, with UserData pointing at the vector given to
// EGifOpen. Returning the full length tells it that the bytes were taken; a smaller count would be
// a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
}
// The low half goes first, so 0x00FF0000 becomes 00 00 FF 00.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF), put16(b, v >> 16);
}

} // namespace

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_png_fixture(const fs::path& path, const PngSpec& fixture) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bit_depth, fixture.color_type,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
    if (!fixture.trns.empty()) {
        if (fixture.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, fixture.trns.data(), int(fixture.trns.size()), nullptr);
        } else {
            png_color_16 colour{};
            // Joins the i-th big-endian pair of the transparent colour: bytes {0, 6} give s(0) =
            // 6.
            const auto s = [&](int i) {
                return png_uint_16((fixture.trns[2 * i] << 8) | fixture.trns[2 * i + 1]);
            };
            if (fixture.color_type == PNG_COLOR_TYPE_GRAY)
                colour.gray = s(0);
            else
                colour.red = s(0), colour.green = s(1), colour.blue = s(2);
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    // The stride comes from the data, so packed depths need no special case: nine 1-bit pixels are
    // simply 2 bytes per row. The height must not be zero.
    const std::size_t stride = fixture.rows.size() / fixture.height;
    // For Adam7 libpng asks for the whole picture seven times and picks the pixels of the current
    // pass from full rows by itself.
    const int passes = fixture.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < fixture.height; ++y)
            png_write_row(png, fixture.rows.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void write_jpeg_fixture(const fs::path& path, const JpegSpec& fixture) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = fixture.width;
    cinfo.image_height = fixture.height;
    cinfo.input_components = fixture.components;
    cinfo.in_color_space = fixture.in_space;
    // The defaults depend on the component count and colour space set above, and they reset
    // quality and scan layout, so those two calls must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, fixture.quality, TRUE);
    if (fixture.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{fixture.width} * fixture.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both selects the row here and ends
        // the loop.
        JSAMPROW row = const_cast<JSAMPLE*>(fixture.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

Bytes gif_fixture(int screen_w, int screen_h, const std::vector<GifColorType>& colours,
                  const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, map);
    for (const auto& frame : frames) {
        GraphicsControlBlock gcb{};
        // A value of -1 is giflib's mark for no transparent colour, and leaves the flag in the
        // extension clear.
        gcb.TransparentColor = frame.transparent;
        GifByteType ext[4];
        const std::size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         nullptr);
        std::vector<int> order;
        if (frame.interlaced) {
            // EGifPutLine stores lines in the order given, so interlacing is done here: 11 rows go
            // out as 0 8, 4, 2 6 10, 1 3 5 7 9.
            for (int start : {0, 4, 2, 1}) {
                const int step = start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2;
                for (int y = start; y < frame.height; y += step)
                    order.push_back(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        for (int y : order)
            EGifPutLine(gif, const_cast<GifPixelType*>(frame.indices.data() + y * frame.width),
                        frame.width);
    }
    // Closing writes the trailer through gif_write, so `out` is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes bmp_fixture(const BmpSpec& s) {
    Bytes info;
    put32(info, s.header_size);
    if (s.header_size == 12) {
        put16(info, std::uint32_t(s.width)), put16(info, std::uint32_t(s.height));
        put16(info, 1), put16(info, s.bpp);
    } else {
        put32(info, std::uint32_t(s.width)), put32(info, std::uint32_t(s.height));
        put16(info, 1), put16(info, s.bpp);
        put32(info, s.compression), put32(info, std::uint32_t(s.pixels.size()));
        put32(info, 2835), put32(info, 2835);
        put32(info, std::uint32_t(s.palette.size())), put32(info, 0);
        // The fields above already fill 40 bytes, so a 40-byte header takes no mask here and gets
        // them after it instead; a 56-byte one has room for exactly four.
        for (std::size_t i = 0; i < s.masks.size() && info.size() < s.header_size; ++i)
            put32(info, s.masks[i]);
        info.resize(s.header_size, 0);
        if (s.header_size == 40)
            for (auto m : s.masks)
                put32(info, m);
    }
    for (const auto& c : s.palette) {
        info.push_back(c[2]), info.push_back(c[1]), info.push_back(c[0]);
        if (s.header_size != 12) info.push_back(0);
    }
    Bytes out = {'B', 'M'};
    put32(out, std::uint32_t(14 + info.size() + s.pixels.size()));
    put32(out, 0);
    // By now `info` includes masks and palette, so this is where the pixels start: 14 + 40 + 4 × 4
    // = 70 for four colours after a 40-byte header.
    put32(out, std::uint32_t(14 + info.size()));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

Bytes solid(std::size_t pixels, const Bytes& colour) {
    Bytes out;
    for (std::size_t i = 0; i < pixels; ++i)
        out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

Bytes photo_like(std::uint32_t w, std::uint32_t h) {
    Bytes out(std::size_t{w} * h * 3);
    std::mt19937 rng(3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double base[3] = {128 + 100 * std::sin(9 * u + 3 * v),
                                    128 + 90 * std::cos(7 * v - 4 * u),
                                    128 + 80 * std::sin(5 * (u + v) * (u - v) * 6)};
            for (int c = 0; c < 3; ++c)
                out[(std::size_t{y} * w + x) * 3 + c] =
                    std::uint8_t(std::clamp(base[c] + int(rng() % 17) - 8, 0.0, 255.0));
        }
    return out;
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, which applies
        // the polynomial without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Overwrites four bytes that must already exist; the vector is not grown.
void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

std::vector<unsigned> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    std::vector<unsigned> out;
    const std::uint8_t* p = image.row(y) + x * image.bytes_per_pixel();
    for (unsigned c = 0; c < image.channels; ++c) {
        // Deep samples are in the machine's own byte order, and memcpy reads them without asking
        // for alignment.
        if (image.depth == 16) {
            std::uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            out.push_back(v);
        } else {
            out.push_back(p[c]);
        }
    }
    return out;
}

// The size check is fatal because the loop indexes `want` by the length of `got`.
void expect_near(const Px& got, const Px& want, unsigned tolerance, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(int(got[i]) - int(want[i])), int(tolerance))
            << where << " channel " << i << ": " << got[i] << " vs " << want[i];
}

// The check cannot be fatal in a function that returns a value, hence the separate early return.
Image decoded(const Result<Image>& r) {
    EXPECT_TRUE(r) << r.error();
    if (!r) return {};
    auto copy = allocate_image(r->width, r->height, r->channels, r->depth);
    std::memcpy(copy->pixels.get(), r->pixels.get(), r->row_bytes() * r->height);
    return std::move(*copy);
}

} // namespace dizor::testing
