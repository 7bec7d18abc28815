/*
 * Works out where each nozzle of a head lies and turns image lines, one per nozzle, into nozzle
 * rows. ExtractSwath is the main path: it evens out the lines, shifts each by its nozzle's offset
 * in dots, then steps along them and transposes eight pixels of every nozzle at a time into eight
 * rows appended to m_rows. The offsets must be current by then: UpdateGeometry recomputes them
 * after a change of datums, SetResolution after a change of resolution. HalvernPrinthead supplies
 * the nozzle count, pitch and pixel depth.
 */
#include "printhead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace Brevik {
namespace Head {

namespace {

std::int32_t ToDots(double inches, double resolution) {
  const double v = std::round(inches * resolution); // halves away from zero
  // The range is tested before the cast, since converting a double that does not fit an int32 is
  // undefined behaviour.
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    throw std::runtime_error("a nozzle position cannot be given in dots");
  return static_cast<std::int32_t>(v);
}

} // namespace

// No nozzles exist after this constructor, as the count is still 0. A derived constructor sets
// count and pitch and then calls CreateNozzles and BuildHeader, which is pure virtual here.
BasePrinthead::BasePrinthead(std::int32_t headAddress, const std::string& id, const std::string& color,
                             double datumX, double datumXReverse, double datumY, double datumYReverse,
                             double saberAngle)
    : m_datumX(datumX), m_datumXReverse(datumXReverse), m_datumY(datumY),
      m_datumYReverse(datumYReverse), m_id(id), m_color(color), m_saberAngle(saberAngle),
      m_headAddress(headAddress) {}

BasePrinthead::~BasePrinthead() = default;

// Only stores the datums; the nozzles keep their old positions until UpdateGeometry runs. Calling
// ComputeNozzlePositions alone is not enough, because it returns early unless the positions are
// marked stale.
void BasePrinthead::SetDatums(double x, double xReverse, double y, double yReverse) {
  m_datumX = x;
  m_datumXReverse = xReverse;
  m_datumY = y;
  m_datumYReverse = yReverse;
}

void BasePrinthead::UpdateGeometry() {
  m_positionsStale = true;
  ComputeNozzlePositions();
  ComputeNozzleDots();
  NumberNozzles();
}

// Positions in inches do not depend on the resolution, so only the values in dots are redone. The
// header comes last because it may record the new row length.
void BasePrinthead::SetResolution(double horizontal, double vertical, std::int32_t bitsPerPixel) {
  m_hres = horizontal;
  m_vres = vertical;
  m_bitsPerPixel = bitsPerPixel;
  UpdateRowLength();
  ComputeNozzleDots();
  BuildHeader();
}

void BasePrinthead::SetResolution(double horizontal, double vertical) {
  SetResolution(horizontal, vertical, 1);
}

void BasePrinthead::ResetLines(std::size_t length) {
  m_lines.assign(static_cast<std::size_t>(m_nozzleCount), Image::ColorLine(m_color, length));
}

std::vector<std::uint8_t> BasePrinthead::GetHeader() const { return m_header; }

void BasePrinthead::ClearLines() {
  m_lines.clear();
  m_rows.Clear();
  m_rows.SetReversed(false);
}

// Works once: with nozzles present it returns at once, so the count and pitch must be set before
// the first call.
void BasePrinthead::CreateNozzles() {
  if (!m_nozzles.empty())
    return;
  for (std::int32_t i = 0; i < m_nozzleCount; ++i) {
    Nozzle n;
    n.number = i;
    m_nozzles.push_back(n);
  }
  UpdateRowLength();
  UpdateGeometry();
}

void BasePrinthead::NumberNozzles() {
  for (std::size_t i = 0; i < m_nozzles.size(); ++i)
    m_nozzles[i].index = static_cast<std::int32_t>(i);
}

void BasePrinthead::ComputeNozzlePositions() {
  if (!m_positionsStale)
    return;
  const double a = m_saberAngle * M_PI / 180.0;
  // Nozzle i lies i pitches from the datum along a line tilted by the saber angle. At 90 degrees
  // practically the whole offset is in y, and nozzle 191 at a pitch of 1/150 inch is about 1.273
  // inches away. The reverse positions use other datums but the same tilt.
  for (std::size_t i = 0; i < m_nozzles.size(); ++i) {
    Nozzle& n = m_nozzles[i];
    const double dx = m_pitch * double(i) * std::cos(a);
    const double dy = m_pitch * double(i) * std::sin(a);
    n.x = m_datumX + dx;
    n.y = m_datumY + dy;
    n.xReverse = m_datumXReverse + dx;
    n.yReverse = m_datumYReverse + dy;
    n.number = static_cast<std::int32_t>(i);
  }
  m_positionsStale = false;
}

void BasePrinthead::ComputeNozzleDots() {
  for (Nozzle& n : m_nozzles) {
    n.xDots = ToDots(n.x, m_hres);
    n.xReverseDots = ToDots(n.xReverse, m_hres);
    n.yDots = ToDots(n.y, m_vres);
    n.yReverseDots = ToDots(n.yReverse, m_vres);
  }
}

std::size_t BasePrinthead::Equalize() {
  std::size_t longest = 0;
  for (const auto& l : m_lines)
    longest = std::max(longest, l.Data().size());
  // Rounded up to an even number of bytes: 5 becomes 6. At 2 bits per pixel, two bytes are one
  // group of eight pixels.
  longest += longest % 2;
  for (auto& l : m_lines)
    l.Data().resize(longest, 0);
  return longest;
}

std::size_t BasePrinthead::PrepareLines() {
  while (m_lines.size() < static_cast<std::size_t>(m_nozzleCount))
    m_lines.emplace_back(m_color, std::size_t(0));
  m_rows.Clear();
  m_rows.SetReversed(false);
  return Equalize();
}

void BasePrinthead::Shift(bool reverse, bool insert) {
  const std::size_t n = std::min(m_nozzles.size(), m_lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Computed in 64 bits so that the range test sees the true product: 60 dots at 2 bits are 120
    // bits. Lines with a zero or negative offset stay as they are, both when shifting and when
    // unshifting, so the two remain a matching pair.
    const std::int64_t bits =
        std::int64_t(reverse ? m_nozzles[i].xReverseDots : m_nozzles[i].xDots) * m_bitsPerPixel;
    if (bits <= 0 || bits > std::numeric_limits<std::int32_t>::max())
      continue;
    if (insert)
      m_lines[i].InsertLeadingBits(static_cast<int>(bits));
    else
      m_lines[i].RemoveLeadingBits(static_cast<int>(bits));
  }
}

void BasePrinthead::ShiftLinesForward() { Shift(false, true); }
void BasePrinthead::UnshiftLinesForward() { Shift(false, false); }
void BasePrinthead::ShiftLinesReverse() { Shift(true, true); }
void BasePrinthead::UnshiftLinesReverse() { Shift(true, false); }

void BasePrinthead::UpdateRowLength() {
  // At 2 bits a byte holds 4 pixels, so 192 nozzles need (192 + 3) / 4 = 48 bytes per row.
  m_pixelsPerByte = m_bitsPerPixel > 0 && m_bitsPerPixel <= 8 ? 8 / m_bitsPerPixel : 1;
  m_rowLength = (m_nozzleCount + m_pixelsPerByte - 1) / m_pixelsPerByte;
}

void BasePrinthead::ExtractSwath(bool reverse, std::int32_t skip, std::int32_t start) {
  PrepareLines();
  // The bytes that eight pixels of one line take up: 1 at one bit, 2 at two bits, 4 at four bits.
  const std::size_t group = m_bitsPerPixel >= 1 && m_bitsPerPixel <= 8
                                ? static_cast<std::size_t>(8 / (8 / m_bitsPerPixel))
                                : 1;
  // The lines are shifted in place and stay shifted afterwards; a second call on the same lines
  // would shift them again.
  if (reverse)
    ShiftLinesReverse();
  else
    ShiftLinesForward();
  // Shifting lengthens the lines by different amounts, so they are evened out again and the length
  // is rounded up to whole groups.
  std::size_t c = Equalize();
  if (c % group)
    c += group - c % group;
  // Growing the first line is enough, since the Equalize below brings the others to its length.
  if (!m_lines.empty() && m_lines[0].Data().size() != c)
    m_lines[0].Data().resize(c, 0);
  const std::size_t longest = Equalize();
  ExtractColumns(longest, skip, start);
}

void BasePrinthead::ExtractColumns(std::size_t longest, std::int32_t skip, std::int32_t start) {
  const std::size_t b = static_cast<std::size_t>(std::max(m_bitsPerPixel, 1));
  // `skip` and `start` count groups of eight pixels. At 2 bits, a skip of 2 and a start of 1 read
  // bytes 2-3, then 6-7, and so on; a skip below 1 acts as 1.
  const std::size_t skipDistance = b * static_cast<std::size_t>(skip > 0 ? skip : 1);
  const std::size_t startIndex = b * static_cast<std::size_t>(std::max(start, 0));
  // Declared outside the try block so that the error text can tell how far the loops came.
  std::size_t i = startIndex, j = 0, k = 0;
  try {
    std::vector<std::uint8_t> column(m_lines.size() * b);
    for (i = startIndex; i < longest; i += skipDistance) {
      for (j = 0; j < m_lines.size(); ++j) {
        const auto& data = m_lines[j].Data();
        // Nozzle j's bytes lie together from j * b on, the layout the transposing methods expect.
        // Bytes past the end of a line read as blank.
        for (k = 0; k < b; ++k)
          column[j * b + k] = i + k < data.size() ? data[i + k] : 0;
      }
      TransposeColumns(column);
    }
  } catch (const std::exception& e) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "i=%i\nj=%i\nk=%i\nlongestLineLengthInBytes=%i\nlineCount=%i\nskipDistance=%i\n"
                  "startByteIndex=%i\nexception=%s",
                  int(i), int(j), int(k), int(longest), int(m_lines.size()), int(skipDistance),
                  int(startIndex), e.what());
    throw std::runtime_error(text);
  }
}

