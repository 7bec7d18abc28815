// The sample configuration folder: it loads, its masks are reachable by the
// pass-mask rule and complementary, and every mode's passes print every dot
// of a layer exactly once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include <stdexcept>

#include "job_file_builder.h"
#include "passweaver_base.h"

// This file's own names: test files are compiled together in batches.
namespace sample_config_test {

using namespace Brevik::Image;
using Brevik::Global::PrintMode;
using Quorvan::PassweaverBase;
using SwathgenTest::Bytes;

namespace {

// Checks the sample folder through PassweaverBase: what it loads, which mask pieces the modes get,
// and what the masks hold. One test replays printing: it writes a solid layer for a mode, fills
// the active heads from an ImageCache pass by pass, and counts the dots that the cyan nozzles
// receive while the control blocks move the cache on. File names are appended straight to kConfig,
// so the path has to end in a slash.
const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

// Every row byte is 0xFF, so all 2-bit pixels are non-zero and a missing dot can only come from
// the mask or the advance. A row takes 16 x 2 bits = 4 bytes per colour. Passes, resolution and
// direction are copied from the mode because FindPrintMode has to lead from the layer back to it.
std::string LayerFor(const SwathgenTest::TempDir& dir, const PrintMode& mode, int vdots) {
  SwathgenTest::LayerSpec spec;
  spec.colors = {"Cyan", "Magenta", "Yellow", "Black"};
  spec.hdots = 16;
  spec.vdots = vdots;
  spec.bitsPerPixel = 2;
  spec.passes = mode.m_passes;
  spec.dpi = mode.m_imageVerticalDpi;
  spec.bidirectional = mode.m_direction == 1;
  for (int y = 0; y < vdots; ++y)
    spec.rows.push_back(std::vector<Bytes>(4, Bytes(4, 0xFF)));
  return dir.Write("layer.hif", SwathgenTest::LayerBytes(spec));
}

} // namespace

TEST(SampleConfiguration, LoadsWithEveryModeAndHead) {
  PassweaverBase generator(nullptr, kConfig.c_str());
  EXPECT_EQ(generator.GetHeadSet().HeadCount(), 10u);
  ASSERT_EQ(generator.GetPrintModes().size(), 10u);
  for (const auto& mode : generator.GetPrintModes())
    EXPECT_FALSE(mode->m_controlBlocks.empty()) << mode->GetName();
}

TEST(SampleConfiguration, MasksAreReachableByThePieceRule) {
  PassweaverBase generator(nullptr, kConfig.c_str());
  const ColorMap cmyk({"cyan", "magenta", "yellow", "black"});
  std::map<std::string, int> pieces;
  for (const auto& mode : generator.GetPrintModes()) {
    // base 300 (ten heads): k = passes / (vdpi / 300)
    const int k = generator.MaskPieces(*mode, cmyk);
    // The key is the first word of the mode's name, or the whole name if it has no space. Modes
    // that share a first word share a key, and the last one's count stays.
    pieces[mode->GetName().substr(0, mode->GetName().find(' '))] = k;
    // A mode with k = 0 must give a null group here, which counts as size 0. For 4 passes at 600
    // dpi, k = 4 / (600 / 300) = 2.
    const auto group = generator.LoadPassMask(*mode, cmyk);
    EXPECT_EQ(group ? static_cast<int>(group->Size()) : 0, k) << mode->GetName();
    EXPECT_EQ(generator.MaskPieces(*mode, ColorMap({"WHITE"})), 0);
  }
  EXPECT_EQ(pieces["Draft"], 0);
  EXPECT_EQ(pieces["Speed"], 0);
  EXPECT_EQ(pieces["Normal"], 2);
  EXPECT_EQ(pieces["Fine"], 4);
  EXPECT_EQ(pieces["Superfine"], 2);

  for (int k : {2, 4}) {
    HeadImageFile3 mask(kConfig + "mask_" + std::to_string(k) + "passes.hif");
    ASSERT_TRUE(mask.Open()) << mask.GetOpenError();
    const std::uint64_t per = mask.GetVDots() / k;
    for (std::uint64_t m = 0; m < per; ++m) {
      std::vector<int> set(64, 0);
      for (int i = 0; i < k; ++i) {
        Bytes row(8);
        ASSERT_EQ(mask.ReadLine(i * per + m, 2, row, 8), 8u);
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        for (int x = 0; x < 64; ++x)
          set[x] += (row[x / 8] >> (7 - x % 8)) & 1;
      }
      // A count of 0 would be a dot that no piece lets through, a count of 2 a dot printed twice.
      EXPECT_EQ(set, std::vector<int>(64, 1)) << "k " << k << " line " << m;
    }
  }
}

TEST(SampleConfiguration, EveryModePrintsEveryDotOnce) {
  SwathgenTest::TempDir dir;
  PassweaverBase generator(nullptr, kConfig.c_str());
  Quorvan::HeadSet& heads = generator.GetHeadSet();
  const int vdots = 700;
  for (const auto& modePtr : generator.GetPrintModes()) {
    const PrintMode& mode = *modePtr;
    HeadImageFile3 layer(LayerFor(dir, mode, vdots));
    ASSERT_TRUE(layer.Open());
    // Compares addresses: the layer must lead to this very mode object, not to one with similar
    // values.
    ASSERT_EQ(generator.FindPrintMode(layer), &mode) << mode.GetName();
    heads.SetResolution(600, mode.m_imageVerticalDpi);
    heads.AssignToLayer(layer.GetColorMap());
    ASSERT_EQ(heads.ActiveHeads().size(), 8u);
    ImageCache cache(3072);
    ASSERT_TRUE(cache.SetSource(std::make_shared<HeadImageLineSource>(&layer)));
    const auto& blocks = mode.m_controlBlocks;
    const int blank = blocks[0].PrependedBlankLineCount;
    // Image cache and mask start with the same number of blank lines and later drop the same
    // advance, which keeps mask rows in step with image rows.
    cache.Fill(blank);
    auto mask = generator.LoadPassMask(mode, layer.GetColorMap());
    if (mask)
      mask->Fill(blank);
    std::vector<std::vector<int>> hits(vdots, std::vector<int>(16, 0));
    std::size_t block = 0;
    // Runs until the advances have emptied the cache; the limit of 1000 passes ends the test if
    // they never do.
    for (int pass = 0; cache.Size() > 0; ++pass) {
      ASSERT_LT(pass, 1000) << mode.GetName();
      // The pieces take turns: with two of them, passes 0, 2, 4 use piece 0 and passes 1, 3, 5 use
      // piece 1.
      HeadFillProvider provider(&cache, mask ? mask->Cache(pass % mask->Size()) : nullptr, nullptr);
      heads.FillHeads(provider);
      for (Quorvan::HalvernPrinthead* head : heads.ActiveHeads()) {
        if (head->GetAssignedColor() != "cyan")
          continue;
        for (std::size_t j = 0; j < head->Nozzles().size(); ++j) {
          // The nozzle position counts from the current top of the cache, so the same nozzle meets
          // a later image line after an advance. Index() turns the cache row back into the image
          // line for the tally.
          const std::int64_t y = head->Nozzles()[j].yDots;
          if (y >= static_cast<std::int64_t>(cache.Size()) || cache.Line(static_cast<std::size_t>(y)).Length() != 4)
            continue; // a blank line or below the image
          const std::int64_t line = cache.Line(static_cast<std::size_t>(y)).Index();
          const Bytes& data = head->Lines()[j].Data();
          // Four pixels share a byte, the first in the top bits: x = 5 reads byte 1 shifted right
          // by 4.
          for (int x = 0; x < 16; ++x)
            if ((data[x / 4] >> (6 - 2 * (x % 4))) & 3)
              ++hits[static_cast<std::size_t>(line)][x];
        }
        head->Lines().clear();
      }
      // Taken from the current block before the index moves on to the next one, since the advance
      // belongs to the pass just printed.
      const int advance = blocks[block].PostPrintImageAdvance;
      cache.DropLines(advance);
      if (mask)
        mask->DropLines(advance);
      block = static_cast<std::size_t>(blocks[block].NextControlBlockIndex);
    }
    for (int y = 0; y < vdots; ++y)
      ASSERT_EQ(hits[y], std::vector<int>(16, 1)) << mode.GetName() << " line " << y;
  }
}

TEST(SampleConfiguration, MasksComeFromTheConfigurationFolderOnly) {
  SwathgenTest::TempDir dir;
  for (const char* name : {"HeadsConfiguration.xml", "PrintModes.xml"})
    boost::filesystem::copy_file(kConfig + name, dir.File(name));
  PassweaverBase generator(nullptr, dir.Path().string().c_str());
  const PrintMode* normal = nullptr;
  // Finds a mode that needs the two-piece mask, which was left out when the two XML files were
  // copied.
  for (const auto& mode : generator.GetPrintModes())
    if (generator.MaskPieces(*mode, ColorMap({"cyan"})) == 2)
      normal = mode.get();
  ASSERT_NE(normal, nullptr);
  // A mask in the current directory is not taken.
  const boost::filesystem::path before = boost::filesystem::current_path();
  // The sample folder has a mask of the wanted name, so a lookup relative to the current directory
  // would succeed and no error would come. The directory belongs to the whole process, hence the
  // way back after the check.
  boost::filesystem::current_path(kConfig);
  try {
    generator.LoadPassMask(*normal, ColorMap({"cyan"}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to find mask file " + dir.Path().string() + "/mask_2passes.hif");
  }
  boost::filesystem::current_path(before);
  // A mask that is no head-image file, or has fewer lines than pieces.
  dir.Write("mask_2passes.hif", std::string("not a mask"));
  EXPECT_THROW(generator.LoadPassMask(*normal, ColorMap({"cyan"})), std::runtime_error);
}

} // namespace sample_config_test
