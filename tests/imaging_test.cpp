// Thumbnails of raster images: the fitted size, Lanczos3 resampling, the pixel layouts each
// decoder gives, the decoded-size allowance, damaged files, and the import step's file rules.
// Fixtures are written here with libpng, libjpeg and giflib, or byte by byte for BMP, so each
// layout is exactly the one under test.
#include "imaging/decode.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/png_codec.hpp"
#include "imaging/thumbnail.hpp"
#include "temp_dir.hpp"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <vector>
#include <zlib.h>

using namespace dizor;
using namespace dizor::imaging;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using dizor::testing::TempDir;

// Truncation lets one path serve case after case without bytes left over from a longer file. An
// empty vector still makes a file, of length zero, which the truncation test relies on.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, because the iterator is then at its end
// from the start. A test that compares two files must therefore know that at least one of them
// exists.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- fixture writers ----------------------------------------------------------------------

struct PngSpec {
    // Tests fill these structs by position, so the order of the members is part of how they are
    // used. The height must be non-zero and divide the size of `rows` evenly.
    std::uint32_t width, height;
    int color_type, bit_depth;
    Bytes rows; // packed as PNG stores them, 16-bit samples big-endian
    // Left empty, no PLTE chunk is written. The palette colour type needs one.
    std::vector<png_color> palette = {};
    // The palette list may be shorter than the palette; PNG treats the remaining entries as
    // opaque.
    Bytes trns = {}; // palette alphas, or a grey/RGB colour as 16-bit big-endian samples
    bool interlaced = false;
};

// Runs libpng's write calls in their required order: header, then palette and transparency, then
// rows, then the end. The palette must be set before the tRNS alphas that refer to it.
void write_png_fixture(const fs::path& path, const PngSpec& fixture) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion in a helper returns from the helper alone; the test then usually fails
    // again where it decodes the absent file.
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
            // Reads the i-th 16-bit sample. For the RGB bytes {0, 4, 0, 5, 0, 6} the three calls
            // give 4, 5 and 6.
            const auto s = [&](int i) {
                return png_uint_16((fixture.trns[2 * i] << 8) | fixture.trns[2 * i + 1]);
            };
            if (fixture.color_type == PNG_COLOR_TYPE_GRAY)
                colour.gray = s(0);
            else
                colour.red = s(0), colour.green = s(1), colour.blue = s(2);
            // For grey and RGB the transparency is one colour passed by pointer, so the alpha list
            // is null with length 0.
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    // Works for packed depths as well, since the row length is measured and not derived from width
    // and depth.
    const std::size_t stride = fixture.rows.size() / fixture.height;
    // With interlacing on, libpng takes seven passes over full rows and keeps from each the pixels
    // that pass needs. Without it a single pass writes the rows as they are.
    const int passes = fixture.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < fixture.height; ++y)
            png_write_row(png, fixture.rows.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Samples are interleaved and unpadded, so their count must be width × height × components.
struct JpegSpec {
    std::uint32_t width, height;
    int components;
    J_COLOR_SPACE in_space;
    Bytes samples;
    bool progressive = false;
    // High enough that a flat colour survives coding within a few levels, which the colour test
    // allows for with its tolerance of 3.
    int quality = 95;
};

void write_jpeg_fixture(const fs::path& path, const JpegSpec& fixture) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a fatal error, so a fixture must describe a picture
    // that libjpeg accepts.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = fixture.width;
    cinfo.image_height = fixture.height;
    cinfo.input_components = fixture.components;
    cinfo.in_color_space = fixture.in_space;
    // Chooses tables and sampling from the input colour space set above. Called later, it would
    // undo the quality and the progressive scan script.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, fixture.quality, TRUE);
    if (fixture.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{fixture.width} * fixture.components;
    // The position lives in cinfo and moves on with each written line, so the body has no counter
    // of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(fixture.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

struct GifFrame {
    int left, top, width, height;
    Bytes indices; // width × height, in display order
    // A value of -1 means that no index is transparent.
    int transparent = -1;
    // Changes the stored row order and the flag in the descriptor; `indices` stays in display
    // order either way.
    bool interlaced = false;
};

// The write callback for giflib: UserData is the vector passed to EGifOpen, and the returned
// length reports that all bytes were stored.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Bytes gif_fixture(int screen_w, int screen_h, const std::vector<GifColorType>& colours,
                  const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    // Selects the GIF89a signature, which must be settled before the screen descriptor call writes
    // the header. Graphic control extensions belong to that version.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, map);
    for (const auto& frame : frames) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = frame.transparent;
        GifByteType ext[4];
        const std::size_t n = EGifGCBToExtension(&gcb, ext);
        // The control block applies to the image that follows it, so it has to be written before
        // the descriptor of its frame.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         nullptr);
        std::vector<int> order;
        if (frame.interlaced) {
            // The four interlace passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. Rows
            // are put in that order here because giflib writes lines as they come, whatever the
            // flag says.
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
    // Writes the trailer byte and frees the handle. The colour map made above is separate and is
    // freed by the next call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Little-endian, as the BMP headers need; the value is cut to its low 16 bits.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF), put16(b, v >> 16);
}

struct BmpSpec {
    // Chooses the layout: 12 is the old core header with 16-bit sizes, 40 the common one, and
    // larger sizes hold the masks inside the header.
    std::uint32_t header_size = 40;
    std::int32_t width, height; // negative height: top-down
    unsigned bpp;
    std::uint32_t compression = 0;
    // In the order red, green, blue, then alpha if there is one.
    std::vector<std::uint32_t> masks = {}; // in the header (52+) or after a 40-byte one
    std::vector<std::array<std::uint8_t, 3>> palette = {}; // RGB
    // Rows are padded to a multiple of 4 bytes, so two 24-bit pixels take 6 + 2. For the
    // run-length kinds this is the coded stream instead.
    Bytes pixels;                                          // as stored, rows padded
};

Bytes bmp_fixture(const BmpSpec& s) {
    Bytes info;
    put32(info, s.header_size);
    // The core header ends after the bit depth: it has no compression, size or palette count.
    if (s.header_size == 12) {
        put16(info, std::uint32_t(s.width)), put16(info, std::uint32_t(s.height));
        put16(info, 1), put16(info, s.bpp);
    } else {
        put32(info, std::uint32_t(s.width)), put32(info, std::uint32_t(s.height));
        put16(info, 1), put16(info, s.bpp);
        put32(info, s.compression), put32(info, std::uint32_t(s.pixels.size()));
        put32(info, 2835), put32(info, 2835);
        put32(info, std::uint32_t(s.palette.size())), put32(info, 0);
        // Exactly 40 bytes are written by now. A 40-byte header therefore skips this loop, a
        // 56-byte one takes four masks, and a 124-byte one takes them and is then padded.
        for (std::size_t i = 0; i < s.masks.size() && info.size() < s.header_size; ++i)
            put32(info, s.masks[i]);
        // Pads the rest of a long header with zeros, and also gives odd sizes such as 44 their
        // declared length for the refusal test.
        info.resize(s.header_size, 0);
        // With the 40-byte header the masks are a separate block between header and palette.
        if (s.header_size == 40)
            for (auto m : s.masks)
                put32(info, m);
    }
    // Palette entries are stored blue first. They take 4 bytes each, but 3 after a core header.
    for (const auto& c : s.palette) {
        info.push_back(c[2]), info.push_back(c[1]), info.push_back(c[0]);
        if (s.header_size != 12) info.push_back(0);
    }
    Bytes out = {'B', 'M'};
    // The total file size: 14 bytes of file header, then `info` with its masks and palette, then
    // pixels.
    put32(out, std::uint32_t(14 + info.size() + s.pixels.size()));
    put32(out, 0);
    // The pixel offset counts everything before the pixels, so it must be worked out after the
    // palette was appended. A 40-byte header with two colours gives 14 + 40 + 8 = 62.
    put32(out, std::uint32_t(14 + info.size()));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// ---- checks -------------------------------------------------------------------------------

std::vector<unsigned> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    std::vector<unsigned> out;
    // Goes through row() so that the test follows the image's own row layout instead of assuming
    // one.
    const std::uint8_t* p = image.row(y) + x * image.bytes_per_pixel();
    for (unsigned c = 0; c < image.channels; ++c) {
        if (image.depth == 16) {
            std::uint16_t v;
            // Copies the two bytes because the sample pointer is a byte pointer; the value is in
            // host byte order, unlike in a PNG file.
            std::memcpy(&v, p + 2 * c, 2);
            out.push_back(v);
        } else {
            out.push_back(p[c]);
        }
    }
    return out;
}

using Px = std::vector<unsigned>;

// Compares as signed ints, since the difference of two unsigned values would wrap when `got` is
// the smaller one.
void expect_near(const Px& got, const Px& want, unsigned tolerance, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(int(got[i]) - int(want[i])), int(tolerance))
            << where << " channel " << i << ": " << got[i] << " vs " << want[i];
}

// Calls `value` row by row, left to right, with the channel changing fastest. Callbacks that draw
// from a random generator depend on that order for repeatable pictures.
Image make_image(std::uint32_t w, std::uint32_t h, unsigned channels, unsigned depth,
                 const std::function<unsigned(std::uint32_t, std::uint32_t, unsigned)>& value) {
    auto image = allocate_image(w, h, channels, depth);
    EXPECT_TRUE(image) << image.error();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                std::uint8_t* p = image->row(y) + x * image->bytes_per_pixel();
                if (depth == 16) {
                    // Stored in host order, the same form that pixel() reads back.
                    const auto v = std::uint16_t(value(x, y, c));
                    std::memcpy(p + 2 * c, &v, 2);
                } else {
                    p[c] = std::uint8_t(value(x, y, c));
                }
            }
    return std::move(*image);
}

