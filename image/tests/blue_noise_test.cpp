// The project's threshold arrays: the generated "halftones.data" and the
// void-and-cluster generator behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

#include "image/blue_noise.h"
#include "image/halftone.h"
#include "image/threshold_arrays.h"
#include "test_paths.h"

// This file's own names: test files are compiled together in batches.
namespace blue_noise_test {

using namespace Velbrook::Image;

namespace {

const ThresholdList& Shipped() {
    static const ThresholdList list = [] {
        ThresholdList l;
        ReadThresholdArrays(std::string(VELBROOK_BINARY_DIR) + "/bin/data/halftones.data", l);
        return l;
    }();
    return list;
}

// The dot pattern of a flat ink value as +-1 (drop / none).
std::vector<double> Pattern(const ThresholdArray& a, int value) {
    const std::uint8_t* t = ThresholdData(a);
    std::vector<double> p(a.width() * a.height());
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = DropLevel(value, t[i], 1) ? 1.0 : -1.0;
    return p;
}

using Complex = std::complex<double>;

// In-place radix-2 FFT of n (a power of two) values `stride` apart.
void Fft(Complex* data, std::size_t n, std::size_t stride, bool inverse) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i * stride], data[j * stride]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const Complex u = data[(i + k) * stride];
                const Complex v = data[(i + k + len / 2) * stride] * w;
                data[(i + k) * stride] = u + v;
                data[(i + k + len / 2) * stride] = u - v;
            }
        }
    }
}

void Fft2(std::vector<Complex>& f, std::size_t w, std::size_t h, bool inverse) {
    for (std::size_t y = 0; y < h; ++y)
        Fft(&f[y * w], w, 1, inverse);
    for (std::size_t x = 0; x < w; ++x)
        Fft(&f[x], h, w, inverse);
}

