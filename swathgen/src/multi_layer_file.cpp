/*
 * Reads a file made of an XML global header, an optional preview bitmap and a run of head images,
 * one behind the other. ReadGlobalHeader must succeed first: it finds the end of the header,
 * parses its fields and works out where the preview and the first layer begin. ReadLayers then
 * walks from that offset, each layer's total size leading to the next one. The header is read
 * twice over, by tinyxml2 for the fields and as raw text for extras whose values contain markup.
 */
#include "multi_layer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text_values.h"

namespace Quorvan {

QuorvanHeadImageFile::QuorvanHeadImageFile(const std::string& path, std::int64_t baseOffset)
    : HeadImageFile3(path, baseOffset) {}

QuorvanHeadImageFile::~QuorvanHeadImageFile() = default;

// Runs after the base class has read the header text, and cuts the ink usage block out of it with
// both its tags. A layer without the start tag is refused by an exception, not by returning false.
bool QuorvanHeadImageFile::ReadHeader() {
  if (!HeadImageFile3::ReadHeader())
    return false;
  const std::size_t start = m_headerText.find("<inkusage>");
  if (start == std::string::npos)
    throw std::runtime_error("inkusage start tag not found!");
  const std::size_t end = m_headerText.find("</inkusage>", start);
  // The 11 is the length of the end tag, so that the tag is included; without an end tag the block
  // runs to the end of the header text.
  m_inkUsage = end == std::string::npos ? m_headerText.substr(start)
                                        : m_headerText.substr(start, end + 11 - start);
  return true;
}

} // namespace Quorvan

