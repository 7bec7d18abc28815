// Halftone screening kernels.
//
// The drop rule is turned, once per array, into three boundaries per
// threshold t, so that the level of an ink value v is the number of
// boundaries it reaches:
//   B1 = max(t, 1)                       (a drop; an ink value of 0 never
//                                         reaches it)
//   B3 = min(t + (255 - t) / 2, max(2t, t + 52))   (large: the first v with
//         v >= t + (255 - t) / 2, or v >= 2t and v - t > 51)
//   B2 = min(t + 19, B3)                 (medium: v - t > 18)
// B1 <= B2 <= B3 <= 255, so level = [v >= B1] + [v >= B2] + [v >= B3]
// gives exactly the rule of the header (one bit: [v >= B1]).
//
// Each output row runs in two passes over plain byte buffers, neither of
// which branches per pixel or divides: the source channel is gathered (and
// replicated by the scale) into a row of ink values once per source row;
// then 16 pixels at a time are compared with 16 boundaries read from the
// array row (extended so that no read needs a wrap), packed and counted.

#include "image/halftone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "image/image_error.h"
#include "image/img_progress.h"

namespace Velbrook {
namespace Image {

namespace {

// Cleared by tests to check the 16-pixel kernels on machines with AVX2 too.
std::atomic<bool> g_wideKernels{true};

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

// The boundaries of every threshold of an array (B1, or B1, B2, B3), each
// row extended by its first 32 entries again, so that 32 boundaries read
// from any position of a row wrap around the row's end by themselves.
struct Boundaries {
    std::size_t width = 0, height = 0, stride = 0;
    int bits = 0;
    std::vector<std::uint8_t> thresholds; // what they were made from
    std::vector<std::uint8_t> b[3];

    Boundaries() = default;
    Boundaries(const std::uint8_t* t, std::size_t w, std::size_t h, int depth)
        : width(w), height(h), stride(w + 32), bits(depth), thresholds(t, t + w * h) {
        const int planes = bits == 2 ? 3 : 1;
        for (int k = 0; k < planes; ++k)
            b[k].resize(stride * h);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = t + y * w;
            const std::size_t at = y * stride;
            for (std::size_t i = 0; i < w; ++i) {
                const int th = row[i];
                b[0][at + i] = static_cast<std::uint8_t>(std::max(th, 1));
                if (bits == 2) {
                    const int b3 = std::min(th + (255 - th) / 2, std::max(2 * th, th + 52));
                    b[1][at + i] = static_cast<std::uint8_t>(std::min(th + 19, b3));
                    b[2][at + i] = static_cast<std::uint8_t>(b3);
                }
            }
            for (int k = 0; k < planes; ++k)
                for (std::size_t i = w; i < stride; ++i)
                    b[k][at + i] = b[k][at + i - w];
        }
    }

