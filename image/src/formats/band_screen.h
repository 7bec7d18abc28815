// Band-by-band screening shared by the file writers that turn contone parts
// into dot data (head-image files, printer data).
//
// Each band of output rows is made from the matching source rows: copied
// into a scratch band, linearised there through its transfer tables (so the
// document's parts are never changed), multiplied by the alpha part, and
// screened into one packed bitmap per channel.  Only one scratch band per
// source and one bitmap band per channel are held at a time.
#pragma once

#include "image/halftone.h"
#include "image/image.h"
#include "image/threshold_arrays.h"
#include "image/transfer_arrays.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Velbrook {
namespace Image {
namespace detail {

// Output rows a band holds.
constexpr std::size_t kBandRows = 64;

// Threshold array and offset of channel i of c channels over a list of n
// arrays: array i mod n; channels beyond the list are shifted by
// (width / k, height / k) with k = ceil(n / (c - n)).
struct ArrayChoice {
    const ThresholdArray* array = nullptr;
    std::size_t offsetX = 0;
    std::size_t offsetY = 0;
};
ArrayChoice ChooseArray(const ThresholdList& list, std::size_t index, std::size_t channels);

class BandScreener {
public:
    struct Source {
        const Part* part = nullptr;
        // Applied in this order; none: not linearised.
        std::vector<std::shared_ptr<const TransferTable>> tables;
        bool whiteRule = false;
    };
    struct Channel {
        int source = 0;  // index into the sources
        int channel = 0; // channel of that source's pixels
        ArrayChoice array;
    };

    // Every source and the alpha part (may be null) must have the pixel size
    // width x height; scale 1, 2, 4 or 8; bits 1 or 2.  Throws ImageError
    // otherwise.
    BandScreener(std::vector<Source> sources, std::vector<Channel> channels, const Part* alpha, int scale,
                 int bits);

    std::size_t OutputWidth() const { return m_outWidth; }
    std::size_t OutputHeight() const { return m_outHeight; }
    std::size_t PackedRowBytes() const { return m_rowBytes; }
    std::size_t Channels() const { return m_channels.size(); }

    // Screens output rows [y, y + rows) (y a multiple of the band height,
    // rows at most kBandRows) of every channel into bitmap[i], which must hold
    // rows x PackedRowBytes() bytes, adding the drops to counts[i].  False when the
    // job asked to stop.
    bool Screen(std::size_t y, std::size_t rows, const std::vector<std::uint8_t*>& bitmaps,
                std::vector<DotCounts>& counts, const ScreenProgress& progress);

    // Sets Level0 of every counter to the output pixel count less the drops.
    void FinishCounts(std::vector<DotCounts>& counts) const;

private:
    std::vector<Source> m_sources;
    std::vector<Channel> m_channels;
    const Part* m_alpha;
    int m_scale;
    int m_bits;
    std::size_t m_width = 0, m_height = 0;
    std::size_t m_outWidth = 0, m_outHeight = 0, m_rowBytes = 0;
    std::vector<std::vector<std::uint8_t>> m_scratch; // one per source
};

} // namespace detail
} // namespace Image
} // namespace Velbrook
