// The import step: which files get a thumbnail, where it is written and what it holds.
#include "image_fixtures.hpp"
#include "imaging/decode.hpp"
#include "imaging/thumbnail.hpp"
#include "temp_dir.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each one has its own `dir` and the tests can
// reuse file names and ids freely.
class Thumbnails : public ::testing::Test {
  protected:
    TempDir dir;
    // Only names the folder. No test makes it beforehand, so if it exists after a call, that call
    // made it.
    fs::path images() const { return dir / "model" / "images"; }

    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing path is recorded
    // as a failure and an empty Image returned. The caller's own checks then run without
    // dereferencing an empty optional.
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
    EXPECT_EQ(*path, (images() / "abc.png").string());
    const Image thumb = read_thumb(path);
    // The longer side becomes 256 and the other follows the ratio: 1080 * 256 / 1920 = 144.
    EXPECT_EQ(thumb.size(), (Size{256, 144}));
    EXPECT_EQ(thumb.channels, 3);
    // The folder path may end in a separator: no second one is added.
    const auto again =
        generate_thumbnail(dir / "photo.jpg", "jpeg", images().string() + "/", "abc");
    // An empty optional is unequal to any string, so this also fails when no thumbnail was made.
    EXPECT_EQ(again, (images() / "abc.png").string());
}

TEST_F(Thumbnails, ExtensionDecidesWhetherAnythingHappens) {
    write_png_fixture(dir / "a.png", {4, 4, PNG_COLOR_TYPE_GRAY, 8, Bytes(16, 100)});
    fs::copy_file(dir / "a.png", dir / "a.PNG");
    // PNG bytes under a jpg name: the table expects no thumbnail, so the content does not override
    // the extension.
    fs::copy_file(dir / "a.png", dir / "png_inside.jpg");
    write_bytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    write_bytes(dir / "a.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
    struct Case {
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
        // Without this, a folder or id.png left by an earlier case would decide the checks of the
        // next one.
        fs::remove_all(images());
        const auto answer = generate_thumbnail(dir / c.source, c.ext, images(), "id");
        EXPECT_EQ(answer.has_value(), c.thumbnail) << c.source << " as " << c.ext;
        // The folder tells two refusals apart: an extension that is not accepted leaves no folder,
        // while an accepted one whose file cannot be decoded leaves an empty one.
        EXPECT_EQ(fs::exists(images()), c.folder_made) << c.source << " as " << c.ext;
        if (!c.thumbnail) {
            EXPECT_FALSE(fs::exists(images() / "id.png")) << c.source;
        }
    }
}

TEST_F(Thumbnails, KeepsTheDecodedLayout) {
    // Each pixel is four 16-bit samples, high byte first: 0x12, 0x34 is read back as 0x1234. That
    // makes 30 * 20 * 8 = 4800 bytes.
    Bytes rgba16;
    for (int i = 0; i < 30 * 20; ++i)
        for (std::uint8_t v : {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x01, 0x80, 0x00})
            rgba16.push_back(v);
    write_png_fixture(dir / "deep.png", {30, 20, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16});
    write_jpeg_fixture(dir / "grey.jpg", {40, 30, 1, JCS_GRAYSCALE, Bytes(1200, 60)});
    // All 50 indices are 0, the first palette entry, so the picture is a plain 200, 100, 0; the
    // thumbnail adds an opaque alpha.
    write_bytes(dir / "anim.gif", gif_fixture(10, 5, {{200, 100, 0}, {0, 0, 0}},
                                              {GifFrame{0, 0, 10, 5, Bytes(50, 0)}}));
    // BMP stores blue, green, red and pads rows to four bytes: 30, 20, 10, 0 is one pixel of red
    // 10, green 20, blue 30.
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
        const Image thumb = read_thumb(generate_thumbnail(dir / c.file, c.ext, images(), c.file));
        // Sides are rounded, not cut off: 20 * 256 / 30 = 170.67 gives 171.
        EXPECT_EQ(thumb.size(), c.size) << c.file;
        EXPECT_EQ(thumb.channels, c.channels) << c.file;
        EXPECT_EQ(thumb.depth, c.depth) << c.file;
        expect_near(pixel(thumb, c.size.width / 2, c.size.height / 2), c.colour, 1, c.file);
    }
}

