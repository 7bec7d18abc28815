#pragma once
// The nozzle rows that one print head collects for one swath.

#include <cstdint>
#include <vector>

// One row of nozzle bits; `length` bytes of `data` are in use (0 to 48).
struct HeadRow {
  static constexpr int kMaxLength = 48;
  std::uint8_t data[kMaxLength] = {};
  std::int32_t length = 0;
};

using HeadRowList = std::vector<HeadRow>;

class HeadRowBuffer {
public:
  // Appends copies of `rows`, in order.
  void AppendRows(const HeadRowList& rows);
  // Appends `count` zero rows as long as the first row (or `defaultLength`
  // on an empty buffer), at most 48 bytes. A count of 0 or less appends
  // nothing.
  void PadRows(int count, int defaultLength);
  // The prefix, then the used bytes of each row in order. Throws
  // std::length_error when the result would not fit a 32-bit length.
  std::vector<std::uint8_t> Flatten() const;
  // Empties the rows and the prefix; the reversed flag stays.
  void Clear();

  std::vector<std::uint8_t>& Prefix() { return m_prefix; }
  HeadRowList& Rows() { return m_rows; }
  const HeadRowList& Rows() const { return m_rows; }
  bool IsReversed() const { return m_reversed; }
  void SetReversed(bool reversed) { m_reversed = reversed; }

private:
  std::vector<std::uint8_t> m_prefix;
  HeadRowList m_rows;
  bool m_reversed = false;
};
