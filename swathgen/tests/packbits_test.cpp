#include <gtest/gtest.h>

#include <random>

#include "packbits.h"

// This file's own names: test files are compiled together in batches.
namespace packbits_test {

using namespace Brevik::Image;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Encode(const Bytes& in) {
  Bytes out(in.size() / 128 + in.size() + 13, 0xEE);
  const std::int64_t n = PackBitsEncode(out, in.data(), static_cast<std::int64_t>(in.size()));
  out.resize(12 + static_cast<std::size_t>(n));
  return Bytes(out.begin() + 12, out.end());
}

Bytes Decode(const Bytes& packed, std::size_t size, std::int64_t* result = nullptr) {
  Bytes out(size, 0xEE);
  const std::int64_t n = PackBitsDecode(out, packed.data(), static_cast<std::int64_t>(packed.size()));
  if (result)
    *result = n;
  return out;
}

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

Bytes Distinct(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i);
  return b;
}

} // namespace

TEST(PackBits, EncodesTheClassicCases) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  };
  Bytes literal128 = {0x7F};
  Bytes d129 = Distinct(129);
  literal128.insert(literal128.end(), d129.begin(), d129.begin() + 128);
  literal128.push_back(0x00);
  literal128.push_back(d129.back());
  const std::vector<Case> cases = {
      {"run then single", {0x41, 0x41, 0x41, 0x41, 0x42}, {0xFD, 0x41, 0x00, 0x42}},
      {"two-byte run folded into the literal", {0x41, 0x42, 0x42, 0x43}, {0x03, 0x41, 0x42, 0x42, 0x43}},
      {"run of 130", Repeat(0x58, 130), {0x81, 0x58, 0xFF, 0x58}},
      {"run of 128", Repeat(0x07, 128), {0x81, 0x07}},
      {"run of 129 leaves a single byte", Repeat(0x07, 129), {0x81, 0x07, 0x00, 0x07}},
      {"129 different bytes", d129, literal128},
      {"single byte", {0x99}, {0x00, 0x99}},
      {"two equal bytes", {0x99, 0x99}, {0xFF, 0x99}},
      {"alternating", {1, 2, 1, 2, 1}, {0x04, 1, 2, 1, 2, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Encode(c.in), c.out) << c.what;
}

TEST(PackBits, EncodesNothingForAnEmptyCount) {
  Bytes out(20, 0xEE);
  const Bytes in = {1, 2, 3};
  EXPECT_EQ(PackBitsEncode(out, in.data(), 0), 0);
  EXPECT_EQ(PackBitsEncode(out, in.data(), -5), 0);
  EXPECT_EQ(out, Bytes(20, 0xEE));
}

TEST(PackBits, LeavesTheCallersTwelveBytes) {
  Bytes out(40, 0xAB);
  const Bytes in = {5, 5, 5};
  ASSERT_EQ(PackBitsEncode(out, in.data(), 3), 2);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), Bytes(12, 0xAB));
  EXPECT_EQ(out[12], 0xFE);
  EXPECT_EQ(out[13], 5);
}

TEST(PackBits, RoundTripsRandomRows) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = 1 + rng() % 700;
    Bytes in(n);
    // Mixtures of runs and noise, the shapes halftoned rows have.
    const unsigned style = rng() % 4;
    for (std::size_t i = 0; i < n; ++i) {
      switch (style) {
      case 0: in[i] = static_cast<std::uint8_t>(rng()); break;
      case 1: in[i] = static_cast<std::uint8_t>(rng() % 2 ? 0 : 0xFF); break;
      case 2: in[i] = static_cast<std::uint8_t>((i / (1 + rng() % 5)) % 3); break;
      default: in[i] = static_cast<std::uint8_t>(i % 200 < 150 ? 0 : rng()); break;
      }
    }
    const Bytes packed = Encode(in);
    std::int64_t decoded = 0;
    EXPECT_EQ(Decode(packed, n, &decoded), in) << "trial " << trial;
    EXPECT_EQ(decoded, static_cast<std::int64_t>(n));
  }
}

