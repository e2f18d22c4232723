// Pictures drawn for the page by the helper: hostile drawings end at its limits and are
// refused, ordinary ones are drawn at the size asked, and what was drawn or refused is kept per
// file version.
#include "commands/picture_renders.hpp"
#include "imaging/decode.hpp"
#include "imaging/picture_render.hpp"
#include "imaging/png_codec.hpp"
#include "temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace dizor;
namespace fs = std::filesystem;
using dizor::testing::TempDir;

namespace {

// The stream is a temporary, so the file is flushed and closed by the end of the statement and
// later lines can read it at once. Binary mode matters because PNG bytes go through here as well
// as SVG text.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string repeat(const std::string& part, int times) {
    std::string out;
    out.reserve(part.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Counts from 0 and wraps at the modulo, with a space after every value: numbers(5, 3) gives "0 1
// 2 0 1 ".
std::string numbers(int count, int modulo) {
    std::ostringstream out;
    for (int i = 0; i < count; ++i)
        out << (i % modulo) << ' ';
    return out.str();
}

// Leaves the root element open, so every drawing built on it has to end with its own closing svg
// tag. The xlink prefix must be declared here for the references in picture_drawn_many_times to
// parse.
const std::string kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"1000\" "
                          "height=\"1000\">";

// An 8 × 8 opaque red PNG.
std::string red_png() {
    auto image = imaging::allocate_image(8, 8, 4, 8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint8_t* p = image->row(y) + 4 * x;
            // Only red and alpha are written; green and blue keep what allocate_image left there,
            // so the colour is pure red only while that memory starts as zero.
            p[0] = 255, p[3] = 255;
        }
    char* data = nullptr;
    std::size_t size = 0;
    // The stream updates the pointer and the size on a flush or close, so both are read only after
    // fclose. The buffer then belongs to the caller, hence the free, and the string is built with
    // an explicit size because PNG data contains zero bytes.
    std::FILE* out = open_memstream(&data, &size);
    EXPECT_TRUE(imaging::write_png(*image, out));
    std::fclose(out);
    std::string png(data, size);
    std::free(data);
    return png;
}

std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift: where char is signed, a byte such
        // as 0x89, the first of every PNG, would otherwise turn negative and fill the upper bits
        // of v.
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        // A last group of one or two bytes is padded to four characters. The single byte 77 gives
        // indices 19 and 16, then two pads: "TQ==".
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// Each class of drawing whose cost its structure hides, at scale n.
std::string markers_at_every_vertex(int n) {
    // A mid marker is drawn at each vertex except the first and the last, so n segments cost n - 1
    // separately blurred circles: 19 for n = 20, though each adds only four bytes to the file.
    return kHead +
           "<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"5\"/></filter>"
           "<marker id=\"m\" markerWidth=\"50\" markerHeight=\"50\"><circle r=\"20\" cx=\"25\" "
           "cy=\"25\" fill=\"blue\" filter=\"url(#b)\"/></marker></defs><path d=\"M0 0" +
           repeat("l1 1", n) + "\" stroke=\"black\" fill=\"none\" marker-mid=\"url(#m)\"/></svg>";
}

std::string picture_drawn_many_times(int n) {
    // The picture is embedded once and stretched from 8 × 8 to the whole canvas; each short use
    // element then paints that full area again.
    return kHead + "<defs><image id=\"p\" width=\"1000\" height=\"1000\" " +
           "xlink:href=\"data:image/png;base64," + base64(red_png()) + "\"/></defs>" +
           repeat("<use xlink:href=\"#p\"/>", n) + "</svg>";
}

std::string text_placed_per_glyph(int n) {
    // Glyph i takes the i-th x and the i-th y. As 1000 and 997 share no factor, a position would
    // repeat only after 997,000 glyphs, so none coincide at the counts used here.
    return kHead + "<text x=\"" + numbers(n, 1000) + "\" y=\"" + numbers(n, 997) +
           "\" font-size=\"40\">" + std::string(std::size_t(n), 'W') + "</text></svg>";
}

std::string filters_with_large_kernels(int n) {
    // The filter region is given in multiples of the shape's box, so a 1000-unit square gets a
    // region 20,000 units wide and high. Each step without a named input works on the result of
    // the one before, making a chain of 2n passes.
    return kHead + "<filter id=\"f\" x=\"-10\" y=\"-10\" width=\"20\" height=\"20\">" +
           repeat("<feGaussianBlur stdDeviation=\"300\"/>"
                  "<feMorphology operator=\"dilate\" radius=\"300\"/>",
                  n) +
           "</filter><rect width=\"1000\" height=\"1000\" filter=\"url(#f)\"/></svg>";
}

std::string dashes(int n) {
    // A single dash length also serves as the gap, so each 1000-unit line splits into 1000 / 0.2 =
    // 5,000 dashes. Two lines make 10,000 and 40,000 lines make 200 million.
    std::string d;
    for (int i = 0; i < n; ++i)
        d += "M0 " + std::to_string(i % 1000) + " L1000 " + std::to_string(i % 1000) + " ";
    return kHead + "<path d=\"" + d +
           "\" stroke=\"black\" stroke-width=\"0.5\" stroke-dasharray=\"0.1\"/></svg>";
}

PictureRender render(const fs::path& path, std::uint32_t width, std::uint32_t height,
                     std::chrono::milliseconds time, const std::string& extension = "svg") {
    // Only the path of the file version is filled in; its other members keep their defaults.
    PictureAsk ask;
    ask.file.path = path.string();
    ask.width = width;
    ask.height = height;
    return render_for_page(ask, extension, time);
}

imaging::Image decoded_png(const TempDir& dir, const std::string& png) {
    const fs::path file = dir / "out.png";
    write_text(file, png);
    auto image = imaging::decode_png(file);
    // A fatal assertion needs a function returning void, so a failed decode is recorded here and
    // an empty image goes back to the caller's size check.
    EXPECT_TRUE(image) << image.error();
    return image ? std::move(*image) : imaging::Image{};
}

} // namespace

TEST(HostileDrawings, DrawnWhenSmallAndRefusedAtTheHelpersLimitsWhenNot) {
    TempDir dir;
    // A small drawing of each class is drawn; the same drawing grown (each file under 4 MB)
    // takes the helper far past the short deadline given here, and is refused as too large.
    struct Case {
        const char* label;
        std::string (*make)(int);
        int small, large;
    };
    const Case cases[] = {
        {"a marker at every vertex of a long path", markers_at_every_vertex, 20, 300'000},
        {"an embedded picture drawn many times", picture_drawn_many_times, 20, 100'000},
        {"long text with a position for every glyph", text_placed_per_glyph, 20, 40'000},
        {"filters with large kernels", filters_with_large_kernels, 1, 200},
        {"dashes", dashes, 2, 40'000},
    };
    for (const auto& c : cases) {
        const fs::path small = dir / "small.svg", large = dir / "large.svg";
        write_text(small, c.make(c.small));
        write_text(large, c.make(c.large));
        // The bound is 4,194,304 bytes. Anyone raising a large count has to stay below it; 300,000
        // path segments take about 1.2 MB.
        ASSERT_LT(fs::file_size(large), 4u << 20) << c.label;

        const auto drawn = render(small, 256, 256, std::chrono::minutes(5));
        // Fatal, because the next line dereferences the picture, which a refusal leaves null. It
        // also ends the whole test, so the remaining classes are not tried.
        ASSERT_EQ(drawn.verdict, RenderVerdict::Drawn) << c.label << ": " << drawn.reason;
        EXPECT_EQ(decoded_png(dir, *drawn.png).size(), (imaging::Size{256, 256})) << c.label;

        const auto refused = render(large, 256, 256, std::chrono::milliseconds(1000));
        EXPECT_EQ(refused.verdict, RenderVerdict::TooLarge) << c.label << ": " << refused.reason;
        EXPECT_EQ(refused.png, nullptr) << c.label;
    }
}

TEST(PageRenderings, FitTheBoxOrTellWhyNot) {
    TempDir dir;
    write_text(dir / "wide.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" "
                                 "height=\"100\"><rect width=\"400\" height=\"100\"/></svg>");
    write_text(dir / "boxed.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 "
                                  "10\"><rect width=\"20\" height=\"10\"/></svg>");
    write_text(dir / "bare.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" "
                                 "height=\"5\"/></svg>");
    write_text(dir / "broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    write_text(dir / "words.svg", "just some words");
    write_text(dir / "small.png", red_png());
    struct Case {
        const char* label;
        const char* file;
        std::uint32_t width, height;
        RenderVerdict verdict;
        // Compared only for drawn cases, so refusals leave it empty. For wide.svg in an 800 × 800
        // box the scale is the smaller of 800/400 and 800/100, giving 800 × 200; a height of 0
        // sets no bound.
        imaging::Size size;
    };
    const Case cases[] = {
        {"a drawing enlarged into the box", "wide.svg", 800, 800, RenderVerdict::Drawn, {800, 200}},
        {"a drawing reduced into the box", "wide.svg", 100, 100, RenderVerdict::Drawn, {100, 25}},
        {"the width alone bounds it", "wide.svg", 1000, 0, RenderVerdict::Drawn, {1000, 250}},
        {"a viewBox gives the proportions",
         "boxed.svg",
         300,
         300,
         RenderVerdict::Drawn,
         {300, 150}},
        {"no size at all is a square", "bare.svg", 64, 100, RenderVerdict::Drawn, {64, 64}},
        {"a raster is never enlarged", "small.png", 256, 256, RenderVerdict::Drawn, {8, 8}},
        {"a raster is reduced", "small.png", 4, 4, RenderVerdict::Drawn, {4, 4}},
        {"markup cut short", "broken.svg", 256, 256, RenderVerdict::Unreadable, {}},
        {"no markup", "words.svg", 256, 256, RenderVerdict::Unreadable, {}},
        {"a missing file", "gone.svg", 256, 256, RenderVerdict::Unreadable, {}},
    };
    for (const auto& c : cases) {
        // Drops the leading dot, so ".svg" becomes "svg". Every file named in the table needs an
        // extension, since substr(1) throws on an empty string.
        const std::string ext = fs::path(c.file).extension().string().substr(1);
        const auto got = render(dir / c.file, c.width, c.height, std::chrono::minutes(5), ext);
        EXPECT_EQ(got.verdict, c.verdict) << c.label << ": " << got.reason;
        // The verdict check above does not stop the test, so the pointer is tested again before
        // use.
        if (c.verdict == RenderVerdict::Drawn && got.png) {
            EXPECT_EQ(decoded_png(dir, *got.png).size(), c.size) << c.label;
        }
    }
}

TEST(PageRenderings, ADrawingPullsInNoOtherFile) {
    TempDir dir;
    write_text(dir / "beside.png", red_png());
    // Without the aspect ratio kept, the square picture fills the whole canvas, so if either
    // reference were loaded it would show at every sampled pixel.
    const std::string whole = "width=\"100\" height=\"100\" preserveAspectRatio=\"none\"";
    write_text(dir / "names.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
                                  "height=\"100\"><image " +
                                      whole +
                                      " xlink:href=\"beside.png\"/>"
                                      "<image " +
                                      whole + " xlink:href=\"file://" +
                                      (dir / "beside.png").string() + "\"/></svg>");
    const auto got = render(dir / "names.svg", 100, 100, std::chrono::minutes(5));
    // A reference that is not followed must not turn into a refusal: the drawing still succeeds,
    // just without the pictures.
    ASSERT_EQ(got.verdict, RenderVerdict::Drawn) << got.reason;
    const imaging::Image image = decoded_png(dir, *got.png);
    // The loop below indexes up to row and column 99, so a wrong size has to stop the test first.
    // It samples 12 × 12 points, reading the fourth byte of each pixel, its alpha.
    ASSERT_EQ(image.size(), (imaging::Size{100, 100}));
    // Nothing was drawn: every pixel stays transparent.
    for (std::uint32_t y = 0; y < 100; y += 9)
        for (std::uint32_t x = 0; x < 100; x += 9)
            ASSERT_EQ(image.row(y)[x * image.bytes_per_pixel() + 3], 0) << x << "," << y;
}

TEST(RenderSizes, FitTheBoxWithinThePixelBound) {
    struct Case {
        double width, height;
        imaging::RenderBox box;
        bool enlarge;
        imaging::Size size;
    };
    // A side never falls below one pixel: 3000 × 1 scaled to 256 wide would be under a tenth of a
    // pixel high. For the 4096-wide case, 4096 × 16384 is four times the pixel bound, so each side
    // is halved.
    const Case cases[] = {
        {100, 50, {216, 216}, true, {216, 108}},
        {100, 50, {216, 216}, false, {100, 50}},
        {3000, 1, {256, 256}, false, {256, 1}},
        {1000, 4000, {800, 0}, true, {800, 3200}},
        // Past 4096 × 4096 pixels the rendering is drawn smaller, proportions kept.
        {1000, 4000, {4096, 0}, true, {2048, 8192}},
        {1000, 1000, {16384, 16384}, true, {4096, 4096}},
        {1000, 1000, {4096, 4096}, true, {4096, 4096}},
        {0, 10, {256, 256}, true, {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imaging::render_size(c.width, c.height, c.box, c.enlarge), c.size)
            << c.width << "x" << c.height << " in " << c.box.width << "x" << c.box.height;
}

TEST(RenderCache, RefusalsHoldForEverySizeUntilTheFileChanges) {
    // The capacity is in bytes of picture data, as the eviction test below shows.
    PictureRenderCache cache(100);
    const PictureVersion file{"/v/a.svg", 10, 1};
    const PictureAsk small{file, 256, 256}, large{file, 1024, 0};
    EXPECT_FALSE(cache.find(small));
    cache.keep(small, {RenderVerdict::TooLarge, nullptr, "took longer than its time limit"});
    // The refusal was kept under the 256 × 256 ask yet answers the 1024-wide one, so the asked
    // size plays no part in finding it. Fatal because the next line dereferences the result.
    ASSERT_TRUE(cache.find(large));
    EXPECT_EQ(cache.find(large)->verdict, RenderVerdict::TooLarge);
    // Another size or time is another file.
    EXPECT_FALSE(cache.find({{"/v/a.svg", 11, 1}, 256, 256}));
    EXPECT_FALSE(cache.find({{"/v/a.svg", 10, 2}, 256, 256}));
    // A helper that could not be run is asked again.
    const PictureAsk other{{"/v/b.svg", 1, 1}, 256, 256};
    cache.keep(other, {RenderVerdict::Unavailable, nullptr, "not found"});
    EXPECT_FALSE(cache.find(other));
}

TEST(RenderCache, DrawnPicturesStayWithinTheirBytesLeastRecentlyUsedFirst) {
    PictureRenderCache cache(100);
    const auto png = [](std::size_t n) {
        // Only the length of the string matters to the cache, so n filler characters stand for a
        // picture of n bytes.
        return PictureRender{RenderVerdict::Drawn, std::make_shared<const std::string>(n, 'x'), ""};
    };
    const PictureAsk a{{"/a", 1, 1}, 10, 10}, b{{"/b", 1, 1}, 10, 10}, c{{"/c", 1, 1}, 10, 10};
    cache.keep(a, png(40));
    cache.keep(b, png(40));
    // This lookup is a needed step as well as a check: without it a would be the oldest entry and
    // the one dropped when c arrives.
    EXPECT_TRUE(cache.find(a)); // a is now the more recently used
    cache.keep(c, png(40));     // 120 bytes: b goes
    EXPECT_TRUE(cache.find(a));
    EXPECT_FALSE(cache.find(b));
    EXPECT_TRUE(cache.find(c));
    // One picture larger than the whole cache is not kept, and pushes nothing out.
    cache.keep({{"/d", 1, 1}, 10, 10}, png(101));
    EXPECT_FALSE(cache.find({{"/d", 1, 1}, 10, 10}));
    // At 101 bytes against a capacity of 100, emptying the cache would still not make room, so the
    // entries already held must survive the attempt.
    EXPECT_TRUE(cache.find(a));
}
