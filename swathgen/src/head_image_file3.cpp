/*
 * Turns the header area at a base offset into image fields, then serves or writes data laid out by
 * those fields. Load picks the XML or text route, fills the fields and calls ComputeLayout, whose
 * row and total sizes CheckLayout, ReadLine and ReadAllPlanes rely on, so they need a completed
 * Load first. DataStart is the shared origin for plain rows and the PackBits line table. Versions
 * below 7 are handed to HeadImageFile2 for layout checks, line reads and header writing.
 * Compressed lines go through a one-line cache, so reading changes the object's state.
 */
#include "head_image_file3.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "packbits.h"
#include "text_values.h"

namespace Brevik {
namespace Image {

namespace {

// Negative counts become 0 instead of wrapping to a huge unsigned value: "-2" gives 0, "3" gives
// 3.
std::uint32_t Count(const char* text) {
  const std::int32_t v = LenientInt32(text);
  return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

// Works on one input character at a time, so an ampersand it has just produced is not escaped
// again: A&B becomes A&amp;B.
std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c; break;
    }
  }
  return out;
}

// PackBits expands two bytes into at most 128.
constexpr std::uint64_t kPackBitsMaxRatio = 64;

} // namespace

HeadImageFile3::HeadImageFile3(const std::string& fileName, FileMode mode)
    : HeadImageFile3(fileName, 0, mode) {}

// A negative base offset is taken as 0, which also makes the file count as standalone: the
// text-header fallbacks are open only at offset 0.
HeadImageFile3::HeadImageFile3(const std::string& fileName, std::int64_t baseOffset, FileMode mode)
    : HeadImageFile2(fileName, mode) {
  m_baseOffset = baseOffset < 0 ? 0 : baseOffset;
  m_headerSize = kHeaderAreaSize;
  m_previewOffset = m_baseOffset + kHeaderAreaSize;
  m_previewSize = 0;
}

HeadImageFile3::~HeadImageFile3() = default;

// Decides the header format, reads the fields and then derives the layout. The resets come first
// so that a second Load does not serve a decoded line or preview size from the previous one.
bool HeadImageFile3::Load() {
  m_headerSize = kHeaderAreaSize;
  m_previewOffset = m_baseOffset + kHeaderAreaSize;
  m_previewSize = 0;
  m_xmlHeader = false;
  m_cachedLine = ~std::uint64_t(0);
  if (!CanRead())
    return false;
  const auto base = static_cast<std::uint64_t>(m_baseOffset);
  // A layer inside a larger file must have its whole header area present. The first comparison
  // guards the subtraction, which would wrap if the base lay past the end. At offset 0 a shorter
  // file is let through, because text-header files may be smaller than the area.
  if (base != 0 && (base >= m_fileSize || m_fileSize - base < kHeaderAreaSize)) {
    return Refuse(OpenFailure::Truncated, "the file ends inside the header area of the layer at offset " +
                                              std::to_string(base));
  }
  // Zero filling matters for short files: bytes that ReadAt does not deliver stay 0 and so end the
  // header text.
  m_headerBuffer.assign(kHeaderAreaSize, 0);
  ReadAt(base, m_headerBuffer.data(), kHeaderAreaSize);
  // The header text stops at the first zero byte, or fills the whole area when there is none.
  // WriteHeader keeps at least one zero byte after its text to match.
  const auto zero = std::find(m_headerBuffer.begin(), m_headerBuffer.end(), 0);
  m_headerText.assign(m_headerBuffer.begin(), zero);

  bool hasHeader = false;
  {
    // This parse only chooses the route; ReadHeader parses the same text again to take the values.
    tinyxml2::XMLDocument doc;
    doc.Parse(m_headerText.data(), m_headerText.size());
    hasHeader = !doc.Error() && doc.FirstChildElement("header") != nullptr;
  }
  try {
    if (hasHeader) {
      if (!ReadHeader())
        return false;
      ReadPreview();
    } else {
      // No XML header: one of the older text-header layouts, which only
      // stand alone.
      if (base != 0 || !HeadImageFile2::Load())
        return false;
    }
  } catch (const std::exception& e) {
    // Errors in the XML fields are caught inside ReadHeader, so what arrives here comes from other
    // steps, such as reading the preview. Only a standalone file gets another try as a text-header
    // file.
    if (base != 0)
      return Refuse(OpenFailure::BadHeader, "the header of the layer at offset " +
                                                std::to_string(base) + " cannot be read: " + e.what());
    m_xmlHeader = false;
    if (!HeadImageFile2::Load())
      return false;
  }
  // Must follow header reading, since it needs the colours, dimensions and preview size. The flag
  // is tested rather than hasHeader because ReadHeader can succeed through its text fallback and
  // leave m_xmlHeader false.
  ComputeLayout(!m_xmlHeader);
  return true;
}

