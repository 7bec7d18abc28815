// One pass's swath straight from the image and mask caches. The result is
// byte for byte that of HeadSet::FillHeads, BasePrinthead::ExtractSwath and
// HeadSet::AssembleSwath, which copy every nozzle's line out of the cache,
// mask it byte by byte, shift it into a new line, pick its columns two bytes
// at a time and collect rows one by one; here every nozzle's line is read
// where the cache keeps it, masked and shifted eight bytes at a time into a
// buffer kept from pass to pass, transposed four nozzles at a time into the
// head's rows, and the rows go once into the swath data.
#include "direct_swath.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "packbits.h"

namespace Quorvan {

namespace {

constexpr std::size_t kRowBytes = HeadRow::kMaxLength; // 192 nozzles of 2 bits
constexpr std::size_t kNozzles = 192;
constexpr std::size_t kPad = 16; // zero bytes around a source line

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
  // Row buffers are kept for the run, also while fewer heads print.
  if (s.rows.size() < m_active.size())
    s.rows.resize(m_active.size());
  s.rowCounts.assign(m_active.size(), 0);
  const std::uint32_t* spread = Brevik::Head::TwoBitSpreadTable();

  struct Nozzle {
    const std::uint8_t* data;
    std::size_t size;
    const std::uint8_t* mask; // the mask row, or null
    bool zeroMask;            // masked with zero bytes: nothing prints
    std::size_t shiftBytes;
    unsigned shiftBits;
  };
  std::vector<Nozzle> nozzles(kNozzles);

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

  for (std::size_t h = 0; h < m_active.size(); ++h) {
    HalvernPrinthead* head = m_active[h];
    const std::string& color = head->GetAssignedColor();
    const auto& positions = head->Nozzles();
    std::size_t imageHint = 0, maskHint = 0;
    if (image.Source())
      imageHint = static_cast<std::size_t>(std::max(0, image.Source()->GetColorMap().Find(color)));
    if (mask && mask->Source())
      maskHint = static_cast<std::size_t>(std::max(0, mask->Source()->GetColorMap().Find(color)));

    // The lines as FillHeads would copy them, then as long as the longest
    // (an even number of bytes).
    std::size_t longest = 0;
    for (std::size_t n = 0; n < kNozzles; ++n) {
      const auto view = image.ViewCachedLine(positions[n].yDots, color, imageHint);
      Nozzle& z = nozzles[n];
      z.data = view.data;
      z.size = view.size;
      z.mask = nullptr;
      z.zeroMask = false;
      if (mask && z.size > 0) {
        const auto m = mask->ViewCachedLine(positions[n].yDots, color, maskHint);
        if (m.size > 0) {
          if (!m.data || std::all_of(m.data, m.data + m.size, [](std::uint8_t b) { return b == 0; }))
            z.zeroMask = true;
          else
            z.mask = maskRow(m.data, m.size, z.size);
        }
      }
      if (z.zeroMask)
        z.data = nullptr;
      longest = std::max(longest, z.size);
    }
    longest += longest % 2;
    if (longest == 0)
      continue; // no line holds a byte: the head has no rows

    // Every line moves right by its nozzle's offset, in whole bytes and the
    // bits left over; then all are as long as the longest, even again.
    std::size_t width = longest;
    for (std::size_t n = 0; n < kNozzles; ++n) {
      const std::int64_t bits =
          std::int64_t(reverse ? positions[n].xReverseDots : positions[n].xDots) * head->GetBitsPerPixel();
      Nozzle& z = nozzles[n];
      z.shiftBytes = 0;
      z.shiftBits = 0;
      if (bits > 0 && bits <= std::numeric_limits<std::int32_t>::max()) {
        z.shiftBytes = static_cast<std::size_t>(bits) / 8;
        z.shiftBits = static_cast<unsigned>(bits % 8);
        width = std::max(width, longest + z.shiftBytes + (z.shiftBits ? 1 : 0));
      }
    }
    width += width % 2;
    const std::size_t stride = width + 8;
    if (s.lines.size() < stride * kNozzles)
      s.lines.resize(stride * kNozzles);
    if (s.source.size() < width + 2 * kPad)
      s.source.resize(width + 2 * kPad);

    for (std::size_t n = 0; n < kNozzles; ++n) {
      const Nozzle& z = nozzles[n];
      std::uint8_t* line = s.lines.data() + n * stride;
      if (!z.data || z.size == 0) {
        std::memset(line, 0, width);
        continue;
      }
      // The masked line with zero bytes in front of and behind it.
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
      std::memset(src + z.size, 0, width + kPad - z.size);
      const std::size_t q = z.shiftBytes;
      std::memset(line, 0, q);
      if (z.shiftBits == 0) {
        std::memcpy(line + q, src, width - q);
      } else {
        const unsigned r = z.shiftBits;
        // Bytes q .. width - 1 from the source bytes 0 .. width - q - 1 and
        // the one before each (a zero byte before the first).
        for (std::size_t k = q; k < width; k += 8) {
          const std::uint8_t* from = src + (k - q);
          StoreBig(line + k, (LoadBig(from) >> r) | (static_cast<std::uint64_t>(from[-1]) << (64 - r)));
        }
      }
    }

    // Columns of two bytes from the second on; each gives eight rows, one
    // per pixel, of the 192 nozzles' values.
    const std::size_t columns = width / 2 - 1;
    const std::size_t count = 8 * columns;
    std::vector<std::uint8_t>& rows = s.rows[h];
    if (rows.size() < count * kRowBytes)
      rows.resize(count * kRowBytes);
    s.rowCounts[h] = count;
    const std::uint8_t* base = s.lines.data();
    for (std::size_t j = 0; j < kNozzles; j += 4) {
      const std::uint8_t* n0 = base + j * stride;
      const std::uint8_t* n1 = n0 + stride;
      const std::uint8_t* n2 = n1 + stride;
      const std::uint8_t* n3 = n2 + stride;
      std::uint8_t* at = rows.data() + j / 4;
      for (std::size_t c = 1; c <= columns; ++c) {
        const std::size_t i = 2 * c;
        const std::uint32_t lo = spread[n0[i]] << 6 | spread[n1[i]] << 4 | spread[n2[i]] << 2 | spread[n3[i]];
        const std::uint32_t hi =
            spread[n0[i + 1]] << 6 | spread[n1[i + 1]] << 4 | spread[n2[i + 1]] << 2 | spread[n3[i + 1]];
        std::uint8_t* r = at + (8 * (c - 1)) * kRowBytes;
        r[0] = static_cast<std::uint8_t>(lo);
        r[kRowBytes] = static_cast<std::uint8_t>(lo >> 8);
        r[2 * kRowBytes] = static_cast<std::uint8_t>(lo >> 16);
        r[3 * kRowBytes] = static_cast<std::uint8_t>(lo >> 24);
        r[4 * kRowBytes] = static_cast<std::uint8_t>(hi);
        r[5 * kRowBytes] = static_cast<std::uint8_t>(hi >> 8);
        r[6 * kRowBytes] = static_cast<std::uint8_t>(hi >> 16);
        r[7 * kRowBytes] = static_cast<std::uint8_t>(hi >> 24);
      }
    }
  }