TEST(PackBits, WorstCasesFitTheSwathWritersBuffer) {
  // Nearly full literals, each followed by a two-byte run that cannot be
  // folded in, and long literals broken by runs: the packets still fit the
  // count / 128 + count + 13 bytes the swath writer provides.
  std::vector<Bytes> inputs(2);
  for (int k = 0; k < 50; ++k) {
    for (int i = 0; i < 127; ++i)
      inputs[0].push_back(static_cast<std::uint8_t>(i % 2 ? 1 : 2));
    inputs[0].push_back(9);
    inputs[0].push_back(9);
    for (int i = 0; i < 128; ++i)
      inputs[1].push_back(static_cast<std::uint8_t>(i));
    inputs[1].push_back(7);
    inputs[1].push_back(7);
  }
  for (const Bytes& in : inputs) {
    const std::size_t room = in.size() / 128 + in.size() + 13;
    Bytes out(room, 0);
    const std::int64_t n = PackBitsEncode(out, in.data(), static_cast<std::int64_t>(in.size()));
    EXPECT_EQ(out.size(), room);
    ASSERT_LE(12 + static_cast<std::size_t>(n), room);
    const Bytes packed(out.begin() + 12, out.begin() + 12 + n);
    EXPECT_EQ(Decode(packed, in.size()), in);
  }
  // A buffer that is too short grows instead of being overrun.
  Bytes tiny(12, 0);
  const Bytes in = Distinct(100);
  const std::int64_t n = PackBitsEncode(tiny, in.data(), 100);
  EXPECT_EQ(n, 101);
  ASSERT_GE(tiny.size(), 113u);
  EXPECT_EQ(Decode(Bytes(tiny.begin() + 12, tiny.begin() + 113), 100), in);
}

TEST(PackBits, DecodesHostileInputWithoutOverrun) {
  struct Case {
    const char* what;
    Bytes in;
    std::size_t outSize;
    Bytes stored;
    std::int64_t result;
  };
  const std::vector<Case> cases = {
      {"exact", {0xFD, 0x41, 0x00, 0x42}, 5, {0x41, 0x41, 0x41, 0x41, 0x42}, 5},
      {"output too short", {0xFD, 0x41, 0x00, 0x42}, 3, {0x41, 0x41, 0x41}, 4},
      {"no-operation header", {0x80, 0x00, 0x41}, 1, {0x41}, 1},
      {"literal promising more than the input", {0x05, 0x41, 0x42}, 6,
       {0x41, 0x42, 0xEE, 0xEE, 0xEE, 0xEE}, 2},
      {"run without its byte", {0x81}, 4, {0xEE, 0xEE, 0xEE, 0xEE}, 0},
      {"run of 128 into 2 bytes", {0x81, 0x11}, 2, {0x11, 0x11}, 128},
      {"literal of 128 into 1 byte", Bytes(129, 0x7F), 1, {0x7F}, 128},
      {"nothing to decode", {}, 3, {0xEE, 0xEE, 0xEE}, 0},
      {"empty output", {0xFD, 0x41}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    // The output lives inside a larger buffer whose guard bytes must stay.
    Bytes guarded(c.outSize + 64, 0xEE);
    const std::int64_t n = PackBitsDecode(guarded.data(), c.outSize, c.in.data(),
                                          static_cast<std::int64_t>(c.in.size()));
    EXPECT_EQ(n, c.result) << c.what;
    EXPECT_EQ(Bytes(guarded.begin(), guarded.begin() + c.outSize), c.stored) << c.what;
    EXPECT_EQ(Bytes(guarded.begin() + c.outSize, guarded.end()), Bytes(64, 0xEE)) << c.what;
  }
  Bytes out(4, 0);
  const Bytes in = {0x00, 0x41};
  EXPECT_EQ(PackBitsDecode(out, in.data(), -1), 0);
}

TEST(PackBits, DecodesRandomBytesWithinItsOutput) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes in(rng() % 300);
    for (auto& b : in)
      b = static_cast<std::uint8_t>(rng());
    const std::size_t size = rng() % 200;
    Bytes guarded(size + 16, 0xEE);
    const std::int64_t n =
        PackBitsDecode(guarded.data(), size, in.data(), static_cast<std::int64_t>(in.size()));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, static_cast<std::int64_t>(size) + 128);
    EXPECT_EQ(Bytes(guarded.begin() + size, guarded.end()), Bytes(16, 0xEE));
  }
}

