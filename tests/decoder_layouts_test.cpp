// The pixel layouts each decoder gives: PNG, JPEG (shrunk on load too), GIF and BMP.
#include "image_fixtures.hpp"
#include "imaging/decode.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/thumbnail.hpp"
#include "temp_dir.hpp"

#include <cstring>
#include <gtest/gtest.h>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// Writes small pictures with known samples, runs one decoder directly on each file and compares
// size, channel count and chosen pixels with values worked out by hand. Where no such values are
// practical, two decodings are compared instead: interlaced with plain, progressive with baseline,
// shrunk with full. The fixture builders and the decoders meet only through files in the temporary
// folder, which is new for each test because GoogleTest builds a new fixture object every time.
class Decoders : public ::testing::Test {
  protected:
    TempDir dir;
};

// Sixteen-bit samples are stored high byte first, so 0x12, 0x34 must come back as the single value
// 0x1234. A transparency entry adds an alpha channel: grey goes from one channel to two, RGB and
// palette from three to four.
TEST_F(Decoders, PngKeepsSixteenBitsAndExpandsEverythingElseToEightBitChannels) {
    // Smaller depths are scaled to the full 0 to 255 range, not just copied. In grey4 the byte
    // 0x1F holds the samples 1 and 15, which become 1 * 17 = 0x11 and 15 * 17 = 0xFF. In grey1 the
    // ninth pixel is the top bit of the second byte, so reading only one byte per row would miss
    // it.
    struct Case {
        std::string name;
        // For grey and RGB the last list is the one transparent colour, as two bytes per sample:
        // {0, 6} makes grey 6 transparent. For a palette it is one alpha per entry, and entries
        // past its end are opaque. In palette_trns the bits 00 01 10 pick entries 0, 1 and 2; the
        // list {128, 0} covers the first two, so blue gets 255.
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
        // This has to stop the test on failure, as the lines below dereference the result.
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->size(), (Size{c.fixture.width, c.fixture.height})) << c.name;
        EXPECT_EQ(image->channels, c.channels) << c.name;
        EXPECT_EQ(image->depth, c.depth) << c.name;
        EXPECT_EQ(pixel(*image, 0, 0), c.first) << c.name;
        EXPECT_EQ(pixel(*image, image->width - 1, image->height - 1), c.last) << c.name;
    }
}

// Neither 37 nor 23 is a multiple of 8, so the Adam7 passes end in incomplete blocks at the right
// and bottom edges, where a pixel is easily misplaced.
TEST_F(Decoders, InterlacedPngMatchesThePlainOne) {
    Bytes rows(37 * 23 * 3);
    // 31 and 251 share no factor, so the values repeat only after 251 bytes. A row is 111 bytes,
    // so neighbouring rows differ and a swapped row shows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = std::uint8_t(i * 31 % 251);
    write_png_fixture(dir / "plain.png", {37, 23, PNG_COLOR_TYPE_RGB, 8, rows});
    write_png_fixture(dir / "adam7.png", {37, 23, PNG_COLOR_TYPE_RGB, 8, rows, {}, {}, true});
    const Image plain = decoded(decode_png(dir / "plain.png"));
    const Image adam7 = decoded(decode_png(dir / "adam7.png"));
    ASSERT_EQ(adam7.size(), plain.size());
    // Compares 37 * 23 * 3 = 2553 bytes as one block, which relies on decoded rows lying end to
    // end with no padding.
    EXPECT_EQ(0, std::memcmp(plain.pixels.get(), adam7.pixels.get(), rows.size()));
    // Checking against the source as well rules out both decodings being wrong in the same way.
    EXPECT_EQ(0, std::memcmp(plain.pixels.get(), rows.data(), rows.size()));
}

// With inverted inks each colour is ink * K / 255. For cmyk_dark that is 255 * 128 / 255 = 128 in
// all three channels, and for cmyk red is 255 while green and blue are 0.
TEST_F(Decoders, JpegGivesGreyOrRgbAndConvertsCmyk) {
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
        // No shrinking was asked for, so the full size equals the decoded one.
        EXPECT_EQ(result->full, (Size{24, 16})) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        EXPECT_EQ(image.depth, 8) << c.name;
        // Two opposite corners and a point near the middle stand for the flat picture. JPEG is
        // lossy, so the colours need only be close.
        for (auto [x, y] : {std::pair{0u, 0u}, {23u, 15u}, {11u, 7u}})
            expect_near(pixel(image, x, y), c.colour, 3, c.name);
    }
}

