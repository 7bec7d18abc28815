#pragma once
// Scratch buffers of HeadSet::GenerateSwath, kept from pass to pass.

#include <cstdint>
#include <vector>

#include "head_set.h"

namespace Quorvan {

struct HeadSet::DirectScratch {
  // One mask line repeated over a whole image line, per distinct mask line.
  struct MaskRow {
    std::vector<std::uint8_t> pattern;
    std::vector<std::uint8_t> row;
  };
  std::vector<std::uint8_t> source;  // one nozzle's masked line, zero bytes around it
  std::vector<std::uint8_t> lines;   // one head's shifted nozzle lines, `stride` bytes apart
  std::vector<std::vector<std::uint8_t>> rows; // per active head: its rows, 48 bytes each
  std::vector<std::size_t> rowCounts;
  std::vector<std::uint8_t> raw;     // the swath data before PackBits
  std::vector<MaskRow> masks;
};

} // namespace Quorvan
