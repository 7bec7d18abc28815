#pragma once
// Rebuilds, from the swath records of one layer and the print mode, the dots
// each head printed, and checks them against the layer's own dots.

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "passweaver_base.h"
#include "record_stream_reader.h"

namespace SwathgenTest {

// A layer's dots: colour names in file order, size, and the 2-bit value of
// colour c at (x, y).
struct LayerDots {
  std::vector<std::string> colors;
  int hdots = 0;
  int vdots = 0;
  std::function<int(int y, std::size_t c, int x)> dot;
};

// Rebuilds from the swath records of one layer the dots each colour got and
// compares them with the layer: every dot printed `strikes` times with its
// value (once for masked layers), nothing printed where the layer has none. `heads` gives the head
// geometry at the layer's resolution.
inline void CheckLayerPrinted(const std::vector<Record>& swathRecords, const Brevik::Global::PrintMode& mode,
                              const LayerDots& layer, Quorvan::HeadSet& heads, int strikes) {
  const auto& blocks = mode.m_controlBlocks;
  std::map<int, Quorvan::HalvernPrinthead*> byAddress;
  for (Quorvan::HalvernPrinthead* h : heads.ActiveHeads())
    byAddress[h->GetHeadAddress()] = h;
  const std::size_t idle = heads.IdleHeads().size();
  const std::size_t active = heads.ActiveHeads().size();
  // hits[colour][line][x]
  std::vector<std::vector<std::vector<int>>> hits(
      layer.colors.size(), std::vector<std::vector<int>>(layer.vdots, std::vector<int>(layer.hdots, 0)));
  std::int64_t windowStart = -blocks[0].PrependedBlankLineCount;
  std::size_t block = 0;
  int pass = 0;
  for (const Record& record : swathRecords) {
    const DecodedSwath swath = DecodeSwath(record);
    ASSERT_EQ(swath.Reverse(), blocks[block].PrintReverseFlag) << "pass " << pass;
    ASSERT_EQ(swath.values[1], blocks[block].PrependedBlankLineCount);
    ASSERT_EQ(swath.values[2], blocks[block].PostPrintMediaAdvance);
    const auto groups = SplitGroups(swath.raw);
    ASSERT_GE(groups.size(), idle);
    ASSERT_EQ((groups.size() - idle) % active, 0u);
    for (std::size_t g = idle; g < groups.size(); ++g) {
      const std::size_t k = (g - idle) / active;
      Quorvan::HalvernPrinthead* head = byAddress.at(groups[g].address);
      ASSERT_EQ(head, heads.ActiveHeads()[(g - idle) % active]);
      const std::int64_t row = swath.Reverse() ? swath.Rows() - 1 - (swath.Bottom() + std::int64_t(k))
                                               : swath.Top() + std::int64_t(k);
      const std::size_t c = static_cast<std::size_t>(layer.colors.size());
      std::size_t colour = c;
      for (std::size_t i = 0; i < c; ++i)
        if (strcasecmp(layer.colors[i].c_str(), head->GetAssignedColor().c_str()) == 0)
          colour = i;
      ASSERT_LT(colour, c);
      for (std::size_t j = 0; j < head->Nozzles().size(); ++j) {
        const int v = (groups[g].row.at(j / 4) >> (6 - 2 * (j % 4))) & 3;
        if (!v)
          continue;
        const auto& nozzle = head->Nozzles()[j];
        const std::int64_t x = 8 + row - (swath.Reverse() ? nozzle.xReverseDots : nozzle.xDots);
        const std::int64_t y = windowStart + nozzle.yDots;
        ASSERT_TRUE(x >= 0 && x < layer.hdots && y >= 0 && y < layer.vdots)
            << "a dot outside the layer, pass " << pass << " x " << x << " y " << y;
        ASSERT_EQ(v, layer.dot(static_cast<int>(y), colour, static_cast<int>(x)));
        ++hits[colour][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      }
    }
    windowStart += blocks[block].PostPrintImageAdvance;
    block = static_cast<std::size_t>(blocks[block].NextControlBlockIndex);
    ++pass;
  }
  for (std::size_t c = 0; c < layer.colors.size(); ++c)
    for (int y = 0; y < layer.vdots; ++y)
      for (int x = 0; x < layer.hdots; ++x)
        ASSERT_EQ(hits[c][y][x], layer.dot(y, c, x) ? strikes : 0)
            << mode.GetName() << " colour " << layer.colors[c] << " line " << y << " x " << x;
}

} // namespace SwathgenTest