// Gives the caller an image of its own, copied from the const result. The text of the error is
// read only when the check fails.
Image decoded(const Result<Image>& r) {
    EXPECT_TRUE(r) << r.error();
    if (!r) return {};
    auto copy = allocate_image(r->width, r->height, r->channels, r->depth);
    std::memcpy(copy->pixels.get(), r->pixels.get(), r->row_bytes() * r->height);
    return std::move(*copy);
}

// ---- the fitted size ----------------------------------------------------------------------

TEST(FitSize, LongerSideBecomes256AndShorterIsRoundedProportionally) {
    // The scale is 256 over the longer side: 1080 × 256 / 1920 = 144, 299 × 256 / 300 = 255.1, and
    // 30 × 256 / 100 = 76.8, which rounds to 77. For 3000 × 1 the short side would be 0.085 and is
    // held at 1.
    struct Case {
        Size in, out;
    } cases[] = {
        {{1920, 1080}, {256, 144}},
        {{1080, 1920}, {144, 256}},
        {{640, 480}, {256, 192}},
        {{300, 299}, {256, 255}},
        {{64, 64}, {256, 256}},
        {{100, 30}, {256, 77}},
        {{3000, 1}, {256, 1}},
        {{1, 3000}, {1, 256}},
        {{256, 256}, {256, 256}},
        {{256, 100}, {256, 100}},
        {{1, 1}, {256, 256}},
        {{512, 3}, {256, 2}},
        // 1000 × 2 gives 0.512: rounds up; 1000 × 1 gives 0.256 and still keeps 1 pixel.
        {{1000, 2}, {256, 1}},
        {{600, 5}, {256, 2}},
        {{4000, 3000}, {256, 192}},
    };
    for (const auto& c : cases) {
        const Size got = fit_size(c.in);
        EXPECT_EQ(got, c.out) << c.in.width << "x" << c.in.height << " gave " << got.width << "x"
                              << got.height;
    }
}

// The 2.5 tells this rule from rounding halves to even, which would give 2. The 512 × 3 case in
// the table cannot tell them apart, as 1.5 goes to 2 under both.
TEST(FitSize, HalvesRoundAwayFromZero) {
    // 200 × 50: 256 / 200 = 1.28, 50 × 1.28 = 64 exactly; 512 × 5 → 2.5 → 3.
    EXPECT_EQ(fit_size({200, 50}), (Size{256, 64}));
    EXPECT_EQ(fit_size({512, 5}), (Size{256, 3}));
}

// ---- Lanczos3 -----------------------------------------------------------------------------

// The resampling written out plainly in double precision, as a reference for the fast path.
std::vector<double> reference_axis(const std::vector<double>& in, std::size_t n, std::size_t stride,
                                   std::size_t count, std::size_t m, double extent) {
    // in: `count` lines of n samples each, sample i of line j at in[j + i * stride].
    const double s = extent / double(m), f = std::max(1.0, s);
    // The Lanczos kernel with three lobes: a sinc windowed by a wider sinc, and zero from distance
    // 3 outwards.
    auto L = [](double x) {
        // The limit at zero is 1; dividing there would give NaN.
        auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
        return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
    };
    std::vector<double> out(count * m);
    for (std::size_t k = 0; k < m; ++k) {
        // The centre of output sample k in source coordinates, where source sample i is centred at
        // i + 0.5. Shrinking 4 samples to 2 gives s = 2, so output 0 sits at 1.0, midway between
        // samples 0 and 1.
        const double c = (double(k) + 0.5) * s;
        // The kernel reaches 3 samples either way when enlarging and 3 × s when shrinking. In the
        // 4 to 2 example that is -5 to 7.
        double lo = std::floor(c - 3 * f), hi = std::ceil(c + 3 * f);
        // Cuts the window to the samples that exist, here 0 to 4, and keeps at least one of them.
        // Nothing beyond the edge is repeated or mirrored.
        lo = std::clamp(lo, 0.0, double(n) - 1), hi = std::clamp(hi, lo + 1, double(n));
        // The weights are divided by their own total, so a window cut off at the border still adds
        // up to 1 and does not darken the edge.
        double sum = 0;
        for (double i = lo; i < hi; ++i)
            sum += L((i + 0.5 - c) / f);
        for (std::size_t j = 0; j < count; ++j) {
            double v = 0;
            for (double i = lo; i < hi; ++i)
                v += in[j + std::size_t(i) * stride] * L((i + 0.5 - c) / f) / sum;
            // Output sample k of all lines lies together. After the vertical pass that is one new
            // row of w × C values, the layout that the horizontal pass reads.
            out[j + k * count] = v;
        }
    }
    return out;
}

// Resamples the picture with reference_axis, first down and then across, and holds resize_lanczos3
// to the result. Between the two passes values stay in double and are neither rounded nor clamped,
// so only the final rounding is applied to the reference.
void expect_matches_reference(const Image& src, Size to, double tolerance) {
    const std::size_t w = src.width, h = src.height, C = src.channels;
    std::vector<double> in(w * h * C);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < C; ++c)
                in[(y * w + x) * C + c] = pixel(src, std::uint32_t(x), std::uint32_t(y))[c];
    // Vertical: lines are the w × C columns; then horizontal over each of the new rows.
    const auto v = reference_axis(in, h, w * C, w * C, to.height, double(h));
    std::vector<double> out(std::size_t{to.width} * to.height * C);
    for (std::size_t y = 0; y < to.height; ++y) {
        // One row of the vertical result, cut out so that its C channels become the lines and its
        // pixels the samples.
        std::vector<double> row(v.begin() + std::ptrdiff_t(y * w * C),
                                v.begin() + std::ptrdiff_t((y + 1) * w * C));
        const auto r = reference_axis(row, w, C, C, to.width, double(w));
        std::copy(r.begin(), r.end(), out.begin() + std::ptrdiff_t(y * to.width * C));
    }
    auto got = resize_lanczos3(src, to);
    ASSERT_TRUE(got) << got.error();
    // Fatal, because the loops below read the result by the requested size.
    ASSERT_EQ(got->size(), to);
    const double max = src.depth == 16 ? 65535 : 255;
    double worst = 0;
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x < to.width; ++x)
            for (std::size_t c = 0; c < C; ++c) {
                // The filter can overshoot near sharp edges, so the reference is clamped to the
                // sample range and then rounded, as an integer image must be.
                const double want =
                    std::round(std::clamp(out[(y * to.width + x) * C + c], 0.0, max));
                worst = std::max(worst, std::abs(want - pixel(*got, x, y)[c]));
            }
    // Reports the single worst sample, which keeps a failure to one line even for large pictures.
    EXPECT_LE(worst, tolerance) << w << "x" << h << "x" << C << " to " << to.width << "x"
                                << to.height;
}

TEST(Lanczos3, AgreesWithTheFormulaForEveryLayoutAndDirection) {
    // A fixed seed makes a failure repeatable. The generator runs on from case to case, so adding
    // or reordering cases changes the pictures of later ones.
    std::mt19937 rng(7);
    struct Case {
        std::uint32_t w, h;
        unsigned channels, depth;
        Size to;
    } cases[] = {
        {97, 61, 3, 8, {41, 26}},    // shrink both ways
        {13, 7, 4, 8, {256, 138}},   // enlarge both ways
        {300, 11, 1, 8, {256, 9}},   // shrink one, nearly keep the other
        {9, 200, 2, 8, {12, 256}},   // enlarge across, shrink along
        {50, 40, 4, 16, {256, 205}}, // 16 bits per channel
        {77, 77, 3, 16, {20, 20}},
    };
    for (const auto& c : cases) {
        // Noise over the full range makes neighbouring samples unrelated, so a weight applied to
        // the wrong one shows, and so does a missing clamp.
        const unsigned max = c.depth == 16 ? 65535 : 255;
        const Image src = make_image(c.w, c.h, c.channels, c.depth,
                                     [&](auto, auto, auto) { return rng() % (max + 1); });
        // Float against double: a sample may land on the other side of a half.
        expect_matches_reference(src, c.to, c.depth == 16 ? 2 : 1);
    }
}

TEST(Lanczos3, StripsOfMillionsOfPixelsAgreeWithTheFormula) {
    // Far wider than the columns held in float at once, and far taller than wide: both must
    // still be Lanczos3 of the whole strip.
    std::mt19937 rng(11);
    // Both wide strips come down to 256 × 1. Each output pixel then covers about 9766 source
    // columns, and the kernel six times as many, some 58,600 weights. The tall one becomes 1 ×
    // 256.
    struct Case {
        std::uint32_t w, h;
        unsigned channels, depth;
    } cases[] = {
        {2'500'000, 2, 3, 8},
        {2'500'000, 1, 1, 16},
        {1, 2'000'000, 2, 8},
    };
    for (const auto& c : cases) {
        const unsigned max = c.depth == 16 ? 65535 : 255;
        const Image src = make_image(c.w, c.h, c.channels, c.depth,
                                     [&](auto, auto, auto) { return rng() % (max + 1); });
        // Uses the size a thumbnail would have, so the test takes the proportions met in practice.
        expect_matches_reference(src, fit_size(src.size()), c.depth == 16 ? 2 : 1);
    }
}

// With 3,000,000 columns for 256 pixels, one output pixel spans 11,718.75 columns and its kernel
// about 70,000. Source value x / 11719 therefore rises by one per output pixel, and the rows
// differ by 7, which averages to the 3.5 expected below.
TEST(Lanczos3, VeryWideStripWorksOutItsWeightsPerRow) {
    // So many taps per output pixel that the weights are not tabled.
    const Image src =
        make_image(3'000'000, 2, 1, 8, [](std::uint32_t x, std::uint32_t y, unsigned) {
            return (x / 11719 + y * 7) % 256;
        });
    // The second row wraps past 255 from step 249 on, so the pixels checked below stop well before
    // the right end.
    auto got = resize_lanczos3(src, {256, 1});
    ASSERT_TRUE(got) << got.error();
    // The columns are steps of one grey level per output pixel, averaged over the two rows.
    for (std::uint32_t x = 8; x < 248; x += 20)
        EXPECT_NEAR(double(pixel(*got, x, 0)[0]), x + 3.5, 1.0) << x;
}

