// The thumbnail's fitted size and the Lanczos3 resampling, held against the formula written out.
#include "image_fixtures.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/thumbnail.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// Checks fit_size against tables of expected sizes and resize_lanczos3 against a plain
// double-precision Lanczos3. make_image fills an Image from a callback; expect_matches_reference
// runs reference_axis down the columns, then along the rows, and judges the result by the largest
// difference of a sample. Random pixels from fixed seeds cover several layouts, scaling directions
// and extreme strips. The grey steps, solid colours and two-colour split have results known
// without the reference.
Image make_image(std::uint32_t w, std::uint32_t h, unsigned channels, unsigned depth,
                 const std::function<unsigned(std::uint32_t, std::uint32_t, unsigned)>& value) {
    auto image = allocate_image(w, h, channels, depth);
    EXPECT_TRUE(image) << image.error();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                std::uint8_t* p = image->row(y) + x * image->bytes_per_pixel();
                if (depth == 16) {
                    const auto v = std::uint16_t(value(x, y, c));
                    std::memcpy(p + 2 * c, &v, 2);
                } else {
                    p[c] = std::uint8_t(value(x, y, c));
                }
            }
    return std::move(*image);
}

// ---- the fitted size ----------------------------------------------------------------------

TEST(FitSize, LongerSideBecomes256AndShorterIsRoundedProportionally) {
    // The shorter side is scaled by 256 over the longer one, rounded and held at 1 or more: 100 ×
    // 30 gives 30 × 2.56 = 76.8, so 77, while 3000 × 1 gives 0.085 and is raised from 0 to 1.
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

TEST(FitSize, HalvesRoundAwayFromZero) {
    // 200 × 50: 256 / 200 = 1.28, 50 × 1.28 = 64 exactly; 512 × 5 → 2.5 → 3.
    EXPECT_EQ(fit_size({200, 50}), (Size{256, 64}));
    // Rounding halves to even would give 2 here. The 512 × 3 case above cannot tell the two rules
    // apart, since 1.5 becomes 2 under both.
    EXPECT_EQ(fit_size({512, 5}), (Size{256, 3}));
}

// ---- Lanczos3 -----------------------------------------------------------------------------

// The resampling written out plainly in double precision, as a reference for the fast path.
std::vector<double> reference_axis(const std::vector<double>& in, std::size_t n, std::size_t stride,
                                   std::size_t count, std::size_t m, double extent) {
    // in: `count` lines of n samples each, sample i of line j at in[j + i * stride].
    const double s = extent / double(m), f = std::max(1.0, s);
    // The kernel is sinc(x) · sinc(x / 3) for |x| < 3 and zero outside. The value at 0 is written
    // out because the quotient there would be 0 / 0.
    auto L = [](double x) {
        auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
        return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
    };
    std::vector<double> out(count * m);
    for (std::size_t k = 0; k < m; ++k) {
        // Input sample i has its centre at i + 0.5, so this is the centre of output k in input
        // units. Halving 100 samples to 50 gives s = 2, and output 0 is centred at 1, between
        // inputs 0 and 1.
        const double c = (double(k) + 0.5) * s;
        // When shrinking, f widens the kernel to 3 output samples on either side; when enlarging
        // it stays at 1. In the halving example output 0 reaches from -5 to 7, which is then cut
        // to 0 to 7.
        double lo = std::floor(c - 3 * f), hi = std::ceil(c + 3 * f);
        lo = std::clamp(lo, 0.0, double(n) - 1), hi = std::clamp(hi, lo + 1, double(n));
        // Dividing by this sum makes the weights total 1 even where the window is cut off at an
        // edge; without it the borders would change in brightness.
        double sum = 0;
        for (double i = lo; i < hi; ++i)
            sum += L((i + 0.5 - c) / f);
        for (std::size_t j = 0; j < count; ++j) {
            double v = 0;
            for (double i = lo; i < hi; ++i)
                v += in[j + std::size_t(i) * stride] * L((i + 0.5 - c) / f) / sum;
            // The output is interleaved with a stride of count: sample k of line j sits at out[j +
            // k * count]. The caller relies on this to cut the vertical result into rows for the
            // horizontal pass.
            out[j + k * count] = v;
        }
    }
    return out;
}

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
        std::vector<double> row(v.begin() + std::ptrdiff_t(y * w * C),
                                v.begin() + std::ptrdiff_t((y + 1) * w * C));
        const auto r = reference_axis(row, w, C, C, to.width, double(w));
        std::copy(r.begin(), r.end(), out.begin() + std::ptrdiff_t(y * to.width * C));
    }
    auto got = resize_lanczos3(src, to);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), to);
    const double max = src.depth == 16 ? 65535 : 255;
    double worst = 0;
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x < to.width; ++x)
            for (std::size_t c = 0; c < C; ++c) {
                // The kernel's negative lobes can push a value below 0 or above max, so it is
                // clamped before rounding. Nothing is rounded between the two passes.
                const double want =
                    std::round(std::clamp(out[(y * to.width + x) * C + c], 0.0, max));
                worst = std::max(worst, std::abs(want - pixel(*got, x, y)[c]));
            }
    EXPECT_LE(worst, tolerance) << w << "x" << h << "x" << C << " to " << to.width << "x"
                                << to.height;
}

