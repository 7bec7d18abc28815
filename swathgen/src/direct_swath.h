#pragma once
// Scratch buffers of HeadSet::GenerateSwath, kept from pass to pass.

#include <cstdint>
#include <utility>
#include <vector>

#include "head_set.h"

namespace Quorvan {

struct HeadSet::DirectScratch {
  // One mask line repeated over a whole image line, per distinct mask line.
  struct MaskRow {
    std::vector<std::uint8_t> pattern;
    std::vector<std::uint8_t> row;
  };
  // One nozzle's line as a pass sees it: the cached bytes, the mask row and
  // the shift along the carriage travel.
  struct Nozzle {
    const std::uint8_t* data = nullptr; // null: nothing prints
    std::size_t size = 0;
    const std::uint8_t* mask = nullptr; // the mask row, or null
    std::size_t shiftBytes = 0;
    unsigned shiftBits = 0;
  };
  // One head's part of the pass: its nozzles, the columns its rows come
  // from and those that may hold ink.
  struct Head {
    std::vector<Nozzle> nozzles;
    std::size_t columns = 0;   // rows = 8 x columns
    std::size_t firstInk = 0;  // columns firstInk .. lastInk may hold ink
    std::size_t lastInk = 0;   // (none when lastInk < firstInk)
  };
  std::vector<std::uint8_t> source;  // one nozzle's masked line, zero bytes around it
  std::vector<std::uint8_t> lines;   // one head's shifted nozzle lines, `stride` bytes apart
  std::vector<std::uint8_t> zeros;   // the line of a nozzle that prints nothing
  std::vector<const std::uint8_t*> starts; // per nozzle: its line where the transposition starts
  std::vector<Head> heads;           // per active head
  // The swath data before PackBits: room for the idle heads' groups
  // (`rawFront` bytes), then `rawRows` rows of groups of the active heads
  // with `rawAddresses`, all zero but for the rows in `inked` (per head, a
  // range of rows in stream order that the last transposition wrote).
  std::vector<std::uint8_t> raw;
  std::size_t rawFront = 0;
  std::size_t rawRows = 0;
  std::vector<std::uint8_t> rawAddresses;
  std::vector<std::pair<std::size_t, std::size_t>> inked;
  std::vector<MaskRow> masks;
};

} // namespace Quorvan