// Progressive mode changes the order in which the coefficients are stored, not their values. With
// the same samples and settings the pixels must therefore match exactly, with no tolerance.
TEST_F(Decoders, ProgressiveJpegDecodesToTheSamePixelsAsBaseline) {
    Bytes samples(64 * 48 * 3);
    // A row is 64 * 3 = 192 bytes, so i / 192 is the row number and each row gets a different
    // pattern.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i * 7) ^ (i / 192));
    write_jpeg_fixture(dir / "base.jpg", {64, 48, 3, JCS_RGB, samples, false, 90});
    write_jpeg_fixture(dir / "prog.jpg", {64, 48, 3, JCS_RGB, samples, true, 90});
    auto base = decode_jpeg(dir / "base.jpg");
    auto prog = decode_jpeg(dir / "prog.jpg");
    ASSERT_TRUE(base && prog);
    EXPECT_EQ(0, std::memcmp(base->image.pixels.get(), prog->image.pixels.get(), samples.size()));
}

// Shrinking on load is a shortcut that must not visibly change the thumbnail. The same file is
// decoded both ways, both results are resized to the same target, and the bytes are compared.
TEST_F(Decoders, JpegShrunkOnLoadGivesTheSameThumbnailAsFullDecoding) {
    for (auto [w, h] : {std::pair{4000u, 3000u}, {2400u, 1600u}}) {
        write_jpeg_fixture(dir / "photo.jpg", {w, h, 3, JCS_RGB, photo_like(w, h), false, 90});
        auto full = decode_jpeg(dir / "photo.jpg");
        auto shrunk = decode_jpeg(dir / "photo.jpg", {.shrink_box = kThumbnailBox});
        ASSERT_TRUE(full && shrunk);
        EXPECT_EQ(shrunk->full, (Size{w, h}));
        EXPECT_LT(shrunk->image.width, w / 2); // it did shrink
        const Size target = fit_size({w, h});
        // The shrunk image must stay larger than the target by the oversampling factor, so that
        // the resize still has detail to filter. The cast drops any fraction of the product.
        EXPECT_GE(shrunk->image.width, std::uint32_t(kShrinkOversample * target.width));
        EXPECT_GE(shrunk->image.height, std::uint32_t(kShrinkOversample * target.height));

        auto a = resize_lanczos3(full->image, target);
        // The shrunk image is resized with the extents the decoder reported for it, not just its
        // pixel counts.
        auto b =
            resize_lanczos3(shrunk->image, target, shrunk->extent_width, shrunk->extent_height);
        ASSERT_TRUE(a && b);
        // The two bounds catch different faults. A slight shift over the whole picture raises the
        // mean, while a small bad spot hides in it: one byte off by 100 among 100,000 adds only
        // 0.001, but breaks the limit on the worst byte.
        double total = 0;
        int worst = 0;
        const std::size_t n = a->row_bytes() * a->height;
        for (std::size_t i = 0; i < n; ++i) {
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
    // It covers the whole screen in opaque blue, so drawing it would change the transparent
    // corners checked below.
    GifFrame second{0, 0, 8, 6, Bytes(48, 2)}; // must not show
    write_bytes(dir / "anim.gif", gif_fixture(8, 6, colours, {first, second}));
    const Image image = decoded(decode_gif(dir / "anim.gif"));
    ASSERT_EQ(image.size(), (Size{8, 6}));
    ASSERT_EQ(image.channels, 4);
    EXPECT_EQ(pixel(image, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 7, 5), (Px{0, 0, 0, 0}));
    // Just left of the frame, whose columns are 2 to 5 and rows 1 to 3; (6, 3) below is just right
    // of it.
    EXPECT_EQ(pixel(image, 1, 1), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(image, 2, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 4, 1), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 5, 1), (Px{9, 9, 9, 0})); // transparent: colour kept, alpha 0
    // The index is at (y - 1) * 4 + (x - 2) = 4 + 1 = 5 in the frame's list, which holds 2, blue.
    EXPECT_EQ(pixel(image, 3, 2), (Px{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 5, 3), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 6, 3), (Px{0, 0, 0, 0}));
}

// Interlaced GIF rows arrive in the order 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9. If they were left in
// that order, row 1 would show row 8 and come out black instead of the second colour.
TEST_F(Decoders, GifInterlacedAndOverhangingFrames) {
    const std::vector<GifColorType> colours = {{0, 0, 0}, {10, 20, 30}};
    // An interlaced 3 × 11 frame whose rows carry their own number in a pattern.
    GifFrame tall{0, 0, 3, 11, {}, -1, true};
    // In column 0 the index is the parity of the row, which is what the check below reads.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x)
            tall.indices.push_back(std::uint8_t((y + x) % 2));
    write_bytes(dir / "interlaced.gif", gif_fixture(3, 11, colours, {tall}));
    const Image a = decoded(decode_gif(dir / "interlaced.gif"));
    for (std::uint32_t y = 0; y < 11; ++y)
        EXPECT_EQ(pixel(a, 0, y), ((y % 2) ? Px{10, 20, 30, 255} : Px{0, 0, 0, 255})) << y;

    // A frame reaching past the screen is cut at its edge.
    GifFrame over{2, 2, 4, 4, Bytes(16, 1)};
    // Only the frame's top left 2 × 2 pixels fall on the screen, at columns and rows 2 and 3. The
    // canvas must stay 4 × 4 and not grow to 6 × 6.
    write_bytes(dir / "over.gif", gif_fixture(4, 4, colours, {over}));
    const Image b = decoded(decode_gif(dir / "over.gif"));
    ASSERT_EQ(b.size(), (Size{4, 4}));
    EXPECT_EQ(pixel(b, 3, 3), (Px{10, 20, 30, 255}));
    EXPECT_EQ(pixel(b, 1, 1), (Px{0, 0, 0, 0}));
}

// Pixel bytes are listed as they lie in the file: blue first, each row padded to four bytes, and
// the bottom row first unless the height is negative. Two 24-bit pixels take 6 bytes, so two zeros
// follow them.
TEST_F(Decoders, BmpLayouts) {
    // Two pixels per row, two rows: red, green over blue, white (top row first as seen).
    const std::array<std::uint8_t, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255},
        white{255, 255, 255};
    struct Case {
        std::string name;
        // The values are header size, width, height, bits per pixel, compression, masks, palette
        // and pixel data. Run-length data reads as count and index, with a zero count as an
        // escape. In the RLE8 case 3, 2 fills the bottom row with blue; 0, 3 then announces three
        // literal indices 0, 1, 3, and one pad byte keeps the length even.
        BmpSpec fixture;
        // Four channels are expected only where an alpha mask applies. Plain 32-bit pixels drop
        // their fourth byte, and masks in the header count for nothing when the compression field
        // does not call for bit fields.
        unsigned channels;
        // Narrow fields are scaled to 0 to 255: 16 of 31 gives 16 * 255 / 31, rounded to 132, and
        // 8 of 15 gives 0x88. In the RLE4 case the delta skips the top left pixel, which must be
        // black although palette entry 0 is red. Images with a single row or column name the same
        // pixel for more than one corner.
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
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        const std::uint32_t w = image->width, h = image->height;
        EXPECT_EQ(w, std::uint32_t(c.fixture.width)) << c.name;
        // A negative height only marks the row order, so the decoded height is its absolute value.
        EXPECT_EQ(h, std::uint32_t(std::abs(c.fixture.height))) << c.name;
        EXPECT_EQ(image->channels, c.channels) << c.name;
        EXPECT_EQ(pixel(*image, 0, 0), c.top_left) << c.name;
        EXPECT_EQ(pixel(*image, w - 1, 0), c.top_right) << c.name;
        EXPECT_EQ(pixel(*image, 0, h - 1), c.bottom_left) << c.name;
        EXPECT_EQ(pixel(*image, w - 1, h - 1), c.bottom_right) << c.name;
    }
}

// Each header is built to have one thing the decoder does not accept. Only the failure is checked,
// not the error text.
TEST_F(Decoders, BmpRefusesWhatItCannotRead) {
    struct Case {
        // In the 24-bit case the masks are well formed, so the depth is the reason to refuse. The
        // broken mask 0xF0F0 has a gap between its set bits and so describes no single field. The
        // layouts above use headers of 12, 40, 56 and 124 bytes; 44 is none of these.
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
        EXPECT_FALSE(decode_bmp(dir / "bad.bmp")) << c.name;
    }
}

} // namespace
