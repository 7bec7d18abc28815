/*
 * Checks the widening and narrowing of rows of one-bit pixels, where the first pixel is the most
 * significant bit of the first byte. Widening repeats each pixel f times; narrowing sets an output
 * pixel if any of its f input pixels is set. Fixed rows with known results come first, then random
 * rows compared with slow pixel-by-pixel references, and last short outputs, empty rows and a
 * refused factor.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "row_width.h"

// This file's own names: test files are compiled together in batches.
namespace row_width_test {

using namespace Brevik::Image;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool Pixel(const Bytes& row, std::size_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }
void SetPixel(Bytes& row, std::size_t i) { row[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8)); }

// Plain references: pixel by pixel, first pixel in the most significant bit.
Bytes ReferenceExpand(const Bytes& in, unsigned f) {
  Bytes out(in.size() * f, 0);
  for (std::size_t i = 0; i < in.size() * 8; ++i)
    if (Pixel(in, i))
      for (unsigned k = 0; k < f; ++k)
        SetPixel(out, i * f + k);
  return out;
}

Bytes ReferenceReduce(const Bytes& in, unsigned f) {
  // Rounds up, so a partly filled last group still gets a byte: 3 bytes at factor 4 give 1.
  const std::size_t outBytes = (in.size() + f - 1) / f;
  Bytes out(outBytes, 0);
  for (std::size_t o = 0; o < outBytes * 8; ++o) {
    bool any = false;
    for (unsigned k = 0; k < f; ++k) {
      const std::size_t i = o * f + k;
      // Pixels past the end of the input count as blank.
      if (i < in.size() * 8 && Pixel(in, i))
        any = true;
    }
    if (any)
      SetPixel(out, o);
  }
  return out;
}

Bytes Expand(unsigned f, const Bytes& in) {
  // The 0xEE filling makes an output byte that ExpandRow leaves unwritten show up as a mismatch.
  Bytes out(in.size() * f, 0xEE);
  ExpandRow(f, in, out);
  return out;
}

Bytes Reduce(unsigned f, const Bytes& in) {
  Bytes out((in.size() + f - 1) / f, 0xEE);
  ReduceRow(f, in, out);
  return out;
}

} // namespace

TEST(RowWidth, KnownRows) {
  EXPECT_EQ(Expand(2, {0x81}), (Bytes{0xC0, 0x03}));
  EXPECT_EQ(Expand(4, {0x81}), (Bytes{0xF0, 0x00, 0x00, 0x0F}));
  EXPECT_EQ(Reduce(2, {0x40, 0x01}), Bytes{0x81});
  EXPECT_EQ(Reduce(2, {0x00, 0x00}), Bytes{0x00});
  EXPECT_EQ(Reduce(8, {255, 0, 0, 0, 0, 0, 0, 7}), Bytes{0x81});
  Bytes sixteen(16, 0);
  sixteen[2] = 1;
  sixteen[15] = 9;
  // Byte 2 holds pixels 16 to 23, which fall in output pixel 1 (0x40); byte 15 falls in output
  // pixel 7 (0x01).
  EXPECT_EQ(Reduce(16, sixteen), Bytes{0x41});
  // Pixels 3, 15 and 16 are set and go to output pixels 0, 3 and 4, so 0x80, 0x10 and 0x08 add up
  // to 0x98.
  EXPECT_EQ(Reduce(4, {0x10, 0x01, 0x80}), Bytes{0x98});
}

TEST(RowWidth, WholeByteWideningStartsWithTheMostSignificantBit) {
  Bytes e8 = Expand(8, {0x80});
  EXPECT_EQ(e8, (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  Bytes e16 = Expand(16, {0x01});
  EXPECT_EQ(Bytes(e16.begin(), e16.begin() + 14), Bytes(14, 0));
  EXPECT_EQ(Bytes(e16.begin() + 14, e16.end()), (Bytes{0xFF, 0xFF}));
  Bytes e32 = Expand(32, {0x40});
  EXPECT_EQ(Bytes(e32.begin() + 4, e32.begin() + 8), Bytes(4, 0xFF));
  EXPECT_EQ(std::count(e32.begin(), e32.end(), 0xFF), 4);
}

TEST(RowWidth, MatchesThePlainReferenceOnRandomRows) {
  std::mt19937 rng(2024);
  for (unsigned f : {2u, 4u, 8u, 16u, 32u}) {
    for (int trial = 0; trial < 100; ++trial) {
      // Lengths run from 1 to 97 bytes, so many aren't multiples of the factor.
      Bytes row(1 + rng() % 97);
      for (auto& b : row)
        b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
      EXPECT_EQ(Expand(f, row), ReferenceExpand(row, f)) << "factor " << f;
      EXPECT_EQ(Reduce(f, row), ReferenceReduce(row, f)) << "factor " << f;
      // Narrowing undoes widening.
      EXPECT_EQ(Reduce(f, Expand(f, row)), row) << "factor " << f;
    }
  }
}

TEST(RowWidth, FillsNoMoreThanTheOutputHolds) {
  for (unsigned f : {2u, 4u, 8u, 16u, 32u}) {
    const Bytes in(5, 0xFF);
    // Even factor 2 would need 10 bytes for this input; the row must stop at 3.
    Bytes shortOut(3, 0);
    ExpandRow(f, in, shortOut);
    EXPECT_EQ(shortOut, Bytes(3, 0xFF));
    Bytes narrow(1, 0);
    ReduceRow(f, Bytes(200, 0x01), narrow);
    EXPECT_EQ(narrow.size(), 1u);
  }
}

TEST(RowWidth, EmptyRowsAreRefused) {
  for (unsigned f : {2u, 4u, 8u, 16u, 32u}) {
    Bytes none;
    Bytes some(4, 0);
    try {
      // Both rows are empty, and the error has to name the input.
      ExpandRow(f, none, none);
      FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The input array cannot be null.");
    }
    try {
      ReduceRow(f, some, none);
      FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The output array cannot be null.");
    }
  }
  Bytes in(1, 0), out(4, 0);
  // Both rows have room here, so the factor 3 alone causes the refusal.
  EXPECT_THROW(ExpandRow(3, in, out), std::invalid_argument);
}

} // namespace row_width_test