namespace {

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

} // namespace

TEST(PackBits, LongRunsAfterALiteralAndAfterARun) {
  // A run longer than 128 is written 128 bytes at a time; the rest is taken
  // again in the state the encoder is in, so a single byte after it starts
  // a literal of its own and never joins the literal in front of the run.
  struct Case {
    std::size_t run;
    Bytes afterLiteral; // 01, the run of 02, 03
    Bytes afterRun;     // 05 05, the run of 02, 03
  };
  const std::vector<Case> cases = {
      {129, {0x00, 0x01, 0x81, 0x02, 0x01, 0x02, 0x03}, {0xFF, 0x05, 0x81, 0x02, 0x01, 0x02, 0x03}},
      {130, {0x00, 0x01, 0x81, 0x02, 0xFF, 0x02, 0x00, 0x03}, {0xFF, 0x05, 0x81, 0x02, 0xFF, 0x02, 0x00, 0x03}},
      {131, {0x00, 0x01, 0x81, 0x02, 0xFE, 0x02, 0x00, 0x03}, {0xFF, 0x05, 0x81, 0x02, 0xFE, 0x02, 0x00, 0x03}},
      {256, {0x00, 0x01, 0x81, 0x02, 0x81, 0x02, 0x00, 0x03}, {0xFF, 0x05, 0x81, 0x02, 0x81, 0x02, 0x00, 0x03}},
      {257,
       {0x00, 0x01, 0x81, 0x02, 0x81, 0x02, 0x01, 0x02, 0x03},
       {0xFF, 0x05, 0x81, 0x02, 0x81, 0x02, 0x01, 0x02, 0x03}},
      {258,
       {0x00, 0x01, 0x81, 0x02, 0x81, 0x02, 0xFF, 0x02, 0x00, 0x03},
       {0xFF, 0x05, 0x81, 0x02, 0x81, 0x02, 0xFF, 0x02, 0x00, 0x03}},
  };
  for (const Case& c : cases) {
    const Bytes literal = Join({{0x01}, Repeat(0x02, c.run), {0x03}});
    const Bytes run = Join({{0x05, 0x05}, Repeat(0x02, c.run), {0x03}});
    EXPECT_EQ(Encode(literal), c.afterLiteral) << "after a literal, run of " << c.run;
    EXPECT_EQ(Encode(run), c.afterRun) << "after a run, run of " << c.run;
    EXPECT_EQ(Decode(Encode(literal), literal.size()), literal) << c.run;
    EXPECT_EQ(Decode(Encode(run), run.size()), run) << c.run;
  }
}

TEST(PackBits, RoundTripsEveryLengthUpToAThousand) {
  std::mt19937 rng(2024);
  auto check = [](const Bytes& in, const char* what) {
    // The swath writer's room; the encoder grows it where short runs side
    // by side cost more than they save.
    Bytes out(in.size() / 128 + in.size() + 13, 0xEE);
    const std::int64_t n = PackBitsEncode(out, in.data(), static_cast<std::int64_t>(in.size()));
    ASSERT_LE(12 + static_cast<std::size_t>(n), out.size()) << what << " " << in.size();
    std::int64_t decoded = 0;
    EXPECT_EQ(Decode(Bytes(out.begin() + 12, out.begin() + 12 + n), in.size(), &decoded), in)
        << what << " " << in.size();
    EXPECT_EQ(decoded, static_cast<std::int64_t>(in.size())) << what << " " << in.size();
  };
  for (std::size_t n = 0; n <= 1000; ++n) {
    Bytes noise(n), runs(n), mixed(n);
    for (auto& b : noise)
      b = static_cast<std::uint8_t>(rng());
    // Runs of every length from 1 to 300 of few values.
    for (std::size_t i = 0; i < n;) {
      const std::size_t len = 1 + rng() % 300;
      const auto v = static_cast<std::uint8_t>(rng() % 3);
      for (std::size_t k = 0; k < len && i < n; ++k)
        runs[i++] = v;
    }
    // Short literals between long runs, and two-byte runs between singles.
    for (std::size_t i = 0; i < n;) {
      const unsigned kind = rng() % 3;
      const std::size_t len = kind == 0 ? 120 + rng() % 160 : kind == 1 ? 2 : 1 + rng() % 4;
      const auto v = static_cast<std::uint8_t>(kind == 2 ? rng() : rng() % 2);
      for (std::size_t k = 0; k < len && i < n; ++k)
        mixed[i++] = kind == 2 ? static_cast<std::uint8_t>(v + k) : v;
    }
    check(noise, "noise");
    check(runs, "runs");
    check(mixed, "mixed");
    if (HasFatalFailure())
      return;
  }
}

