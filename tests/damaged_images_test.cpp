// Damaged files of every format: cut, garbled or with hostile headers, they fail and never crash.
#include "image_fixtures.hpp"
#include "imaging/decode.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// Gives decode_image broken input of three kinds: files cut short, files with random bytes
// overwritten, and small hand-made files with absurd or empty headers. The first two kinds start
// from working pictures made by valid_files and damage copies of them. A cut or hand-made file
// must come back as an error, while a garbled one may still decode if its image passes basic
// checks.
class Damaged : public ::testing::Test {
  protected:
    TempDir dir;
    // The first of each pair is a file extension, not a unique name: jpg comes twice (baseline,
    // progressive) and so does bmp (plain, run-length).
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
        for (std::size_t i = 0; i < 64 * 48; ++i)
            frame.indices.push_back(photo[i * 3] % 4);
        out.emplace_back(
            "gif", gif_fixture(64, 48, {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {9, 9, 9}}, {frame}));
        // BMP wants the bottom row first and blue before red, so both of those loops count down. A
        // row is 64 * 3 = 192 bytes, a multiple of four, and needs no padding.
        Bytes rows;
        for (int y = 47; y >= 0; --y)
            for (int x = 0; x < 64; ++x)
                for (int c = 2; c >= 0; --c)
                    rows.push_back(
                        photo[(std::size_t(y) * 64 + std::size_t(x)) * 3 + std::size_t(c)]);
        out.emplace_back("bmp", bmp_fixture({40, 64, 48, 24, 0, {}, {}, rows}));
        out.emplace_back("bmp",
                         bmp_fixture({40, 4, 2, 8, 1, {}, {{1, 2, 3}}, {4, 0, 0, 0, 4, 0, 0, 1}}));
        return out;
    }
};

TEST_F(Damaged, TruncatedFilesOfEachFormatFail) {
    for (const auto& [format, bytes] : valid_files()) {
        const fs::path path = dir / ("cut." + format);
        write_bytes(path, bytes);
        // Without this check, a file that never decoded would pass the cuts below for the wrong
        // reason.
        ASSERT_TRUE(decode_image(path)) << format << " is valid when whole";
        // From nothing, through the headers, to half of the data.
        for (std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{20}, bytes.size() / 4,
                                 bytes.size() / 2, bytes.size() - 10}) {
            // IEND takes 12 bytes, so losing 10 leaves the pixel data complete.
            if (format == "png" && keep == bytes.size() - 10) continue; // only IEND is lost
            write_bytes(path, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
            EXPECT_FALSE(decode_image(path)) << format << " cut to " << keep << " bytes";
        }
    }
}

TEST_F(Damaged, GarbledBytesNeverCrashAndSuccessesAreWellFormed) {
    // The fixed seed replays the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(11);
    // Six files of 150 rounds give 900 runs, so more than 90 must fail at the end.
    int failures = 0, runs = 0;
    for (const auto& [format, bytes] : valid_files()) {
        const fs::path path = dir / ("garbled." + format);
        for (int round = 0; round < 150; ++round) {
            // Start from the intact bytes again, or damage would pile up from round to round.
            Bytes b = bytes;
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i)
                b[rng() % b.size()] = std::uint8_t(rng());
            write_bytes(path, b);
            auto result = decode_image(path);
            ++runs;
            if (!result) {
                ++failures;
                continue;
            }
            const Image& image = result->image;
            ASSERT_TRUE(image.pixels);
            ASSERT_GE(image.channels, 1);
            ASSERT_LE(image.channels, 4);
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
    bmp_offset[10] = 0xFF, bmp_offset[11] = 0xFF, bmp_offset[12] = 0xFF, bmp_offset[13] = 0x7F;
    // As RGB this is 16384 * 10922 * 3 = 536,838,144 bytes, just within the 512 MiB allowance, so
    // the size alone does not refuse it. The data holds one end-of-line mark and no end of bitmap.
    Bytes rle_huge = bmp_fixture({40, 16384, 10922, 8, 1, {}, {{1, 2, 3}}, {0, 0}});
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

} // namespace
