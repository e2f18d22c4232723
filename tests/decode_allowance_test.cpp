// The allowance on decoded data: sizes past it are refused from the header, before decoding.
#include "image_fixtures.hpp"
#include "imaging/decode.hpp"
#include "imaging/thumbnail.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// A real small file of each format with the size in its header changed. Past the allowance it
// must be refused from the header; at the allowance it gets as far as the missing pixel data.
Bytes with_declared_size(const std::string& format, const fs::path& scratch, std::uint32_t w,
                         std::uint32_t h) {
    if (format == "png") {
        write_png_fixture(scratch, {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}});
        Bytes b = read_bytes(scratch);
        set_be32(b, 16, w), set_be32(b, 20, h); // IHDR data, then its CRC
        set_be32(b, 29, crc32_of(b.data() + 12, 17));
        return b;
    }
    if (format == "jpg") {
        write_jpeg_fixture(scratch, {8, 8, 3, JCS_RGB, solid(64, {1, 2, 3})});
        Bytes b = read_bytes(scratch);
        for (std::size_t i = 0; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) { // start of frame: height, then width
                b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
                b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
                break;
            }
        return b;
    }
    if (format == "gif") {
        Bytes b = gif_fixture(1, 1, {{0, 0, 0}, {1, 1, 1}}, {GifFrame{0, 0, 1, 1, {1}}});
        b[6] = std::uint8_t(w), b[7] = std::uint8_t(w >> 8);
        b[8] = std::uint8_t(h), b[9] = std::uint8_t(h >> 8);
        return b;
    }
    return bmp_fixture({40, std::int32_t(w), std::int32_t(h), 24, 0, {}, {}, {0, 0, 0, 0}});
}

TEST(Allowance, CountsWidthTimesHeightTimesBytesPerPixelWithoutOverflow) {
    EXPECT_TRUE(within_allowance(16384, 8192, 4));
    EXPECT_FALSE(within_allowance(16384, 8193, 4));
    EXPECT_TRUE(within_allowance(536870912, 1, 1));
    EXPECT_FALSE(within_allowance(536870913, 1, 1));
    EXPECT_FALSE(within_allowance(0xFFFFFFFF, 0xFFFFFFFF, 8));
    EXPECT_FALSE(allocate_image(65536, 65536, 4, 16));
}

TEST(Allowance, HeaderPastTheLimitIsRefusedBeforeDecoding) {
    TempDir dir;
    struct Case {
        std::string format;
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
        EXPECT_NE(refused.error().find("too large"), std::string::npos)
            << c.format << ": " << refused.error();

        write_bytes(path, with_declared_size(c.format, dir / "scratch", c.at_limit.width,
                                             c.at_limit.height));
        // Most of the pixel data is missing, which only shows once decoding has begun (a GIF
        // frame smaller than its screen is complete).
        auto allowed = decode_image(path);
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
    const std::size_t descriptor = 13 + 6 + 8; // header, colour table, graphic control block
    ASSERT_EQ(b.at(descriptor), 0x2C);
    auto declare = [&](std::uint32_t w, std::uint32_t h) {
        b[descriptor + 5] = std::uint8_t(w), b[descriptor + 6] = std::uint8_t(w >> 8);
        b[descriptor + 7] = std::uint8_t(h), b[descriptor + 8] = std::uint8_t(h >> 8);
        write_bytes(dir / "frame.gif", b);
        return decode_gif(dir / "frame.gif");
    };
    auto refused = declare(16384, 8193); // RGBA, one row past 512 MiB
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kTooLarge);
    auto allowed = declare(16384, 8192); // fails later, for its missing pixel data
    ASSERT_FALSE(allowed);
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
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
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
    EXPECT_EQ(pixel(thumb, 100, 100), (Px{0, 128, 255, 255}));
}

} // namespace