namespace {

// The packets written byte by byte from the encoder's rules: maximal runs of
// equal bytes become run packets (128 bytes at most, the rest taken again),
// single bytes join an open literal (128 bytes at most) or start one, and a
// two-byte run written right behind a literal folds back into it when a
// single byte follows and the literal has room for both.
Bytes ReferencePackets(const Bytes& in) {
  Bytes out;
  enum { Base, Literal, Run, LiteralRun } state = Base;
  std::size_t literal = 0, lastRun = 0;
  auto emitRun = [&](std::uint8_t b, std::size_t n) {
    lastRun = out.size();
    out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(std::min<std::size_t>(n, 128))));
    out.push_back(b);
    return n > 128 ? n - 128 : 0;
  };
  for (std::size_t i = 0; i < in.size();) {
    std::size_t n = 1;
    while (i + n < in.size() && in[i + n] == in[i])
      ++n;
    const std::uint8_t b = in[i];
    i += n;
    for (;;) {
      if (state == LiteralRun) {
        if (n == 1 && out[lastRun] == 0xFF && out[literal] < 126) {
          out[literal] = static_cast<std::uint8_t>(out[literal] + 2);
          state = out[literal] == 127 ? Base : Literal;
          out[lastRun] = out[lastRun + 1];
        } else {
          state = Run;
        }
        continue;
      }
      if (n > 1) {
        state = state == Literal ? LiteralRun : Run;
        n = emitRun(b, n);
        if (n > 0)
          continue;
      } else if (state == Literal) {
        out.push_back(b);
        if (++out[literal] == 127)
          state = Base;
      } else {
        literal = out.size();
        out.push_back(0);
        out.push_back(b);
        state = Literal;
      }
      break;
    }
  }
  return out;
}

} // namespace

TEST(PackBits, SwathShapedDataGivesTheReferencePackets) {
  // Row groups of three header bytes and 48 row bytes: blank rows, rows of
  // few values (two-byte runs), noise, runs across group borders, header
  // bytes equal to their neighbours.
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    Bytes in;
    const int groups = 1 + static_cast<int>(rng() % 60);
    for (int g = 0; g < groups; ++g) {
      const int kind = static_cast<int>(rng() % 5);
      in.push_back(kind == 4 ? 0 : 48);
      in.push_back(0);
      in.push_back(static_cast<std::uint8_t>(kind == 3 ? 0 : 1 + rng() % 16));
      for (int k = 0; k < 48; ++k) {
        std::uint8_t b = 0;
        if (kind == 1)
          b = static_cast<std::uint8_t>(rng() & 0xCC);
        else if (kind == 2)
          b = static_cast<std::uint8_t>(rng());
        else if (kind == 3)
          b = k < 20 ? 0 : static_cast<std::uint8_t>(rng() % 3);
        in.push_back(b);
      }
    }
    ASSERT_EQ(Encode(in), ReferencePackets(in)) << "round " << round;
    EXPECT_EQ(Decode(Encode(in), in.size()), in) << "round " << round;
  }
}

} // namespace packbits_test