// Derives row and total sizes from the header fields. With bits per pixel outside 1 to 8 both
// per-line values stay 0, and CheckLayout refuses such an XML header afterwards.
void HeadImageFile3::ComputeLayout(bool textHeader) {
  m_pixelsPerByte = 0;
  m_bytesPerLine = 0;
  if (m_bitsPerPixel >= 1 && m_bitsPerPixel <= 8) {
    // Whole pixels per byte: 1 bit gives 8, 2 bits give 4, 4 bits give 2, and 5 to 8 bits give 1.
    // At 2 bits, 1001 dots need 251 bytes.
    m_pixelsPerByte = 8 / m_bitsPerPixel;
    std::uint64_t bytes = 0;
    // A widened text-header row is rounded up to bytes before it is multiplied: 100 stored dots at
    // 1 bit take 13 bytes, so a factor of 3 gives 39, whereas rounding 300 dots directly would
    // give 38.
    if (textHeader)
      bytes = MulSat(CeilDiv(m_widened ? m_storedHdots : m_hdots, m_pixelsPerByte),
                     m_widened ? m_hFactor : 1);
    else
      bytes = CeilDiv(m_hdots, m_pixelsPerByte);
    m_bytesPerLine = static_cast<std::int64_t>(std::min<std::uint64_t>(
        bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  }
  const std::uint64_t preview = m_previewSize > 0 ? static_cast<std::uint64_t>(m_previewSize) : 0;
  // The size counts from the base offset, not from the start of the file, and for PackBits it is
  // the expanded size. Four colours of 251 bytes over 1000 lines with no preview give 1,004,000 +
  // 24,576 = 1,028,576. Saturating arithmetic keeps huge header values from wrapping to a small
  // total.
  m_totalSize = AddSat(AddSat(MulSat(MulSat(m_colorMap.size(), m_bytesPerLine), m_vdots), preview),
                       static_cast<std::uint64_t>(m_headerSize));
}

// Base offset, header area and preview added up: base 0 with a 1000-byte preview gives 25,576. A
// negative preview size counts as 0 here, as it does in ComputeLayout and WriteHeader.
std::uint64_t HeadImageFile3::DataStart() const {
  const std::uint64_t preview = m_previewSize > 0 ? static_cast<std::uint64_t>(m_previewSize) : 0;
  return AddSat(static_cast<std::uint64_t>(m_baseOffset) + kHeaderAreaSize, preview);
}

// Tests the declared geometry against the real file size, so that a header cannot claim more data
// than the file could hold. The field checks precede the size arithmetic, which depends on them.
bool HeadImageFile3::CheckLayout() {
  if (!m_xmlHeader)
    return HeadImageFile2::CheckLayout();
  const std::string where = m_baseOffset == 0 ? m_fileName
                                              : "the layer at offset " + std::to_string(m_baseOffset);
  if (m_bitsPerPixel < 1 || m_bitsPerPixel > 8)
    return Refuse(OpenFailure::BadImage,
                  where + " declares " + std::to_string(m_bitsPerPixel) + " bits per pixel");
  if (m_hdots == 0 || m_vdots == 0 || m_hdots > kMaxDots || m_vdots > kMaxDots)
    return Refuse(OpenFailure::BadImage, where + " declares a width or height of 0");
  if (m_colorMap.empty())
    return Refuse(OpenFailure::BadImage, where + " names no colour");
  if (m_previewSize < 0)
    return Refuse(OpenFailure::BadImage, where + " declares a negative preview size");
  if (m_version < 7)
    return HeadImageFile2::CheckLayout();
  std::uint64_t lineBytes = 0, dataBytes = 0;
  // Checked rather than saturating products, so an overflow is refused outright instead of being
  // compared as a capped number.
  if (!CheckedMul(m_colorMap.size(), static_cast<std::uint64_t>(m_bytesPerLine), lineBytes) ||
      !CheckedMul(lineBytes, m_vdots, dataBytes))
    return Refuse(OpenFailure::BadImage, where + " declares an image too large to store");
  const std::uint64_t start = DataStart();
  if (PlainLines()) {
    const std::uint64_t end = AddSat(start, dataBytes);
    if (end > m_fileSize)
      return Refuse(OpenFailure::Truncated,
                    where + " ends beyond the end of the file (" + std::to_string(end) +
                        " bytes needed, " + std::to_string(m_fileSize) + " present)");
    return true;
  }
  // The line table takes 8 bytes per line. Once it is known to fit, the subtraction in the next
  // test cannot wrap.
  const std::uint64_t tableEnd = AddSat(start, MulSat(m_vdots, 8));
  if (tableEnd > m_fileSize)
    return Refuse(OpenFailure::Truncated, where + " ends inside its line table");
  // A necessary condition only; damaged lines are still found when they are read. An image of
  // 6,400,000 expanded bytes is refused when fewer than 99,999 bytes follow the table.
  if (dataBytes / kPackBitsMaxRatio > m_fileSize - tableEnd + 1)
    return Refuse(OpenFailure::BadImage,
                  where + " declares more pixels than its compressed lines can hold");
  return true;
}

// Fills the fields from the XML text Load has stored in m_headerText, so that text must be set
// first. An exception part way leaves earlier fields assigned; the catch block then refuses a
// layer, or rereads a standalone file as a text header.
bool HeadImageFile3::ReadHeader() {
  tinyxml2::XMLDocument doc;
  doc.Parse(m_headerText.data(), m_headerText.size());
  const tinyxml2::XMLElement* root = doc.Error() ? nullptr : doc.FirstChildElement("header");
  if (!root)
    return false;
  try {
    if (const tinyxml2::XMLElement* name = root->FirstChildElement("imagename")) {
      if (!name->GetText())
        throw std::runtime_error("the element \"imagename\" has no value");
      m_imageName = name->GetText();
    }
    m_version = LenientDouble(RequiredText(*root, "version").c_str());
    const char* compression = OptionalText(*root, "compression");
    // The match is exact and case-sensitive. A missing element or any other value means plain
    // lines.
    m_uncompressed = compression && std::strcmp(compression, "PACKBITS") == 0 ? 0 : 1;
    m_hdots = ClampedDimension(LenientInt32(RequiredText(*root, "hdots").c_str()));
    m_vdots = ClampedDimension(LenientInt32(RequiredText(*root, "vdots").c_str()));
    m_hdpi = LenientDouble(OptionalText(*root, "hdpi"));
    m_vdpi = LenientDouble(OptionalText(*root, "vdpi"));
    m_xoffset = LenientDouble(OptionalText(*root, "xoffset"));
    m_yoffset = LenientDouble(OptionalText(*root, "yoffset"));
    m_bitsPerPixel = LenientInt32(RequiredText(*root, "bitsperpixel").c_str());
    m_testPrint = LenientInt64(OptionalText(*root, "testprint")) > 0;
    // Three bits are handled as four. Both give two pixels per byte in ComputeLayout, so the row
    // length is the same, but getters and WriteHeader report 4.
    if (m_bitsPerPixel == 3)
      m_bitsPerPixel = 4;
    m_previewSize = LenientInt32(RequiredText(*root, "previewsize").c_str());
    ParseColorMap(*root);
    ParseLayerCopies(*root);
    ParsePrintMode(*root);
    // Keeps the extras element as raw text, both tags included; 9 is the length of the closing
    // tag. The search wants the literal opening tag, so one with attributes leaves the text empty.
    m_extrasText.clear();
    if (root->FirstChildElement("extras")) {
      const std::size_t from = m_headerText.find("<extras>");
      const std::size_t to = from == std::string::npos ? from : m_headerText.find("</extras>", from);
      if (to != std::string::npos)
        m_extrasText = m_headerText.substr(from, to + 9 - from);
    }
    ParseLayerMedia(*root);
    m_storedHdots = 0;
    m_storedVdots = 0;
    m_widened = false;
    m_hFactor = m_vFactor = 1;
    // Set last, so the flag is true only when every field above was read without an exception.
    m_xmlHeader = true;
  } catch (const std::exception& e) {
    if (m_baseOffset != 0)
      return Refuse(OpenFailure::BadHeader, "the header of the layer at offset " +
                                                std::to_string(m_baseOffset) +
                                                " cannot be read: " + e.what());
    // A standalone file: try the header as a text header; when that fails
    // too the file has no usable header (the values read so far from the
    // XML are not taken for a text header's).
    m_xmlHeader = false;
    if (!ReadTextHeader())
      return Refuse(OpenFailure::BadHeader,
                    "the header of " + m_fileName + " cannot be read: " + e.what());
    // Replaces whatever resolutions the failed XML attempt left behind.
    m_hdpi = m_dpi;
    m_vdpi = 185;
  }
  return true;
}

// Colour names are lowercased and kept in file order; that order numbers the planes in the line
// data. A missing map throws, while a map without colours passes here and is refused by
// CheckLayout.
void HeadImageFile3::ParseColorMap(const tinyxml2::XMLElement& header) {
  const tinyxml2::XMLElement* map = header.FirstChildElement("colormap");
  if (!map)
    throw std::runtime_error("No colormap was specified.");
  std::vector<std::string> colors;
  for (const tinyxml2::XMLElement* c = map->FirstChildElement("color"); c;
       c = c->NextSiblingElement("color")) {
    const char* text = c->GetText();
    if (!text)
      throw std::runtime_error("a colour of the colormap has no name");
    std::string name = text;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    colors.push_back(name);
  }
  m_colorMap = ColorMap(colors);
}

// Interleave goes back to 1 even when the element is absent; the other print mode fields then keep
// their earlier values. Only the exact word "bidirectional" sets the mode, and any other direction
// gives 0.
void HeadImageFile3::ParsePrintMode(const tinyxml2::XMLElement& header) {
  m_interleave = 1;
  const tinyxml2::XMLElement* mode = header.FirstChildElement("printmode");
  if (!mode)
    return;
  m_printModePasses = Count(RequiredText(*mode, "passes").c_str());
  m_printModeHdpi = LenientDouble(RequiredText(*mode, "hdpi").c_str());
  m_printModeVdpi = LenientDouble(RequiredText(*mode, "vdpi").c_str());
  m_bidirectionalMode = RequiredText(*mode, "direction") == "bidirectional" ? 1 : 0;
  if (const char* interleave = OptionalText(*mode, "interleave"))
    m_interleave = Count(interleave);
}

// Without a media element the previous sizes stay in place; they start at 0.
void HeadImageFile3::ParseLayerMedia(const tinyxml2::XMLElement& header) {
  const tinyxml2::XMLElement* media = header.FirstChildElement("media");
  if (!media)
    return;
  m_mediaWidth = LenientDouble(RequiredText(*media, "mediawidth").c_str());
  m_mediaHeight = LenientDouble(RequiredText(*media, "mediaheight").c_str());
  m_mediaThickness = LenientDouble(OptionalText(*media, "mediathickness"));
}

// Without a copies element the previous values stay, initially one copy each way. Negative counts
// are read as 0 through Count.
void HeadImageFile3::ParseLayerCopies(const tinyxml2::XMLElement& header) {
  const tinyxml2::XMLElement* copies = header.FirstChildElement("copies");
  if (!copies)
    return;
  m_hcopies = Count(RequiredText(*copies, "hcopies").c_str());
  m_vcopies = Count(RequiredText(*copies, "vcopies").c_str());
  m_hcopyGap = LenientDouble(RequiredText(*copies, "hcopygap").c_str());
  m_vcopyGap = LenientDouble(RequiredText(*copies, "vcopygap").c_str());
}

std::string HeadImageFile3::LineError(std::uint64_t line, std::uint64_t offset,
                                      const std::string& what) const {
  return "lineNum = " + std::to_string(line) + " offset = " + std::to_string(offset) +
         " except = " + what;
}

// Entries are decimal text, not binary: up to 7 digits followed by a non-digit inside the 8 bytes.
// "25500" and padding gives 25500, whereas 8 digits are rejected because the terminator is
// missing. The line number serves only the error text, since the entry read may belong to the
// previous line.
std::uint64_t HeadImageFile3::LineTableEntry(std::uint64_t line, std::uint64_t index) const {
  const std::uint64_t at = AddSat(DataStart(), MulSat(index, 8));
  char entry[8];
  if (ReadAt(at, entry, 8) != 8)
    throw std::runtime_error(LineError(line, at, "the line table is cut short"));
  std::uint64_t value = 0;
  int digits = 0;
  while (digits < 8 && std::isdigit(static_cast<unsigned char>(entry[digits]))) {
    value = value * 10 + static_cast<std::uint64_t>(entry[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits == 8)
    throw std::runtime_error(LineError(line, at, "a line table entry is not a number of at most 7 digits"));
  return value;
}

// Expands a line once with all its planes and serves later planes from the cache, so reading plane
// after plane of one line is cheap, while alternating between lines decodes again each time.
std::uint64_t HeadImageFile3::ReadPackBitsLine(std::uint64_t line, std::int32_t plane,
                                               std::vector<std::uint8_t>& buffer,
                                               std::uint64_t limit) {
  // Also keeps the "no line" marker, the largest 64-bit value, from ever matching a requested
  // line.
  if (line >= m_vdots)
    return 0;
  const std::uint64_t bytesPerLine = static_cast<std::uint64_t>(m_bytesPerLine);
  if (line != m_cachedLine) {
    const std::uint64_t tableEnd = AddSat(DataStart(), MulSat(m_vdots, 8));
    const std::uint64_t start = line == 0 ? tableEnd : LineTableEntry(line, line - 1);
    const std::uint64_t end = LineTableEntry(line, line);
    if (start < tableEnd || end < start || end > m_fileSize)
      throw std::runtime_error(LineError(line, start, "the line table points outside the compressed lines"));
    const std::uint64_t length = end - start;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(length));
    if (ReadAt(start, packed.data(), length) != length)
      throw std::runtime_error(LineError(line, start, "the compressed line cannot be read"));
    // Never more than the line holds, nor more than the packets can give.
    const std::uint64_t room = std::min(MulSat(m_colorMap.size(), bytesPerLine),
                                        MulSat(length, kPackBitsMaxRatio));
    m_cachedData.assign(static_cast<std::size_t>(room), 0);
    // The marker is cleared before decoding and set again only afterwards, so an exception in
    // between cannot leave half-filled data labelled as a valid line.
    m_cachedLine = ~std::uint64_t(0);
    const std::int64_t decoded =
        PackBitsDecode(m_cachedData, packed.data(), static_cast<std::int64_t>(length));
    m_cachedCount = std::min<std::uint64_t>(static_cast<std::uint64_t>(decoded), room);
    m_cachedLine = line;
  }
  // A line that expands short gives its later planes less or nothing. With 600 decoded bytes and
  // 251 per plane, plane 2 starts at 502 and gets 98 bytes; plane 3 would start at 753 and returns
  // 0.
  const std::uint64_t first = MulSat(static_cast<std::uint64_t>(plane), bytesPerLine);
  if (m_cachedCount <= first)
    return 0;
  const std::uint64_t count = std::min({bytesPerLine, limit, m_cachedCount - first});
  if (count == 0)
    return 0;
  // The buffer grows but does not shrink, so callers must use the returned count; bytes beyond it
  // are left from earlier use.
  if (buffer.size() < count)
    buffer.resize(static_cast<std::size_t>(count));
  std::copy_n(m_cachedData.begin() + static_cast<std::ptrdiff_t>(first), count, buffer.begin());
  return count;
}

// Finds a plain row by arithmetic alone, or passes a compressed one to ReadPackBitsLine. An
// unknown plane, an overflowing position or a row past the layer returns 0 rather than throwing.
std::uint64_t HeadImageFile3::ReadLine(std::uint64_t line, std::int32_t plane,
                                       std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  if (m_version < 7)
    return HeadImageFile2::ReadLine(line, plane, buffer, limit);
  if (!CanRead() || plane < 0 || static_cast<std::size_t>(plane) >= m_colorMap.size())
    return 0;
  if (!PlainLines())
    return ReadPackBitsLine(line, plane, buffer, limit);
  const std::uint64_t bytesPerLine = static_cast<std::uint64_t>(m_bytesPerLine);
  std::uint64_t index = 0, rel = 0, offset = 0;
  if (!CheckedMul(line, m_colorMap.size(), index) || !CheckedAdd(index, plane, index) ||
      !CheckedMul(index, bytesPerLine, rel) || !CheckedAdd(DataStart(), rel, offset))
    return 0;
  // Stops at the layer's own end, so a line number that is too high does not return bytes of
  // whatever follows in a larger file.
  if (offset >= AddSat(static_cast<std::uint64_t>(m_baseOffset), m_totalSize))
    return 0;
  // Including the file size bounds how far a huge declared row length can grow the buffer.
  const std::uint64_t count = std::min({bytesPerLine, limit, m_fileSize});
  if (count < 1)
    return 0;
  if (buffer.size() < count)
    buffer.resize(static_cast<std::size_t>(count));
  return ReadAt(offset, buffer.data(), count);
}

bool HeadImageFile3::ReadAllPlanes(std::uint64_t line, std::uint8_t* const* planes) {
  if (m_version < 7 || !PlainLines() || !CanRead() || m_colorMap.empty())
    return false;
  const std::uint64_t bytesPerLine = static_cast<std::uint64_t>(m_bytesPerLine);
  std::uint64_t whole = 0, rel = 0, offset = 0, end = 0;
  if (bytesPerLine == 0 || !CheckedMul(bytesPerLine, m_colorMap.size(), whole) ||
      !CheckedMul(line, whole, rel) || !CheckedAdd(DataStart(), rel, offset) ||
      !CheckedAdd(offset, whole, end))
    return false;
  // A header may claim any length: only what the file holds is read.
  if (end > AddSat(static_cast<std::uint64_t>(m_baseOffset), m_totalSize) || end > m_fileSize)
    return false;
  return ReadScattered(offset, planes, m_colorMap.size(), bytesPerLine);
}

// Builds the XML text, writes it as a full zero-padded area and extends the file to DataStart. The
// preview size must be set beforehand, because it is stored in the header and decides where line
// data begins.
bool HeadImageFile3::WriteHeader() {
  if (!CanWrite())
    return false;
  if (m_version < 7)
    return HeadImageFile2::WriteHeader();
  std::string x = "<header>\n";
  // Inserts the value unchanged, so free text such as the image name and colours has to go through
  // EscapeXml first.
  auto leaf = [&](const char* indent, const char* name, const std::string& value) {
    x += indent;
    x += '<';
    x += name;
    x += '>';
    x += value;
    x += "</";
    x += name;
    x += ">\n";
  };
  if (!m_imageName.empty())
    leaf("  ", "imagename", EscapeXml(m_imageName));
  leaf("  ", "version", FormatNumber(m_version));
  // Version 7 gets no compression element, since PlainLines treats that version as plain whatever
  // the flag says.
  if (m_version > 7)
    leaf("  ", "compression", m_uncompressed == 1 ? "NONE" : "PACKBITS");
  leaf("  ", "hdots", std::to_string(m_hdots));
  leaf("  ", "vdots", std::to_string(m_vdots));
  leaf("  ", "hdpi", FormatNumber(m_hdpi));
  leaf("  ", "vdpi", FormatNumber(m_vdpi));
  leaf("  ", "xoffset", FormatNumber(m_xoffset));
  leaf("  ", "yoffset", FormatNumber(m_yoffset));
  x += "  <copies>\n";
  leaf("    ", "hcopies", std::to_string(m_hcopies));
  leaf("    ", "vcopies", std::to_string(m_vcopies));
  leaf("    ", "hcopygap", FormatNumber(m_hcopyGap));
  leaf("    ", "vcopygap", FormatNumber(m_vcopyGap));
  x += "  </copies>\n";
  leaf("  ", "bitsperpixel", std::to_string(m_bitsPerPixel));
  x += "  <colormap>\n";
  for (const std::string& color : m_colorMap.Colors())
    leaf("    ", "color", EscapeXml(color));
  x += "  </colormap>\n";
  x += "  <printmode>\n";
  leaf("    ", "passes", std::to_string(m_printModePasses));
  leaf("    ", "hdpi", FormatNumber(m_printModeHdpi));
  leaf("    ", "vdpi", FormatNumber(m_printModeVdpi));
  leaf("    ", "direction", m_bidirectionalMode ? "bidirectional" : "unidirectional");
  x += "  </printmode>\n";
  x += "  <media>\n";
  leaf("    ", "mediawidth", FormatNumber(m_mediaWidth));
  leaf("    ", "mediaheight", FormatNumber(m_mediaHeight));
  leaf("    ", "mediathickness", FormatNumber(m_mediaThickness));
  x += "  </media>\n";
  x += "  <previewsize>" + std::to_string(m_previewSize > 0 ? m_previewSize : 0) + "</previewsize>\n";
  x += "</header>";
  // An exact fit is refused too: the text may take at most 24,575 bytes, leaving a zero byte for
  // Load to stop at.
  if (x.size() >= static_cast<std::size_t>(kHeaderAreaSize))
    return false;
  // Writing the full area also clears the tail of a longer header written there before.
  std::vector<std::uint8_t> area(kHeaderAreaSize, 0);
  std::copy(x.begin(), x.end(), area.begin());
  if (!WriteAt(static_cast<std::uint64_t>(m_baseOffset), area.data(), area.size()))
    return false;
  m_headerText = x;
  m_headerSize = kHeaderAreaSize;
  m_previewOffset = m_baseOffset + kHeaderAreaSize;
  const std::uint64_t start = DataStart();
  // Fills the gap up to DataStart, so that line data appended next lands where the readers look. A
  // 24,576-byte file at base 0 with a 1000-byte preview gets 1000 zeros; a file already long
  // enough is left as it is.
  if (m_fileSize < start) {
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(start - m_fileSize), 0);
    if (!Append(zeros.data(), zeros.size()))
      return false;
  }
  return true;
}

std::string HeadImageFile3::Describe() const {
  // A resolution of 0 or less yields 0 inches instead of a division by zero; 600 dots at 300 dpi
  // give 2.
  auto inches = [](std::uint64_t dots, double dpi) {
    return FormatNumber(dpi > 0 ? double(dots) / dpi : 0.0);
  };
  return "Name: " + m_imageName + "\r\nVersion: " + FormatNumber(m_version) +
         "\r\nCompression: " + (PlainLines() ? "None" : "Packbits") +
         "\r\nhDPI: " + FormatNumber(m_hdpi) + "\r\nvDPI: " + FormatNumber(m_vdpi) +
         "\r\nhDots: " + std::to_string(m_storedHdots) + "\r\nvDots: " +
         std::to_string(m_storedVdots) + "\r\nhInches: " + inches(m_hdots, m_hdpi) +
         "\r\nvInches: " + inches(m_vdots, m_vdpi);
}

} // namespace Image
} // namespace Brevik