TEST(Lanczos3, AgreesWithTheFormulaForEveryLayoutAndDirection) {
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
        // 2,500,000 × 2 becomes 256 × 1: 9765.625 columns per output pixel, and a window of about
        // 58,594 columns.
        expect_matches_reference(src, fit_size(src.size()), c.depth == 16 ? 2 : 1);
    }
}

TEST(Lanczos3, VeryWideStripWorksOutItsWeightsPerRow) {
    // So many taps per output pixel that the weights are not tabled.
    const Image src =
        make_image(3'000'000, 2, 1, 8, [](std::uint32_t x, std::uint32_t y, unsigned) {
            // 3,000,000 / 256 is 11718.75, so steps of 11719 columns raise the grey by almost
            // exactly one per output pixel. Row 1 is 7 levels brighter and wraps only from x /
            // 11719 = 249 on, beyond the reach of the pixels checked below.
            return (x / 11719 + y * 7) % 256;
        });
    // Both rows weigh the same, so output x averages x and x + 7. That mean ends in a half, and
    // the tolerance of 1 accepts the whole level on either side.
    auto got = resize_lanczos3(src, {256, 1});
    ASSERT_TRUE(got) << got.error();
    // The columns are steps of one grey level per output pixel, averaged over the two rows.
    for (std::uint32_t x = 8; x < 248; x += 20)
        EXPECT_NEAR(double(pixel(*got, x, 0)[0]), x + 3.5, 1.0) << x;
}

TEST(Lanczos3, SolidColourStaysExactInEveryLayout) {
    for (unsigned depth : {8u, 16u})
        for (unsigned channels = 1; channels <= 4; ++channels) {
            const unsigned max = depth == 16 ? 65535 : 255;
            // For 8 bits this is 255, 52, 7 and 85; for 16 bits 65535, 4660, 7 and 21845.
            // Differing values reveal channels that were mixed up.
            const Px colour = {max, 0x1234u % (max + 1), 7, max / 3};
            const Image src = make_image(123, 45, channels, depth,
                                         [&](auto, auto, unsigned c) { return colour[c]; });
            for (Size to : {Size{256, 94}, Size{20, 7}, Size{256, 1}}) {
                auto got = resize_lanczos3(src, to);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->channels, channels);
                EXPECT_EQ(got->depth, depth);
                for (auto [x, y] :
                     {std::pair{0u, 0u}, {to.width - 1, to.height - 1}, {to.width / 2, 0u}})
                    EXPECT_EQ(pixel(*got, x, y), Px(colour.begin(), colour.begin() + channels))
                        << depth << "-bit, " << channels << " channels";
            }
        }
}

TEST(Lanczos3, TwoColourSplitKeepsItsHalves) {
    const Image src = make_image(100, 50, 3, 8, [](std::uint32_t x, auto, unsigned c) {
        return x < 50 ? (c == 0 ? 255u : 0u) : (c == 2 ? 255u : 0u);
    });
    auto got = resize_lanczos3(src, fit_size(src.size()));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), (Size{256, 128}));
    for (std::uint32_t y : {0u, 64u, 127u}) {
        // One input pixel becomes 2.56 output pixels, so the split at input 50 falls at output 128
        // and the kernel reaches 7.68 output pixels from it. Columns below 110 and from 146 on lie
        // well outside that and must be exact.
        for (std::uint32_t x = 0; x < 110; ++x)
            ASSERT_EQ(pixel(*got, x, y), (Px{255, 0, 0})) << x;
        for (std::uint32_t x = 146; x < 256; ++x)
            ASSERT_EQ(pixel(*got, x, y), (Px{0, 0, 255})) << x;
        // Ringing at the edge is clamped, never wrapped.
        EXPECT_GT(pixel(*got, 127, y)[0], 0u);
        EXPECT_GT(pixel(*got, 128, y)[2], 0u);
    }
}

} // namespace
