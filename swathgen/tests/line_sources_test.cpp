/*
 * Writes small head-image files to a temporary folder and follows their lines through the line
 * objects, the line sources, the wrappers that widen or restrict a source, the caches and the fill
 * provider. The planted row bytes encode line number and colour, so one byte read at the far end
 * shows which line arrived. Sources read directly are opened first, while the cache tests hand
 * over unopened ones. A source built from a path starts again after its last line and one built on
 * a file object stops there; the cache expectations rest on that difference.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "image_cache.h"
#include "job_file_builder.h"
#include "line_sources.h"

// This file's own names: test files are compiled together in batches.
namespace line_sources_test {

using namespace Brevik::Image;
using SwathgenTest::Bytes;
using SwathgenTest::LayerSpec;
using SwathgenTest::TempDir;

namespace {

// A standalone head-image file of `lines` lines whose first byte of each
// plane row is the line number.
std::string TenLineFile(const TempDir& dir, int lines = 10, int bpp = 1) {
  LayerSpec spec;
  spec.colors = {"Cyan", "Black"};
  spec.hdots = 16;
  spec.vdots = lines;
  spec.bitsPerPixel = bpp;
  for (int y = 0; y < lines; ++y)
    spec.rows.push_back({Bytes(SwathgenTest::RowBytes(bpp, 16), static_cast<std::uint8_t>(y)),
                         Bytes(SwathgenTest::RowBytes(bpp, 16), static_cast<std::uint8_t>(100 + y))});
  // The name is fixed, so a second call with the same folder replaces the first file.
  return dir.Write("ten.hif", SwathgenTest::LayerBytes(spec));
}

} // namespace

TEST(ColorLine, InsertsAndRemovesLeadingBits) {
  struct Case {
    Bytes in;
    int n;
    bool insert;
    Bytes out;
  };
  // Inserting lengthens the row to hold the shifted bits: FF moved by 3 is 0001 1111 1110 0000, or
  // 1F E0. Removing keeps the length and fills with zeros from the right: 12 34 56 without its
  // first 12 bits is 45 60 00. A count of zero or less changes nothing, a count past the end
  // clears the row, and an empty row stays empty.
  const std::vector<Case> cases = {
      {{0xFF}, 3, true, {0x1F, 0xE0}},
      {{0xAB}, 8, true, {0x00, 0xAB}},
      {{0xAB}, 0, true, {0xAB}},
      {{0x1F, 0xE0}, 3, false, {0xFF, 0x00}},
      {{0x12, 0x34, 0x56}, 12, false, {0x45, 0x60, 0x00}},
      {{0x12}, -1, false, {0x12}},
      {{0x12, 0x34}, 40, false, {0x00, 0x00}},
      {{}, 5, true, {}},
  };
  for (const Case& c : cases) {
    ColorLine line("cyan", c.in);
    if (c.insert)
      line.InsertLeadingBits(c.n);
    else
      line.RemoveLeadingBits(c.n);
    EXPECT_EQ(line.Data(), c.out) << c.n;
  }
}

TEST(ImageLine, AssignGetLineAndBlank) {
  ImageLine line;
  line.Assign(7, ColorMap({"Cyan", "Black"}), {{1, 2, 3}, {4, 5, 6}}, "src");
  EXPECT_EQ(line.Index(), 7);
  EXPECT_EQ(line.Length(), 3);
  // Colour names match without regard to case. A colour the line lacks gives zeros of the line's
  // own length under the name asked for, not an error.
  EXPECT_EQ(line.GetLine("CYAN").Data(), (Bytes{1, 2, 3}));
  const ColorLine white = line.GetLine("White");
  EXPECT_EQ(white.Color(), "White");
  EXPECT_EQ(white.Data(), Bytes(3, 0));
  try {
    line.Assign(8, ColorMap({"Cyan"}), {{1}, {2}}, "x");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Color list and line list must have the same number of elements.");
  }
  // The rejected Assign must leave the line as it was, so its index is still 7 and not 8.
  EXPECT_EQ(line.Index(), 7);
  const ImageLine clone = line.Clone();
  EXPECT_EQ(clone.GetLine("black").Data(), (Bytes{4, 5, 6}));
  const ImageLine blank = ImageLine::Blank(ColorMap({"a", "b"}));
  ASSERT_EQ(blank.Lines().size(), 2u);
  EXPECT_EQ(blank.Lines()[1].Data(), Bytes{0});
}

TEST(HeadImageLineSource, NamedFilesWrapAndLentFilesStop) {
  TempDir dir;
  const std::string path = TenLineFile(dir);
  HeadImageLineSource named(path);
  ASSERT_TRUE(named.Open());
  EXPECT_EQ(named.GetHeight(), 10);
  EXPECT_EQ(named.GetBytesPerLine(), 2);
  EXPECT_TRUE(named.GetWrap());
  ImageLine line(named.GetColorMap());
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(named.ReadNextLine(line)) << i;
    EXPECT_EQ(line.Index(), i % 10);
    EXPECT_EQ(line.GetLine("cyan").Data()[0], i % 10);
    EXPECT_EQ(line.GetLine("black").Data()[1], 100 + i % 10);
  }
  HeadImageFile3 file(path);
  ASSERT_TRUE(file.Open());
  HeadImageLineSource lent(&file);
  ASSERT_TRUE(lent.Open());
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(lent.ReadNextLine(line)) << i;
  // The failed read leaves the position at 10, and reading by number still works after the end.
  EXPECT_FALSE(lent.ReadNextLine(line));
  EXPECT_EQ(lent.GetCurrentLine(), 10);
  ASSERT_TRUE(lent.ReadLine(std::int32_t(4), line));
  EXPECT_EQ(line.GetLine("cyan").Data()[0], 4);
  // The null file is refused on construction, whereas a missing path only shows when Open returns
  // false.
  EXPECT_THROW(HeadImageLineSource(static_cast<HeadImageFile3*>(nullptr)), std::invalid_argument);
  HeadImageLineSource missing(dir.File("none.hif"));
  EXPECT_FALSE(missing.Open());
}

TEST(UpscaleImageLineSource, WidensOneBitPixelsThroughTheTable) {
  TempDir dir;
  LayerSpec spec;
  spec.colors = {"white"};
  spec.hdots = 8;
  spec.vdots = 1;
  spec.rows = {{Bytes{0xA0}}};
  const std::string path = dir.Write("mask.hif", SwathgenTest::LayerBytes(spec));
  // Each source bit picks a table entry: 0 gives 00 and 1 gives 11. A0 is 1010 0000, so the eight
  // pixels become 11001100 00000000, or CC 00.
  UpscaleImageLineSource up(std::make_shared<HeadImageLineSource>(path), {0, 3});
  ASSERT_TRUE(up.Open());
  EXPECT_EQ(up.GetBytesPerLine(), 2);
  EXPECT_EQ(up.GetBitsPerPixel(), 2);
  ImageLine line(up.GetColorMap());
  ASSERT_TRUE(up.ReadNextLine(line));
  EXPECT_EQ(line.GetLine("white").Data(), (Bytes{0xCC, 0x00}));
  ASSERT_TRUE(up.ReadLine(std::int32_t(0), line));
  EXPECT_EQ(line.GetLine("white").Data(), (Bytes{0xCC, 0x00}));
  // A missing inner source is accepted here and reported only by Open.
  UpscaleImageLineSource none(nullptr, {0, 3});
  EXPECT_THROW(none.Open(), ImageLineScalingException);
}

TEST(LineConstrainedImageLineSource, RepeatsItsRange) {
  TempDir dir;
  auto inner = std::make_shared<HeadImageLineSource>(TenLineFile(dir));
  // Both ends belong to the range, so it holds three lines.
  LineConstrainedImageLineSource view(inner, 3, 5);
  ASSERT_TRUE(view.Open());
  ImageLine line(view.GetColorMap());
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(view.ReadNextLine(line));
    seen.push_back(line.GetLine("cyan").Data()[0]);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 3, 4, 5, 3}));
  ASSERT_TRUE(view.ReadLine(std::int32_t(7), line)); // 3 + 7 wraps to 4
  EXPECT_EQ(line.GetLine("cyan").Data()[0], 4);
  LineConstrainedImageLineSource single(inner, 0, 0);
  ASSERT_TRUE(single.Open());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(single.ReadNextLine(line));
    EXPECT_EQ(line.GetLine("cyan").Data()[0], 0);
  }
  EXPECT_THROW(LineConstrainedImageLineSource(inner, 5, 4), std::invalid_argument);
}

TEST(ImageCache, FillsDropsAndRefills) {
  TempDir dir;
  ImageCache cache(4);
  ASSERT_TRUE(cache.SetSource(std::make_shared<HeadImageLineSource>(TenLineFile(dir))));
  cache.Fill(2);
  ASSERT_EQ(cache.Size(), 4u);
  EXPECT_EQ(cache.Line(0).Lines()[0].Data(), Bytes{0}); // blank
  EXPECT_EQ(cache.Line(2).Index(), 0);
  EXPECT_EQ(cache.Line(3).Index(), 1);
  cache.DropLines(3);
  ASSERT_EQ(cache.Size(), 4u);
  EXPECT_EQ(cache.Line(0).Index(), 1);
  EXPECT_EQ(cache.Line(3).Index(), 4);
  cache.DropLines(0);
  EXPECT_EQ(cache.Line(0).Index(), 1);
  ColorLine out;
  // Position 10 lies past the four cached lines, yet the call succeeds with a zero row of full
  // width.
  ASSERT_TRUE(cache.GetCachedLine(10, "Black", out));
  EXPECT_EQ(out.Data(), Bytes(2, 0));
  ASSERT_TRUE(cache.GetCachedLine(1, "Black", out));
  EXPECT_EQ(out.Data()[0], 102);
  cache.DropLines(20); // empties, refills from line 5 (the named source wraps)
  ASSERT_EQ(cache.Size(), 4u);
  EXPECT_EQ(cache.Line(0).Index(), 5);
  std::vector<ImageLine> lines;
  cache.GetLines(2, lines);
  EXPECT_EQ(lines[1].Index(), 6);
}

TEST(ImageCache, ALentLayerEmptiesPassByPass) {
  TempDir dir;
  HeadImageFile3 file(TenLineFile(dir));
  ASSERT_TRUE(file.Open());
  ImageCache cache(3072);
  ASSERT_TRUE(cache.SetSource(std::make_shared<HeadImageLineSource>(&file)));
  cache.Fill(0);
  EXPECT_EQ(cache.Size(), 10u);
  cache.DropLines(6);
  EXPECT_EQ(cache.Size(), 4u);
  // Asks for more lines than the four left. The lent file has none to refill with, so the cache
  // ends empty.
  cache.DropLines(6);
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(ImageCacheGroup, CachesRepeatTheirPieces) {
  TempDir dir;
  auto source = std::make_shared<HeadImageLineSource>(TenLineFile(dir));
  ImageCacheGroup group;
  group.Build(source, {{0, 4}, {5, 9}});
  ASSERT_EQ(group.Size(), 2u);
  group.Fill(0);
  EXPECT_EQ(group.Cache(0)->Size(), 5000u);
  ColorLine out;
  group.Cache(0)->GetCachedLine(7, "cyan", out);
  EXPECT_EQ(out.Data()[0], 2);
  group.Cache(1)->GetCachedLine(7, "cyan", out);
  EXPECT_EQ(out.Data()[0], 7);
  group.DropLines(1);
  group.Cache(1)->GetCachedLine(0, "cyan", out);
  EXPECT_EQ(out.Data()[0], 6);

  // Image lines come from the cache given first and mask lines from the cache or source given
  // after it; without a supplier the call returns false.
  HeadFillProvider provider(group.Cache(0), nullptr, nullptr);
  EXPECT_FALSE(provider.GetMaskLine(0, "cyan", out));
  EXPECT_TRUE(provider.GetImageLine(1, "cyan", out));
  HeadFillProvider bySource(nullptr, nullptr, source.get());
  ASSERT_TRUE(bySource.GetMaskLine(3, "black", out));
  EXPECT_EQ(out.Data()[0], 103);
  EXPECT_FALSE(bySource.GetImageLine(0, "cyan", out));
  group.Reset();
  EXPECT_EQ(group.Size(), 0u);
}

} // namespace line_sources_test
