// One pass's swath straight from the image and mask caches. The result is
// byte for byte that of HeadSet::FillHeads, BasePrinthead::ExtractSwath and
// HeadSet::AssembleSwath, which copy every nozzle's line out of the cache,
// mask it byte by byte, shift it into a new line, pick its columns two bytes
// at a time and collect rows one by one. Here every nozzle's line is read
// where the cache keeps it; only the columns where some nozzle of a head may
// print are masked and shifted (eight bytes at a time, into a buffer kept
// from pass to pass) and transposed (16 bytes of 192 nozzles at a time),
// straight into the row groups of the swath data; the other rows are zero.
#include "direct_swath.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "nozzle_rows.h"
#include "packbits.h"

namespace Quorvan {

namespace {

constexpr std::size_t kRowBytes = HeadRow::kMaxLength; // 192 nozzles of 2 bits
constexpr std::size_t kNozzles = 192;
constexpr std::size_t kPad = 16; // zero bytes around a source line
constexpr std::size_t kGroup = 3 + kRowBytes; // a row group: row length, head address, row

std::uint64_t LoadBig(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

void StoreBig(std::uint8_t* p, std::uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

std::uint64_t Load(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

bool RowBlank(const std::uint8_t* row) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < kRowBytes; i += 8)
    any |= Load(row + i);
  return any == 0;
}

} // namespace

bool HeadSet::CanGenerateDirectly() const {
  if (m_active.empty())
    return false;
  for (const HalvernPrinthead* head : m_active)
    if (head->GetBitsPerPixel() != 2 || head->GetRowLength() != static_cast<std::int32_t>(kRowBytes) ||
        head->Nozzles().size() != kNozzles || head->GetNozzleCount() != static_cast<std::int32_t>(kNozzles))
      return false;
  return true;
}

void HeadSet::GenerateSwath(const Brevik::Image::ImageCache& image, const Brevik::Image::ImageCache* mask,
                            bool reverse, SwathData& out, std::vector<std::uint8_t>& body,
                            std::size_t& bodyLength) {
  if (!CanGenerateDirectly())
    throw std::logic_error("The heads cannot make their swath directly.");
  if (!m_scratch)
    m_scratch = std::make_unique<DirectScratch>();
  DirectScratch& s = *m_scratch;
  s.masks.clear();
  if (s.heads.size() < m_active.size())
    s.heads.resize(m_active.size());

  // The mask line repeated over `size` bytes (and a word more), made once
  // per distinct mask line and pass.
  auto maskRow = [&s](const std::uint8_t* pattern, std::size_t patternSize, std::size_t size) {
    for (DirectScratch::MaskRow& m : s.masks)
      if (m.pattern.size() == patternSize && std::equal(pattern, pattern + patternSize, m.pattern.begin()) &&
          m.row.size() >= size + 8)
        return m.row.data();
    if (s.masks.size() >= 64)
      s.masks.erase(s.masks.begin());
    DirectScratch::MaskRow m;
    m.pattern.assign(pattern, pattern + patternSize);
    m.row.resize(size + 8);
    for (std::size_t j = 0, k = 0; j < m.row.size(); ++j) {
      m.row[j] = pattern[k];
      if (++k == patternSize)
        k = 0;
    }
    s.masks.push_back(std::move(m));
    return s.masks.back().row.data();
  };

  // Every head's nozzle lines as FillHeads would copy them, the columns its
  // rows come from (as ExtractSwath would shift and even them) and those
  // that may hold ink: the rest of its rows are zero.
  std::size_t rows = 0;
  for (std::size_t h = 0; h < m_active.size(); ++h) {
    HalvernPrinthead* head = m_active[h];
    DirectScratch::Head& plan = s.heads[h];
    plan.nozzles.resize(kNozzles);
    plan.columns = 0;
    plan.firstInk = 1;
    plan.lastInk = 0;
    const std::string& color = head->GetAssignedColor();
    const auto& positions = head->Nozzles();
    // The plane's index and name as the sources spell them: the lines are
    // looked up by both, which spares the case-blind comparison.
    std::size_t imageHint = 0, maskHint = 0;
    std::string imageName = color, maskName = color;
    if (image.Source()) {
      const Brevik::Image::ColorMap colors = image.Source()->GetColorMap();
      const int found = colors.Find(color);
      imageHint = static_cast<std::size_t>(std::max(0, found));
      if (found >= 0)
        imageName = colors[imageHint];
    }
    if (mask && mask->Source()) {
      const Brevik::Image::ColorMap colors = mask->Source()->GetColorMap();
      const int found = colors.Find(color);
      maskHint = static_cast<std::size_t>(std::max(0, found));
      if (found >= 0)
        maskName = colors[maskHint];
    }

    std::size_t longest = 0;
    for (std::size_t n = 0; n < kNozzles; ++n) {
      const auto view = image.ViewCachedLine(positions[n].yDots, imageName, imageHint);
      DirectScratch::Nozzle& z = plan.nozzles[n];
      z.data = view.data;
      z.size = view.size;
      z.mask = nullptr;
      if (mask && z.size > 0) {
        const auto m = mask->ViewCachedLine(positions[n].yDots, maskName, maskHint);
        if (m.size > 0) {
          if (!m.data || std::all_of(m.data, m.data + m.size, [](std::uint8_t b) { return b == 0; }))
            z.data = nullptr; // masked with zero bytes: nothing prints
          else
            z.mask = maskRow(m.data, m.size, z.size);
        }
      }
      longest = std::max(longest, z.size);
    }
    longest += longest % 2;
    if (longest == 0)
      continue; // no line holds a byte: the head has no rows

    // Every line moves right by its nozzle's offset, in whole bytes and the
    // bits left over; then all are as long as the longest, even again.
    std::size_t width = longest;
    std::size_t inkFrom = std::numeric_limits<std::size_t>::max(), inkTo = 0;
    for (std::size_t n = 0; n < kNozzles; ++n) {
      const std::int64_t bits =
          std::int64_t(reverse ? positions[n].xReverseDots : positions[n].xDots) * head->GetBitsPerPixel();
      DirectScratch::Nozzle& z = plan.nozzles[n];
      z.shiftBytes = 0;
      z.shiftBits = 0;
      if (bits > 0 && bits <= std::numeric_limits<std::int32_t>::max()) {
        z.shiftBytes = static_cast<std::size_t>(bits) / 8;
        z.shiftBits = static_cast<unsigned>(bits % 8);
        width = std::max(width, longest + z.shiftBytes + (z.shiftBits ? 1 : 0));
      }
      if (z.data && z.size > 0) {
        inkFrom = std::min(inkFrom, z.shiftBytes);
        inkTo = std::max(inkTo, z.shiftBytes + z.size + (z.shiftBits ? 1 : 0));
      }
    }
    width += width % 2;
    // Columns of two bytes from the second on; each gives eight rows.
    plan.columns = width / 2 - 1;
    if (inkFrom < inkTo) {
      plan.firstInk = std::max<std::size_t>(1, inkFrom / 2);
      plan.lastInk = std::min(plan.columns, (inkTo - 1) / 2);
    }
    rows = std::max(rows, 8 * plan.columns);
  }
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("The head rows do not fit one swath.");
  out.rows = static_cast<std::int32_t>(rows);
  out.topBlank = 0;
  out.bottomBlank = 0;
  out.rawLength = 0;
  bodyLength = 0;
  if (rows == 0) {
    if (body.size() < 13)
      body.resize(13);
    std::memset(body.data(), 0, 4);
    std::memset(body.data() + 4, 0xEE, 4);
    std::memset(body.data() + 8, 0, 4);
    bodyLength = 12;
    return;
  }

  // The row groups go straight to their place in the swath data: every row
  // of every active head in stream order (a reverse pass's rows backwards),
  // behind room for the idle heads' groups, which go in front of the first
  // row that is not blank once that is known. The data is kept from pass to
  // pass with every group's header written and every row zero except those
  // a head's transposition wrote, which are cleared when a pass no longer
  // writes them.
  const std::size_t active = m_active.size();
  const std::size_t rowStride = kGroup * active;
  const std::size_t front = kGroup * m_idle.size();
  const std::uint64_t whole = static_cast<std::uint64_t>(front) + static_cast<std::uint64_t>(rowStride) * rows;
  if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("The head rows do not fit one swath.");
  std::vector<std::uint8_t> addresses(active);
  for (std::size_t h = 0; h < active; ++h)
    addresses[h] = static_cast<std::uint8_t>(m_active[h]->GetHeadAddress() & 0xFF);
  auto writeHeaders = [&](std::size_t firstRow, std::size_t endRow) {
    for (std::size_t i = firstRow; i < endRow; ++i) {
      std::uint8_t* g = s.raw.data() + front + i * rowStride;
      for (std::size_t h = 0; h < active; ++h, g += kGroup) {
        g[0] = static_cast<std::uint8_t>(kRowBytes & 0xFF);
        g[1] = static_cast<std::uint8_t>((kRowBytes >> 8) & 0xFF);
        g[2] = addresses[h];
        std::memset(g + 3, 0, kRowBytes);
      }
    }
  };
  if (s.rawFront != front || s.rawAddresses != addresses) {
    s.raw.assign(static_cast<std::size_t>(whole), 0);
    s.rawFront = front;
    s.rawAddresses = addresses;
    s.rawRows = rows;
    s.inked.assign(active, {0, 0});
    writeHeaders(0, rows);
  } else if (s.rawRows < rows) {
    s.raw.resize(static_cast<std::size_t>(whole));
    writeHeaders(s.rawRows, rows);
    s.rawRows = rows;
  }
  std::uint8_t* const rowsStart = s.raw.data() + front;
  const std::ptrdiff_t step = reverse ? -static_cast<std::ptrdiff_t>(rowStride) : static_cast<std::ptrdiff_t>(rowStride);

  for (std::size_t h = 0; h < active; ++h) {
    const DirectScratch::Head& plan = s.heads[h];
    // The group of stored row 0 of this head; row i at group0 + i * step.
    std::uint8_t* const group0 = rowsStart + (reverse ? (rows - 1) * rowStride : 0) + h * kGroup;
    const std::size_t inkRows = plan.firstInk <= plan.lastInk ? 8 * (plan.lastInk - plan.firstInk + 1) : 0;
    const std::size_t inkFirstRow = inkRows ? 8 * (plan.firstInk - 1) : 0;
    // The places (rows in stream order) the transposition writes; those
    // written by an earlier pass and not now are cleared.
    std::pair<std::size_t, std::size_t> now{0, 0};
    if (inkRows)
      now = reverse ? std::make_pair(rows - inkFirstRow - inkRows, rows - inkFirstRow)
                    : std::make_pair(inkFirstRow, inkFirstRow + inkRows);
    const std::pair<std::size_t, std::size_t> before = s.inked[h];
    for (std::size_t i = before.first; i < before.second; ++i)
      if (i < now.first || i >= now.second)
        std::memset(rowsStart + i * rowStride + h * kGroup + 3, 0, kRowBytes);
    s.inked[h] = now;
    if (!inkRows)
      continue;

    // The shifted, masked lines of the columns that may hold ink, in blocks
    // of whole transposition steps.
    const std::size_t from = 2 * plan.firstInk;
    const std::size_t length = 2 * (plan.lastInk - plan.firstInk + 1);
    const std::size_t padded = (length + kNozzleRowBlock - 1) / kNozzleRowBlock * kNozzleRowBlock;
    const std::size_t end = from + padded;
    const std::size_t stride = padded + 8;
    if (s.lines.size() < stride * kNozzles)
      s.lines.resize(stride * kNozzles);
    if (s.zeros.size() < padded)
      s.zeros.assign(padded, 0);
    s.starts.resize(kNozzles);
    for (std::size_t n = 0; n < kNozzles; ++n) {
      const DirectScratch::Nozzle& z = plan.nozzles[n];
      if (!z.data || z.size == 0) {
        s.starts[n] = s.zeros.data();
        continue;
      }
      std::uint8_t* line = s.lines.data() + n * stride;
      s.starts[n] = line;
      const std::size_t q = z.shiftBytes;
      const unsigned r = z.shiftBits;
      // Bytes a .. b - 1 of the shifted line may hold ink, the rest of
      // from .. end - 1 is zero.
      const std::size_t a = std::min(std::max(q, from), end);
      const std::size_t b = std::min(std::max(q + z.size + (r ? 1 : 0), from), end);
      if (r == 0) {
        const std::uint8_t* src = z.data + (a - q);
        std::uint8_t* dst = line + (a - from);
        const std::size_t n8 = b - a;
        if (z.mask) {
          const std::uint8_t* m = z.mask + (a - q);
          std::size_t j = 0;
          for (; j + 8 <= n8; j += 8)
            Store(dst + j, Load(src + j) & Load(m + j));
          for (; j < n8; ++j)
            dst[j] = static_cast<std::uint8_t>(src[j] & m[j]);
        } else {
          std::memcpy(dst, src, n8);
        }
      } else if (a < b) {
        // The masked line with zero bytes in front of and behind it; byte k
        // of the shifted line from its bytes k - q and k - q - 1.
        if (s.source.size() < z.size + 2 * kPad)
          s.source.resize(z.size + 2 * kPad);
        std::uint8_t* src = s.source.data() + kPad;
        std::memset(src - kPad, 0, kPad);
        std::size_t j = 0;
        if (z.mask) {
          for (; j + 8 <= z.size; j += 8)
            Store(src + j, Load(z.data + j) & Load(z.mask + j));
          for (; j < z.size; ++j)
            src[j] = static_cast<std::uint8_t>(z.data[j] & z.mask[j]);
        } else {
          std::memcpy(src, z.data, z.size);
        }
        std::memset(src + z.size, 0, kPad);
        for (std::size_t k = a; k < b; k += 8) {
          const std::uint8_t* at = src + (k - q);
          StoreBig(line + (k - from), (LoadBig(at) >> r) | (static_cast<std::uint64_t>(at[-1]) << (64 - r)));
        }
      }
      std::memset(line, 0, a - from);
      std::memset(line + (b - from), 0, end - b);
    }
    TransposeNozzleRows(s.starts.data(), from, length, 4 * (from + length), group0 + 3, step);
  }

  // The blank rows at both ends of the swath (in stream order) are left
  // out; a swath without ink keeps one blank row per head. Only the rows
  // this pass's transposition wrote can hold ink.
  auto allBlank = [&](std::size_t i) {
    const std::uint8_t* g = rowsStart + i * rowStride;
    for (std::size_t h = 0; h < active; ++h, g += kGroup)
      if (i >= s.inked[h].first && i < s.inked[h].second && !RowBlank(g + 3))
        return false;
    return true;
  };
  std::size_t top = rows, end = 0; // the rows written lie within top .. end - 1
  for (std::size_t h = 0; h < active; ++h)
    if (s.inked[h].first < s.inked[h].second) {
      top = std::min(top, s.inked[h].first);
      end = std::max(end, s.inked[h].second);
    }
  while (top < end && allBlank(top))
    ++top;
  if (top >= end)
    top = rows;
  std::size_t bottom = rows - end;
  if (top < rows)
    while (allBlank(rows - 1 - bottom))
      ++bottom;
  std::uint8_t* printed = rowsStart + top * rowStride;
  std::size_t printedLength = (rows - top - bottom) * rowStride;
  if (top == rows) {
    // The first row (blank) of every head.
    printed = rowsStart;
    printedLength = rowStride;
    top = rows / 2 - 1;
    bottom = rows / 2;
  }
  // The idle heads' groups over the blank rows in front (or the room kept
  // for them); those rows get their own groups back after the encoding.
  std::uint8_t* p = printed - front;
  for (std::size_t i = 0; i < m_idle.size(); ++i, p += kGroup) {
    p[0] = static_cast<std::uint8_t>(kRowBytes & 0xFF);
    p[1] = static_cast<std::uint8_t>((kRowBytes >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>(m_idle[i]->GetHeadAddress() & 0xFF);
    std::memset(p + 3, 0, kRowBytes);
  }
  const std::size_t coveredFrom =
      printed - front > rowsStart ? static_cast<std::size_t>(printed - front - rowsStart) / rowStride : 0;
  const std::size_t coveredTo = static_cast<std::size_t>(printed - rowsStart) / rowStride;
  if (reverse)
    std::swap(top, bottom);
  out.topBlank = static_cast<std::int32_t>(top);
  out.bottomBlank = static_cast<std::int32_t>(bottom);
  const std::size_t rawLength = front + printedLength;
  out.rawLength = static_cast<std::int32_t>(rawLength);

  // The body: 00 00 00 00, EE EE EE EE, the packed length, the packets.
  if (body.size() < rawLength + rawLength / 128 + 13)
    body.resize(rawLength + rawLength / 128 + 13);
  std::memset(body.data(), 0, 4);
  std::memset(body.data() + 4, 0xEE, 4);
  const std::int64_t c =
      Brevik::Image::PackBitsEncode(body, printed - front, static_cast<std::int64_t>(rawLength));
  for (int i = 0; i < 4; ++i)
    body[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(c) >> (8 * i));
  bodyLength = static_cast<std::size_t>(c) + 12;
  writeHeaders(coveredFrom, coveredTo);
}

} // namespace Quorvan
