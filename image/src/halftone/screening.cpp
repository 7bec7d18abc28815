// Halftone screening kernels.
//
// Each output row runs in three passes over plain byte buffers, none of
// which branches per pixel or divides: the source channel is gathered (and
// replicated by the scale) into a row of ink values once per source row; the
// threshold row is tiled into a row of thresholds starting at the horizontal
// offset; then the drop levels are computed byte-wise and packed eight (one
// bit) or four (two bits) at a time with one multiplication. Dots are
// counted on the packed words.

#include "image/halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "image/image_error.h"

namespace Velbrook {
namespace Image {

namespace {

// Gathers channel bytes of one source row, each repeated `S` times.
template <int S>
void GatherRow(const std::uint8_t* src, int pixelBytes, std::size_t width, std::uint8_t* out) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t v = src[x * static_cast<std::size_t>(pixelBytes)];
        for (int k = 0; k < S; ++k)
            out[x * S + k] = v;
    }
}

template <int S, int P>
void GatherRowFixed(const std::uint8_t* src, std::size_t width, std::uint8_t* out) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t v = src[x * P];
        for (int k = 0; k < S; ++k)
            out[x * S + k] = v;
    }
}

template <int S>
void Gather(const std::uint8_t* src, int pixelBytes, std::size_t width, std::uint8_t* out) {
    switch (pixelBytes) {
    case 1: GatherRowFixed<S, 1>(src, width, out); break;
    case 3: GatherRowFixed<S, 3>(src, width, out); break;
    case 4: GatherRowFixed<S, 4>(src, width, out); break;
    default: GatherRow<S>(src, pixelBytes, width, out); break;
    }
}

void GatherScaled(const std::uint8_t* src, int pixelBytes, std::size_t width, int scale,
                  std::uint8_t* out) {
    switch (scale) {
    case 1: Gather<1>(src, pixelBytes, width, out); break;
    case 2: Gather<2>(src, pixelBytes, width, out); break;
    case 4: Gather<4>(src, pixelBytes, width, out); break;
    default: Gather<8>(src, pixelBytes, width, out); break;
    }
}

// out[x] = row[(start + x) mod period] for x < count.
void TileRow(const std::uint8_t* row, std::size_t period, std::size_t start, std::size_t count,
             std::uint8_t* out) {
    std::size_t done = std::min(count, period - start);
    std::memcpy(out, row + start, done);
    while (done < count) {
        const std::size_t n = std::min(period, count - done);
        std::memcpy(out + done, row, n);
        done += n;
    }
}

void Levels1(const std::uint8_t* __restrict v, const std::uint8_t* __restrict t,
             std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint8_t a = v[x];
        const std::uint8_t b = t[x];
        out[x] = static_cast<std::uint8_t>((a >= b) & (a != 0));
    }
}

void Levels2(const std::uint8_t* __restrict v, const std::uint8_t* __restrict t,
             std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint8_t a = v[x];
        const std::uint8_t b = t[x];
        const std::uint8_t ge = a >= b;
        const std::uint8_t d = static_cast<std::uint8_t>(a - b); // valid where a >= b
        const std::uint8_t half = static_cast<std::uint8_t>(b + ((255 - b) >> 1));
        const std::uint8_t three = (a >= half) | (((a >> 1) >= b) & (d > 51));
        std::uint8_t level = static_cast<std::uint8_t>(ge + (ge & (d > 18)));
        level = static_cast<std::uint8_t>(level | (three * 3));
        out[x] = static_cast<std::uint8_t>(level & -static_cast<std::uint8_t>(a != 0));
    }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Eight bytes of 0/1 to one byte, the first byte in the top bit.
void Pack1(const std::uint8_t* levels, std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        std::uint64_t x;
        std::memcpy(&x, levels + 8 * i, 8);
        out[i] = static_cast<std::uint8_t>((x * 0x8040201008040201ull) >> 56);
    }
}
// Four bytes of 0..3 to one byte, the first in the top two bits.
void Pack2(const std::uint8_t* levels, std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        std::uint32_t x;
        std::memcpy(&x, levels + 4 * i, 4);
        out[i] = static_cast<std::uint8_t>((x * 0x40100401u) >> 24);
    }
}
#else
void Pack1(const std::uint8_t* levels, std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k)
            b |= unsigned(levels[8 * i + k]) << (7 - k);
        out[i] = static_cast<std::uint8_t>(b);
    }
}
void Pack2(const std::uint8_t* levels, std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned b = 0;
        for (int k = 0; k < 4; ++k)
            b |= unsigned(levels[4 * i + k]) << (6 - 2 * k);
        out[i] = static_cast<std::uint8_t>(b);
    }
}
#endif

inline unsigned Popcount(std::uint64_t x) {
    return static_cast<unsigned>(__builtin_popcountll(x));
}

void Count(const std::uint8_t* row, std::size_t bytes, int bits, DotCounts& counts) {
    std::uint64_t l1 = 0, l2 = 0, l3 = 0;
    std::size_t i = 0;
    auto word = [&](std::uint64_t w) {
        if (bits == 1) {
            l1 += Popcount(w);
        } else {
            const std::uint64_t lo = w & 0x5555555555555555ull;
            const std::uint64_t hi = (w >> 1) & 0x5555555555555555ull;
            l1 += Popcount(lo & ~hi);
            l2 += Popcount(hi & ~lo);
            l3 += Popcount(hi & lo);
        }
    };
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + i, 8);
        word(w);
    }
    if (i < bytes) {
        std::uint64_t w = 0;
        std::memcpy(&w, row + i, bytes - i);
        word(w);
    }
    counts.Level1 += l1;
    counts.Level2 += l2;
    counts.Level3 += l3;
}

} // namespace

