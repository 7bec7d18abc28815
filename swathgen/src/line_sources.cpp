/*
 * Produces image lines through a chain of sources that share one interface. Open must succeed
 * first: it passes size, resolution, colours and bytes per line up from the file or inner source
 * into the base class fields. After that a read travels down the chain: the line-range source
 * turns its position into a line number of the inner source, the widening source converts each
 * byte by table, and the head-image source fills the planes from the file. Sequential reads
 * continue from a stored position, which a read by index also sets.
 */
#include "line_sources.h"

#include <cstring>

#include <stdexcept>

namespace Brevik {
namespace Image {

ImageLineSource::~ImageLineSource() = default;

bool ImageLineSource::ReadLine(std::int64_t index, ImageLine& line) {
  return ReadLine(static_cast<std::int32_t>(index), line);
}

std::int64_t ImageLineSource::SetCurrentLine(std::int32_t index) {
  m_currentLine = index;
  return m_currentLine;
}

// Copies the description only: the reading position and the opened state stay as they are here.
// The preview is copied as a pointer, so the picture must outlive this source too.
void ImageLineSource::CopyProperties(const ImageLineSource& other) {
  m_width = other.GetWidth();
  m_height = other.GetHeight();
  m_hres = other.GetHorizontalResolution();
  m_vres = other.GetVerticalResolution();
  m_bitsPerPixel = other.m_bitsPerPixel;
  m_fileName = other.GetFileName();
  m_openedName = other.GetOpenedName();
  m_bytesPerLine = other.m_bytesPerLine;
  m_dataEnd = other.GetDataEnd();
  m_preview = other.GetPreview();
  m_colors = other.GetColorMap();
  m_wrap = other.GetWrap();
}

// ---- head-image files ---------------------------------------------------------

HeadImageLineSource::HeadImageLineSource(const std::string& fileName) {
  m_fileName = fileName;
  m_wrap = true;
  // Stands until Open replaces it with the file's own value.
  m_vres = 200.0;
}

// The file object stays the caller's and must outlive this source. m_fileName stays empty here, so
// lines read through a lent file carry an empty name.
HeadImageLineSource::HeadImageLineSource(HeadImageFile3* lent) {
  if (!lent)
    throw std::invalid_argument("Null file name.");
  m_file = lent;
}

HeadImageLineSource::~HeadImageLineSource() = default;

bool HeadImageLineSource::Open() {
  if (m_opened)
    return true;
  if (m_file) {
    if (!m_file->IsOpen() && !m_file->Open())
      return false;
  } else {
    if (m_fileName.empty())
      return false;
    auto file = std::make_unique<HeadImageFile3>(m_fileName);
    if (!file->Open() || !file->IsOpen())
      return false;
    // Kept only once the file is open; after a failed attempt m_file is still null and Open can be
    // tried again.
    m_owned = std::move(file);
    m_file = m_owned.get();
  }
  m_opened = true;
  m_openedName = m_fileName;
  m_colors = m_file->GetColorMap();
  m_width = static_cast<std::int64_t>(m_file->GetHDots());
  m_height = static_cast<std::int64_t>(m_file->GetVDots());
  m_hres = m_file->GetHorizontalResolution();
  m_vres = m_file->GetVerticalResolution();
  m_bitsPerPixel = m_file->GetBitsPerPixel();
  const std::int64_t bytes = m_file->GetBytesPerLine();
  // A size that is not positive or does not fit 32 bits becomes 0, which ReadNextLine refuses.
  m_bytesPerLine = bytes > 0 && bytes <= INT32_MAX ? static_cast<std::int32_t>(bytes) : 0;
  const PreviewImage* preview = m_file->GetPreview();
  m_preview = preview && preview->Size() > 0 ? preview : nullptr;
  // Offset just past this image in the file: a base offset of 1000 and a total size of 500 give
  // 1500.
  m_dataEnd = m_file->GetBaseOffset() + static_cast<std::int64_t>(m_file->GetTotalSize());
  return true;
}

bool HeadImageLineSource::ReadNextLine(ImageLine& line) {
  if (!m_opened || !m_file || m_bytesPerLine <= 0)
    return false;
  // With wrapping and a height of 3 the lines come as 0, 1, 2, 0 and so on; a negative position
  // also restarts at 0.
  if (m_wrap) {
    if (m_currentLine >= m_height || m_currentLine < 0)
      m_currentLine = 0;
  } else if (m_currentLine < 0 || m_currentLine >= m_height) {
    return false;
  }
  // One read for all planes where the file keeps them together, else plane
  // by plane straight into the line; a recycled line keeps its memory.
  line.Reuse(m_currentLine, m_colors, m_fileName, m_bytesPerLine);
  const std::size_t planeBytes = static_cast<std::size_t>(m_bytesPerLine);
  // Each plane is sized before its address is taken, since resizing may move the memory and leave
  // the pointer dangling.
  m_planes.resize(m_colors.size());
  for (std::size_t p = 0; p < m_colors.size(); ++p) {
    std::vector<std::uint8_t>& plane = line.Lines()[p].Data();
    plane.resize(planeBytes);
    m_planes[p] = plane.data();
  }
  // When this returns false the position has not moved, so the loop below reads the same line
  // plane by plane.
  if (m_file->ReadAllPlanes(static_cast<std::uint64_t>(m_currentLine), m_planes.data())) {
    ++m_currentLine;
    return true;
  }
  for (std::size_t p = 0; p < m_colors.size(); ++p) {
    std::vector<std::uint8_t>& plane = line.Lines()[p].Data();
    const std::uint64_t got = m_file->ReadLine(static_cast<std::uint64_t>(m_currentLine),
                                               static_cast<std::int32_t>(p), plane,
                                               static_cast<std::uint64_t>(m_bytesPerLine));
    // One short plane fails the whole line. Planes before it are already overwritten, and the
    // position stays, so the next sequential read tries this line again.
    if (got != static_cast<std::uint64_t>(m_bytesPerLine))
      return false;
    plane.resize(static_cast<std::size_t>(m_bytesPerLine));
  }
  ++m_currentLine;
  return true;
}

bool HeadImageLineSource::ReadLine(std::int32_t index, ImageLine& line) {
  m_currentLine = index;
  return ReadNextLine(line);
}

std::string HeadImageLineSource::GetHeaderText() const {
  return m_file ? m_file->GetHeaderText() : std::string();
}

// ---- two-bit widening -----------------------------------------------------------

namespace {

// Smallest power of two not below v, capped at 256: 1 gives 1, 2 gives 2, 3 gives 4.
std::int32_t RaiseToPowerOfTwo(std::int32_t v) {
  std::int32_t p = 1;
  while (p < v && p < 256)
    p <<= 1;
  return p;
}

} // namespace

UpscaleImageLineSource::UpscaleImageLineSource(std::shared_ptr<ImageLineSource> inner,
                                               std::vector<std::uint8_t> values)
    : m_values(std::move(values)), m_inner(std::move(inner)) {
  m_bitsPerPixel = 2;
}

UpscaleImageLineSource::~UpscaleImageLineSource() = default;

bool UpscaleImageLineSource::Open() {
  if (!m_inner)
    throw ImageLineScalingException("Source is null.");
  if (!m_inner->Open())
    return false;
  m_innerBits = m_inner->GetBitsPerPixel();
  if (m_innerBits < 1 || m_innerBits > 2)
    return false; // only narrower pixels can be widened to two bits
  m_innerRaised = RaiseToPowerOfTwo(m_innerBits);
  m_outputRaised = RaiseToPowerOfTwo(2);
  // Output bytes per input byte: 2 for one-bit pixels, 1 for two-bit pixels, where only the values
  // change.
  m_factor = m_outputRaised / m_innerRaised;
  const int n = m_innerRaised;
  const unsigned mask = (1u << n) - 1;
  // Precomputes the output bytes for each possible input byte, so that Convert needs no bit work.
  // With one-bit pixels and the values 0 and 3, the input A0 (1010 0000) gives CC 00: four pixels
  // go into each output byte, the first in the top bits.
  m_table.assign(256, std::vector<std::uint8_t>(static_cast<std::size_t>(m_factor), 0));
  for (unsigned v = 0; v < 256; ++v) {
    for (int k = 0; k < 8 / n; ++k) {
      const unsigned pixel = (v >> (8 - n * (k + 1))) & mask;
      // A pixel without a table value becomes 0, and larger values keep their low two bits, so 5
      // counts as 1.
      const unsigned value = (pixel < m_values.size() ? m_values[pixel] : 0) & 3u;
      m_table[v][static_cast<std::size_t>(k / 4)] |= static_cast<std::uint8_t>(value << (6 - 2 * (k % 4)));
    }
  }
  m_colors = m_inner->GetColorMap();
  m_fileName = m_inner->GetFileName();
  m_openedName = m_inner->GetOpenedName();
  m_wrap = m_inner->GetWrap();
  m_hres = m_inner->GetHorizontalResolution();
  m_vres = m_inner->GetVerticalResolution();
  m_width = m_inner->GetWidth();
  m_height = m_inner->GetHeight();
  // Only the bytes grow; the width in pixels stays that of the inner source.
  m_bytesPerLine = m_factor * m_inner->GetBytesPerLine();
  m_bitsPerPixel = 2;
  m_opened = true;
  return true;
}

// Input byte k lands at k times the factor, so a plane of 100 one-bit bytes becomes 200 bytes.
// Needs the table built by Open.
void UpscaleImageLineSource::Convert(const ImageLine& in, ImageLine& out) const {
  out.SetIndex(in.Index());
  auto& lines = out.Lines();
  lines.resize(in.Lines().size());
  for (std::size_t j = 0; j < in.Lines().size(); ++j) {
    const auto& src = in.Lines()[j].Data();
    auto& dst = lines[j].Data();
    lines[j].Color() = in.Lines()[j].Color();
    dst.assign(src.size() * static_cast<std::size_t>(m_factor), 0);
    for (std::size_t k = 0; k < src.size(); ++k) {
      const auto& entry = m_table[src[k]];
      std::copy(entry.begin(), entry.end(), dst.begin() + static_cast<std::ptrdiff_t>(k * m_factor));
    }
  }
  out.Colors() = in.Colors();
  out.SetLength(static_cast<std::int32_t>(in.Length() * m_factor));
}

bool UpscaleImageLineSource::ReadNextLine(ImageLine& line) {
  if (!m_opened)
    return false;
  ImageLine inner(m_colors);
  if (!m_inner->ReadNextLine(inner))
    return false;
  Convert(inner, line);
  return true;
}

bool UpscaleImageLineSource::ReadLine(std::int32_t index, ImageLine& line) {
  if (!m_opened)
    return false;
  ImageLine inner(line.Colors());
  if (!m_inner->ReadLine(index, inner))
    return false;
  Convert(inner, line);
  return true;
}

// The position that counts is the inner source's, because ReadNextLine reads from there.
std::int64_t UpscaleImageLineSource::SetCurrentLine(std::int32_t index) {
  return m_inner ? m_inner->SetCurrentLine(index) : ImageLineSource::SetCurrentLine(index);
}

// ---- repeated line ranges -----------------------------------------------------------

LineConstrainedImageLineSource::LineConstrainedImageLineSource(std::shared_ptr<ImageLineSource> inner,
                                                               std::int64_t first, std::int64_t last)
    : m_inner(std::move(inner)), m_first(first), m_last(last), m_period(last - first + 1) {
  if (!m_inner)
    throw std::invalid_argument("A line range needs a source.");
  // Keeps m_period from being zero, which WrapIntoRange divides by.
  if (last < first)
    throw std::invalid_argument("A line range must not end before it starts.");
  m_currentLine = first;
}

LineConstrainedImageLineSource::~LineConstrainedImageLineSource() = default;

bool LineConstrainedImageLineSource::Open() {
  if (!m_inner->Open())
    return false;
  m_colors = m_inner->GetColorMap();
  m_fileName = m_inner->GetFileName();
  m_openedName = m_inner->GetOpenedName();
  m_wrap = m_inner->GetWrap();
  m_hres = m_inner->GetHorizontalResolution();
  m_vres = m_inner->GetVerticalResolution();
  m_width = m_inner->GetWidth();
  // The inner source's full height, not the number of lines in the range.
  m_height = m_inner->GetHeight();
  m_bytesPerLine = m_inner->GetBytesPerLine();
  m_bitsPerPixel = m_inner->GetBitsPerPixel();
  m_opened = true;
  return true;
}

void LineConstrainedImageLineSource::WrapIntoRange() {
  if (m_currentLine < m_first || m_currentLine > m_last) {
    std::int64_t offset = (m_currentLine - m_first) % m_period;
    if (offset < 0)
      offset += m_period;
    m_currentLine = m_first + offset;
  }
}

// Asks the inner source for an explicit line number instead of its next line, so views sharing one
// inner source do not disturb each other's order. The position advances even when the read fails.
bool LineConstrainedImageLineSource::ReadNextLine(ImageLine& line) {
  WrapIntoRange();
  const bool ok = m_inner->ReadLine(static_cast<std::int64_t>(m_currentLine), line);
  ++m_currentLine;
  return ok;
}

bool LineConstrainedImageLineSource::ReadLine(std::int32_t index, ImageLine& line) {
  m_currentLine = m_first + index;
  WrapIntoRange();
  return m_inner->ReadLine(static_cast<std::int64_t>(m_currentLine), line);
}

} // namespace Image
} // namespace Brevik