// Weights that add up to 1 must return a flat colour unchanged, so this compares exactly. An error
// in the normalisation or a truncation instead of rounding would shift a value by one.
TEST(Lanczos3, SolidColourStaysExactInEveryLayout) {
    for (unsigned depth : {8u, 16u})
        for (unsigned channels = 1; channels <= 4; ++channels) {
            const unsigned max = depth == 16 ? 65535 : 255;
            // Full scale, a middle value, a small one and a third of the range. At 8 bits these
            // are 255, 52, 7 and 85; the first `channels` of them are used.
            const Px colour = {max, 0x1234u % (max + 1), 7, max / 3};
            const Image src = make_image(123, 45, channels, depth,
                                         [&](auto, auto, unsigned c) { return colour[c]; });
            // Enlarging, shrinking, and enlarging across while collapsing 45 rows into one.
            for (Size to : {Size{256, 94}, Size{20, 7}, Size{256, 1}}) {
                auto got = resize_lanczos3(src, to);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->channels, channels);
                EXPECT_EQ(got->depth, depth);
                // Two opposite corners, where the kernel window is cut off, and a point in the
                // middle of the top edge.
                for (auto [x, y] :
                     {std::pair{0u, 0u}, {to.width - 1, to.height - 1}, {to.width / 2, 0u}})
                    EXPECT_EQ(pixel(*got, x, y), Px(colour.begin(), colour.begin() + channels))
                        << depth << "-bit, " << channels << " channels";
            }
        }
}

// The split at source column 50 lands at 50 × 2.56 = 128. The kernel reaches 3 source pixels,
// about 7.7 output pixels, so columns up to 109 and from 146 on are clear of it and must be pure.
TEST(Lanczos3, TwoColourSplitKeepsItsHalves) {
    const Image src = make_image(100, 50, 3, 8, [](std::uint32_t x, auto, unsigned c) {
        return x < 50 ? (c == 0 ? 255u : 0u) : (c == 2 ? 255u : 0u);
    });
    auto got = resize_lanczos3(src, fit_size(src.size()));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), (Size{256, 128}));
    for (std::uint32_t y : {0u, 64u, 127u}) {
        for (std::uint32_t x = 0; x < 110; ++x)
            ASSERT_EQ(pixel(*got, x, y), (Px{255, 0, 0})) << x;
        for (std::uint32_t x = 146; x < 256; ++x)
            ASSERT_EQ(pixel(*got, x, y), (Px{0, 0, 255})) << x;
        // Ringing at the edge is clamped, never wrapped.
        EXPECT_GT(pixel(*got, 127, y)[0], 0u);
        // The two pixels next to the split keep some of their own side's colour. A wrapped
        // overshoot would show as a wrong value in this area.
        EXPECT_GT(pixel(*got, 128, y)[2], 0u);
    }
}

// ---- decoders: the layouts ----------------------------------------------------------------

class Decoders : public ::testing::Test {
  protected:
    // gtest makes a new fixture object for each test, so every test gets a TempDir of its own and
    // file names may repeat between tests.
    TempDir dir;
};

TEST_F(Decoders, PngKeepsSixteenBitsAndExpandsEverythingElseToEightBitChannels) {
    // The packed rows read from the high bits down. In grey4, 0x1F is samples 1 and 15, scaled by
    // 17 to 0x11 and 0xFF. In grey1 the ninth pixel is the top bit of the second byte. In
    // palette_trns, 0b00011000 holds indices 0, 1 and 2, and index 2 has no listed alpha, so it is
    // opaque.
    struct Case {
        std::string name;
        PngSpec fixture;
        unsigned channels, depth;
        Px first, last; // pixel (0,0) and the last pixel
    } cases[] = {
        {"rgba16",
         {2,
          1,
          PNG_COLOR_TYPE_RGB_ALPHA,
          16,
          {0x12, 0x34, 0, 1, 0xFF, 0xFF, 0x80, 0x00, 0, 0, 0xAB, 0xCD, 0x00, 0x10, 0x7F, 0xFF}},
         4,
         16,
         {0x1234, 1, 0xFFFF, 0x8000},
         {0, 0xABCD, 0x10, 0x7FFF}},
        {"grey16", {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xBE, 0xEF, 0x00, 0x02}}, 1, 16, {0xBEEF}, {2}},
        {"grey8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {9, 250}}, 1, 8, {9}, {250}},
        {"grey1", {9, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10000000, 0b10000000}}, 1, 8, {255}, {255}},
        {"grey4", {2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x1F}}, 1, 8, {0x11}, {0xFF}},
        {"grey_alpha",
         {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}},
         2,
         8,
         {10, 20},
         {30, 40}},
        {"grey_trns", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {5, 6}, {}, {0, 6}}, 2, 8, {5, 255}, {6, 0}},
        {"rgb_trns",
         {2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {0, 4, 0, 5, 0, 6}},
         4,
         8,
         {1, 2, 3, 255},
         {4, 5, 6, 0}},
        {"palette",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
         3,
         8,
         {255, 0, 0},
         {0, 0, 255}},
        {"palette_trns",
         {3,
          1,
          PNG_COLOR_TYPE_PALETTE,
          2,
          {0b00011000},
          {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
          {128, 0}},
         4,
         8,
         {255, 0, 0, 128},
         {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / (c.name + ".png");
        write_png_fixture(path, c.fixture);
        auto image = decode_png(path);
        // Fatal, since the checks after it read through the result.
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->size(), (Size{c.fixture.width, c.fixture.height})) << c.name;
        EXPECT_EQ(image->channels, c.channels) << c.name;
        EXPECT_EQ(image->depth, c.depth) << c.name;
        EXPECT_EQ(pixel(*image, 0, 0), c.first) << c.name;
        // The last pixel shows that the whole row was unpacked, not just its first byte.
        EXPECT_EQ(pixel(*image, image->width - 1, image->height - 1), c.last) << c.name;
    }
}

TEST_F(Decoders, InterlacedPngMatchesThePlainOne) {
    // Sides of 37 and 23 are no multiples of 8, so the Adam7 passes end in partial blocks.
    Bytes rows(37 * 23 * 3);
    // The pattern runs on across row ends, so a pixel placed in the wrong row or column changes
    // the bytes.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = std::uint8_t(i * 31 % 251);
    write_png_fixture(dir / "plain.png", {37, 23, PNG_COLOR_TYPE_RGB, 8, rows});
    write_png_fixture(dir / "adam7.png", {37, 23, PNG_COLOR_TYPE_RGB, 8, rows, {}, {}, true});
    const Image plain = decoded(decode_png(dir / "plain.png"));
    const Image adam7 = decoded(decode_png(dir / "adam7.png"));
    ASSERT_EQ(adam7.size(), plain.size());
    EXPECT_EQ(0, std::memcmp(plain.pixels.get(), adam7.pixels.get(), rows.size()));
    // Comparing with the source as well rules out both decodes being wrong in the same way. It
    // also expects rows of exactly 37 × 3 bytes with no padding between them.
    EXPECT_EQ(0, std::memcmp(plain.pixels.get(), rows.data(), rows.size()));
}

