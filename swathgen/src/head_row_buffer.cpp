/*
 * Keeps the rows of one print head as fixed-size records and joins their used bytes into one
 * stream, clamping each row length to 0 to 48 wherever it is read.
 */
#include "head_row_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

// The list must not be this buffer's own Rows(), because a vector cannot insert a range of itself.
void HeadRowBuffer::AppendRows(const HeadRowList& rows) {
  m_rows.insert(m_rows.end(), rows.begin(), rows.end());
}

void HeadRowBuffer::PadRows(int count, int defaultLength) {
  if (count <= 0)
    return;
  // A length outside the array is clamped, so 60 pads with rows of 48 bytes.
  int length = m_rows.empty() ? defaultLength : m_rows.front().length;
  length = std::max(0, std::min(length, HeadRow::kMaxLength));
  HeadRow zero;
  zero.length = length;
  m_rows.insert(m_rows.end(), static_cast<std::size_t>(count), zero);
}

std::vector<std::uint8_t> HeadRowBuffer::Flatten() const {
  std::uint64_t total = m_prefix.size();
  for (const HeadRow& row : m_rows)
    total += static_cast<std::uint64_t>(std::max(0, std::min(row.length, HeadRow::kMaxLength)));
  // The 64-bit sum cannot wrap here, and the check runs before the output is allocated.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("The head rows do not fit one swath.");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), m_prefix.begin(), m_prefix.end());
  for (const HeadRow& row : m_rows) {
    const int n = std::max(0, std::min(row.length, HeadRow::kMaxLength));
    out.insert(out.end(), row.data, row.data + n);
  }
  return out;
}

void HeadRowBuffer::Clear() {
  m_rows.clear();
  m_prefix.clear();
}
