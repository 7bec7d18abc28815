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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/image_error.h"
#include "image/img_progress.h"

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

#if !defined(__SSE2__)
// Plain versions for other processors.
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
#endif

#if defined(__SSE2__)
// Vector versions for x86-64 (SSE2 is part of the base instruction set).

// Adds the bytes of a 0/1 counter vector to a 64-bit total.
inline std::uint64_t SumBytes(__m128i counter) {
    const __m128i sums = _mm_sad_epu8(counter, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

inline __m128i GreaterEqual(__m128i a, __m128i b) { // unsigned a >= b, as 0xFF / 0
    return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a);
}

// One bit: `groups` groups of 16 pixels into 2 x groups packed bytes.
void ScreenRow1(const std::uint8_t* v, const std::uint8_t* t, std::uint8_t* packed, std::size_t groups,
                DotCounts& counts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    std::uint64_t drops = 0;
    for (std::size_t g = 0; g < groups;) {
        __m128i counter = zero;
        const std::size_t end = std::min(groups, g + 255);
        for (; g < end; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * g));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * g));
            const __m128i drop = _mm_andnot_si128(_mm_cmpeq_epi8(a, zero), GreaterEqual(a, b));
            counter = _mm_add_epi8(counter, _mm_and_si128(drop, one));
            // Reverse each run of eight bytes so that the mask takes the
            // first pixel into the top bit of its byte.
            __m128i r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(drop, 0x1B), 0x1B);
            r = _mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8));
            const std::uint16_t mask = static_cast<std::uint16_t>(_mm_movemask_epi8(r));
            std::memcpy(packed + 2 * g, &mask, 2);
        }
        drops += SumBytes(counter);
    }
    counts.Level1 += drops;
}

// Two bits: `groups` groups of 16 pixels into 4 x groups packed bytes.
void ScreenRow2(const std::uint8_t* v, const std::uint8_t* t, std::uint8_t* packed, std::size_t groups,
                DotCounts& counts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i three = _mm_set1_epi8(3);
    const __m128i low7 = _mm_set1_epi8(0x7F);
    const __m128i c19 = _mm_set1_epi8(19);
    const __m128i c52 = _mm_set1_epi8(52);
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    std::uint64_t l1 = 0, l2 = 0, l3 = 0;
    for (std::size_t g = 0; g < groups;) {
        __m128i n1 = zero, n2 = zero, n3 = zero;
        const std::size_t end = std::min(groups, g + 255);
        for (; g < end; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * g));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * g));
            const __m128i ge = GreaterEqual(a, b);
            const __m128i d = _mm_sub_epi8(a, b); // meaningful where a >= b
            // half = b + (255 - b) / 2
            const __m128i half = _mm_add_epi8(b, _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(b, _mm_set1_epi8(-1)), 1), low7));
            const __m128i aHalf = _mm_and_si128(_mm_srli_epi16(a, 1), low7);
            const __m128i big = _mm_or_si128(GreaterEqual(a, half),
                                             _mm_and_si128(GreaterEqual(aHalf, b), GreaterEqual(d, c52)));
            const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi8(a, zero), _mm_set1_epi8(-1));
            // 0, 1 or 2 from ge and d > 18, then 3 where big; 0 where a is 0
            __m128i level = _mm_add_epi8(_mm_and_si128(ge, one), _mm_and_si128(_mm_and_si128(ge, GreaterEqual(d, c19)), one));
            level = _mm_or_si128(level, _mm_and_si128(big, three));
            level = _mm_and_si128(level, nonzero);
            n1 = _mm_sub_epi8(n1, _mm_cmpeq_epi8(level, one));
            n2 = _mm_sub_epi8(n2, _mm_cmpeq_epi8(level, two));
            n3 = _mm_sub_epi8(n3, _mm_cmpeq_epi8(level, three));
            // Pairs of levels to 4-bit values (first pixel high), pairs of
            // those to bytes, then the bytes out of their 32-bit lanes.
            const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(level, lowByte), 2),
                                               _mm_srli_epi16(level, 8));
            const __m128i quads = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, lowWord), 4),
                                               _mm_srli_epi32(pairs, 16));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(quads, zero), zero);
            const std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
            std::memcpy(packed + 4 * g, &word, 4);
        }
        l1 += SumBytes(n1);
        l2 += SumBytes(n2);
        l3 += SumBytes(n3);
    }
    counts.Level1 += l1;
    counts.Level2 += l2;
    counts.Level3 += l3;
}

// Channel `channel` of `count` 4-byte pixels, repeated S times.
template <int S>
inline void StoreScaled(__m128i v, std::uint8_t* out) {
    if (S == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    } else {
        const __m128i lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
        if (S == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
        } else {
            const __m128i q[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo),
                                  _mm_unpacklo_epi16(hi, hi), _mm_unpackhi_epi16(hi, hi)};
            for (int k = 0; k < 4; ++k) {
                if (S == 4) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), q[k]);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), _mm_unpacklo_epi32(q[k], q[k]));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16), _mm_unpackhi_epi32(q[k], q[k]));
                }
            }
        }
    }
}

