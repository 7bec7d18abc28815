/*
 * Reads and writes halftoned images stored as 1-bit plane rows behind a KEY=value text header,
 * optionally with a preview area between the two. Open takes the descriptor and file size, then
 * Load parses the header into the size, resolution and factor fields, and CheckLayout compares
 * them with the file before lines are read. Line reads turn a widened line number into a stored
 * row, fetch it by absolute offset and stretch it to the working width. Writing runs the other
 * way: the header goes first, because it extends the file to the data start and rows are appended
 * at the recorded end.
 */
#include "head_image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "text_values.h"

namespace Brevik {
namespace Image {

namespace {

// Covers both header sizes, 512 and 1024 bytes; LoadTextHeader cuts the text at the first zero
// byte, so reading past the header does no harm when the header is zero padded.
constexpr std::uint64_t kTextHeaderRead = 4096;

} // namespace

// The colour map fixes the plane order and the number of rows stored per image line, here four. A
// different map has to be set before Open, since CheckLayout computes the expected file size from
// it.
HeadImageFile::HeadImageFile(const std::string& fileName, FileMode mode)
    : m_mode(mode), m_fileName(fileName),
      m_colorMap(std::vector<std::string>{"cyan", "magenta", "yellow", "black"}) {}

HeadImageFile::~HeadImageFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

// The first reason recorded wins. A Load or CheckLayout that has already refused with a precise
// reason keeps it when Open then adds its general BadHeader. The constant false lets callers
// refuse and return in one statement.
bool HeadImageFile::Refuse(OpenFailure failure, const std::string& why) {
  if (m_openFailure == OpenFailure::None) {
    m_openFailure = failure;
    m_openError = why;
  }
  return false;
}

// Can be called again on the same object: the old failure and descriptor are dropped first. Load
// and CheckLayout are virtual, and CheckLayout relies on the fields that Load has just filled, so
// their order is fixed.
bool HeadImageFile::Open() {
  m_openFailure = OpenFailure::None;
  m_openError.clear();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  // Reading needs read access only, so print files that are read-only still
  // print.
  int flags = O_CLOEXEC;
  switch (m_mode) {
  case FileMode::Read:
    flags |= O_RDONLY;
    break;
  case FileMode::ReadWrite:
    flags |= O_RDWR;
    break;
  case FileMode::Write:
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    break;
  }
  m_fd = ::open(m_fileName.c_str(), flags, 0666);
  if (m_fd < 0)
    return Refuse(OpenFailure::CannotOpen, m_fileName + " cannot be opened: " + std::strerror(errno));
  struct stat st;
  // The size from fstat bounds the later reads and gives the append position, which makes sense
  // for regular files but not for pipes or devices.
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    return Refuse(OpenFailure::CannotOpen, m_fileName + " is not a regular file");
  }
  m_fileSize = static_cast<std::uint64_t>(st.st_size);
  // The file has just been truncated, so there is no header to parse; the caller sets the fields
  // and calls WriteHeader.
  if (m_mode == FileMode::Write)
    return true;
  if (!Load())
    return Refuse(OpenFailure::BadHeader, "the header of " + m_fileName + " cannot be read");
  return CheckLayout();
}

// Tells whether a descriptor is held, not whether Open succeeded: a file refused for its header or
// layout keeps its descriptor until the next Open or the destructor.
bool HeadImageFile::IsOpen() const { return m_fd >= 0; }

// Clamps the request to the known file size; with a size of 1000, offset 900 and count 200 it
// reads 100 bytes. The subtraction cannot wrap because offsets at or past the end were turned away
// before. A read error or early end gives the count reached so far, so callers compare it with
// what they asked for.
std::uint64_t HeadImageFile::ReadAt(std::uint64_t offset, void* destination,
                                    std::uint64_t count) const {
  if (m_fd < 0 || offset >= m_fileSize || count == 0)
    return 0;
  count = std::min(count, m_fileSize - offset);
  std::uint64_t done = 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  while (done < count) {
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
    // A signal may interrupt the call before any byte arrives; that is no failure, so the same
    // piece is asked for again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

bool HeadImageFile::ReadScattered(std::uint64_t offset, std::uint8_t* const* destinations, std::size_t count,
                                  std::uint64_t each) const {
  // One system call for the usual case; a short read goes on piece by piece.
  constexpr std::size_t kMaxPieces = 64;
  if (count == 0 || each == 0)
    return true;
  std::size_t first = 0;      // destination the next byte goes to
  std::uint64_t into = 0;     // bytes of it already read
  // With more than 64 destinations the vectored read is skipped and the loop below does the whole
  // job through ReadAt.
  if (count <= kMaxPieces && m_fd >= 0) {
    iovec pieces[kMaxPieces];
    for (std::size_t i = 0; i < count; ++i)
      pieces[i] = {destinations[i], static_cast<std::size_t>(each)};
    ssize_t n;
    do
      n = ::preadv(m_fd, pieces, static_cast<int>(count), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    // Finds where a short read stopped: with 100 bytes per destination and 250 read, two are full
    // and the third has 50, so `first` is 2 and `into` is 50. After an error both stay 0 and the
    // loop starts from the beginning.
    if (n > 0) {
      first = static_cast<std::size_t>(static_cast<std::uint64_t>(n) / each);
      into = static_cast<std::uint64_t>(n) % each;
    }
  }
  // `into` applies to the first unfinished destination and is reset to 0 for those after it. After
  // a complete vectored read `first` equals `count` and the loop does nothing.
  for (std::size_t i = first; i < count; ++i, into = 0) {
    const std::uint64_t at = offset + i * each + into;
    if (ReadAt(at, destinations[i] + into, each - into) != each - into)
      return false;
  }
  return true;
}

// pwrite may take fewer bytes than offered, hence the loop. The recorded size grows only after the
// whole block is written, so after a failure the next Append starts at the same offset again.
bool HeadImageFile::WriteAt(std::uint64_t offset, const void* data, std::uint64_t count) {
  if (m_fd < 0 || !CanWrite())
    return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::uint64_t>(n);
  }
  m_fileSize = std::max(m_fileSize, offset + count);
  return true;
}

// The append position is the recorded size, not a file pointer. WriteHeader must therefore come
// before the first row, or the rows would start at offset 0.
bool HeadImageFile::Append(const void* data, std::uint64_t count) {
  return WriteAt(m_fileSize, data, count);
}

bool HeadImageFile::Load() { return LoadTextHeader(); }

bool HeadImageFile::LoadTextHeader() {
  if (!CanRead())
    return false;
  // The zero fill ends the text properly when the file is shorter than the read; if no zero byte
  // is found, the whole buffer counts as text.
  m_headerBuffer.assign(kTextHeaderRead, 0);
  ReadAt(0, m_headerBuffer.data(), kTextHeaderRead);
  const auto zero = std::find(m_headerBuffer.begin(), m_headerBuffer.end(), 0);
  m_headerText.assign(m_headerBuffer.begin(), zero);
  if (!ReadTextHeader())
    return false;
  // Raised only after parsing, because ReadTextHeader chooses header size, keys and resolution
  // rule by the version the file states.
  if (m_version < 5)
    m_version = 5;
  return true;
}

bool HeadImageFile::ReadHeader() { return ReadTextHeader(); }

bool HeadImageFile::ReadTextHeader() {
  m_imageName = GetValue("IMAGE");
  m_version = GetFloatValue("VERSION");
  // An absent VERSION yields -1 and a number beyond the float range yields 0, so both are refused
  // here.
  if (!(m_version >= 1))
    return false;
  m_headerSize = m_version == 1 ? 512 : 1024;
  m_hdots = ClampedDimension(GetInt64Value("HDOTS"));
  m_vdots = ClampedDimension(GetInt64Value("VDOTS"));
  m_widthInches = GetFloatValue("HINCHES");
  m_heightInches = GetFloatValue("VINCHES");
  m_fileType = GetInt64Value("FILETYPE");
  if (m_version >= 2) {
    m_speed = GetIntValue("SPEED");
    m_passes = GetIntValue("PASSES");
    m_bidirectional = GetIntValue("BIDIR");
    std::int32_t dpi = 0;
    // At this point m_hdots is still the stored width: 1800 dots over 10 inches give 180. The
    // range test precedes the cast because converting an out-of-range double to an integer is
    // undefined.
    if (m_version == 3) {
      // The resolution follows from the width; a width of 0 inches gives none.
      const double d = m_widthInches > 0 ? std::trunc(double(m_hdots) / m_widthInches) : 0.0;
      dpi = d >= 0 && d <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(d) : 0;
    } else {
      dpi = GetIntValue("DPI");
    }
    m_justify = GetIntValue("JUSTIFY");
    m_correction = GetFloatValue("CORRECTION");
    m_accuracy = GetIntValue("ACCURACY");
    m_copies = GetInt64Value("COPIES");
    m_storedDpi = static_cast<std::uint32_t>(dpi);
    // The factors bring low resolutions to about 180 dpi: 12 x 16 = 192, 22 x 8 = 176, 45 x 4 =
    // 180 and 90 x 2 = 180. Other values leave the image as stored.
    switch (dpi) {
    case 12: m_hFactor = m_vFactor = 16; break;
    case 22: m_hFactor = m_vFactor = 8; break;
    case 45: m_hFactor = m_vFactor = 4; break;
    case 90: m_hFactor = m_vFactor = 2; break;
    default: m_hFactor = m_vFactor = 1; break;
    }
    m_widened = m_hFactor > 1;
    // The stored sizes must be saved before the multiplication below. A 90 dpi file with
    // HDOTS=1000 ends with 1000 stored dots and 2000 working dots; offsets in the file depend on
    // the former.
    m_storedHdots = m_hdots;
    m_storedVdots = m_vdots;
    m_dpi = m_version == 3 ? dpi : 180;
    m_hdots *= m_hFactor;
    m_vdots *= m_vFactor;
    if (m_version >= 4) {
      m_panel = GetFloatValue("PANEL_CONTROL");
      m_margin = GetFloatValue("MARGIN");
      m_fireFrequency = GetIntValue("FIRE_FREQUENCY");
      m_mediaOffset = GetFloatValue("MEDIA_OFFSET");
      m_inkDensity = GetIntValue("INK_DENSITY");
      m_aEnable = GetIntValue("A_ENABLE");
      m_bEnable = GetIntValue("B_ENABLE");
      m_printMode = GetIntValue("PRINT_MODE");
    }
  } else {
    // These headers are not searched for print settings, so fixed ones apply, and the inch sizes
    // read above are replaced by values computed from the dots: 1850 lines give 10 inches.
    m_speed = 7;
    m_passes = 4;
    m_bidirectional = 1;
    m_dpi = 180;
    m_justify = 1;
    m_correction = -0.04;
    m_accuracy = 1;
    m_storedHdots = m_hdots;
    m_storedVdots = m_vdots;
    m_widthInches = double(m_hdots) / 362.8571;
    m_heightInches = double(m_vdots) / 185;
    m_hFactor = m_vFactor = 1;
    m_widened = false;
  }
  // Counts four planes whatever the colour map holds: 1000 x 500 dots give 125 x 500 x 4 =
  // 250,000. CheckLayout has not run yet, so oversized dimensions can still reach this product;
  // the bounds of reads do not depend on it.
  m_totalSize = MulSat(MulSat(m_hdots / 8, m_vdots), 4);
  return true;
}

// CheckLayout, the line readers and WriteTextHeader all take the data start from this virtual
// method, so an override moves the rows for reading and writing alike.
std::uint64_t HeadImageFile::TextDataStart() const {
  return static_cast<std::uint64_t>(m_baseOffset + m_headerSize);
}

std::uint64_t HeadImageFile::StoredRowBytes() const {
  return CeilDiv(m_widened ? m_storedHdots : m_hdots, 8);
}

// Works with stored sizes, as those decide the bytes on disk. For 1000 x 500 dots, four colours
// and a 1024-byte header the file needs 1024 + 125 x 500 x 4 = 251,024 bytes; a longer file is
// accepted. The products are checked for overflow first, since a wrapped sum could pass the size
// comparison.
bool HeadImageFile::CheckLayout() {
  const std::uint64_t storedWidth = m_widened ? m_storedHdots : m_hdots;
  const std::uint64_t storedHeight = m_widened ? m_storedVdots : m_vdots;
  if (m_hdots == 0 || m_vdots == 0 || storedWidth == 0 || storedHeight == 0)
    return Refuse(OpenFailure::BadImage, m_fileName + " declares a width or height of 0");
  if (storedWidth > kMaxDots || storedHeight > kMaxDots)
    return Refuse(OpenFailure::BadImage, m_fileName + " declares an image too large to store");
  if (m_colorMap.empty())
    return Refuse(OpenFailure::BadImage, m_fileName + " names no colour");
  std::uint64_t rows = 0, bytes = 0, end = 0;
  if (!CheckedMul(storedHeight, m_colorMap.size(), rows) ||
      !CheckedMul(rows, StoredRowBytes(), bytes) || !CheckedAdd(TextDataStart(), bytes, end))
    return Refuse(OpenFailure::BadImage, m_fileName + " declares an image too large to store");
  if (end > m_fileSize)
    return Refuse(OpenFailure::Truncated,
                  m_fileName + " ends before its line data (" + std::to_string(end) +
                      " bytes expected, " + std::to_string(m_fileSize) + " present)");
  return true;
}

bool HeadImageFile::WriteHeader() { return WriteTextHeader(); }

bool HeadImageFile::WriteTextHeader() {
  if (!CanWrite() || m_fd < 0)
    return false;
  // A widened image must be written with its stored dots and stored DPI. ReadTextHeader multiplies
  // by the factor again, so writing the working size would enlarge the image on every round trip.
  const bool widened = m_widened;
  std::string text;
  auto line = [&](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += "\r\n";
  };
  line("VERSION", FormatNumber(m_version));
  line("IMAGE", m_imageName);
  line("PANEL", FormatNumber(m_panel));
  line("HINCHES", FormatNumber(m_widthInches));
  line("VINCHES", FormatNumber(m_heightInches));
  line("HDOTS", std::to_string(widened ? m_storedHdots : m_hdots));
  line("VDOTS", std::to_string(widened ? m_storedVdots : m_vdots));
  line("FILETYPE", std::to_string(m_fileType));
  line("SPEED", std::to_string(m_speed));
  line("PASSES", std::to_string(m_passes));
  line("BIDIR", std::to_string(m_bidirectional));
  line("DPI", std::to_string(m_storedDpi));
  line("JUSTIFY", std::to_string(m_justify));
  line("CORRECTION", FormatNumber(m_correction));
  line("ACCURACY", std::to_string(m_accuracy));
  line("COPIES", std::to_string(m_copies));
  line("PANEL_CONTROL", FormatNumber(m_panel));
  line("MARGIN", FormatNumber(m_margin));
  line("FIRE_FREQUENCY", std::to_string(m_fireFrequency));
  line("MEDIA_OFFSET", FormatNumber(m_mediaOffset));
  line("INK_DENSITY", std::to_string(m_inkDensity));
  line("A_ENABLE", std::to_string(m_aEnable));
  line("B_ENABLE", std::to_string(m_bEnable));
  line("PRINT_MODE", std::to_string(m_printMode));
  m_headerSize = m_version == 1 ? 512 : 1024;
  // Equality is refused too, so that at least one zero byte follows the text and ends it for
  // LoadTextHeader: 1023 characters fit in a 1024-byte header, 1024 do not.
  if (text.size() >= static_cast<std::uint64_t>(m_headerSize))
    return false;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(m_headerSize), 0);
  std::copy(text.begin(), text.end(), area.begin());
  if (!WriteAt(static_cast<std::uint64_t>(m_baseOffset), area.data(), area.size()))
    return false;
  m_headerText = text;
  // The line data follows the header (and the preview area, if any).
  const std::uint64_t start = TextDataStart();
  // Extending the file leaves zero bytes up to the data start and moves the append position there.
  // A file that already reaches further keeps its length and its rows.
  if (m_fileSize < start) {
    if (::ftruncate(m_fd, static_cast<off_t>(start)) != 0)
      return false;
    m_fileSize = start;
  }
  return true;
}

// Only the text is taken over. Values changed through the other object's setters since it was read
// or written are not in that text, and the colour map stays this object's own.
bool HeadImageFile::CopyHeader(const HeadImageFile& other) {
  m_headerText = other.m_headerText;
  return ReadHeader();
}

void HeadImageFile::GetInches(double& width, double& height) const {
  width = m_widthInches;
  height = m_heightInches;
}

void HeadImageFile::Widen(const std::vector<std::uint8_t>& stored,
                          std::vector<std::uint8_t>& buffer) const {
  // 125 stored bytes at factor 4 need 500. The buffer is grown here but not cut, so one reused
  // from a longer row may hold old bytes behind the new ones.
  const std::uint64_t need = stored.size() * static_cast<std::uint64_t>(m_hFactor);
  if (buffer.size() < need)
    buffer.resize(need);
  switch (m_hFactor) {
  case 2: Expand2(stored, buffer); break;
  case 4: Expand4(stored, buffer); break;
  case 8: Expand8(stored, buffer); break;
  case 16: Expand16(stored, buffer); break;
  case 32: Expand32(stored, buffer); break;
  default: buffer.assign(stored.begin(), stored.end()); break;
  }
}

std::uint64_t HeadImageFile::ReadTextLine(std::uint64_t line, std::int32_t plane,
                                          std::vector<std::uint8_t>& buffer, std::uint64_t limit,
                                          bool countWidened) {
  if (!CanRead() || plane < 0 || static_cast<std::size_t>(plane) >= m_colorMap.size() ||
      m_vFactor == 0)
    return 0;
  const std::uint64_t stored = line / m_vFactor;
  if (stored >= (m_widened ? m_storedVdots : m_vdots))
    return 0;
  const std::uint64_t rowBytes = StoredRowBytes();
  std::uint64_t index = 0, rel = 0, offset = 0;
  // Planes of one line lie next to each other: stored row 2, plane 1 of four colours is row 2 x 4
  // + 1 = 9, which at 125 bytes per row and a data start of 1024 lies at offset 2149.
  if (!CheckedMul(stored, m_colorMap.size(), index) || !CheckedAdd(index, plane, index) ||
      !CheckedMul(index, rowBytes, rel) || !CheckedAdd(TextDataStart(), rel, offset))
    return 0;
  // Nothing beyond the file can be read, so no more is ever allocated.
  const std::uint64_t count = std::min({rowBytes, limit, m_fileSize});
  if (count == 0)
    return 0;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  const std::uint64_t got = ReadAt(offset, bytes.data(), count);
  // A short row is reported by its count and the caller's buffer is left as it was.
  if (got < count)
    return got;
  const bool widen = m_hFactor == 2 || m_hFactor == 4 || m_hFactor == 8 || m_hFactor == 16 ||
                     m_hFactor == 32;
  if (widen) {
    Widen(bytes, buffer);
    // For 125 stored bytes at factor 4 the result is 500 or, when the caller does not want the
    // count, 0 for success.
    return countWidened ? count * m_hFactor : 0;
  }
  buffer.assign(bytes.begin(), bytes.end());
  return countWidened ? count : 0;
}

std::uint64_t HeadImageFile::ReadLine(std::uint64_t line, std::int32_t plane,
                                      std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return ReadTextLine(line, plane, buffer, limit, false);
}

std::uint64_t HeadImageFile::ReadColorLine(std::uint64_t line, const std::string& color,
                                           std::vector<std::uint8_t>& buffer,
                                           std::uint64_t limit) {
  const int plane = m_colorMap.Find(color);
  if (plane < 0)
    return 0;
  // Goes through the virtual ReadLine, so the meaning of the result follows the class of the
  // object.
  return ReadLine(line, plane, buffer, limit);
}

// `line` still counts working lines and is divided by the vertical factor, although the bytes come
// as stored. The destination must have room for the smaller of the stored row and `limit`.
std::uint64_t HeadImageFile::ReadRawLine(std::uint32_t line, std::int32_t plane,
                                         std::uint8_t* destination, std::uint64_t limit) {
  if (!CanRead() || !destination || plane < 0 ||
      static_cast<std::size_t>(plane) >= m_colorMap.size() || m_vFactor == 0)
    return 0;
  const std::uint64_t rowBytes = CeilDiv(m_storedHdots, 8);
  std::uint64_t index = 0, rel = 0, offset = 0;
  if (!CheckedMul(line / m_vFactor, m_colorMap.size(), index) ||
      !CheckedAdd(index, plane, index) || !CheckedMul(index, rowBytes, rel) ||
      !CheckedAdd(TextDataStart(), rel, offset))
    return 0;
  return ReadAt(offset, destination, std::min(rowBytes, limit));
}

// The list is emptied only when every row is in the file; after a failure it still holds all rows,
// including those already appended.
bool HeadImageFile::WriteRawLines(std::uint64_t, std::vector<std::vector<std::uint8_t>>& rows) {
  if (!CanWrite())
    return false;
  for (const auto& row : rows) {
    if (!Append(row.data(), row.size()))
      return false;
  }
  rows.clear();
  return true;
}

// Narrows in width only, so the caller passes one set of plane rows per stored line, not per
// working line. At factor 4 a 500-byte row becomes 125 bytes. The rows are replaced in place
// before anything is written.
bool HeadImageFile::WriteLines(std::uint64_t line, std::vector<std::vector<std::uint8_t>>& rows) {
  if (!CanWrite())
    return false;
  if (m_hFactor > 1) {
    for (auto& row : rows) {
      if (row.empty())
        continue;
      std::vector<std::uint8_t> narrow(static_cast<std::size_t>(CeilDiv(row.size(), m_hFactor)));
      switch (m_hFactor) {
      case 2: Reduce2(row, narrow); break;
      case 4: Reduce4(row, narrow); break;
      case 8: Reduce8(row, narrow); break;
      case 16: Reduce16(row, narrow); break;
      case 32: Reduce32(row, narrow); break;
      default: narrow = row; break;
      }
      row.swap(narrow);
    }
  }
  return WriteRawLines(line, rows);
}

bool HeadImageFile::AppendText(const std::string& text) {
  if (!CanWrite())
    return false;
  return Append(text.data(), text.size());
}

// Mixes working resolution and stored dots: a version 5 file with DPI=90 and HDOTS=1000 shows 180
// and 1000.
std::string HeadImageFile::Describe() const {
  return "Name: " + m_imageName + "\r\nVersion: " + FormatNumber(m_version) +
         "\r\nDPI: " + std::to_string(m_dpi) + "\r\nhDots: " + std::to_string(m_storedHdots) +
         "\r\nvDots: " + std::to_string(m_storedVdots) + "\r\nhInches: " +
         FormatNumber(m_widthInches) + "\r\nvInches: " + FormatNumber(m_heightInches);
}

// The search is not tied to the start of a line, so a new header key must not occur inside text
// that precedes its own line. Carriage return and line feed are among the ending characters, while
// spaces stay part of the value.
std::string HeadImageFile::GetValue(const std::string& key) const {
  if (m_headerText.empty() || key.empty())
    return "";
  const std::size_t at = m_headerText.find(key);
  if (at == std::string::npos)
    return "";
  const std::size_t eq = m_headerText.find('=', at);
  if (eq == std::string::npos)
    return "";
  const std::size_t start = eq + 1;
  static const char kEnds[] = {7, 8, 9, 10, 11, 13, 16};
  std::size_t end = m_headerText.find_first_of(std::string(kEnds, sizeof kEnds), start);
  if (end == std::string::npos)
    end = m_headerText.size();
  return m_headerText.substr(start, end - start);
}

std::int32_t HeadImageFile::GetIntValue(const std::string& key) const {
  const std::string v = GetValue(key);
  return v.empty() ? -1 : LenientInt32(v.c_str());
}

std::int64_t HeadImageFile::GetInt64Value(const std::string& key) const {
  const std::string v = GetValue(key);
  return v.empty() ? -1 : LenientInt64(v.c_str());
}

double HeadImageFile::GetDoubleValue(const std::string& key) const {
  const std::string v = GetValue(key);
  return v.empty() ? -1.0 : LenientDouble(v.c_str());
}

float HeadImageFile::GetFloatValue(const std::string& key) const {
  const std::string v = GetValue(key);
  if (v.empty())
    return -1.0f;
  const double d = LenientDouble(v.c_str());
  // Converting a double beyond the float range is undefined, so such values become 0; a NaN fails
  // the comparison and becomes 0 as well.
  return std::fabs(d) <= std::numeric_limits<float>::max() ? static_cast<float>(d) : 0.0f;
}

// ---------------------------------------------------------------------------

HeadImageFile2::HeadImageFile2(const std::string& fileName, FileMode mode)
    : HeadImageFile(fileName, mode) {}

HeadImageFile2::~HeadImageFile2() = default;

bool HeadImageFile2::Load() {
  if (!LoadTextHeader())
    return false;
  // The preview size must be set before Open reaches CheckLayout, because it moves the data start.
  // The result of ReadPreview is not needed: a file that ends inside the preview area is refused
  // there as truncated.
  if (m_version >= 6) {
    m_previewOffset = 1024;
    m_previewSize = 524288;
    ReadPreview();
  }
  return true;
}

std::uint64_t HeadImageFile2::TextDataStart() const {
  std::uint64_t start = HeadImageFile::TextDataStart();
  // The version is tested as well as the size, since the size may remain from an earlier file
  // loaded by this object.
  if (m_version >= 6 && m_previewSize > 0)
    start += static_cast<std::uint64_t>(m_previewSize);
  return start;
}

std::uint64_t HeadImageFile2::ReadLine(std::uint64_t line, std::int32_t plane,
                                       std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return ReadTextLine(line, plane, buffer, limit, true);
}

// Older versions are raised to 6, as the preview area counts toward the data start only from there
// on. With both areas the rows begin at 1024 + 524,288 = 525,312, and WriteTextHeader extends a
// shorter file to that point.
bool HeadImageFile2::WriteHeader() {
  if (!CanWrite())
    return false;
  if (m_version < 6) {
    m_version = 6;
    m_headerSize = 1024;
  }
  m_previewOffset = 1024;
  m_previewSize = 524288;
  return WriteTextHeader();
}

// The area is checked against the file size before the buffer is allocated. On failure the preview
// ends up empty and is marked absent.
bool HeadImageFile2::ReadPreview() {
  m_hasPreview = false;
  m_preview = PreviewImage();
  if (m_previewSize <= 0 || m_previewOffset < 0)
    return false;
  std::uint64_t end = 0;
  if (!CheckedAdd(static_cast<std::uint64_t>(m_previewOffset),
                  static_cast<std::uint64_t>(m_previewSize), end) ||
      end > m_fileSize)
    return false;
  m_preview.bytes.assign(static_cast<std::size_t>(m_previewSize), 0);
  if (ReadAt(static_cast<std::uint64_t>(m_previewOffset), m_preview.bytes.data(),
             m_preview.bytes.size()) != m_preview.bytes.size()) {
    m_preview = PreviewImage();
    return false;
  }
  m_hasPreview = true;
  return true;
}

void HeadImageFile2::MakePreview() {
  // The thumbnail keeps only its size: 64 pixels along the longer side.
  PreviewImage preview;
  // The shorter side is scaled with integer division: 3000 x 1500 dots give 64 x 32 pixels, stored
  // as width8 = 512 and height8 = 256. Without dots both stay 0, which also avoids dividing by
  // zero.
  if (m_hdots > 0 && m_vdots > 0) {
    std::int64_t across = 64, rows = 64;
    if (m_hdots >= m_vdots)
      rows = static_cast<std::int64_t>(64 * m_vdots / m_hdots);
    else
      across = static_cast<std::int64_t>(64 * m_hdots / m_vdots);
    preview.height8 = static_cast<std::int32_t>(8 * rows);
    preview.width8 = static_cast<std::int32_t>(8 * across);
  }
  m_preview = preview;
  m_hasPreview = true;
}

bool HeadImageFile2::WritePreview() {
  if (!CanWrite() || !m_hasPreview)
    return false;
  MakePreview();
  if (!m_preview.bytes.empty() &&
      !WriteAt(static_cast<std::uint64_t>(m_previewOffset), m_preview.bytes.data(),
               m_preview.bytes.size()))
    return false;
  return true;
}

// The pointer refers to the member itself, so a later ReadPreview or MakePreview changes what the
// caller sees, and it ends with this object.
const PreviewImage* HeadImageFile2::GetPreview() const {
  return m_hasPreview ? &m_preview : nullptr;
}

} // namespace Image
} // namespace Brevik
