// Void-and-cluster threshold matrices.
//
// The energy of a pixel is the sum, over the set pixels of the pattern, of a
// Gaussian of their toroidal distance. The tightest cluster is the set pixel
// of highest energy, the largest void the empty pixel of lowest energy.
// 1. A random pattern of `initialFill` pixels is relaxed: move the tightest
//    cluster into the largest void until the pixel moved is the one just
//    removed.
// 2. Ranks of the initial pattern: remove tightest clusters one by one from a
//    copy, ranking downwards from (ones - 1).
// 3. Ranks of the rest: fill largest voids one by one, ranking upwards. (For
//    the second half, the tightest cluster of the empty pixels is the empty
//    pixel of lowest energy of the set ones, so the same rule serves.)

#include "image/blue_noise.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace Velbrook {
namespace Image {

namespace {

class EnergyField {
public:
    EnergyField(int width, int height, double sigma)
        : m_w(width), m_h(height), m_energy(std::size_t(width) * height, 0.0),
          m_kernel(std::size_t(2 * width) * 2 * height) {
        // Kernel indexed by (dx + w, dy + h) for dx in (-w, w), so that an
        // update needs no modulo: the toroidal distance of every offset.
        const double twoSigma2 = 2 * sigma * sigma;
        for (int dy = -m_h; dy < m_h; ++dy)
            for (int dx = -m_w; dx < m_w; ++dx) {
                int ax = std::abs(dx) % m_w, ay = std::abs(dy) % m_h;
                ax = std::min(ax, m_w - ax);
                ay = std::min(ay, m_h - ay);
                m_kernel[std::size_t(dy + m_h) * 2 * m_w + std::size_t(dx + m_w)] =
                    std::exp(-(ax * ax + ay * ay) / twoSigma2);
            }
    }

    // Adds `sign` times the Gaussian centred on pixel p to every energy.
    void Splat(std::size_t p, double sign) {
        const int px = int(p % std::size_t(m_w)), py = int(p / std::size_t(m_w));
        for (int y = 0; y < m_h; ++y) {
            const double* k = &m_kernel[std::size_t(y - py + m_h) * 2 * m_w + std::size_t(m_w - px)];
            double* e = &m_energy[std::size_t(y) * m_w];
            for (int x = 0; x < m_w; ++x)
                e[x] += sign * k[x];
        }
    }

    // The pixel of highest energy among those with pattern value `value`
    // (first one on ties), or of lowest energy when `highest` is false.
    std::size_t Extreme(const std::vector<std::uint8_t>& pattern, std::uint8_t value, bool highest) const {
        std::size_t best = 0;
        double bestEnergy = highest ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m_energy.size(); ++i) {
            if (pattern[i] != value)
                continue;
            const double e = m_energy[i];
            if (highest ? e > bestEnergy : e < bestEnergy) {
                bestEnergy = e;
                best = i;
            }
        }
        return best;
    }

private:
    int m_w, m_h;
    std::vector<double> m_energy;
    std::vector<double> m_kernel;
};

} // namespace

std::vector<std::uint32_t> VoidAndClusterRanks(const BlueNoiseOptions& options) {
    const int w = options.width, h = options.height;
    if (w < 2 || h < 2 || w > 1024 || h > 1024)
        throw std::invalid_argument("blue-noise matrix sides must lie between 2 and 1024");
    const std::size_t n = std::size_t(w) * std::size_t(h);

    // Random initial pattern.
    std::mt19937 random(options.seed);
    std::vector<std::uint8_t> pattern(n, 0);
    std::size_t ones = std::max<std::size_t>(1, std::size_t(double(n) * options.initialFill));
    ones = std::min(ones, n / 2);
    for (std::size_t placed = 0; placed < ones;) {
        const std::size_t p = random() % n;
        if (!pattern[p]) {
            pattern[p] = 1;
            ++placed;
        }
    }

    EnergyField field(w, h, options.sigma);
    for (std::size_t p = 0; p < n; ++p)
        if (pattern[p])
            field.Splat(p, 1.0);

    // 1. Relax: tightest cluster to largest void.
    for (std::size_t guard = 0; guard < 4 * n; ++guard) {
        const std::size_t cluster = field.Extreme(pattern, 1, true);
        pattern[cluster] = 0;
        field.Splat(cluster, -1.0);
        const std::size_t hole = field.Extreme(pattern, 0, false);
        pattern[hole] = 1;
        field.Splat(hole, 1.0);
        if (hole == cluster)
            break;
    }

    std::vector<std::uint32_t> ranks(n, 0);
    // 2. Rank the initial pattern downwards.
    {
        std::vector<std::uint8_t> copy = pattern;
        EnergyField energy = field;
        for (std::size_t rank = ones; rank-- > 0;) {
            const std::size_t cluster = energy.Extreme(copy, 1, true);
            copy[cluster] = 0;
            energy.Splat(cluster, -1.0);
            ranks[cluster] = static_cast<std::uint32_t>(rank);
        }
    }
    // 3. Fill the voids upwards.
    for (std::size_t rank = ones; rank < n; ++rank) {
        const std::size_t hole = field.Extreme(pattern, 0, false);
        pattern[hole] = 1;
        field.Splat(hole, 1.0);
        ranks[hole] = static_cast<std::uint32_t>(rank);
    }
    return ranks;
}

ThresholdArray MakeBlueNoiseArray(const BlueNoiseOptions& options) {
    const std::vector<std::uint32_t> ranks = VoidAndClusterRanks(options);
    ThresholdArray array(options.width, options.height);
    std::uint8_t* out = &boost::gil::view(array)(0, 0)[0];
    const std::uint64_t n = ranks.size();
    for (std::size_t i = 0; i < ranks.size(); ++i)
        out[i] = static_cast<std::uint8_t>(1 + std::uint64_t(ranks[i]) * 255 / n);
    return array;
}

ThresholdList MakeBlueNoiseSet(int count, int width, int height, std::uint32_t seed) {
    ThresholdList list;
    for (int i = 0; i < count; ++i) {
        BlueNoiseOptions options;
        options.width = width;
        options.height = height;
        options.seed = seed + 7919u * static_cast<std::uint32_t>(i);
        list.push_back(MakeBlueNoiseArray(options));
    }
    return list;
}

} // namespace Image
} // namespace Velbrook