void BasePrinthead::TransposeColumns(const std::vector<std::uint8_t>& column) {
  switch (m_bitsPerPixel) {
  case 1: TransposeColumns1(column); break;
  case 2: TransposeColumns2(column); break;
  case 3:
  case 4: TransposeColumns4(column); break;
  // Other pixel depths add no rows and raise no error.
  default: break;
  }
}

namespace {

HeadRowList EmptyRows(std::int32_t rowLength) {
  HeadRowList rows(8);
  for (HeadRow& r : rows)
    r.length = std::min(std::max(rowLength, 0), HeadRow::kMaxLength);
  return rows;
}

} // namespace

void BasePrinthead::TransposeColumns1(const std::vector<std::uint8_t>& column) {
  HeadRowList rows = EmptyRows(m_rowLength);
  const std::size_t r = static_cast<std::size_t>(rows[0].length);
  for (std::size_t j = 0; j < column.size(); ++j) {
    if (j / 8 >= r)
      break;
    // Pixel p of nozzle j goes to row p. For nozzle 10 and pixel 3, bit 0x10 of column[10] sets
    // bit 0x20 of byte 1 in row 3.
    for (int p = 0; p < 8; ++p)
      if (column[j] & (0x80 >> p))
        rows[p].data[j / 8] |= static_cast<std::uint8_t>(0x80 >> (j % 8));
  }
  m_rows.AppendRows(rows);
}