// Vector gathering of 1- and 4-byte pixels; returns the pixels done (whole
// groups of 16 that lie inside the row), the rest is left to the plain loop.
template <int S>
std::size_t GatherVector(const std::uint8_t* row, int pixelBytes, int channel, std::size_t width, std::uint8_t* out) {
    const std::size_t groups = width / 16;
    if (pixelBytes == 1) {
        for (std::size_t g = 0; g < groups; ++g)
            StoreScaled<S>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * g)), out + 16 * S * g);
        return groups * 16;
    }
    if (pixelBytes == 4) {
        const __m128i mask = _mm_set1_epi32(0xFF);
        const int shift = 8 * channel;
        for (std::size_t g = 0; g < groups; ++g) {
            const __m128i* p = reinterpret_cast<const __m128i*>(row + 64 * g);
            const __m128i s0 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p), _mm_cvtsi32_si128(shift)), mask);
            const __m128i s1 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 1), _mm_cvtsi32_si128(shift)), mask);
            const __m128i s2 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 2), _mm_cvtsi32_si128(shift)), mask);
            const __m128i s3 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 3), _mm_cvtsi32_si128(shift)), mask);
            const __m128i v = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
            StoreScaled<S>(v, out + 16 * S * g);
        }
        return groups * 16;
    }
    return 0;
}

std::size_t GatherVectorScaled(const std::uint8_t* row, int pixelBytes, int channel, std::size_t width, int scale,
                               std::uint8_t* out) {
    switch (scale) {
    case 1: return GatherVector<1>(row, pixelBytes, channel, width, out);
    case 2: return GatherVector<2>(row, pixelBytes, channel, width, out);
    case 4: return GatherVector<4>(row, pixelBytes, channel, width, out);
    default: return GatherVector<8>(row, pixelBytes, channel, width, out);
    }
}
#endif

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
    const std::size_t groups = (outWidth + 15) / 16;
    const std::size_t padded = groups * 16 + 16;
    std::vector<std::uint8_t> values(padded, 0), thresholds(padded, 0);
#if defined(__SSE2__)
    std::vector<std::uint8_t> packed(groups * 4 + 4, 0);
#else
    std::vector<std::uint8_t> levels(padded, 0);
#endif
    const std::uint8_t* tdata = ThresholdData(array);
    const std::size_t startX = offsetX % aw;
    std::size_t gathered = static_cast<std::size_t>(-1);

    for (std::size_t r = 0; r < destination.rows; ++r) {
        if (r % 10 == 0 && progress &&
            !progress(static_cast<std::int64_t>(r), static_cast<std::uint64_t>(destination.rows)))
            return false;
        const std::size_t sy = r / static_cast<std::size_t>(scale);
        if (sy != gathered) {
            const std::uint8_t* row = source.data + static_cast<std::ptrdiff_t>(sy) * source.rowBytes;
            std::size_t done = 0;
#if defined(__SSE2__)
            done = GatherVectorScaled(row, source.pixelBytes, channel, source.width, scale, values.data());
#endif
            GatherScaled(row + done * static_cast<std::size_t>(source.pixelBytes) + channel, source.pixelBytes,
                         source.width - done, scale, values.data() + done * static_cast<std::size_t>(scale));
            gathered = sy;
        }
        TileRow(tdata + ((offsetY + r) % ah) * aw, aw, startX, outWidth, thresholds.data());
        std::uint8_t* out = destination.data + static_cast<std::ptrdiff_t>(r) * destination.rowBytes;
#if defined(__SSE2__)
        if (bits == 1)
            ScreenRow1(values.data(), thresholds.data(), packed.data(), groups, counts);
        else
            ScreenRow2(values.data(), thresholds.data(), packed.data(), groups, counts);
        std::memcpy(out, packed.data(), rowBytes);
#else
        if (bits == 1) {
            Levels1(values.data(), thresholds.data(), levels.data(), outWidth);
            Pack1(levels.data(), out, rowBytes);
        } else {
            Levels2(values.data(), thresholds.data(), levels.data(), outWidth);
            Pack2(levels.data(), out, rowBytes);
        }
        Count(out, rowBytes, bits, counts);
#endif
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

PlaneSource SourceOf(const PixelImage& pixels) {
    PlaneSource source;
    source.data = PixelData(pixels);
    source.rowBytes = static_cast<std::ptrdiff_t>(RowBytes(pixels));
    source.pixelBytes = static_cast<int>(BytesPerPixel(pixels));
    source.width = static_cast<std::size_t>(PixelWidth(pixels));
    source.height = static_cast<std::size_t>(PixelHeight(pixels));
    if (source.data == nullptr)
        source.width = source.height = 0;
    return source;
}

void ScreenImage(const PixelImage& pixels, std::vector<Gray8Image>& planes, int scale, int bits,
                 std::vector<DotCounts>& counts, const boost::filesystem::path& dataFolder) {
    const std::shared_ptr<const ThresholdList> list = GetThresholdList(dataFolder);
    ScreenPlanes(SourceOf(pixels), ChannelCount(pixels), *list, planes, scale, bits, counts,
                 [](std::int64_t row, std::uint64_t rows) {
                     return ReportProgress("halftoning image", row, rows, nullptr) == 1;
                 });
}

} // namespace Image
} // namespace Velbrook
