#pragma once
// The transposition at the heart of a swath: 192 nozzle lines of 2-bit
// pixels (one line per nozzle, along the carriage travel) become rows of 48
// bytes (one row per pixel position, every nozzle's value in it: nozzle j in
// bits 7-6 of byte j / 4 for j % 4 = 0, then bits 5-4, ...).

#include <cstddef>
#include <cstdint>

namespace Quorvan {

constexpr std::size_t kNozzleRowNozzles = 192;
constexpr std::size_t kNozzleRowBytes = 48;
// The lines are read in blocks of this many bytes.
constexpr std::size_t kNozzleRowBlock = 16;

// Turns bytes `from` .. `from + length - 1` of the 192 lines into rows.
// `lines[n]` points at byte `from` of nozzle n's line, which must be
// readable up to the next multiple of kNozzleRowBlock bytes. The row of
// pixel x (x counted from the line's start, four pixels a byte) goes to
// `first + (x - 8) * step` for every x of those bytes below `pixelEnd`
// (`from` is at least 2: the first two bytes make no rows).
void TransposeNozzleRows(const std::uint8_t* const* lines, std::size_t from, std::size_t length,
                         std::size_t pixelEnd, std::uint8_t* first, std::ptrdiff_t step);
// The same with plain table lookups, for machines without SSE2 (and as the
// reference the other is tested against).
void TransposeNozzleRowsPortable(const std::uint8_t* const* lines, std::size_t from, std::size_t length,
                                 std::size_t pixelEnd, std::uint8_t* first, std::ptrdiff_t step);

} // namespace Quorvan
