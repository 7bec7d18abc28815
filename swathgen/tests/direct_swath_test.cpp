// The swath made straight from the caches (HeadSet::GenerateSwath) against
// the step-by-step road (FillHeads, ExtractSwath, AssembleSwath) pass by
// pass, and the nozzle-row transposition against a plain bit-by-bit one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "head_set.h"
#include "image_cache.h"
#include "job_file_builder.h"
#include "head_image_file3.h"
#include "nozzle_rows.h"

// This file's own names: test files are compiled together in batches.
namespace direct_swath_test {

using namespace Brevik::Image;
using Quorvan::HalvernPrinthead;
using Quorvan::HeadsConfiguration;
using Quorvan::HeadSet;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Row of pixel x, bit by bit: nozzle j's 2-bit value at x in bits 7-6 of
// byte j / 4 for j % 4 = 0, 5-4 for 1, ...
Bytes PlainRow(const std::vector<Bytes>& lines, std::size_t x) {
  Bytes row(Quorvan::kNozzleRowBytes, 0);
  for (std::size_t j = 0; j < Quorvan::kNozzleRowNozzles; ++j) {
    const unsigned v = (lines[j][x / 4] >> (6 - 2 * (x % 4))) & 3u;
    row[j / 4] = static_cast<std::uint8_t>(row[j / 4] | v << (6 - 2 * (j % 4)));
  }
  return row;
}

TEST(NozzleRows, BothTranspositionsGiveThePlainRows) {
  struct Case {
    std::size_t from, length, pixelCut; // pixelCut: pixels left out at the end
    bool backwards;
  };
  const Case cases[] = {{2, 16, 0, false}, {2, 48, 0, true},  {6, 32, 5, false},
                        {10, 20, 3, true}, {4, 2, 0, false},  {2, 64, 63, false}};
  std::mt19937 random(3);
  for (const Case& c : cases) {
    const std::size_t padded = (c.length + 15) / 16 * 16;
    std::vector<Bytes> lines(Quorvan::kNozzleRowNozzles, Bytes(c.from + padded));
    std::vector<const std::uint8_t*> starts;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      for (std::size_t k = 0; k < lines[n].size(); ++k)
        lines[n][k] = n % 7 == 3 ? 0 : static_cast<std::uint8_t>(random());
      starts.push_back(lines[n].data() + c.from);
    }
    const std::size_t pixelEnd = 4 * (c.from + c.length) - c.pixelCut;
    const std::size_t rows = 4 * (c.from + c.length) - 8;
    const std::size_t stride = 60; // rows apart by more than their length
    for (int road = 0; road < 2; ++road) {
      Bytes out(rows * stride, 0xA5);
      std::uint8_t* first = c.backwards ? out.data() + (rows - 1) * stride : out.data();
      const std::ptrdiff_t step = c.backwards ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
      (road == 0 ? Quorvan::TransposeNozzleRows : Quorvan::TransposeNozzleRowsPortable)(
          starts.data(), c.from, c.length, pixelEnd, first, step);
      for (std::size_t x = 8; x < 4 * (c.from + c.length); ++x) {
        const std::uint8_t* row = first + (static_cast<std::ptrdiff_t>(x) - 8) * step;
        // Pixels before `from` and from `pixelEnd` on are not written.
        if (x < 4 * c.from || x >= pixelEnd) {
          EXPECT_EQ(Bytes(row, row + 48), Bytes(48, 0xA5)) << road << " x " << x;
          continue;
        }
        ASSERT_EQ(Bytes(row, row + 48), PlainRow(lines, x)) << road << " from " << c.from << " x " << x;
        EXPECT_EQ(Bytes(row + 48, row + stride), Bytes(stride - 48, 0xA5)) << "past the row";
      }
    }
  }
}

// A heads configuration of a cyan, a yellow and a white head; `angle`
// other than 90 degrees moves every nozzle by a different fraction of a dot.
std::string Carriage(double angle) {
  std::string s = "<configuration><HeadsConfiguration><Heads>";
  const char* heads[][3] = {{"C", "cyan", "5"}, {"W", "white", "9"}, {"Y", "yellow", "7"}};
  double x = 0.0123;
  for (const auto& h : heads) {
    char add[300];
    std::snprintf(add, sizeof add,
                  "<add id=\"%s\" color=\"%s\" headAddress=\"%s\" headDatumX=\"%g\" headDatumXReverse=\"%g\" "
                  "headDatumY=\"0\" saberAngle=\"%g\" CANAddress=\"1\"/>",
                  h[0], h[1], h[2], x, x + 0.0417, angle);
    s += add;
    x += 0.037;
  }
  return s + "</Heads></HeadsConfiguration></configuration>";
}