  // The row groups: every head as many rows as the one with the most (zero
  // rows at the end), a reverse pass's rows in reverse order, the blank rows
  // at both ends left out.
  std::size_t rows = 0;
  for (std::size_t count : s.rowCounts)
    rows = std::max(rows, count);
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("The head rows do not fit one swath.");
  out.rows = static_cast<std::int32_t>(rows);
  out.topBlank = 0;
  out.bottomBlank = 0;
  static const std::uint8_t kZeroRow[kRowBytes] = {};
  auto row = [&](std::size_t h, std::size_t i) -> const std::uint8_t* {
    const std::size_t stored = reverse ? rows - 1 - i : i;
    return stored < s.rowCounts[h] ? s.rows[h].data() + stored * kRowBytes : kZeroRow;
  };
  auto allBlank = [&](std::size_t i) {
    for (std::size_t h = 0; h < m_active.size(); ++h)
      if (!RowBlank(row(h, i)))
        return false;
    return true;
  };
  std::size_t rawLength = 0;
  if (rows > 0) {
    std::size_t top = 0;
    while (top < rows && allBlank(top))
      ++top;
    std::size_t bottom = 0;
    while (bottom < rows && allBlank(rows - 1 - bottom))
      ++bottom;
    const std::size_t group = 3 + kRowBytes;
    const std::size_t printed = top == rows ? 1 : rows - top - bottom;
    const std::uint64_t total =
        static_cast<std::uint64_t>(group) * (m_idle.size() + m_active.size() * static_cast<std::uint64_t>(printed));
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::length_error("The head rows do not fit one swath.");
    rawLength = static_cast<std::size_t>(total);
    if (s.raw.size() < rawLength)
      s.raw.resize(rawLength);
    std::uint8_t* p = s.raw.data();
    auto put = [&p](std::int32_t address, const std::uint8_t* bytes) {
      p[0] = static_cast<std::uint8_t>(kRowBytes & 0xFF);
      p[1] = static_cast<std::uint8_t>((kRowBytes >> 8) & 0xFF);
      p[2] = static_cast<std::uint8_t>(address & 0xFF);
      std::memcpy(p + 3, bytes, kRowBytes);
      p += 3 + kRowBytes;
    };
    for (HalvernPrinthead* head : m_idle)
      put(head->GetHeadAddress(), kZeroRow);
    if (top == rows) {
      for (HalvernPrinthead* head : m_active)
        put(head->GetHeadAddress(), kZeroRow);
      top = rows / 2 - 1;
      bottom = rows / 2;
    } else {
      for (std::size_t i = top; i < rows - bottom; ++i)
        for (std::size_t h = 0; h < m_active.size(); ++h)
          put(m_active[h]->GetHeadAddress(), row(h, i));
    }
    if (reverse)
      std::swap(top, bottom);
    out.topBlank = static_cast<std::int32_t>(top);
    out.bottomBlank = static_cast<std::int32_t>(bottom);
  }
  out.rawLength = static_cast<std::int32_t>(rawLength);

  // The body: 00 00 00 00, EE EE EE EE, the packed length, the packets.
  if (body.size() < rawLength + rawLength / 128 + 13)
    body.resize(rawLength + rawLength / 128 + 13);
  std::memset(body.data(), 0, 4);
  std::memset(body.data() + 4, 0xEE, 4);
  const std::int64_t c =
      Brevik::Image::PackBitsEncode(body, s.raw.data(), static_cast<std::int64_t>(rawLength));
  for (int i = 0; i < 4; ++i)
    body[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(c) >> (8 * i));
  bodyLength = static_cast<std::size_t>(c) + 12;
}

} // namespace Quorvan