// Repeats the whole colour, so the result has pixels × colour.size() bytes: solid(64, {1, 2, 3})
// is 192.
Bytes solid(std::size_t pixels, const Bytes& colour) {
    Bytes out;
    for (std::size_t i = 0; i < pixels; ++i)
        out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

TEST_F(Decoders, JpegGivesGreyOrRgbAndConvertsCmyk) {
    // In the stored inverted form a channel is ink × black / 255. The dark case has no coloured
    // ink and black at 128, so each channel is 255 × 128 / 255 = 128.
    struct Case {
        std::string name;
        JpegSpec fixture;
        unsigned channels;
        Px colour;
    } cases[] = {
        {"grey", {24, 16, 1, JCS_GRAYSCALE, solid(24 * 16, {77})}, 1, {77}},
        {"rgb", {24, 16, 3, JCS_RGB, solid(24 * 16, {200, 30, 90})}, 3, {200, 30, 90}},
        // Adobe's convention: the inks stored inverted, so full red is C=0 M=Y=255 K=0.
        {"cmyk", {24, 16, 4, JCS_CMYK, solid(24 * 16, {255, 0, 0, 255})}, 3, {255, 0, 0}},
        {"cmyk_dark",
         {24, 16, 4, JCS_CMYK, solid(24 * 16, {255, 255, 255, 128})},
         3,
         {128, 128, 128}},
        {"progressive",
         {24, 16, 3, JCS_RGB, solid(24 * 16, {10, 220, 40}), true},
         3,
         {10, 220, 40}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / (c.name + ".jpg");
        write_jpeg_fixture(path, c.fixture);
        auto result = decode_jpeg(path);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        const Image& image = result->image;
        EXPECT_EQ(image.size(), (Size{24, 16})) << c.name;
        // No shrinking was asked for, so the reported full size and the decoded size must agree.
        EXPECT_EQ(result->full, (Size{24, 16})) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        EXPECT_EQ(image.depth, 8) << c.name;
        // Both far corners and a middle point; 16 rows and 24 columns also cover more than one 8 ×
        // 8 block. The tolerance covers the lossy coding and the colour conversion.
        for (auto [x, y] : {std::pair{0u, 0u}, {23u, 15u}, {11u, 7u}})
            expect_near(pixel(image, x, y), c.colour, 3, c.name);
    }
}

TEST_F(Decoders, ProgressiveJpegDecodesToTheSamePixelsAsBaseline) {
    Bytes samples(64 * 48 * 3);
    // A row has 64 × 3 = 192 bytes, so i / 192 is the row number and the pattern differs from row
    // to row.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i * 7) ^ (i / 192));
    write_jpeg_fixture(dir / "base.jpg", {64, 48, 3, JCS_RGB, samples, false, 90});
    // Same samples, quality and sampling give the same quantised coefficients. Progressive mode
    // only stores them in another order, which is why the pixels can be compared exactly instead
    // of within a tolerance.
    write_jpeg_fixture(dir / "prog.jpg", {64, 48, 3, JCS_RGB, samples, true, 90});
    auto base = decode_jpeg(dir / "base.jpg");
    auto prog = decode_jpeg(dir / "prog.jpg");
    ASSERT_TRUE(base && prog);
    EXPECT_EQ(0, std::memcmp(base->image.pixels.get(), prog->image.pixels.get(), samples.size()));
}

// A photo-like picture: smooth colour fields with a little grain.
Bytes photo_like(std::uint32_t w, std::uint32_t h) {
    // Three interleaved bytes per pixel, the form that both the PNG and the JPEG writer take.
    Bytes out(std::size_t{w} * h * 3);
    // Seeded anew on each call, so the same size always gives the same picture.
    std::mt19937 rng(3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Coordinates from 0 up to just below 1, so the colour fields keep their shape at any
            // size.
            const double u = double(x) / w, v = double(y) / h;
            const double base[3] = {128 + 100 * std::sin(9 * u + 3 * v),
                                    128 + 90 * std::cos(7 * v - 4 * u),
                                    128 + 80 * std::sin(5 * (u + v) * (u - v) * 6)};
            // Adds -8 to 8 to each channel, then clamps before the cast, as a double outside 0 to
            // 255 cannot be converted to a byte safely.
            for (int c = 0; c < 3; ++c)
                out[(std::size_t{y} * w + x) * 3 + c] =
                    std::uint8_t(std::clamp(base[c] + int(rng() % 17) - 8, 0.0, 255.0));
        }
    return out;
}

TEST_F(Decoders, JpegShrunkOnLoadGivesTheSameThumbnailAsFullDecoding) {
    // The targets are 256 × 192 and 256 × 171, so one pair keeps the proportions exactly and the
    // other has a rounded height.
    for (auto [w, h] : {std::pair{4000u, 3000u}, {2400u, 1600u}}) {
        write_jpeg_fixture(dir / "photo.jpg", {w, h, 3, JCS_RGB, photo_like(w, h), false, 90});
        auto full = decode_jpeg(dir / "photo.jpg");
        auto shrunk = decode_jpeg(dir / "photo.jpg", {.shrink_box = kThumbnailBox});
        ASSERT_TRUE(full && shrunk);
        // The size before shrinking must still be reported, because the target is worked out from
        // it and not from the smaller decode.
        EXPECT_EQ(shrunk->full, (Size{w, h}));
        EXPECT_LT(shrunk->image.width, w / 2); // it did shrink
        const Size target = fit_size({w, h});
        // The decoder may not shrink all the way to the target: it must leave kShrinkOversample
        // times as many pixels, so that Lanczos still has detail to filter.
        EXPECT_GE(shrunk->image.width, std::uint32_t(kShrinkOversample * target.width));
        EXPECT_GE(shrunk->image.height, std::uint32_t(kShrinkOversample * target.height));

        auto a = resize_lanczos3(full->image, target);
        // The shrunk picture goes with the extents its decoder reported, so the resampling grid is
        // laid over the same scene as for the full picture.
        auto b =
            resize_lanczos3(shrunk->image, target, shrunk->extent_width, shrunk->extent_height);
        ASSERT_TRUE(a && b);
        double total = 0;
        int worst = 0;
        const std::size_t n = a->row_bytes() * a->height;
        for (std::size_t i = 0; i < n; ++i) {
            // Converted to int first, so that the difference of two bytes can be negative before
            // abs.
            const int d = std::abs(int(a->pixels[i]) - int(b->pixels[i]));
            total += d, worst = std::max(worst, d);
        }
        EXPECT_LT(total / double(n), 0.75) << w; // measured about 0.25
        EXPECT_LE(worst, 6) << w;                // measured 2
    }
}

TEST_F(Decoders, GifFirstFrameSitsAtItsOffsetOnATransparentCanvas) {
    const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // 4 × 3 frame at (2, 1) on an 8 × 6 screen; index 3 is transparent.
    GifFrame first{2, 1, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}, 3};
    // Covers the whole screen in blue. If it were drawn, the corners checked below would be
    // opaque.
    GifFrame second{0, 0, 8, 6, Bytes(48, 2)}; // must not show
    write_bytes(dir / "anim.gif", gif_fixture(8, 6, colours, {first, second}));
    const Image image = decoded(decode_gif(dir / "anim.gif"));
    ASSERT_EQ(image.size(), (Size{8, 6}));
    ASSERT_EQ(image.channels, 4);
    // The canvas outside the frame is transparent black. Two far corners are tested first, then
    // pixels right beside the frame.
    EXPECT_EQ(pixel(image, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 7, 5), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 1, 1), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 2, 1), (Px{255, 0, 0, 255}));
    // Screen column 4 is frame column 2, whose index in the first row is 2, blue.
    EXPECT_EQ(pixel(image, 4, 1), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 5, 1), (Px{9, 9, 9, 0})); // transparent: colour kept, alpha 0
    // Frame position (1, 1): the second row holds 3, 2, 1, 0, so index 2 again. This catches a row
    // stride taken from the screen instead of the frame.
    EXPECT_EQ(pixel(image, 3, 2), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 5, 3), (Px{0, 255, 0, 255}));
    // One column right of the frame, which spans columns 2 to 5.
    EXPECT_EQ(pixel(image, 6, 3), (Px{0, 0, 0, 0}));
}

TEST_F(Decoders, GifInterlacedAndOverhangingFrames) {
    const std::vector<GifColorType> colours = {{0, 0, 0}, {10, 20, 30}};
    // An interlaced 3 × 11 frame whose rows carry their own number in a pattern.
    GifFrame tall{0, 0, 3, 11, {}, -1, true};
    // In column 0 the index is the parity of the row. Eleven rows give all four passes something
    // to hold: 2, 1, 3 and 5 rows.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x)
            tall.indices.push_back(std::uint8_t((y + x) % 2));
    write_bytes(dir / "interlaced.gif", gif_fixture(3, 11, colours, {tall}));
    const Image a = decoded(decode_gif(dir / "interlaced.gif"));
    for (std::uint32_t y = 0; y < 11; ++y)
        EXPECT_EQ(pixel(a, 0, y), ((y % 2) ? Px{10, 20, 30, 255} : Px{0, 0, 0, 255})) << y;

    // A frame reaching past the screen is cut at its edge.
    GifFrame over{2, 2, 4, 4, Bytes(16, 1)};
    write_bytes(dir / "over.gif", gif_fixture(4, 4, colours, {over}));
    const Image b = decoded(decode_gif(dir / "over.gif"));
    // The overhang must not enlarge the canvas: just the 2 × 2 corner of the frame is visible, and
    // (1, 1) lies outside it.
    ASSERT_EQ(b.size(), (Size{4, 4}));
    EXPECT_EQ(pixel(b, 3, 3), (Px{10, 20, 30, 255}));
    EXPECT_EQ(pixel(b, 1, 1), (Px{0, 0, 0, 0}));
}

