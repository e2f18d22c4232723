#include "imaging/lanczos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace dizor::imaging {

Size fit_size(Size source, std::uint32_t box) {
    if (source.width == 0 || source.height == 0) return {0, 0};
    const double r =
        std::min(static_cast<double>(box) / source.width, static_cast<double>(box) / source.height);
    const auto side = [r](std::uint32_t length) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(length * r)));
    };
    return {side(source.width), side(source.height)};
}

namespace {

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

// The kernel sampled finely once. A strong reduction evaluates it six times per source sample,
// which with two sines a tap made a one-pixel-wide strip take minutes; interpolating between
// samples stays within 3e-8 of the formula, below float's own precision.
class Lanczos3Table {
  public:
    static constexpr int kPerUnit = 4096;
    Lanczos3Table() {
        for (int i = 0; i < kSamples; ++i) {
            const double x = double(i) / kPerUnit;
            samples_[i] = x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
        }
    }
    double operator()(double x) const {
        const double p = std::abs(x) * kPerUnit;
        if (p >= 3 * kPerUnit) return 0.0;
        const int i = static_cast<int>(p);
        return samples_[i] + (samples_[i + 1] - samples_[i]) * (p - i);
    }

  private:
    static constexpr int kSamples = 3 * kPerUnit + 2;
    std::array<double, kSamples> samples_{};
};

const Lanczos3Table lanczos3;

// The geometry of one axis: source length n, output length m.
struct Axis {
    std::uint32_t n;
    std::uint32_t m;
    double scale;   // source pixels per output pixel
    double support; // max(1, scale): how far the kernel stretches
    Axis(std::uint32_t n_, std::uint32_t m_, double extent)
        : n(n_), m(m_), scale(extent / m_), support(std::max(1.0, extent / m_)) {}

    // Upper bound of the taps of one output sample.
    std::uint32_t max_taps() const {
        const double span = std::ceil(6.0 * support) + 2.0;
        return static_cast<std::uint32_t>(std::min<double>(n, span));
    }

    // The source samples [first, end) that output sample k reads.
    struct Span {
        std::uint32_t first, end;
    };
    Span span(std::uint32_t k) const {
        const double c = (k + 0.5) * scale;
        const auto lo =
            static_cast<std::uint32_t>(std::clamp(std::floor(c - 3.0 * support), 0.0, n - 1.0));
        const auto hi = static_cast<std::uint32_t>(
            std::clamp(std::ceil(c + 3.0 * support), lo + 1.0, double(n)));
        return {lo, hi};
    }