// The power spectrum of the pattern less its mean, and from it (by the
// Wiener-Khinchin theorem) the circular autocorrelation, normalised to 1 at
// (0, 0).
void Spectrum(const std::vector<double>& p, std::size_t w, std::size_t h, std::vector<double>& power,
              std::vector<double>& autocorrelation) {
    const double mean = std::accumulate(p.begin(), p.end(), 0.0) / p.size();
    std::vector<Complex> f(p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        f[i] = p[i] - mean;
    Fft2(f, w, h, false);
    power.resize(p.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        power[i] = std::norm(f[i]);
        f[i] = power[i];
    }
    Fft2(f, w, h, true);
    autocorrelation.resize(p.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        autocorrelation[i] = f[i].real() / f[0].real();
}

// Variance of the dot count in b x b boxes (tiled): low for blue noise,
// about b^2 p (1 - p) for white noise.
double BoxVariance(const std::vector<double>& p, int w, int h, int b) {
    std::vector<double> sums;
    for (int y = 0; y + b <= h; y += b)
        for (int x = 0; x + b <= w; x += b) {
            double s = 0;
            for (int j = 0; j < b; ++j)
                for (int i = 0; i < b; ++i)
                    s += p[(y + j) * w + x + i] > 0;
            sums.push_back(s);
        }
    const double mean = std::accumulate(sums.begin(), sums.end(), 0.0) / sums.size();
    double var = 0;
    for (double s : sums)
        var += (s - mean) * (s - mean);
    return var / sums.size();
}

} // namespace

TEST(ShippedThresholdArrays, FourArraysOf128WithEveryLevelEvenlyUsed) {
    const ThresholdList& list = Shipped();
    ASSERT_EQ(list.size(), 4u);
    for (const auto& a : list) {
        ASSERT_EQ(a.width(), 128);
        ASSERT_EQ(a.height(), 128);
        std::vector<int> histogram(256, 0);
        const std::uint8_t* t = ThresholdData(a);
        for (int i = 0; i < 128 * 128; ++i)
            ++histogram[t[i]];
        EXPECT_EQ(histogram[0], 0); // ink 0 never prints
        for (int v = 1; v < 256; ++v)
            EXPECT_NEAR(histogram[v], 128 * 128 / 255.0, 1.0) << v;
    }
}

TEST(ShippedThresholdArrays, ARampGivesMonotoneInkDensity) {
    const ThresholdList& list = Shipped();
    // A ramp 0..255 across, each value 128 pixels wide and 128 high (one
    // whole array), screened in all four channels at both depths: drops per
    // area and ink per area rise with the value.
    const std::size_t w = 256 * 128, h = 128;
    std::vector<std::uint8_t> pixels(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(x / 128);
    PlaneSource src;
    src.data = pixels.data();
    src.rowBytes = static_cast<std::ptrdiff_t>(w * 4);
    src.pixelBytes = 4;
    src.width = w;
    src.height = h;
    for (int bits : {1, 2}) {
        std::vector<Gray8Image> planes;
        std::vector<DotCounts> counts;
        ScreenPlanes(src, 4, list, planes, 1, bits, counts);
        for (int c = 0; c < 4; ++c) {
            const auto view = boost::gil::const_view(planes[c]);
            std::vector<long> drops(256, 0), ink(256, 0);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint8_t byte = view(x * bits / 8, y)[0];
                    const int level = bits == 1 ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
                    drops[x / 128] += level > 0;
                    ink[x / 128] += level;
                }
            EXPECT_EQ(drops[0], 0);
            EXPECT_EQ(drops[255], 128 * 128);
            for (int v = 1; v < 256; ++v) {
                EXPECT_GT(drops[v], drops[v - 1]) << "bits " << bits << " channel " << c << " value " << v;
                EXPECT_GE(ink[v], ink[v - 1]) << "bits " << bits << " channel " << c << " value " << v;
            }
        }
    }
}

TEST(ShippedThresholdArrays, CoverageFollowsTheInkValue) {
    for (const auto& a : Shipped()) {
        const std::uint8_t* t = ThresholdData(a);
        for (int v : {0, 1, 32, 64, 128, 200, 255}) {
            int drops = 0;
            for (int i = 0; i < 128 * 128; ++i)
                drops += DropLevel(v, t[i], 1);
            EXPECT_NEAR(drops / (128.0 * 128.0), v / 255.0, 0.005) << v;
        }
    }
}

TEST(ShippedThresholdArrays, NoPeriodShorterThanTheArrayAndBlueSpectrum) {
    const ThresholdList& list = Shipped();
    std::mt19937 random(3);
    for (const auto& a : list)
        for (int value : {16, 64, 128, 192, 240}) {
            SCOPED_TRACE(::testing::Message() << "value " << value);
            const auto p = Pattern(a, value);
            std::vector<double> power, ac;
            Spectrum(p, 128, 128, power, ac);
            // A period shorter than the array would give an autocorrelation
            // near 1 at that shift; blue noise stays near 0 beyond the
            // nearest neighbours.
            double worst = 0;
            for (int dy = 0; dy < 128; ++dy)
                for (int dx = 0; dx < 128; ++dx)
                    if (std::max(std::min(dx, 128 - dx), std::min(dy, 128 - dy)) >= 4)
                        worst = std::max(worst, std::abs(ac[dy * 128 + dx]));
            EXPECT_LT(worst, 0.15);
            // Blue: little power at low frequencies (radius below 16 of the 64
            // up to Nyquist) against the mean power of all frequencies.
            double low = 0, all = 0;
            int lowCount = 0;
            for (int fy = 0; fy < 128; ++fy)
                for (int fx = 0; fx < 128; ++fx) {
                    const int rx = std::min(fx, 128 - fx), ry = std::min(fy, 128 - fy);
                    all += power[fy * 128 + fx];
                    if (rx * rx + ry * ry < 16 * 16 && (rx || ry)) {
                        low += power[fy * 128 + fx];
                        ++lowCount;
                    }
                }
            EXPECT_LT(low / lowCount, 0.1 * all / (128 * 128));
            // Low frequencies are weak in space too: 8 x 8 boxes hold nearly
            // the same number of drops, several times more evenly than white noise.
            std::vector<double> white(p.size());
            const double share = value / 255.0;
            for (auto& w : white)
                w = std::uniform_real_distribution<double>(0, 1)(random) < share ? 1 : -1;
            EXPECT_LT(BoxVariance(p, 128, 128, 8), 0.3 * BoxVariance(white, 128, 128, 8));
        }
}

TEST(ShippedThresholdArrays, ChannelsAreDecorrelated) {
    const ThresholdList& list = Shipped();
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            const std::uint8_t* a = ThresholdData(list[i]);
            const std::uint8_t* b = ThresholdData(list[j]);
            double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
            const int n = 128 * 128;
            for (int k = 0; k < n; ++k) {
                sa += a[k]; sb += b[k]; sab += double(a[k]) * b[k];
                saa += double(a[k]) * a[k]; sbb += double(b[k]) * b[k];
            }
            const double cov = sab / n - sa / n * sb / n;
            const double r = cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
            EXPECT_LT(std::abs(r), 0.05) << i << " " << j;
        }
}

TEST(BlueNoise, RanksArePermutationsAndTheGeneratorIsDeterministic) {
    BlueNoiseOptions options;
    options.width = 24;
    options.height = 16;
    options.seed = 5;
    const auto ranks = VoidAndClusterRanks(options);
    std::vector<std::uint32_t> sorted = ranks;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], i);
    EXPECT_EQ(VoidAndClusterRanks(options), ranks);
    options.seed = 6;
    EXPECT_NE(VoidAndClusterRanks(options), ranks);
    options.width = 1;
    EXPECT_THROW(VoidAndClusterRanks(options), std::invalid_argument);
}

} // namespace blue_noise_test