TEST_F(Thumbnails, ImageWithLongerSide256IsCopiedPixelForPixel) {
    // Noise shows up even slight resampling, which a smooth picture could hide; the fixed seed
    // repeats the same bytes on every run.
    std::mt19937 rng(5);
    Bytes rows(256 * 100 * 3);
    for (auto& b : rows)
        b = std::uint8_t(rng());
    write_png_fixture(dir / "exact.png", {256, 100, PNG_COLOR_TYPE_RGB, 8, rows});
    const Image thumb = read_thumb(generate_thumbnail(dir / "exact.png", "png", images(), "x"));
    // Must stop the test on a mismatch: memcmp below reads 256 * 100 * 3 bytes, past the end of a
    // smaller picture.
    ASSERT_EQ(thumb.size(), (Size{256, 100}));
    EXPECT_EQ(0, std::memcmp(thumb.pixels.get(), rows.data(), rows.size()));
}

TEST_F(Thumbnails, SmallImagesAreEnlargedAndStripsKeepOnePixel) {
    write_png_fixture(dir / "icon.png", {64, 64, PNG_COLOR_TYPE_RGB, 8, solid(64 * 64, {5, 6, 7})});
    write_png_fixture(dir / "strip.png", {3000, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(3000, 42)});
    const Image icon = read_thumb(generate_thumbnail(dir / "icon.png", "png", images(), "icon"));
    EXPECT_EQ(icon.size(), (Size{256, 256}));
    EXPECT_EQ(pixel(icon, 255, 255), (Px{5, 6, 7}));
    const Image strip = read_thumb(generate_thumbnail(dir / "strip.png", "png", images(), "strip"));
    // 1 * 256 / 3000 is about 0.09 and would round to 0, so the height is held at one pixel.
    EXPECT_EQ(strip.size(), (Size{256, 1}));
    EXPECT_EQ(pixel(strip, 128, 0), (Px{42}));
}

TEST_F(Thumbnails, SecondCallReplacesTheFile) {
    write_png_fixture(dir / "red.png", {8, 8, PNG_COLOR_TYPE_RGB, 8, solid(64, {255, 0, 0})});
    // Half as high as the red one, so a leftover first thumbnail would show in the size (256x256
    // instead of 256x128) as well as in the colour.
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
    // Starts after the 8-byte PNG signature; the condition keeps the length and type reads inside
    // the file.
    for (std::size_t at = 8; at + 8 <= b.size();) {
        const std::uint32_t length =
            (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        std::string type(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at + 8));
        // Image data may be split over several IDAT chunks, so a run of one type counts once.
        if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
        // Length, type and CRC take 4 bytes each besides the data: the 13-byte IHDR at 8 puts the
        // next chunk at 33.
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST_F(Thumbnails, UnwritableDestinationGivesNothing) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    write_bytes(dir / "file", {1});
    // The images folder cannot be made below a file, so creating the thumbnail fails.
    EXPECT_FALSE(generate_thumbnail(dir / "a.png", "png", dir / "file" / "images", "id"));
    // Without an id the third argument is the thumbnail's own path, and its missing parent folders
    // are not made.
    auto direct = generate_thumbnail(dir / "a.png", "png", dir / "no" / "such" / "x.png");
    EXPECT_FALSE(direct);
}

TEST_F(Thumbnails, WriteFailureIsReported) {
    // This Linux device opens normally but fails writes with "no space left", so the error comes
    // after a successful open, possibly only when buffered bytes are flushed.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_png_fixture(dir / "a.png", {300, 300, PNG_COLOR_TYPE_RGB, 8, photo_like(300, 300)});
    auto result = generate_thumbnail(dir / "a.png", "png", fs::path("/dev/full"));
    EXPECT_FALSE(result);
}

} // namespace