const std::uint32_t* TwoBitSpreadTable() {
  struct Table {
    std::uint32_t entries[256];
    Table() {
      for (unsigned b = 0; b < 256; ++b) {
        std::uint32_t w = 0;
        // The byte 0x1B holds the pixels 0, 1, 2, 3 and gives the word 0x03020100.
        for (unsigned p = 0; p < 4; ++p)
          w |= ((b >> (6 - 2 * p)) & 3u) << (8 * p);
        entries[b] = w;
      }
    }
  };
  static const Table table;
  return table.entries;
}

void BasePrinthead::TransposeColumns2(const std::vector<std::uint8_t>& column) {
  // Four nozzles at a time: their eight pixels become one byte in each of
  // the eight rows (nozzle j in bits 7-6 of byte j / 4 for j % 4 = 0).
  auto& list = m_rows.Rows();
  const std::size_t first = list.size();
  const std::size_t r = static_cast<std::size_t>(std::max(0, std::min(m_rowLength, HeadRow::kMaxLength)));
  list.resize(first + 8);
  // Taken after the resize, which may move the rows in memory. Writing straight into the list
  // saves building and appending a temporary one.
  HeadRow* rows = list.data() + first;
  for (int p = 0; p < 8; ++p)
    rows[p].length = static_cast<std::int32_t>(r);
  // Nozzles that do not fit the row length are left out; at 48 bytes there is room for 192.
  const std::size_t nozzles = std::min(column.size() / 2, r * 4);
  const std::uint8_t* c = column.data();
  const std::uint32_t* spread = TwoBitSpreadTable();
  std::size_t j = 0;
  for (; j + 4 <= nozzles; j += 4) {
    const std::uint8_t* n = c + 2 * j;
    // `lo` gathers pixels 0 to 3 from the first byte of each nozzle, `hi` pixels 4 to 7 from the
    // second. The table's bytes are at most 3, and 3 << 6 is 0xC0, so no nozzle spills into
    // another row's byte.
    const std::uint32_t lo = spread[n[0]] << 6 | spread[n[2]] << 4 | spread[n[4]] << 2 | spread[n[6]];
    const std::uint32_t hi = spread[n[1]] << 6 | spread[n[3]] << 4 | spread[n[5]] << 2 | spread[n[7]];
    const std::size_t at = j / 4;
    for (int p = 0; p < 4; ++p) {
      rows[p].data[at] = static_cast<std::uint8_t>(lo >> (8 * p));
      rows[p + 4].data[at] = static_cast<std::uint8_t>(hi >> (8 * p));
    }
  }
  // The last one to three nozzles when the count is not a multiple of 4, in the same layout:
  // nozzle 5 goes to bits 5-4 of byte 1.
  for (; j < nozzles; ++j) {
    for (int p = 0; p < 8; ++p) {
      const unsigned v = (c[2 * j + p / 4] >> (6 - 2 * (p % 4))) & 3u;
      rows[p].data[j / 4] |= static_cast<std::uint8_t>(v << (6 - 2 * (j % 4)));
    }
  }
}