TEST_F(Decoders, BmpLayouts) {
    // Two pixels per row, two rows: red, green over blue, white (top row first as seen).
    const std::array<std::uint8_t, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255},
        white{255, 255, 255};
    // Stored pixels are blue first, and bottom-up files begin with the lowest row. At 5-5-5, blue
    // 16 becomes 16 × 255 / 31 = 132. The 16-bit value 0x8F00 has alpha 8 and red 15, giving 0x88
    // and 255. In RLE8, 3 2 is three pixels of index 2, and 0 3 starts three literal indices plus
    // a padding byte. In RLE4, 0x23 alternates indices 2 and 3, and pixels skipped by the delta
    // are expected black.
    struct Case {
        std::string name;
        BmpSpec fixture;
        unsigned channels;
        Px top_left, top_right, bottom_left, bottom_right;
    } cases[] = {
        {"24-bit bottom-up",
         {40,
          2,
          2,
          24,
          0,
          {},
          {},
          {255, 0, 0, 255, 255, 255, 0, 0, /**/ 0, 0, 255, 0, 255, 0, 0, 0}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
        {"24-bit top-down",
         {40,
          2,
          -2,
          24,
          0,
          {},
          {},
          {0, 0, 255, 0, 255, 0, 0, 0, /**/ 255, 0, 0, 255, 255, 255, 0, 0}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
        {"32-bit bit fields with alpha (V5 header)",
         {124,
          2,
          -2,
          32,
          3,
          {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          {},
          {0, 0, 255, 0x80, 0, 255, 0, 0xFF, /**/ 255, 0, 0, 0x00, 255, 255, 255, 0x40}},
         4,
         {255, 0, 0, 0x80},
         {0, 255, 0, 255},
         {0, 0, 255, 0},
         {255, 255, 255, 0x40}},
        {"32-bit alpha bit fields after a 40-byte header",
         {40, 1, 1, 32, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, {1, 2, 3, 4}},
         4,
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {1, 2, 3, 4}},
        {"32-bit plain ignores the fourth byte",
         {40, 1, 1, 32, 0, {}, {}, {3, 2, 1, 0}},
         3,
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3}},
        {"24-bit plain ignores stray masks in a V5 header",
         {124, 1, 1, 24, 0, {0x00F0F000, 0x0F0F0000, 0x12, 0xFF000000}, {}, {3, 2, 1, 0}},
         3,
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3}},
        {"32-bit bit fields without alpha mask",
         {40, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, {3, 2, 1, 9}},
         3,
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3},
         {1, 2, 3}},
        {"16-bit 5-6-5",
         {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x00, 0xF8, 0xE0, 0x07}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {255, 0, 0},
         {0, 255, 0}},
        {"16-bit default 5-5-5",
         {40, 2, 1, 16, 0, {}, {}, {0x1F, 0x00, 0x10, 0x00}},
         3,
         {0, 0, 255},
         {0, 0, 132},
         {0, 0, 255},
         {0, 0, 132}},
        {"16-bit with a 4-bit alpha mask (V3 header)",
         {56, 1, 1, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, {0x00, 0x8F, 0, 0}},
         4,
         {255, 0, 0, 0x88},
         {255, 0, 0, 0x88},
         {255, 0, 0, 0x88},
         {255, 0, 0, 0x88}},
        {"8-bit palette",
         {40, 2, 2, 8, 0, {}, {red, green, blue, white}, {2, 3, 0, 0, 0, 1, 0, 0}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
        {"4-bit palette",
         {40, 2, 2, 4, 0, {}, {red, green, blue, white}, {0x23, 0, 0, 0, 0x01, 0, 0, 0}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
        {"1-bit palette",
         {40, 2, 2, 1, 0, {}, {red, white}, {0b01000000, 0, 0, 0, 0b10000000, 0, 0, 0}},
         3,
         {255, 255, 255},
         {255, 0, 0},
         {255, 0, 0},
         {255, 255, 255}},
        {"OS/2 core header",
         {12, 2, 2, 8, 0, {}, {red, green, blue, white}, {2, 3, 0, 0, 0, 1, 0, 0}},
         3,
         {255, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
        {"RLE8 with a literal run and end of bitmap",
         {40,
          3,
          2,
          8,
          1,
          {},
          {red, green, blue, white},
          {3, 2, 0, 0, /* next row: literal 3 */ 0, 3, 0, 1, 3, 0, 0, 1}},
         3,
         {255, 0, 0},
         {255, 255, 255},
         {0, 0, 255},
         {0, 0, 255}},
        {"RLE4 with a delta",
         {40,
          4,
          2,
          4,
          2,
          {},
          {red, green, blue, white},
          {4, 0x23, 0, 0, /* skip 2 right */ 0, 2, 2, 0, 2, 0x11, 0, 1}},
         3,
         {0, 0, 0},
         {0, 255, 0},
         {0, 0, 255},
         {255, 255, 255}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "layout.bmp";
        write_bytes(path, bmp_fixture(c.fixture));
        auto image = decode_bmp(path);
        // Names the case in the message, since all of them share one file name.
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        const std::uint32_t w = image->width, h = image->height;
        EXPECT_EQ(w, std::uint32_t(c.fixture.width)) << c.name;
        // A negative height marks top-down storage and is not part of the image's size.
        EXPECT_EQ(h, std::uint32_t(std::abs(c.fixture.height))) << c.name;
        EXPECT_EQ(image->channels, c.channels) << c.name;
        // Four corners are enough to show a flip in either direction. In pictures of one row or
        // one pixel some of them are the same pixel, so their expectations repeat.
        EXPECT_EQ(pixel(*image, 0, 0), c.top_left) << c.name;
        EXPECT_EQ(pixel(*image, w - 1, 0), c.top_right) << c.name;
        EXPECT_EQ(pixel(*image, 0, h - 1), c.bottom_left) << c.name;
        EXPECT_EQ(pixel(*image, w - 1, h - 1), c.bottom_right) << c.name;
    }
}

TEST_F(Decoders, BmpRefusesWhatItCannotRead) {
    // Each entry is wrong in one respect. The broken mask, 0xF0F0, has a gap between its set bits,
    // so it names no single run of bits to read a channel from.
    struct Case {
        std::string name;
        BmpSpec fixture;
    } cases[] = {
        {"jpeg inside", {40, 1, 1, 24, 4, {}, {}, {0, 0, 0, 0}}},
        {"bit fields at 24 bits", {40, 1, 1, 24, 3, {0xFF, 0xFF00, 0xFF0000}, {}, {0, 0, 0, 0}}},
        {"broken mask", {40, 1, 1, 32, 3, {0xF0F0, 0xFF0000, 0xFF000000}, {}, {0, 0, 0, 0}}},
        {"zero width", {40, 0, 1, 24, 0, {}, {}, {}}},
        {"odd header size", {44, 1, 1, 24, 0, {}, {}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "bad.bmp", bmp_fixture(c.fixture));
        // Any error will do here; the test asks for a refusal and leaves the wording open.
        EXPECT_FALSE(decode_bmp(dir / "bad.bmp")) << c.name;
    }
}

// ---- the allowance on decoded data --------------------------------------------------------

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n) {
    // The bitwise form of the CRC-32 that PNG uses, with the register starting at all ones and
    // inverted at the end. It is slow but needs no table.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    // The highest byte goes first: 0x00004000 is written as 00 00 40 00. The four bytes must be
    // there already.
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// A real small file of each format with the size in its header changed. Past the allowance it
// must be refused from the header; at the allowance it gets as far as the missing pixel data.
Bytes with_declared_size(const std::string& format, const fs::path& scratch, std::uint32_t w,
                         std::uint32_t h) {
    if (format == "png") {
        // A single pixel, so that the file holds far less data than the header will claim.
        write_png_fixture(scratch, {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}});
        Bytes b = read_bytes(scratch);
        // Eight bytes of signature, four of chunk length and four of type put the width at 16 and
        // the height at 20.
        set_be32(b, 16, w), set_be32(b, 20, h); // IHDR data, then its CRC
        // The checksum covers the type and the 13 data bytes, 17 from offset 12, and is stored
        // right behind them at 29. A stale one would have the file refused as damaged before its
        // size mattered.
        set_be32(b, 29, crc32_of(b.data() + 12, 17));
        return b;
    }
    if (format == "jpg") {
        write_jpeg_fixture(scratch, {8, 8, 3, JCS_RGB, solid(64, {1, 2, 3})});
        Bytes b = read_bytes(scratch);
        // The bound keeps b[i + 8], the last byte touched, inside the file.
        for (std::size_t i = 0; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) { // start of frame: height, then width
                // The marker takes 2 bytes, the segment length 2 and the precision 1, so the
                // height starts at i + 5. Both sizes are 16-bit and big-endian.
                b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
                b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
                break;
            }
        return b;
    }
    if (format == "gif") {
        Bytes b = gif_fixture(1, 1, {{0, 0, 0}, {1, 1, 1}}, {GifFrame{0, 0, 1, 1, {1}}});
        // The logical screen size, little-endian, right after the six-byte signature. The frame
        // inside stays 1 × 1.
        b[6] = std::uint8_t(w), b[7] = std::uint8_t(w >> 8);
        b[8] = std::uint8_t(h), b[9] = std::uint8_t(h >> 8);
        return b;
    }
    // The format that is left, BMP: it needs no patching because bmp_fixture writes whatever size
    // it is given beside the one stored pixel.
    return bmp_fixture({40, std::int32_t(w), std::int32_t(h), 24, 0, {}, {}, {0, 0, 0, 0}});
}

TEST(Allowance, CountsWidthTimesHeightTimesBytesPerPixelWithoutOverflow) {
    // 16384 × 8192 × 4 is 536,870,912 bytes, exactly 512 MiB. One more row adds 65,536 bytes and
    // must be refused.
    EXPECT_TRUE(within_allowance(16384, 8192, 4));
    EXPECT_FALSE(within_allowance(16384, 8193, 4));
    EXPECT_TRUE(within_allowance(536870912, 1, 1));
    EXPECT_FALSE(within_allowance(536870913, 1, 1));
    // The product is near 2^67, more than 64 bits hold, so it cannot be judged by simply
    // multiplying.
    EXPECT_FALSE(within_allowance(0xFFFFFFFF, 0xFFFFFFFF, 8));
    // Multiplying these sides in 32 bits would give 0. At 8 bytes per pixel the real size is 32
    // GiB, and the refusal has to come before memory is asked for.
    EXPECT_FALSE(allocate_image(65536, 65536, 4, 16));
}

TEST(Allowance, HeaderPastTheLimitIsRefusedBeforeDecoding) {
    TempDir dir;
    struct Case {
        std::string format;
        // With 3 bytes per pixel the limit falls inside a row. For BMP 10922 rows give 536,838,144
        // bytes and 10923 give 536,887,296, on either side of 536,870,912.
        Size at_limit, past_limit; // decoded bytes: exactly 512 MiB or less, and just over
    } cases[] = {
        {"png", {16384, 8192}, {16384, 8193}},   // RGBA
        {"gif", {16384, 8192}, {16384, 8193}},   // RGBA canvas
        {"bmp", {16384, 10922}, {16384, 10923}}, // RGB
        {"jpg", {65500, 2732}, {65500, 2733}},   // RGB
    };
    for (const auto& c : cases) {
        const fs::path path = dir / ("declared." + c.format);
        write_bytes(path, with_declared_size(c.format, dir / "scratch", c.past_limit.width,
                                             c.past_limit.height));
        auto refused = decode_image(path);
        ASSERT_FALSE(refused) << c.format;
        // The message is checked because these files would fail anyway for their missing data.
        // Only this text shows that the size was the reason.
        EXPECT_NE(refused.error().find("too large"), std::string::npos)
            << c.format << ": " << refused.error();

        write_bytes(path, with_declared_size(c.format, dir / "scratch", c.at_limit.width,
                                             c.at_limit.height));
        // Most of the pixel data is missing, which only shows once decoding has begun (a GIF
        // frame smaller than its screen is complete).
        auto allowed = decode_image(path);
        // Three outcomes are told apart: the GIF must decode, the others must fail with some other
        // error, and a success without pixel data is itself a failure of the test.
        if (c.format == "gif")
            EXPECT_TRUE(allowed) << allowed.error();
        else if (!allowed)
            EXPECT_EQ(allowed.error().find("too large"), std::string::npos)
                << c.format << ": " << allowed.error();
        else
            ADD_FAILURE() << c.format << " decoded without its pixel data";
    }
}

TEST(Allowance, GifFramePastTheLimitIsRefusedOnASmallScreen) {
    TempDir dir;
    Bytes b = gif_fixture(1, 1, {{0, 0, 0}, {1, 1, 1}}, {GifFrame{0, 0, 1, 1, {1}}});
    // The header is 6 + 7 bytes, two colours take 6 and the control block 8, so the image
    // descriptor starts at 27.
    const std::size_t descriptor = 13 + 6 + 8; // header, colour table, graphic control block
    // Confirms that the image separator is where the sum says, so that a change in the fixture
    // cannot make the edits below hit other bytes.
    ASSERT_EQ(b.at(descriptor), 0x2C);
    // After the separator come left and top with 2 bytes each, which puts the frame's width at +5
    // and its height at +7. The 1 × 1 screen size is not touched.
    auto declare = [&](std::uint32_t w, std::uint32_t h) {
        b[descriptor + 5] = std::uint8_t(w), b[descriptor + 6] = std::uint8_t(w >> 8);
        b[descriptor + 7] = std::uint8_t(h), b[descriptor + 8] = std::uint8_t(h >> 8);
        write_bytes(dir / "frame.gif", b);
        return decode_gif(dir / "frame.gif");
    };
    auto refused = declare(16384, 8193); // RGBA, one row past 512 MiB
    ASSERT_FALSE(refused);
    // Compared in full with kTooLarge, so another failure cannot pass for the refusal.
    EXPECT_EQ(refused.error(), kTooLarge);
    auto allowed = declare(16384, 8192); // fails later, for its missing pixel data
    ASSERT_FALSE(allowed);
    // The same number of bytes as the limit must get past the size check and fail on something
    // else.
    EXPECT_NE(allowed.error(), kTooLarge);
}

TEST(Allowance, ImageExactlyAtTheLimitGetsAThumbnail) {
    // 16384 × 8192 RGBA is 536,870,912 bytes decoded: still allowed.
    TempDir dir;
    const std::uint32_t w = 16384, h = 8192;
    {
        std::FILE* f = std::fopen((dir / "big.png").c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        // Fast compression and no filtering keep the writing of half a gigabyte short; the rows
        // are all alike and shrink well anyway.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // One row is handed to libpng 8192 times, so the test itself never holds the whole
        // picture.
        Bytes row = solid(w, {0, 128, 255, 255});
        for (std::uint32_t y = 0; y < h; ++y)
            png_write_row(png, row.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    // Time enough for a loaded machine: this is about the allowance, not the deadline.
    ThumbnailLimits limits;
    limits.time = std::chrono::minutes(5);
    auto made = generate_thumbnail(dir / "big.png", "png", dir / "big-thumb.png", limits);
    ASSERT_TRUE(made) << made.error();
    const Image thumb = decoded(decode_png(dir / "big-thumb.png"));
    EXPECT_EQ(thumb.size(), (Size{256, 128}));
    // The source is one flat colour, so the thumbnail must match it exactly.
    EXPECT_EQ(pixel(thumb, 100, 100), (Px{0, 128, 255, 255}));
}

// ---- damaged files ------------------------------------------------------------------------

class Damaged : public ::testing::Test {
  protected:
    TempDir dir;
    // One whole file per entry, with its extension: PNG, baseline and progressive JPEG, GIF, plain
    // BMP and run-length BMP. Two extensions appear twice, so tests that name files by extension
    // overwrite the earlier one.
    std::vector<std::pair<std::string, Bytes>> valid_files() {
        std::vector<std::pair<std::string, Bytes>> out;
        const Bytes photo = photo_like(64, 48);
        write_png_fixture(dir / "v.png", {64, 48, PNG_COLOR_TYPE_RGB, 8, photo});
        out.emplace_back("png", read_bytes(dir / "v.png"));
        write_jpeg_fixture(dir / "v.jpg", {64, 48, 3, JCS_RGB, photo});
        out.emplace_back("jpg", read_bytes(dir / "v.jpg"));
        write_jpeg_fixture(dir / "p.jpg", {64, 48, 3, JCS_RGB, photo, true});
        out.emplace_back("jpg", read_bytes(dir / "p.jpg"));
        GifFrame frame{0, 0, 64, 48, {}};
        // The GIF has four colours, so the red sample of each pixel is reduced to an index from 0
        // to 3.
        for (std::size_t i = 0; i < 64 * 48; ++i)
            frame.indices.push_back(photo[i * 3] % 4);
        out.emplace_back(
            "gif", gif_fixture(64, 48, {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {9, 9, 9}}, {frame}));
        Bytes rows;
        // Turns the picture into BMP order, with the lowest row first and blue before green and
        // red. Rows of 64 × 3 = 192 bytes are a multiple of 4 and need no padding.
        for (int y = 47; y >= 0; --y)
            for (int x = 0; x < 64; ++x)
                for (int c = 2; c >= 0; --c)
                    rows.push_back(
                        photo[(std::size_t(y) * 64 + std::size_t(x)) * 3 + std::size_t(c)]);
        out.emplace_back("bmp", bmp_fixture({40, 64, 48, 24, 0, {}, {}, rows}));
        // Two rows of four equal pixels: a run of 4, end of line, a run of 4, end of bitmap.
        out.emplace_back("bmp",
                         bmp_fixture({40, 4, 2, 8, 1, {}, {{1, 2, 3}}, {4, 0, 0, 0, 4, 0, 0, 1}}));
        return out;
    }
};

TEST_F(Damaged, TruncatedFilesOfEachFormatFail) {
    for (const auto& [format, bytes] : valid_files()) {
        const fs::path path = dir / ("cut." + format);
        write_bytes(path, bytes);
        // Shows first that the file is good, since otherwise the failures below would prove
        // nothing.
        ASSERT_TRUE(decode_image(path)) << format << " is valid when whole";
        // From nothing, through the headers, to half of the data.
        for (std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{20}, bytes.size() / 4,
                                 bytes.size() / 2, bytes.size() - 10}) {
            // IEND takes 12 bytes, so cutting 10 leaves the pixel data whole. For JPEG the same
            // cut removes the end marker and some coded data, which must count as a failure.
            if (format == "png" && keep == bytes.size() - 10) continue; // only IEND is lost
            write_bytes(path, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
            EXPECT_FALSE(decode_image(path)) << format << " cut to " << keep << " bytes";
        }
    }
}

TEST_F(Damaged, GarbledBytesNeverCrashAndSuccessesAreWellFormed) {
    // Fixed seed, so a crash can be repeated. Each round starts again from the whole file, and
    // damage does not pile up.
    std::mt19937 rng(11);
    int failures = 0, runs = 0;
    for (const auto& [format, bytes] : valid_files()) {
        const fs::path path = dir / ("garbled." + format);
        for (int round = 0; round < 150; ++round) {
            Bytes b = bytes;
            // One to eight replacements. A new byte may equal the old one, so a round can leave
            // the file as it was.
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i)
                b[rng() % b.size()] = std::uint8_t(rng());
            write_bytes(path, b);
            auto result = decode_image(path);
            ++runs;
            // A refusal is a good outcome here and is just counted. A file that still decodes has
            // to satisfy the checks that follow.
            if (!result) {
                ++failures;
                continue;
            }
            const Image& image = result->image;
            ASSERT_TRUE(image.pixels);
            ASSERT_GE(image.channels, 1);
            ASSERT_LE(image.channels, 4);
            // Damage to a header can enlarge the declared size, so a success must also lie within
            // the allowance.
            ASSERT_TRUE(
                within_allowance(image.width, image.height, unsigned(image.bytes_per_pixel())));
        }
    }
    // Garbling mostly breaks something the decoders check.
    EXPECT_GT(failures, runs / 10);
}

TEST_F(Damaged, HostileHeadersFailCleanly) {
    // Hand-made headers with absurd sizes or offsets.
    Bytes bmp_offset = bmp_fixture({40, 1, 1, 24, 0, {}, {}, {0, 0, 0, 0}});
    // Sets the pixel offset, stored at bytes 10 to 13, to 0x7FFFFFFF, far past the end of the
    // file.
    bmp_offset[10] = 0xFF, bmp_offset[11] = 0xFF, bmp_offset[12] = 0xFF, bmp_offset[13] = 0x7F;
    // Declares 16384 × 10922 pixels, which as RGB is just within the allowance, and backs them
    // with a single end-of-line code. The size check cannot be what stops it.
    Bytes rle_huge = bmp_fixture({40, 16384, 10922, 8, 1, {}, {{1, 2, 3}}, {0, 0}});
    // The GIFs end right after their header, one with a zero screen and one with a valid screen
    // but no image. text.jpg is a start marker followed at once by an end marker.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"offset.bmp", bmp_offset},
        {"rle_endless.bmp", rle_huge},
        {"empty.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B}},
        {"no_image.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}},
        {"text.jpg", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const auto& [name, bytes] : cases) {
        write_bytes(dir / name, bytes);
        EXPECT_FALSE(decode_image(dir / name)) << name;
    }
}

// ---- the import step ----------------------------------------------------------------------

class Thumbnails : public ::testing::Test {
  protected:
    TempDir dir;
    // Two levels that do not exist at first, so the step has to make the parent as well.
    fs::path images() const { return dir / "model" / "images"; }

    // Takes the answer as it came, so a missing thumbnail is reported here and an empty image
    // returned. Checks on its size then fail without reading through an empty optional.
    Image read_thumb(const std::optional<std::string>& path) {
        EXPECT_TRUE(path);
        if (!path) return {};
        return decoded(decode_png(*path));
    }
};

TEST_F(Thumbnails, AnswersThePathOfIdDotPngInTheImagesFolderItMakes) {
    write_jpeg_fixture(dir / "photo.jpg", {1920, 1080, 3, JCS_RGB, photo_like(1920, 1080)});
    const auto path = generate_thumbnail(dir / "photo.jpg", "jpg", images(), "abc");
    ASSERT_TRUE(path);
    // The id alone names the file; nothing of the source's name goes into it.
    EXPECT_EQ(*path, (images() / "abc.png").string());
    const Image thumb = read_thumb(path);
    EXPECT_EQ(thumb.size(), (Size{256, 144}));
    EXPECT_EQ(thumb.channels, 3);
    // The folder path may end in a separator: no second one is added.
    const auto again =
        generate_thumbnail(dir / "photo.jpg", "jpeg", images().string() + "/", "abc");
    // Comparing the optional itself with the string also fails when there is no answer. The call
    // uses the longer extension for JPEG, which must work too.
    EXPECT_EQ(again, (images() / "abc.png").string());
}

TEST_F(Thumbnails, ExtensionDecidesWhetherAnythingHappens) {
    write_png_fixture(dir / "a.png", {4, 4, PNG_COLOR_TYPE_GRAY, 8, Bytes(16, 100)});
    fs::copy_file(dir / "a.png", dir / "a.PNG");
    // PNG content under a JPEG name. It must fail, because the decoder follows the name and not
    // the first bytes.
    fs::copy_file(dir / "a.png", dir / "png_inside.jpg");
    write_bytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    write_bytes(dir / "a.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
    struct Case {
        // `ext` is passed apart from the path and is compared as it stands. An extension that is
        // not accepted leaves no trace, while an accepted one makes the folder before decoding, so
        // even failures leave the folder behind.
        fs::path source;
        std::string ext;
        bool thumbnail, folder_made;
    } cases[] = {
        {"a.png", "png", true, true},
        {"a.PNG", "png", true, true},   // the decoder folds the path's case itself
        {"a.PNG", "PNG", false, false}, // the caller must lower-case the extension
        {"a.png", "txt", false, false},
        {"a.png", "", false, false},
        {"a.webp", "webp", false, true}, // no decoder
        {"png_inside.jpg", "jpg", false, true},
        {"text.png", "png", false, true},
        {"missing.gif", "gif", false, true},
    };
    for (const auto& c : cases) {
        // Removed before each case, so folder_made tells what this one call did.
        fs::remove_all(images());
        const auto answer = generate_thumbnail(dir / c.source, c.ext, images(), "id");
        EXPECT_EQ(answer.has_value(), c.thumbnail) << c.source << " as " << c.ext;
        EXPECT_EQ(fs::exists(images()), c.folder_made) << c.source << " as " << c.ext;
        if (!c.thumbnail) {
            // An empty answer must not come with a file, not even a partial one.
            EXPECT_FALSE(fs::exists(images() / "id.png")) << c.source;
        }
    }
}

TEST_F(Thumbnails, KeepsTheDecodedLayout) {
    Bytes rgba16;
    // Eight bytes per pixel make four big-endian samples, the first being 0x1234. They use both
    // bytes, so a step that drops to 8 bits would show.
    for (int i = 0; i < 30 * 20; ++i)
        for (std::uint8_t v : {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x01, 0x80, 0x00})
            rgba16.push_back(v);
    write_png_fixture(dir / "deep.png", {30, 20, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16});
    write_jpeg_fixture(dir / "grey.jpg", {40, 30, 1, JCS_GRAYSCALE, Bytes(1200, 60)});
    write_bytes(dir / "anim.gif", gif_fixture(10, 5, {{200, 100, 0}, {0, 0, 0}},
                                              {GifFrame{0, 0, 10, 5, Bytes(50, 0)}}));
    // Stored as blue, green, red and one byte of padding, so the colour is 10, 20, 30.
    write_bytes(dir / "plain.bmp", bmp_fixture({40, 1, 1, 24, 0, {}, {}, {30, 20, 10, 0}}));
    struct Case {
        std::string file, ext;
        Size size;
        unsigned channels, depth;
        Px colour;
    } cases[] = {
        {"deep.png", "png", {256, 171}, 4, 16, {0x1234, 0xFFFE, 0x0001, 0x8000}},
        {"grey.jpg", "jpg", {256, 192}, 1, 8, {60}},
        {"anim.gif", "gif", {256, 128}, 4, 8, {200, 100, 0, 255}},
        {"plain.bmp", "bmp", {256, 256}, 3, 8, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        // The full file name serves as id, which keeps the four thumbnails apart in one folder.
        const Image thumb = read_thumb(generate_thumbnail(dir / c.file, c.ext, images(), c.file));
        EXPECT_EQ(thumb.size(), c.size) << c.file;
        EXPECT_EQ(thumb.channels, c.channels) << c.file;
        EXPECT_EQ(thumb.depth, c.depth) << c.file;
        // The middle pixel within one level, which leaves room for JPEG's loss; the other sources
        // are flat and lossless.
        expect_near(pixel(thumb, c.size.width / 2, c.size.height / 2), c.colour, 1, c.file);
    }
}

TEST_F(Thumbnails, ImageWithLongerSide256IsCopiedPixelForPixel) {
    std::mt19937 rng(5);
    Bytes rows(256 * 100 * 3);
    // Random bytes would not survive any resampling, so equality below means that the pixels were
    // passed through untouched.
    for (auto& b : rows)
        b = std::uint8_t(rng());
    write_png_fixture(dir / "exact.png", {256, 100, PNG_COLOR_TYPE_RGB, 8, rows});
    const Image thumb = read_thumb(generate_thumbnail(dir / "exact.png", "png", images(), "x"));
    ASSERT_EQ(thumb.size(), (Size{256, 100}));
    EXPECT_EQ(0, std::memcmp(thumb.pixels.get(), rows.data(), rows.size()));
}

TEST_F(Thumbnails, SmallImagesAreEnlargedAndStripsKeepOnePixel) {
    write_png_fixture(dir / "icon.png", {64, 64, PNG_COLOR_TYPE_RGB, 8, solid(64 * 64, {5, 6, 7})});
    // 3000 × 1 would shrink to a height of 0.085, and the result must still be one row.
    write_png_fixture(dir / "strip.png", {3000, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(3000, 42)});
    const Image icon = read_thumb(generate_thumbnail(dir / "icon.png", "png", images(), "icon"));
    EXPECT_EQ(icon.size(), (Size{256, 256}));
    EXPECT_EQ(pixel(icon, 255, 255), (Px{5, 6, 7}));
    const Image strip = read_thumb(generate_thumbnail(dir / "strip.png", "png", images(), "strip"));
    EXPECT_EQ(strip.size(), (Size{256, 1}));
    EXPECT_EQ(pixel(strip, 128, 0), (Px{42}));
}

TEST_F(Thumbnails, SecondCallReplacesTheFile) {
    write_png_fixture(dir / "red.png", {8, 8, PNG_COLOR_TYPE_RGB, 8, solid(64, {255, 0, 0})});
    // Differs in shape as well as colour, so a file left from the first call is told by its size
    // too.
    write_png_fixture(dir / "blue.png", {8, 4, PNG_COLOR_TYPE_RGB, 8, solid(32, {0, 0, 255})});
    ASSERT_TRUE(generate_thumbnail(dir / "red.png", "png", images(), "same"));
    const Image second = read_thumb(generate_thumbnail(dir / "blue.png", "png", images(), "same"));
    EXPECT_EQ(second.size(), (Size{256, 128}));
    EXPECT_EQ(pixel(second, 0, 0), (Px{0, 0, 255}));
}

TEST_F(Thumbnails, WrittenPngHoldsOnlyTheImageChunks) {
    write_png_fixture(dir / "a.png", {10, 10, PNG_COLOR_TYPE_RGB, 8, solid(100, {1, 2, 3})});
    const auto path = generate_thumbnail(dir / "a.png", "png", images(), "chunks");
    ASSERT_TRUE(path);
    const Bytes b = read_bytes(*path);
    std::vector<std::string> chunks;
    // Starts behind the eight-byte signature. A chunk is 4 bytes of length, 4 of type, the data
    // and 4 of checksum, hence the step of 12 + length.
    for (std::size_t at = 8; at + 8 <= b.size();) {
        const std::uint32_t length =
            (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        std::string type(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at + 8));
        // A run of chunks of the same type is noted once, because the image data may be split into
        // several IDAT chunks.
        if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
        at += 12 + length;
    }
    // No text, time, gamma or other chunk may stand between or around these three.
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST_F(Thumbnails, UnwritableDestinationGivesNothing) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    // A plain file placed where a folder would be needed.
    write_bytes(dir / "file", {1});
    // The images folder cannot be made below a file, so creating the thumbnail fails.
    EXPECT_FALSE(generate_thumbnail(dir / "a.png", "png", dir / "file" / "images", "id"));
    // Given a target path directly, the call is expected to fail when the parent folder does not
    // exist.
    auto direct = generate_thumbnail(dir / "a.png", "png", dir / "no" / "such" / "x.png");
    EXPECT_FALSE(direct);
}

TEST_F(Thumbnails, WriteFailureIsReported) {
    // This Linux device can be opened, but writing to it fails for lack of space. That reaches the
    // error path after a successful open.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_png_fixture(dir / "a.png", {300, 300, PNG_COLOR_TYPE_RGB, 8, photo_like(300, 300)});
    auto result = generate_thumbnail(dir / "a.png", "png", fs::path("/dev/full"));
    EXPECT_FALSE(result);
}

// ---- the helper process and its limits ------------------------------------------------------

void append_chunk(Bytes& png, const char* type, const Bytes& data) {
    // The type belongs to the checksummed part, so it is joined with the data first; the length is
    // not covered. `type` must point at four characters or more.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    Bytes length(4), crc(4);
    set_be32(length, 0, std::uint32_t(data.size()));
    set_be32(crc, 0, crc32_of(body.data(), body.size()));
    for (const Bytes* part : {&length, &body, &crc})
        png.insert(png.end(), part->begin(), part->end());
}

// A zlib stream of `n` zero bytes, deflated as hard as zlib can.
Bytes zeros_deflated(std::size_t n) {
    z_stream z{};
    deflateInit(&z, 9);
    // One block of zeros is fed again and again, so the input never needs `n` bytes of memory.
    const Bytes block(1 << 20, 0);
    // The upper bound for the whole stream is reserved at once, so the loop has no need to empty
    // the output in between.
    Bytes out(deflateBound(&z, n));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (std::size_t left = n; left > 0;) {
        const std::size_t k = std::min(left, block.size());
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = uInt(k);
        left -= k;
        // Only the last block finishes the stream. 7,900,000 bytes are seven full blocks and one
        // of 559,968.
        deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An 8-bit grey PNG written chunk by chunk, its rows (filter byte 0, then `row(y)`) deflated
// as they are made, so a strip of millions of rows never lies in memory whole. `ancillary`
// goes between the header and the image data.
void write_grey_png(const fs::path& path, std::uint32_t w, std::uint32_t h,
                    const std::function<void(std::uint32_t, std::uint8_t*)>& row,
                    const Bytes& ancillary = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13);
    // Width and height take the first eight bytes; the fields left at zero mean grey, standard
    // compression and filtering, and no interlace.
    set_be32(ihdr, 0, w), set_be32(ihdr, 4, h);
    ihdr[8] = 8; // bit depth; colour type 0, no interlace
    append_chunk(png, "IHDR", ihdr);
    // Already complete chunks with length and checksum, as append_chunk makes them, so they are
    // copied in unchanged.
    png.insert(png.end(), ancillary.begin(), ancillary.end());

    z_stream z{};
    deflateInit(&z, 1);
    Bytes idat, scan(std::size_t{w} + 1), buffer(1 << 16);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The callback writes exactly `w` bytes behind the filter byte, which stays 0 from the
        // vector's initialisation.
        row(y, scan.data() + 1);
        z.next_in = scan.data();
        z.avail_in = uInt(scan.size());
        // Repeats until the row is consumed. On the last row it also goes on while the buffer
        // comes back full, as zlib may then hold more output.
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
            // next_out marks the end of what this call produced, so just that part of the buffer
            // is kept.
            idat.insert(idat.end(), buffer.data(), z.next_out);
        } while (z.avail_in > 0 || (y + 1 == h && z.avail_out == 0));
    }
    deflateEnd(&z);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", {});
    write_bytes(path, png);
}

// Text and profile chunks each just under libpng's own limit for one chunk, as many as it
// keeps: about 8 GB to inflate, seconds of work for a decoder that inflates them.
Bytes text_chunk_bomb() {
    const Bytes inflating = zeros_deflated(7'900'000);
    // Puts a chunk's uncompressed head in front of the shared deflated zeros.
    auto with = [&](std::string head) {
        Bytes b(head.begin(), head.end());
        b.insert(b.end(), inflating.begin(), inflating.end());
        return b;
    };
    Bytes chunks;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. Here they are the end of the profile name and the compression method.
    append_chunk(chunks, "iCCP", with(std::string("icc\0\0", 5)));
    // 500 pairs and the profile make 1001 chunks of 7,900,000 bytes each when inflated.
    for (int i = 0; i < 500; ++i) {
        append_chunk(chunks, "zTXt", with(std::string("Comment\0\0", 9)));
        // Seven letters and a zero, then the compression flag 1 and method 0, the language with
        // its zero, and an empty translated keyword: 14 bytes.
        append_chunk(chunks, "iTXt", with(std::string("Comment\0\1\0en\0\0", 14)));
    }
    return chunks;
}

class HelperLimits : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path out() const { return dir / "thumb.png"; }
    // Changes one limit and keeps the defaults for the others, so a case shows the effect of that
    // limit alone.
    static ThumbnailLimits with_memory(std::uint64_t bytes) {
        ThumbnailLimits limits;
        limits.memory_bytes = bytes;
        return limits;
    }
    static ThumbnailLimits with_time(std::chrono::milliseconds time) {
        ThumbnailLimits limits;
        limits.time = time;
        return limits;
    }
};

TEST_F(HelperLimits, WhatOverrunsEndsWithNoThumbnailAndNoFile) {
    // One pixel wide and 30,000,000 tall: within the allowance, and once minutes of work.
    write_grey_png(dir / "strip.png", 1, 30'000'000,
                   [](std::uint32_t y, std::uint8_t* p) { p[0] = std::uint8_t(y / 117'188); });
    // Row y has grey level y and the picture is already 256 wide. The text chunks go between the
    // header and the image data, so a reader meets them before any pixel.
    write_grey_png(
        dir / "bomb.png", 256, 256,
        [](std::uint32_t y, std::uint8_t* p) { std::memset(p, int(y), 256); }, text_chunk_bomb());
    // 128 MiB of pixels once decoded.
    write_grey_png(dir / "large.png", 16384, 8192,
                   [](std::uint32_t y, std::uint8_t* p) { std::memset(p, int(y % 251), 16384); });

    // Rows that must get a thumbnail have time enough for a loaded machine; how fast they are
    // is for the benchmark to say.
    const ThumbnailLimits roomy = with_time(std::chrono::minutes(5));
    struct Case {
        std::string label;
        std::string file;
        // The strip and the large picture each appear once with room and once without. That shows
        // the limit and not the file to be the cause of the failure. The bomb has to succeed
        // within 3 seconds, so its text must be left alone.
        ThumbnailLimits limits;
        std::optional<Size> thumbnail;
    };
    const std::vector<Case> cases = {
        {"one pixel wide", "strip.png", roomy, Size{1, 256}},
        {"one pixel wide, past a short deadline", "strip.png",
         with_time(std::chrono::milliseconds(200)), std::nullopt},
        {"text chunks that would take seconds to inflate", "bomb.png",
         with_time(std::chrono::milliseconds(3000)), Size{256, 256}},
        {"pixels past the memory limit", "large.png", with_memory(96u << 20), std::nullopt},
        {"the same pixels with room", "large.png", roomy, Size{256, 128}},
    };
    for (const auto& c : cases) {
        // Clears the result of the case before, since an old file would hide a missing one or look
        // like a leftover.
        fs::remove(out());
        const auto made = generate_thumbnail(dir / c.file, "png", out(), c.limits);
        EXPECT_EQ(bool(made), c.thumbnail.has_value()) << c.label << ": " << made.error();
        if (c.thumbnail) {
            EXPECT_EQ(decoded(decode_png(out())).size(), *c.thumbnail) << c.label;
            continue;
        }
        EXPECT_FALSE(fs::exists(out())) << c.label;
    }
    // The strip's grey steps once per output row: its thumbnail is the strip itself, scaled.
    ASSERT_TRUE(generate_thumbnail(dir / "strip.png", "png", out(), roomy));
    // 30,000,000 rows over 256 are 117,187.5 per output row, and the grey rises every 117,188, so
    // output row y should be close to y.
    const Image strip = decoded(decode_png(out()));
    for (std::uint32_t y = 8; y < 248; y += 30)
        EXPECT_NEAR(double(pixel(strip, 0, y)[0]), y, 1.0) << y;
}

TEST_F(HelperLimits, AHelperThatMisbehavesIsEndedAndLeavesNothingBehind) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    // Three pixels by one, a size that a.png would not give. Finding these very bytes at the
    // target shows that the helper's answer was what got stored.
    write_png_fixture(dir / "answer.png", {3, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(3, 9)});
    // The scripts that hang note their process id here, so the test can look for the process
    // afterwards.
    const fs::path pid_file = dir / "pid";
    struct Case {
        std::string label;
        std::string script; // the helper's stand-in
        bool thumbnail;
    };
    // `exec` replaces the shell and keeps its process id, so the noted number is that of sleep or
    // yes itself. The 60 seconds are far beyond the 500 milliseconds allowed, and `yes` fills the
    // output without ever ending it.
    const std::vector<Case> cases = {
        {"never answers", "echo $$ > '" + pid_file.string() + "'; exec sleep 60", false},
        {"answers without end", "echo $$ > '" + pid_file.string() + "'; exec yes", false},
        {"fails", "exit 1", false},
        {"killed by a signal", "kill -SEGV $$", false},
        {"answers and exits", "cat '" + (dir / "answer.png").string() + "'", true},
    };
    for (const auto& c : cases) {
        // An id left from an earlier case would otherwise be checked again for a script that never
        // wrote one.
        fs::remove(pid_file);
        fs::remove(out());
        const fs::path helper = dir / "helper.sh";
        write_bytes(helper, [&] {
            const std::string text = "#!/bin/sh\n" + c.script + "\n";
            return Bytes(text.begin(), text.end());
        }());
        // The script is started as a program, so it needs the execute permission.
        fs::permissions(helper, fs::perms::owner_all);
        ThumbnailLimits limits;
        limits.helper = helper;
        // Short, because two of the cases run into it on purpose.
        limits.time = std::chrono::milliseconds(500);
        const auto made = generate_thumbnail(dir / "a.png", "png", out(), limits);
        EXPECT_EQ(bool(made), c.thumbnail) << c.label;
        if (c.thumbnail)
            EXPECT_EQ(read_bytes(out()), read_bytes(dir / "answer.png")) << c.label;
        else
            EXPECT_FALSE(fs::exists(out())) << c.label;
        // A helper that had to be killed is gone, not left running.
        if (fs::exists(pid_file)) {
            // std::stoi stops at the newline that echo puts after the number.
            const pid_t pid = std::stoi(std::string([&] {
                const Bytes b = read_bytes(pid_file);
                return std::string(b.begin(), b.end());
            }()));
            // Signal 0 delivers nothing and just asks whether the process exists. An ended child
            // that nobody waited for still counts as existing, so this also requires that it was
            // reaped.
            EXPECT_EQ(::kill(pid, 0), -1) << c.label;
            // Tells a process that is gone from one that may not be signalled, which would give
            // EPERM.
            EXPECT_EQ(errno, ESRCH) << c.label;
        }
    }
}

TEST_F(HelperLimits, AMissingHelperGivesNoThumbnail) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    ThumbnailLimits limits;
    // A path in the fresh folder that no test step creates, so starting the helper has to fail.
    // The result must be an ordinary error with nothing at the target.
    limits.helper = dir / "no-such-helper";
    EXPECT_FALSE(generate_thumbnail(dir / "a.png", "png", out(), limits));
    EXPECT_FALSE(fs::exists(out()));
}

} // namespace