bool ScreenPlane(const ThresholdArray& array, const PlaneSource& source, int channel,
                 std::size_t offsetX, std::size_t offsetY, int scale, int bits,
                 const PlaneBitmap& destination, DotCounts& counts, const ScreenProgress& progress) {
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8)
        throw std::invalid_argument("screening scale must be 1, 2, 4 or 8");
    if (bits != 1 && bits != 2)
        throw std::invalid_argument("halftone depth must be 1 or 2 bits");
    const std::size_t aw = static_cast<std::size_t>(array.width());
    const std::size_t ah = static_cast<std::size_t>(array.height());
    if (aw == 0 || ah == 0)
        throw std::invalid_argument("empty threshold array");
    if (channel < 0 || channel >= source.pixelBytes)
        throw std::invalid_argument("channel outside the source pixel");
    const std::size_t outWidth = source.width * static_cast<std::size_t>(scale);
    const std::size_t rowBytes = HalftoneRowBytes(outWidth, bits);
    if (destination.rows > source.height * static_cast<std::size_t>(scale) ||
        (destination.rows > 0 && destination.rowBytes < static_cast<std::ptrdiff_t>(rowBytes)))
        throw std::invalid_argument("halftone bitmap does not fit the source");

    // Room for whole packing groups; the tail stays 0 (an ink value of 0
    // never prints), so padding bits come out 0.
    const std::size_t padded = rowBytes * 8 / static_cast<std::size_t>(bits) + 8;
    std::vector<std::uint8_t> values(padded, 0), thresholds(padded, 0), levels(padded, 0);
    const std::uint8_t* tdata = ThresholdData(array);
    const std::size_t startX = offsetX % aw;
    std::size_t gathered = static_cast<std::size_t>(-1);

    for (std::size_t r = 0; r < destination.rows; ++r) {
        if (r % 10 == 0 && progress &&
            !progress(static_cast<std::int64_t>(r), static_cast<std::uint64_t>(destination.rows)))
            return false;
        const std::size_t sy = r / static_cast<std::size_t>(scale);
        if (sy != gathered) {
            GatherScaled(source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes + channel,
                         source.pixelBytes, source.width, scale, values.data());
            gathered = sy;
        }
        TileRow(tdata + ((offsetY + r) % ah) * aw, aw, startX, outWidth, thresholds.data());
        std::uint8_t* out = destination.data + static_cast<std::ptrdiff_t>(r) * destination.rowBytes;
        if (bits == 1) {
            Levels1(values.data(), thresholds.data(), levels.data(), outWidth);
            Pack1(levels.data(), out, rowBytes);
        } else {
            Levels2(values.data(), thresholds.data(), levels.data(), outWidth);
            Pack2(levels.data(), out, rowBytes);
        }
        Count(out, rowBytes, bits, counts);
    }
    return true;
}

void ScreenPlanes(const PlaneSource& source, int channels, const ThresholdList& list,
                  std::vector<boost::gil::gray8_image_t>& planes, int scale, int bits,
                  std::vector<DotCounts>& counts, const ScreenProgress& progress) {
    const std::size_t n = list.size();
    if (n == 0)
        throw ImageError("No threshold arrays to screen with", -1);
    for (const ThresholdArray& array : list)
        if (array.width() == 0 || array.height() == 0)
            throw ImageError(kThresholdEmptyArray, -1);
    const std::size_t c = static_cast<std::size_t>(channels);
    counts.assign(c, DotCounts());
    const int k = c > n ? static_cast<int>(std::ceil(double(c - n) / double(n))) : 1;
    const std::size_t outWidth = source.width * static_cast<std::size_t>(scale);
    const std::size_t outHeight = source.height * static_cast<std::size_t>(scale);
    const std::size_t rowBytes = HalftoneRowBytes(outWidth, bits);
    for (std::size_t i = 0; i < c; ++i) {
        const ThresholdArray& array = list[i % n];
        std::size_t ox = 0, oy = 0;
        if (i >= n) {
            ox = static_cast<std::size_t>(array.width()) / static_cast<std::size_t>(k);
            oy = static_cast<std::size_t>(array.height()) / static_cast<std::size_t>(k);
        }
        planes.emplace_back(static_cast<std::ptrdiff_t>(rowBytes), static_cast<std::ptrdiff_t>(outHeight));
        boost::gil::gray8_image_t& plane = planes.back();
        PlaneBitmap bitmap;
        bitmap.rows = outHeight;
        bitmap.rowBytes = static_cast<std::ptrdiff_t>(rowBytes);
        bitmap.data = outHeight && rowBytes ? &boost::gil::view(plane)(0, 0)[0] : nullptr;
        if (outHeight && rowBytes)
            ScreenPlane(array, source, static_cast<int>(i), ox, oy, scale, bits, bitmap, counts[i], progress);
        const std::uint64_t total = static_cast<std::uint64_t>(outWidth) * outHeight;
        counts[i].Level0 = total - counts[i].Level1 - counts[i].Level2 - counts[i].Level3;
    }
}

} // namespace Image
} // namespace Velbrook