    bool MadeFrom(const std::uint8_t* t, std::size_t w, std::size_t h, int depth) const {
        return bits == depth && width == w && height == h && std::memcmp(thresholds.data(), t, w * h) == 0;
    }
};

// The boundaries of the last arrays screened on this thread: a printer-data
// writer screens band after band with the same few arrays, and making the
// boundaries costs about as much as screening a band. An entry is reused
// only when its thresholds are byte for byte those of the array.
const Boundaries& BoundariesOf(const ThresholdArray& array, int bits) {
    thread_local Boundaries cache[8];
    thread_local unsigned next = 0;
    const std::uint8_t* t = ThresholdData(array);
    const std::size_t w = static_cast<std::size_t>(array.width()), h = static_cast<std::size_t>(array.height());
    for (const Boundaries& entry : cache)
        if (entry.MadeFrom(t, w, h, bits))
            return entry;
    Boundaries& slot = cache[next++ % 8];
    slot = Boundaries(t, w, h, bits);
    return slot;
}

// Walks the boundary positions of successive groups of 16 pixels along an
// array row: position + 16, wrapped, without a division.
struct RowWalk {
    std::size_t position, step, width;
    RowWalk(std::size_t start, std::size_t w, std::size_t pixels = 16)
        : position(start % w), step(pixels % w), width(w) {}
    std::size_t Next() {
        const std::size_t at = position;
        position += step;
        if (position >= width)
            position -= width;
        return at;
    }
};

#if defined(__SSE2__)
// Vector kernels for x86-64 (SSE2 is part of the base instruction set).

// Adds the bytes of a counter vector to a 64-bit total.
inline std::uint64_t SumBytes(__m128i counter) {
    const __m128i sums = _mm_sad_epu8(counter, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

inline __m128i Reaches(__m128i v, const std::uint8_t* bound) { // v >= bound: 0xFF, else 0
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bound));
    return _mm_cmpeq_epi8(_mm_max_epu8(v, b), v);
}

// One bit: `groups` groups of 16 pixels into 2 x groups packed bytes.
void ScreenRow1(const std::uint8_t* v, const std::uint8_t* b1, RowWalk walk, std::uint8_t* packed,
                std::size_t groups, DotCounts& counts) {
    std::uint64_t drops = 0;
    for (std::size_t g = 0; g < groups;) {
        __m128i counter = _mm_setzero_si128();
        const std::size_t end = std::min(groups, g + 255);
        for (; g < end; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * g));
            const __m128i drop = Reaches(a, b1 + walk.Next());
            counter = _mm_sub_epi8(counter, drop);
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
void ScreenRow2(const std::uint8_t* v, const std::uint8_t* b1, const std::uint8_t* b2, const std::uint8_t* b3,
                RowWalk walk, std::uint8_t* packed, std::size_t groups, DotCounts& counts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    std::uint64_t n1 = 0, n2 = 0, n3 = 0; // pixels at level >= 1, >= 2, 3
    for (std::size_t g = 0; g < groups;) {
        __m128i c1 = zero, c2 = zero, c3 = zero;
        const std::size_t end = std::min(groups, g + 255);
        for (; g < end; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * g));
            const std::size_t at = walk.Next();
            const __m128i m1 = Reaches(a, b1 + at);
            const __m128i m2 = Reaches(a, b2 + at);
            const __m128i m3 = Reaches(a, b3 + at);
            c1 = _mm_sub_epi8(c1, m1);
            c2 = _mm_sub_epi8(c2, m2);
            c3 = _mm_sub_epi8(c3, m3);
            const __m128i level = _mm_sub_epi8(_mm_sub_epi8(_mm_sub_epi8(zero, m1), m2), m3);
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
        n1 += SumBytes(c1);
        n2 += SumBytes(c2);
        n3 += SumBytes(c3);
    }
    counts.Level1 += n1 - n2;
    counts.Level2 += n2 - n3;
    counts.Level3 += n3;
}

// The same kernels 32 pixels at a time, for processors with AVX2 (chosen
// at run time). A last odd group of 16 goes through the kernels above.
#if defined(__x86_64__)
#define VELBROOK_AVX2 __attribute__((target("avx2")))
#define VELBROOK_HAVE_AVX2 1

VELBROOK_AVX2 inline std::uint64_t SumBytes256(__m256i counter) {
    const __m256i sums = _mm256_sad_epu8(counter, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

VELBROOK_AVX2 inline __m256i Reaches256(__m256i v, const std::uint8_t* bound) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bound));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, b), v);
}

VELBROOK_AVX2 void ScreenRow1Avx2(const std::uint8_t* v, const std::uint8_t* b1, std::size_t start,
                                  std::size_t width, std::uint8_t* packed, std::size_t groups,
                                  DotCounts& counts) {
    const std::size_t pairs = groups / 2;
    RowWalk walk(start, width, 32);
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::uint64_t drops = 0;
    for (std::size_t g = 0; g < pairs;) {
        __m256i counter = _mm256_setzero_si256();
        const std::size_t end = std::min(pairs, g + 255);
        for (; g < end; ++g) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 32 * g));
            const __m256i drop = Reaches256(a, b1 + walk.Next());
            counter = _mm256_sub_epi8(counter, drop);
            const std::uint32_t mask =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(drop, reverse)));
            std::memcpy(packed + 4 * g, &mask, 4);
        }
        drops += SumBytes256(counter);
    }
    counts.Level1 += drops;
    if (groups % 2)
        ScreenRow1(v + 32 * pairs, b1, RowWalk(walk.position, width), packed + 4 * pairs, 1, counts);
}