void BasePrinthead::TransposeColumns4(const std::vector<std::uint8_t>& column) {
  HeadRowList rows = EmptyRows(m_rowLength);
  const std::size_t r = static_cast<std::size_t>(rows[0].length);
  const std::size_t nozzles = column.size() / 4;
  for (std::size_t j = 0; j < nozzles; ++j) {
    if (j / 2 >= r)
      break;
    // Even pixels and even nozzles use the high half of a byte. Pixel 5 of nozzle 3 comes from the
    // low half of column[14] and goes to the low half of byte 1 in row 5.
    for (int p = 0; p < 8; ++p) {
      const unsigned v = (column[4 * j + p / 2] >> (4 - 4 * (p % 2))) & 0xFu;
      rows[p].data[j / 2] |= static_cast<std::uint8_t>(v << (4 - 4 * (j % 2)));
    }
  }
  m_rows.AppendRows(rows);
}

} // namespace Head
} // namespace Brevik

namespace Quorvan {

HalvernPrinthead::HalvernPrinthead(std::int32_t headAddress, const std::string& id,
                                   const std::string& color, double datumX, double datumXReverse,
                                   double datumY, double datumYReverse, double saberAngle,
                                   std::int32_t canAddress)
    : BasePrinthead(headAddress, id, color, datumX, datumXReverse, datumY, datumYReverse, saberAngle),
      m_assignedColor(color), m_canAddress(canAddress) {
  // These three must be set before CreateNozzles, which derives the nozzles, their positions and
  // the row length from them. The lines are made with the base class's colour, which
  // SetAssignedColor does not change.
  m_bitsPerPixel = 2;
  m_nozzleCount = kNozzles;
  m_pitch = 1.0 / 150.0;
  CreateNozzles();
  BuildHeader();
}

HalvernPrinthead::~HalvernPrinthead() = default;

void HalvernPrinthead::SetResolution(double horizontal, double vertical) {
  // Keeps the head at 2 bits; the base version of this overload would switch it to 1.
  BasePrinthead::SetResolution(horizontal, vertical, 2);
}

std::vector<std::uint8_t> HalvernPrinthead::GetHeader() const { return BasePrinthead::GetHeader(); }

void HalvernPrinthead::BuildHeader() {
  // Head address, bits per nozzle and row length; the swath carries none of
  // it, the head keeps it for diagnostics.
  m_header = {static_cast<std::uint8_t>(m_headAddress & 0xFF),
                     static_cast<std::uint8_t>(m_bitsPerPixel), static_cast<std::uint8_t>(m_rowLength)};
}

} // namespace Quorvan