    // Writes the normalised weights of output sample k; answers the first source sample and
    // the number of taps.
    std::uint32_t taps(std::uint32_t k, float* weights, std::uint32_t& first) const {
        const double c = (k + 0.5) * scale;
        const auto [lo, hi] = span(k);
        double sum = 0.0;
        for (std::uint32_t i = lo; i < hi; ++i) {
            const double w = lanczos3((i + 0.5 - c) / support);
            weights[i - lo] = static_cast<float>(w);
            sum += w;
        }
        if (sum != 0.0)
            for (std::uint32_t i = 0; i < hi - lo; ++i)
                weights[i] = static_cast<float>(weights[i] / sum);
        first = lo;
        return hi - lo;
    }
};

// All horizontal weights at once, unless the table would be huge (a very wide strip); then
// they are worked out again for every output row, which is cheap because such images have
// few rows.
struct WeightTable {
    std::vector<std::uint32_t> first, count, offset;
    std::vector<float> weights;
    bool build(const Axis& axis) {
        constexpr std::uint64_t kMaxWeights = 16u << 20;
        if (std::uint64_t{axis.m} * axis.max_taps() > kMaxWeights) return false;
        first.resize(axis.m), count.resize(axis.m), offset.resize(axis.m);
        weights.resize(std::size_t{axis.m} * axis.max_taps());
        std::uint32_t used = 0;
        for (std::uint32_t k = 0; k < axis.m; ++k) {
            offset[k] = used;
            count[k] = axis.taps(k, weights.data() + used, first[k]);
            used += count[k];
        }
        return true;
    }
};

template <class T> constexpr float kMaxValue = static_cast<float>((1u << (8 * sizeof(T))) - 1);

template <class T> T to_sample(float v) {
    v = std::clamp(v, 0.0f, kMaxValue<T>);
    return static_cast<T>(v + 0.5f); // non-negative, so this rounds halves away from zero
}

// Source columns held in float at once. A row far wider than this (a strip of millions of
// pixels) is done in runs of output columns, so the float copy of a row never grows with the
// image; ordinary rows fit in one run, as before.
constexpr std::uint32_t kRunColumns = 1u << 20;

template <class T, int C>
void resample(const Image& src, Image& dst, const Axis& vertical, const Axis& horizontal) {
    const std::uint32_t run_columns = std::max(kRunColumns, horizontal.max_taps());
    std::vector<float> row(std::size_t{std::min(src.width, run_columns)} * C);
    std::vector<float> vweights(vertical.max_taps());
    WeightTable table;
    const bool tabled = table.build(horizontal);
    std::vector<float> hweights(tabled ? 0 : horizontal.max_taps());

    for (std::uint32_t y = 0; y < dst.height; ++y) {
        std::uint32_t vfirst = 0;
        const std::uint32_t vcount = vertical.taps(y, vweights.data(), vfirst);
        T* out = reinterpret_cast<T*>(dst.row(y));
        for (std::uint32_t k0 = 0; k0 < dst.width;) {
            // The output columns whose sources fit in one run.
            const std::uint32_t col0 = horizontal.span(k0).first;
            std::uint32_t k1 = k0, col1 = col0;
            for (; k1 < dst.width; ++k1) {
                const auto s = horizontal.span(k1);
                if (s.end - col0 > run_columns) break;
                col1 = std::max(col1, s.end);
            }

            // Vertical: source columns [col0, col1) of one intermediate row, in float.
            const std::size_t offset = std::size_t{col0} * C;
            const std::size_t len = std::size_t{col1 - col0} * C;
            float* __restrict acc = row.data();
            {
                const T* __restrict in = reinterpret_cast<const T*>(src.row(vfirst)) + offset;
                const float w = vweights[0];
                for (std::size_t x = 0; x < len; ++x)
                    acc[x] = static_cast<float>(in[x]) * w;
            }
            for (std::uint32_t t = 1; t < vcount; ++t) {
                const T* __restrict in = reinterpret_cast<const T*>(src.row(vfirst + t)) + offset;
                const float w = vweights[t];
                for (std::size_t x = 0; x < len; ++x)
                    acc[x] += static_cast<float>(in[x]) * w;
            }

            // Horizontal: from the intermediate run into the output row.
            for (std::uint32_t k = k0; k < k1; ++k) {
                std::uint32_t start = 0, taps = 0;
                const float* w = nullptr;
                if (tabled) {
                    start = table.first[k], taps = table.count[k];
                    w = table.weights.data() + table.offset[k];
                } else {
                    taps = horizontal.taps(k, hweights.data(), start);
                    w = hweights.data();
                }
                const float* p = acc + std::size_t{start - col0} * C;
                float sum[C] = {};
                for (std::uint32_t t = 0; t < taps; ++t, p += C)
                    for (int ch = 0; ch < C; ++ch)
                        sum[ch] += p[ch] * w[t];
                for (int ch = 0; ch < C; ++ch)
                    out[std::size_t{k} * C + ch] = to_sample<T>(sum[ch]);
            }
            k0 = k1;
        }
    }
}

template <class T>
void resample_channels(const Image& src, Image& dst, const Axis& v, const Axis& h) {
    switch (src.channels) {
    case 1:
        resample<T, 1>(src, dst, v, h);
        break;
    case 2:
        resample<T, 2>(src, dst, v, h);
        break;
    case 3:
        resample<T, 3>(src, dst, v, h);
        break;
    default:
        resample<T, 4>(src, dst, v, h);
        break;
    }
}

} // namespace

Result<Image> resize_lanczos3(const Image& source, Size to, double extent_width,
                              double extent_height) {
    if (source.width == 0 || source.height == 0 || !source.pixels)
        return fail("image has no pixels");
    auto out = allocate_image(to.width, to.height, source.channels, source.depth);
    if (!out) return out;
    const Axis vertical(source.height, to.height,
                        extent_height > 0 ? extent_height : source.height);
    const Axis horizontal(source.width, to.width, extent_width > 0 ? extent_width : source.width);
    try {
        if (source.depth == 16)
            resample_channels<std::uint16_t>(source, *out, vertical, horizontal);
        else
            resample_channels<std::uint8_t>(source, *out, vertical, horizontal);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while resampling");
    }
    return out;
}

} // namespace dizor::imaging