VELBROOK_AVX2 void ScreenRow2Avx2(const std::uint8_t* v, const std::uint8_t* b1, const std::uint8_t* b2,
                                  const std::uint8_t* b3, std::size_t start, std::size_t width,
                                  std::uint8_t* packed, std::size_t groups, DotCounts& counts) {
    const std::size_t pairs = groups / 2;
    RowWalk walk(start, width, 32);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
    std::uint64_t n1 = 0, n2 = 0, n3 = 0;
    for (std::size_t g = 0; g < pairs;) {
        __m256i c1 = zero, c2 = zero, c3 = zero;
        const std::size_t end = std::min(pairs, g + 255);
        for (; g < end; ++g) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 32 * g));
            const std::size_t at = walk.Next();
            const __m256i m1 = Reaches256(a, b1 + at);
            const __m256i m2 = Reaches256(a, b2 + at);
            const __m256i m3 = Reaches256(a, b3 + at);
            c1 = _mm256_sub_epi8(c1, m1);
            c2 = _mm256_sub_epi8(c2, m2);
            c3 = _mm256_sub_epi8(c3, m3);
            const __m256i level = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(zero, m1), m2), m3);
            const __m256i pairsOf = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(level, lowByte), 2),
                                                    _mm256_srli_epi16(level, 8));
            const __m256i quads = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(pairsOf, lowWord), 4),
                                                  _mm256_srli_epi32(pairsOf, 16));
            const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(quads, zero), zero);
            const std::uint32_t lo = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
            const std::uint32_t hi = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
            std::memcpy(packed + 8 * g, &lo, 4);
            std::memcpy(packed + 8 * g + 4, &hi, 4);
        }
        n1 += SumBytes256(c1);
        n2 += SumBytes256(c2);
        n3 += SumBytes256(c3);
    }
    counts.Level1 += n1 - n2;
    counts.Level2 += n2 - n3;
    counts.Level3 += n3;
    if (groups % 2)
        ScreenRow2(v + 32 * pairs, b1, b2, b3, RowWalk(walk.position, width), packed + 8 * pairs, 1, counts);
}

bool DetectAvx2() {
    __builtin_cpu_init(); // static initialisation may come before the run time has looked
    return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = DetectAvx2();
#endif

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

#else
// Plain kernels for other processors.

void ScreenRow1(const std::uint8_t* v, const std::uint8_t* b1, RowWalk walk, std::uint8_t* packed,
                std::size_t groups, DotCounts& counts) {
    std::uint64_t drops = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* b = b1 + walk.Next();
        for (int half = 0; half < 2; ++half) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k)
                byte |= unsigned(v[16 * g + 8 * half + k] >= b[8 * half + k]) << (7 - k);
            packed[2 * g + half] = static_cast<std::uint8_t>(byte);
            drops += static_cast<std::uint64_t>(__builtin_popcount(byte));
        }
    }
    counts.Level1 += drops;
}

void ScreenRow2(const std::uint8_t* v, const std::uint8_t* b1, const std::uint8_t* b2, const std::uint8_t* b3,
                RowWalk walk, std::uint8_t* packed, std::size_t groups, DotCounts& counts) {
    std::uint64_t n[4] = {0, 0, 0, 0};
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t at = walk.Next();
        for (int q = 0; q < 4; ++q) {
            unsigned byte = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t x = 16 * g + 4 * q + k, j = at + 4 * q + k;
                const unsigned level = unsigned(v[x] >= b1[j]) + unsigned(v[x] >= b2[j]) + unsigned(v[x] >= b3[j]);
                ++n[level];
                byte |= level << (6 - 2 * k);
            }
            packed[4 * g + q] = static_cast<std::uint8_t>(byte);
        }
    }
    counts.Level1 += n[1];
    counts.Level2 += n[2];
    counts.Level3 += n[3];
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
    if (destination.rows == 0 || outWidth == 0)
        return true;

    const Boundaries& bounds = BoundariesOf(array, bits);
    // Whole groups of 16 pixels: the ink values past the row are 0, which
    // reaches no boundary, so the padding bits come out 0.
    const std::size_t groups = (outWidth + 15) / 16;
    std::vector<std::uint8_t> values(groups * 16 + 16, 0);
    std::vector<std::uint8_t> packed(groups * 4 + 4, 0);
    std::size_t gathered = static_cast<std::size_t>(-1);
