#include "nozzle_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "printhead.h"

namespace Quorvan {

void TransposeNozzleRowsPortable(const std::uint8_t* const* lines, std::size_t from, std::size_t length,
                                 std::size_t pixelEnd, std::uint8_t* first, std::ptrdiff_t step) {
  const std::uint32_t* spread = Brevik::Head::TwoBitSpreadTable();
  for (std::size_t j = 0; j < length; ++j) {
    const std::size_t x = 4 * (from + j);
    if (x >= pixelEnd)
      break;
    std::uint8_t* row = first + (static_cast<std::ptrdiff_t>(x) - 8) * step;
    const std::size_t pixels = pixelEnd - x < 4 ? pixelEnd - x : 4;
    for (std::size_t g = 0; g < kNozzleRowBytes; ++g) {
      const std::uint8_t* const* n = lines + 4 * g;
      // Byte p of the word: pixel p of the four nozzles.
      const std::uint32_t word = spread[n[0][j]] << 6 | spread[n[1][j]] << 4 | spread[n[2][j]] << 2 | spread[n[3][j]];
      for (std::size_t p = 0; p < pixels; ++p)
        row[static_cast<std::ptrdiff_t>(p) * step + static_cast<std::ptrdiff_t>(g)] =
            static_cast<std::uint8_t>(word >> (8 * p));
    }
  }
}

#if defined(__SSE2__)

namespace {

// In every 32-bit lane four nozzles' bytes (nozzle i in byte i, its four
// pixels in bits 7-6, 5-4, 3-2, 1-0) become four pixels' bytes (pixel i in
// byte i, the four nozzles in bits 7-6, ...): a 4 x 4 transposition of 2-bit
// values, done as two exchanges of bit fields.
inline __m128i TransposeQuads(__m128i x) {
  // The 2 x 2 blocks off the diagonal: nozzles 0-1 / pixels 2-3 against
  // nozzles 2-3 / pixels 0-1.
  __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi32(x, 20)), _mm_set1_epi32(0x00000F0F));
  x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 20)));
  // Inside each block, the two values off its diagonal.
  t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi32(x, 10)), _mm_set1_epi32(0x00330033));
  return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 10)));
}

// r[i] byte m becomes r[m] byte i: four rounds of byte interleaving, each
// turning the vector and byte index bits one place further.
inline void Transpose16(__m128i r[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    __m128i t[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      t[2 * k] = _mm_unpacklo_epi8(r[k], r[k + 8]);
      t[2 * k + 1] = _mm_unpackhi_epi8(r[k], r[k + 8]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k)
      r[k] = t[k];
  }
}

} // namespace

void TransposeNozzleRows(const std::uint8_t* const* lines, std::size_t from, std::size_t length,
                         std::size_t pixelEnd, std::uint8_t* first, std::ptrdiff_t step) {
  // A block: 16 bytes of every line, 64 pixels, 64 rows. Per 16 groups of
  // four nozzles (16 bytes of each row): the groups' bytes are interleaved
  // and transposed in 2-bit values, giving per group 16 rows' bytes in each
  // of four vectors, then a byte transposition gives each row's 16 bytes.
  for (std::size_t j = 0; j < length; j += kNozzleRowBlock) {
    const std::size_t x0 = 4 * (from + j);
    if (x0 >= pixelEnd)
      break;
    // Per part of 16 groups, per q: byte m of quads[part][q][g] is pixel
    // x0 + 16q + m of group 16 part + g (after the byte transposition: row
    // x0 + 16q + m, bytes 16 part .. 16 part + 15).
    __m128i quads[kNozzleRowBytes / 16][4][16];
    for (std::size_t part = 0; part < kNozzleRowBytes / 16; ++part) {
      for (std::size_t g = 0; g < 16; ++g) {
        const std::uint8_t* const* n = lines + 4 * (16 * part + g);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n[0] + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n[1] + j));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n[2] + j));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n[3] + j));
        const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
        const __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
        // Lane i of quads[q]: byte 4q + i of the four lines.
        quads[part][0][g] = TransposeQuads(_mm_unpacklo_epi16(ab0, cd0));
        quads[part][1][g] = TransposeQuads(_mm_unpackhi_epi16(ab0, cd0));
        quads[part][2][g] = TransposeQuads(_mm_unpacklo_epi16(ab1, cd1));
        quads[part][3][g] = TransposeQuads(_mm_unpackhi_epi16(ab1, cd1));
      }
      for (std::size_t q = 0; q < 4; ++q)
        Transpose16(quads[part][q]);
    }
    // Whole rows at a time; the next block's rows are asked for meanwhile
    // (the swath data is far larger than the cache).
    const std::size_t rows = pixelEnd - x0 < 64 ? pixelEnd - x0 : 64;
    const std::size_t nextRows = pixelEnd > x0 + 64 ? std::min<std::size_t>(pixelEnd - x0 - 64, 64) : 0;
    std::uint8_t* row = first + (static_cast<std::ptrdiff_t>(x0) - 8) * step;
    for (std::size_t m = 0; m < rows; ++m, row += step) {
      __m128i* out = reinterpret_cast<__m128i*>(row);
      _mm_storeu_si128(out, quads[0][m / 16][m % 16]);
      _mm_storeu_si128(out + 1, quads[1][m / 16][m % 16]);
      _mm_storeu_si128(out + 2, quads[2][m / 16][m % 16]);
      if (m < nextRows) {
        __builtin_prefetch(row + 64 * step, 1);
        __builtin_prefetch(row + 64 * step + static_cast<std::ptrdiff_t>(kNozzleRowBytes) - 1, 1);
      }
    }
  }
}

#else

void TransposeNozzleRows(const std::uint8_t* const* lines, std::size_t from, std::size_t length,
                         std::size_t pixelEnd, std::uint8_t* first, std::ptrdiff_t step) {
  TransposeNozzleRowsPortable(lines, from, length, pixelEnd, first, step);
}

#endif

} // namespace Quorvan
