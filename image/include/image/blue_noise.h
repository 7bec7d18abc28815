#pragma once
// The project's own threshold arrays: blue-noise (void-and-cluster) dither
// matrices. A void-and-cluster matrix ranks the pixels of a torus so that the
// first k pixels of the ranking are, for every k, spread as evenly as the
// Gaussian energy filter can make them: no clusters, no voids, and no period
// shorter than the matrix. Each rank becomes a threshold from 1 to 255, so a
// flat ink value v fires about v / 255 of the pixels, and an ink value of 0
// none.

#include <cstdint>

#include "image/threshold_arrays.h"

namespace Velbrook {
namespace Image {

// Parameters of one matrix.
struct BlueNoiseOptions {
    int width = 128;
    int height = 128;
    std::uint32_t seed = 1;   // the random initial pattern
    double sigma = 1.5;       // the energy filter's standard deviation
    double initialFill = 0.1; // share of pixels in the initial pattern
};

// The rank of every pixel (0 .. width x height - 1), row by row.
std::vector<std::uint32_t> VoidAndClusterRanks(const BlueNoiseOptions& options);

// A threshold array from the ranks: threshold = 1 + rank x 255 / (w x h).
ThresholdArray MakeBlueNoiseArray(const BlueNoiseOptions& options);

// `count` matrices of one size, each from its own seed (seed + 7919 x i), so
// the channels' dot patterns are uncorrelated.
ThresholdList MakeBlueNoiseSet(int count, int width, int height, std::uint32_t seed);

} // namespace Image
} // namespace Velbrook