namespace Brevik {
namespace Image {

namespace {

const char kGlobalEnd[] = "</hif-globalheader>";
// sizeof also counts the terminating zero, which is not part of the tag: 20 - 1 = 19.
constexpr std::size_t kGlobalEndLength = sizeof kGlobalEnd - 1;

// Tells a whole tag name from the beginning of a longer one: a search for "<media" also hits
// "<mediawidth>", where the next character is "w" and the answer is false.
bool NameEndsAt(const std::string& text, std::size_t at) {
  if (at >= text.size())
    return false;
  const char c = text[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Finds the element `name` at or after `from` in raw XML text: the position
// of its content and of its end tag, and the position just past the element.
// Same-named elements inside it are counted. False when it is not found or
// not closed.
bool FindRawElement(const std::string& text, std::size_t from, const std::string& name,
                    std::size_t& contentStart, std::size_t& contentEnd, std::size_t& after) {
  // Left without the closing bracket so that tags with attributes or spaces are found as well;
  // NameEndsAt then rejects longer names.
  const std::string open = "<" + name;
  const std::string close = "</" + name;
  std::size_t at = from;
  for (;;) {
    at = text.find(open, at);
    if (at == std::string::npos)
      return false;
    if (NameEndsAt(text, at + open.size()))
      break;
    at += open.size();
  }
  const std::size_t gt = text.find('>', at);
  if (gt == std::string::npos)
    return false;
  if (text[gt - 1] == '/') { // <name/>: no content
    contentStart = contentEnd = gt + 1;
    after = gt + 1;
    return true;
  }
  contentStart = gt + 1;
  // Counts the open elements of this name. In <a>x<a>y</a>z</a> the depth goes 1, 2, 1, 0, so the
  // content ends at the second end tag, not the first.
  int depth = 1;
  std::size_t pos = contentStart;
  while (depth > 0) {
    const std::size_t nextOpen = text.find(open, pos);
    const std::size_t nextClose = text.find(close, pos);
    if (nextClose == std::string::npos)
      return false;
    if (nextOpen != std::string::npos && nextOpen < nextClose) {
      // A nested element that closes itself has no end tag to wait for, so it must not raise the
      // depth.
      const std::size_t end = text.find('>', nextOpen);
      if (NameEndsAt(text, nextOpen + open.size()) && end != std::string::npos &&
          text[end - 1] != '/')
        ++depth;
      pos = nextOpen + open.size();
      continue;
    }
    if (!NameEndsAt(text, nextClose + close.size())) {
      pos = nextClose + close.size();
      continue;
    }
    if (--depth == 0) {
      contentEnd = nextClose;
      const std::size_t end = text.find('>', nextClose);
      if (end == std::string::npos)
        return false;
      after = end + 1;
      return true;
    }
    pos = nextClose + close.size();
  }
  return false;
}

// Assembles the value byte by byte, lowest first, whatever the byte order of the machine. The
// caller makes sure that four bytes exist at this position.
std::uint32_t ReadLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

void WriteLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

MultiLayerFile::MultiLayerFile(const std::string& path) : m_path(path) {}

MultiLayerFile::~MultiLayerFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

// Does nothing once the header has been read. Any failure inside the try block closes the file and
// is reported with a common prefix; m_opened is set only as the last step, so a failed call can be
// repeated.
void MultiLayerFile::ReadGlobalHeader() {
  if (m_opened)
    return;
  struct stat st;
  if (::stat(m_path.c_str(), &st) != 0)
    throw std::runtime_error("File " + m_path + " does not exist.");
  try {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
      throw std::runtime_error(std::string("the file cannot be opened: ") + std::strerror(errno));
    // Fills st again from the open descriptor, so type and size belong to the file actually being
    // read even if the path has been replaced since the first check.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
      throw std::runtime_error("the path is not a regular file");
    m_fileSize = st.st_size;

    std::vector<char> head(static_cast<std::size_t>(std::min<std::int64_t>(m_fileSize, kGlobalHeaderLimit)));
    std::size_t got = 0;
    // pread may deliver less than asked for, so the loop collects until the buffer is full or the
    // file ends; a call interrupted by a signal is repeated.
    while (got < head.size()) {
      const ssize_t n = ::pread(m_fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    // The text stops at the first zero byte or at the end of what was read, which keeps binary
    // data behind such a byte out of the search.
    std::string text(head.begin(), std::find(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(got), '\0'));
    const std::size_t endTag = text.find(kGlobalEnd);
    if (endTag == std::string::npos)
      throw std::runtime_error("\"</hif-globalheader>\" is missing from the first " +
                               std::to_string(kGlobalHeaderLimit) + " bytes");
    const std::size_t e = endTag + kGlobalEndLength;
    m_headerText = text.substr(0, e);
    ReadHeaderFields();
    // The preview follows the end tag directly and the layers follow the preview: a header of 1019
    // bytes and a preview of 500 put the first layer at 1519.
    m_firstLayerOffset = static_cast<std::int64_t>(e) + m_previewSize;
    m_hasPreview = false;
    m_preview = PreviewImage();
    if (m_previewSize > 0)
      ReadPreviewImage(e);
    else
      m_hasPreview = true; // present, without bytes
    m_opened = true;
  } catch (const std::exception& ex) {
    m_opened = false;
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    throw std::runtime_error(std::string("Error reading the global header -- ") + ex.what());
  }
}

// Expects m_headerText to be cut off right behind the end tag. Fields are stored as they are read,
// so an exception leaves the earlier ones already set.
void MultiLayerFile::ReadHeaderFields() {
  tinyxml2::XMLDocument doc;
  doc.Parse(m_headerText.data(), m_headerText.size());
  if (doc.Error())
    throw std::runtime_error(std::string("the header is not XML: ") + doc.ErrorStr());
  const tinyxml2::XMLElement* root = doc.FirstChildElement("hif-globalheader");
  if (!root)
    throw std::runtime_error("the element \"hif-globalheader\" is missing");
  m_imageName = RequiredText(*root, "imagename");
  m_version = LenientDouble(RequiredText(*root, "version").c_str());
  m_width = LenientDouble(RequiredText(*root, "hinches").c_str());
  m_height = LenientDouble(RequiredText(*root, "vinches").c_str());
  m_xoffset = LenientDouble(RequiredText(*root, "xoffset").c_str());
  m_yoffset = LenientDouble(RequiredText(*root, "yoffset").c_str());
  const tinyxml2::XMLElement& copies = RequiredElement(*root, "copies");
  m_hcopies = LenientInt32(RequiredText(copies, "hcopies").c_str());
  m_vcopies = LenientInt32(RequiredText(copies, "vcopies").c_str());
  m_hcopyGap = LenientDouble(RequiredText(copies, "hcopygap").c_str());
  m_vcopyGap = LenientDouble(RequiredText(copies, "vcopygap").c_str());
  const tinyxml2::XMLElement& media = RequiredElement(*root, "media");
  m_mediaWidth = LenientDouble(RequiredText(media, "mediawidth").c_str());
  m_mediaHeight = LenientDouble(RequiredText(media, "mediaheight").c_str());
  m_mediaThickness = LenientDouble(RequiredText(media, "mediathickness").c_str());
  // The printing diameter decides for the group: when it is present, cylinder and substrate are
  // required too; otherwise all three keep their previous values.
  if (media.FirstChildElement("PrintingDiameter")) {
    m_printingDiameter = LenientDouble(OptionalText(media, "PrintingDiameter"));
    m_cylinder = RequiredText(media, "Cylinder");
    m_substrate = RequiredText(media, "Substrate");
  }
  const tinyxml2::XMLElement* test = root->FirstChildElement("testprint");
  // Set by the presence of text in the element; the text itself is not examined.
  m_testPrint = test && test->FirstChild() && test->FirstChild()->ToText();
  m_previewSize = LenientInt32(RequiredText(*root, "previewsize").c_str());
  // The size is added to offsets and later converted to an unsigned number, where a negative one
  // would turn huge.
  if (m_previewSize < 0)
    throw std::runtime_error("the preview size " + std::to_string(m_previewSize) + " is negative");

  const tinyxml2::XMLElement& extras = RequiredElement(*root, "extras");
  m_extras.clear();
  // The parser's children and the raw text are walked side by side. The cursor stands behind the
  // last element found, so each search begins after the siblings already handled.
  std::size_t cursor = 0, contentStart = 0, contentEnd = 0, after = 0;
  if (!FindRawElement(m_headerText, 0, "extras", contentStart, contentEnd, after))
    throw std::runtime_error("the element \"extras\" cannot be found");
  cursor = contentStart;
  for (const tinyxml2::XMLElement* child = extras.FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    const std::string name = child->Name();
    // The raw text of this child, for markup values and to move on.
    std::size_t valueStart = 0, valueEnd = 0, next = 0;
    const bool raw = FindRawElement(m_headerText, cursor, name, valueStart, valueEnd, next);
    if (raw)
      cursor = next;
    // The first entry of a name wins. The cursor has already moved past the repeat, so the next
    // search does not find it again.
    if (m_extras.count(name))
      continue;
    const tinyxml2::XMLNode* first = child->FirstChild();
    // Plain text comes from the parser, with entities resolved. An entry that starts with markup,
    // or is empty, takes its raw content instead, so <a><b>1</b></a> is stored as <b>1</b>.
    if (first && first->ToText() && first->Value() && *first->Value()) {
      m_extras[name] = first->Value();
    } else {
      if (!raw)
        throw std::runtime_error("the extras entry \"" + name + "\" cannot be found");
      m_extras[name] = m_headerText.substr(valueStart, valueEnd - valueStart);
    }
  }
}

// Leaves m_hasPreview false when the bytes cannot be read in full; the header still counts as read
// and the layers stay reachable.
void MultiLayerFile::ReadPreviewImage(std::uint64_t at) {
  const std::uint64_t size = static_cast<std::uint64_t>(m_previewSize);
  // Compares against the bytes left after the start instead of adding start and size, so the sum
  // cannot overflow.
  if (at > static_cast<std::uint64_t>(m_fileSize) || size > static_cast<std::uint64_t>(m_fileSize) - at)
    return; // the file is shorter than its preview: no preview
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(m_fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    got += static_cast<std::size_t>(n);
  }
  m_preview = LoadPreviewBitmap(std::move(bytes));
  m_hasPreview = true;
}

// Brings a bitmap with a long info header into the plain form with a 40-byte one. Data that is too
// short, lacks the BM mark or has inconsistent offsets gives an empty preview.
PreviewImage MultiLayerFile::LoadPreviewBitmap(std::vector<std::uint8_t> bytes) {
  PreviewImage preview;
  const std::size_t size = bytes.size();
  // 54 bytes are the 14-byte file header plus a 40-byte info header; the fixed positions read
  // below all lie within them.
  if (size < 54 || bytes[0] != 'B' || bytes[1] != 'M')
    return preview;
  const std::uint32_t pixels = ReadLe32(bytes, 10);
  // At 54 the pixels already follow a short header, so there is nothing to cut.
  if (pixels > 54) {
    const std::uint32_t info = ReadLe32(bytes, 14);
    // The info header and the pixel data must lie in the picture.
    if (info < 40 || static_cast<std::uint64_t>(info) + 14 > pixels || pixels > size)
      return preview;
    // With an info header of 124 bytes and pixels at 138, 84 bytes go: the pixels move to 54, and
    // the file size field shrinks by 84 too. The move starts writing at byte 54, so the header
    // fields are still intact when they are adjusted afterwards.
    const std::uint32_t cut = info - 40;
    if (cut > 0) {
      // Everything behind the long info header (colour table and pixels)
      // moves up behind a 40-byte one.
      std::copy(bytes.begin() + 14 + info, bytes.end(), bytes.begin() + 54);
      bytes.resize(size - cut);
      WriteLe32(bytes, 14, 40);
      WriteLe32(bytes, 2, ReadLe32(bytes, 2) - cut);
      WriteLe32(bytes, 10, pixels - cut);
    }
  }
  preview.bytes = std::move(bytes);
  return preview;
}

std::string MultiLayerFile::GetCopiesText() {
  return std::to_string(Quorvan::ReadPrintSettings(*this).copies);
}

// Returns the layers in file order, each one opened at its own offset in the same path. A first
// offset at or beyond the file's end gives an empty list.
std::vector<std::unique_ptr<Quorvan::QuorvanHeadImageFile>> MultiLayerFile::ReadLayers() {
  if (!m_opened)
    throw std::runtime_error("A multi-layer file must be opened before its layers can be read.");
  m_layerError.clear();
  std::vector<std::unique_ptr<Quorvan::QuorvanHeadImageFile>> layers;
  std::uint64_t offset = static_cast<std::uint64_t>(m_firstLayerOffset);
  const std::uint64_t size = static_cast<std::uint64_t>(m_fileSize);
  while (offset < size) {
    auto layer = std::make_unique<Quorvan::QuorvanHeadImageFile>(m_path, static_cast<std::int64_t>(offset));
    if (!layer->Open()) {
      const std::string why = layer->GetOpenError().empty()
                                  ? "the layer at offset " + std::to_string(offset) + " cannot be read"
                                  : layer->GetOpenError();
      // A truncated layer fails the whole call. Any other failure to open ends the walk: the
      // layers before it are returned and the reason is kept in m_layerError.
      if (layer->GetOpenFailure() == OpenFailure::Truncated)
        throw std::runtime_error("Layer " + std::to_string(layers.size() + 1) + " of " + m_path +
                                 " is cut short: " + why);
      m_layerError = why;
      break;
    }
    layer->SetTestPrint(m_testPrint);
    std::uint64_t next = 0;
    // A total size of zero would read the same layer forever, and an overflowing sum would jump
    // back to a smaller offset; both make this layer the last one.
    if (layer->GetTotalSize() == 0 || !CheckedAdd(offset, layer->GetTotalSize(), next))
      next = size;
    offset = next;
    layers.push_back(std::move(layer));
  }
  return layers;
}

} // namespace Image
} // namespace Brevik