#if defined(VELBROOK_HAVE_AVX2)
    const bool useAvx2 = kHasAvx2 && g_wideKernels.load();
#endif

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
        const std::size_t arrayRow = ((offsetY + r) % ah) * bounds.stride;
        const std::uint8_t* b1 = bounds.b[0].data() + arrayRow;
        const std::uint8_t* b2 = bits == 2 ? bounds.b[1].data() + arrayRow : nullptr;
        const std::uint8_t* b3 = bits == 2 ? bounds.b[2].data() + arrayRow : nullptr;
#if defined(VELBROOK_HAVE_AVX2)
        if (useAvx2) {
            if (bits == 1)
                ScreenRow1Avx2(values.data(), b1, offsetX, aw, packed.data(), groups, counts);
            else
                ScreenRow2Avx2(values.data(), b1, b2, b3, offsetX, aw, packed.data(), groups, counts);
        } else
#endif
        if (bits == 1)
            ScreenRow1(values.data(), b1, RowWalk(offsetX, aw), packed.data(), groups, counts);
        else
            ScreenRow2(values.data(), b1, b2, b3, RowWalk(offsetX, aw), packed.data(), groups, counts);
        std::memcpy(destination.data + static_cast<std::ptrdiff_t>(r) * destination.rowBytes, packed.data(), rowBytes);
    }
    return true;
}

bool SetWideScreeningKernels(bool on) {
    return g_wideKernels.exchange(on);
}

void ScreenPlanes(const PlaneSource& source, int channels, const ThresholdList& list,
                  std::vector<Gray8Image>& planes, int scale, int bits,
                  std::vector<DotCounts>& counts, const ScreenProgress& progress) {
    const std::size_t n = list.size();
    if (n == 0)
        throw ImageError("No threshold arrays to screen with", -1);
    for (const ThresholdArray& array : list)
        if (array.width() == 0 || array.height() == 0)
            throw ImageError(kThresholdEmptyArray, -1);
    // Everything is checked before the first plane is appended.
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8)
        throw ImageError("Screening scale must be 1, 2, 4 or 8", -1);
    if (bits != 1 && bits != 2)
        throw ImageError("Halftone depth must be 1 or 2 bits", -1);
    if (channels < 1 || channels > source.pixelBytes)
        throw ImageError("Screening needs 1 to 4 channels of 8 bits", -1);
    const std::size_t c = static_cast<std::size_t>(channels);
    const std::size_t outWidth = source.width * static_cast<std::size_t>(scale);
    const std::size_t outHeight = source.height * static_cast<std::size_t>(scale);
    const std::size_t rowBytes = HalftoneRowBytes(outWidth, bits);
    CheckImageSize(static_cast<std::int64_t>(rowBytes), static_cast<std::int64_t>(outHeight));
    counts.assign(c, DotCounts());
    // Room first: the image library copies (not moves) planes when the list
    // grows.
    planes.reserve(planes.size() + c);
    const int k = c > n ? static_cast<int>(std::ceil(double(c - n) / double(n))) : 1;
    for (std::size_t i = 0; i < c; ++i) {
        const ThresholdArray& array = list[i % n];
        std::size_t ox = 0, oy = 0;
        if (i >= n) {
            ox = static_cast<std::size_t>(array.width()) / static_cast<std::size_t>(k);
            oy = static_cast<std::size_t>(array.height()) / static_cast<std::size_t>(k);
        }
        // An empty plane stays unallocated (the image library loses a
        // zero-byte allocation otherwise).
        if (outHeight && rowBytes)
            planes.emplace_back(static_cast<std::ptrdiff_t>(rowBytes), static_cast<std::ptrdiff_t>(outHeight));
        else
            planes.emplace_back();
        Gray8Image& plane = planes.back();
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

ScreenProgress HalftoningProgress() {
    return [](std::int64_t row, std::uint64_t rows) {
        return ReportProgress("halftoning image", row, rows, nullptr) == 1;
    };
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
    ScreenPlanes(SourceOf(pixels), ChannelCount(pixels), *list, planes, scale, bits, counts, HalftoningProgress());
}

} // namespace Image
} // namespace Velbrook