// A 2-bit layer with noise, blank stretches, blank bands and lines shorter
// at the end (the last pixel's byte cut).
std::string WriteLayer(SwathgenTest::TempDir& dir, const std::string& name, std::vector<std::string> colors,
                       int hdots, int vdots, unsigned seed, bool maskLike) {
  SwathgenTest::LayerSpec spec;
  spec.colors = std::move(colors);
  spec.hdots = hdots;
  spec.vdots = vdots;
  spec.bitsPerPixel = 2;
  std::mt19937 random(seed);
  const std::size_t bytes = SwathgenTest::RowBytes(2, hdots);
  for (int y = 0; y < vdots; ++y) {
    std::vector<Bytes> line;
    for (std::size_t c = 0; c < spec.colors.size(); ++c) {
      Bytes row(bytes, 0);
      const bool blank = maskLike ? (y + static_cast<int>(c)) % 3 == 2 : (y / 50) % 5 == 3;
      for (std::size_t x = 0; x < bytes && !blank; ++x)
        row[x] = maskLike ? static_cast<std::uint8_t>((x + y) % 2 ? 0xCC : 0x33)
                          : (x / 9 + c) % 4 == 0 ? 0 : static_cast<std::uint8_t>(random());
      line.push_back(row);
    }
    spec.rows.push_back(line);
  }
  return dir.Write(name, SwathgenTest::LayerBytes(spec));
}

TEST(DirectSwath, EveryPassEqualsTheStepByStepRoad) {
  for (const double angle : {90.0, 84.0}) {
    for (const bool masked : {false, true}) {
      SwathgenTest::TempDir dir;
      HeadImageFile3 layer(WriteLayer(dir, "layer.hif", {"Cyan", "Yellow"}, 301, 700, 5, false));
      ASSERT_TRUE(layer.Open());
      // The mask knows cyan only: yellow prints nothing under it.
      HeadImageFile3 maskLayer(WriteLayer(dir, "mask.hif", {"cyan"}, 40, 12, 9, true));
      ASSERT_TRUE(maskLayer.Open());
      HeadSet direct(std::make_unique<HeadsConfiguration>("", Carriage(angle)));
      HeadSet stepwise(std::make_unique<HeadsConfiguration>("", Carriage(angle)));
      for (HeadSet* set : {&direct, &stepwise}) {
        set->SetResolution(600, 600);
        set->AssignToLayer(layer.GetColorMap());
      }
      ASSERT_TRUE(direct.CanGenerateDirectly());
      ImageCache cache(3072), mask(5000);
      ASSERT_TRUE(cache.SetSource(std::make_shared<HeadImageLineSource>(&layer)));
      ASSERT_TRUE(mask.SetSource(std::make_shared<LineConstrainedImageLineSource>(
          std::make_shared<HeadImageLineSource>(&maskLayer), 0, 11)));
      cache.Fill(90); // blank lines in front
      mask.Fill(90);
      const ImageCache* maskCache = masked ? &mask : nullptr;
      std::vector<std::uint8_t> body;
      int pass = 0;
      for (; cache.Size() > 0; ++pass) {
        const bool reverse = pass % 3 == 1;
        Quorvan::SwathData got;
        std::size_t bodyLength = 0;
        direct.GenerateSwath(cache, maskCache, reverse, got, body, bodyLength);
        HeadFillProvider provider(&cache, maskCache, nullptr);
        stepwise.FillHeads(provider);
        for (HalvernPrinthead* head : stepwise.ActiveHeads())
          head->ExtractSwath(reverse);
        const Quorvan::SwathData want = stepwise.AssembleSwath(reverse);
        stepwise.ClearHeadRows();
        for (HalvernPrinthead* head : stepwise.ActiveHeads())
          head->ClearLines();
        EXPECT_EQ(got.rows, want.rows) << angle << masked << pass;
        EXPECT_EQ(got.topBlank, want.topBlank) << angle << masked << pass;
        EXPECT_EQ(got.bottomBlank, want.bottomBlank) << angle << masked << pass;
        EXPECT_EQ(got.rawLength, want.rawLength) << angle << masked << pass;
        ASSERT_EQ(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(bodyLength)), want.body)
            << "angle " << angle << " masked " << masked << " pass " << pass;
        cache.DropLines(97);
        mask.DropLines(97);
      }
      EXPECT_GE(pass, 8);
    }
  }
}

} // namespace

} // namespace direct_swath_test
