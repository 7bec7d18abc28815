#pragma once
// Head-image files: a halftoned image as planes of packed pixels, one plane
// per ink colour, stored line by line behind a header.
//
//   HeadImageFile   text header of KEY=value lines, 1-bit pixels, low stored
//                   resolutions widened on reading
//   HeadImageFile2  the same with a fixed preview area (version 6 and later)
//   HeadImageFile3  (head_image_file3.h) XML header area of 24,576 bytes,
//                   plain or PackBits lines, possibly inside a larger file
//
// Readers trust nothing in a file: sizes and offsets are checked against the
// file before use, Open refuses a file whose header describes an image
// without pixels (width or height 0, bits per pixel 0 or above 8) or whose
// line data lies beyond the end of the file, and no read leaves the file or
// the layer.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "color_map.h"
#include "row_width.h"

namespace Brevik {
namespace Image {

// A preview picture; no bytes for an empty one.
struct PreviewImage {
  std::vector<std::uint8_t> bytes;
  // Set only by MakePreview: 8 x the thumbnail's height, 8 x its width.
  std::int32_t height8 = 0;
  std::int32_t width8 = 0;
  std::int32_t Size() const { return static_cast<std::int32_t>(bytes.size()); }
};

// Access mode of a file object. The generator reads only; the write modes
// serve tools and tests that make files.
enum class FileMode : std::int32_t { Read = 0, ReadWrite = 1, Write = 2 };

// Why Open refused a file.
enum class OpenFailure {
  None,
  CannotOpen, // the file cannot be opened
  BadHeader,  // no usable header
  BadImage,   // sizes that describe no image, or that cannot be stored
  Truncated,  // the header area or the line data passes the end of the file
};

class HeadImageFile {
public:
  explicit HeadImageFile(const std::string& fileName, FileMode mode = FileMode::Read);
  virtual ~HeadImageFile();
  HeadImageFile(const HeadImageFile&) = delete;
  HeadImageFile& operator=(const HeadImageFile&) = delete;

  // Opens the file and loads its header; false when the file cannot be
  // opened or its header and layout are not usable (GetOpenFailure and
  // GetOpenError tell why). A file opened for writing is created empty and
  // nothing is loaded.
  virtual bool Open();
  virtual bool Load();
  virtual bool ReadHeader();
  virtual bool WriteHeader();
  // Takes the other file's header text and reads it as this file's header.
  virtual bool CopyHeader(const HeadImageFile& other);
  virtual bool IsOpen() const;
  virtual void GetInches(double& width, double& height) const;

  // Reads plane `plane` of line `line` into `buffer` (grown when it is too
  // short). Text-header layout: 0 after a whole stored row was delivered
  // (widened when the file is), else the count of bytes that could be read.
  virtual std::uint64_t ReadLine(std::uint64_t line, std::int32_t plane,
                                 std::vector<std::uint8_t>& buffer, std::uint64_t limit);
  // ReadLine of the first plane whose colour equals `color` without regard to
  // case; 0 when no plane has that colour.
  virtual std::uint64_t ReadColorLine(std::uint64_t line, const std::string& color,
                                      std::vector<std::uint8_t>& buffer, std::uint64_t limit);
  // The stored row, not widened; returns the count of bytes read.
  virtual std::uint64_t ReadRawLine(std::uint32_t line, std::int32_t plane,
                                    std::uint8_t* destination, std::uint64_t limit);
  // Append rows (one per plane, in plane order) behind the data written so
  // far; the line number is not used and the list is emptied. WriteLines
  // narrows each row to the stored resolution first. Only in a write mode.
  virtual bool WriteRawLines(std::uint64_t line, std::vector<std::vector<std::uint8_t>>& rows);
  virtual bool WriteLines(std::uint64_t line, std::vector<std::vector<std::uint8_t>>& rows);
  virtual bool AppendText(const std::string& text);

  virtual std::string Describe() const;
  // The value of `key` in the text header: the text after the first "="
  // that follows the key's first occurrence, up to a control character.
  virtual std::string GetValue(const std::string& key) const;
  // The value as a number; -1 when the key is absent or empty.
  virtual std::int32_t GetIntValue(const std::string& key) const;
  virtual std::int64_t GetInt64Value(const std::string& key) const;
  virtual double GetDoubleValue(const std::string& key) const;
  virtual float GetFloatValue(const std::string& key) const;

  // Row width converters (first pixel in the most significant bit).
  virtual void Expand2(const ByteRow& in, ByteRow& out) const { ExpandRow(2, in, out); }
  virtual void Expand4(const ByteRow& in, ByteRow& out) const { ExpandRow(4, in, out); }
  virtual void Expand8(const ByteRow& in, ByteRow& out) const { ExpandRow(8, in, out); }
  virtual void Expand16(const ByteRow& in, ByteRow& out) const { ExpandRow(16, in, out); }
  virtual void Expand32(const ByteRow& in, ByteRow& out) const { ExpandRow(32, in, out); }
  virtual void Reduce2(const ByteRow& in, ByteRow& out) const { ReduceRow(2, in, out); }
  virtual void Reduce4(const ByteRow& in, ByteRow& out) const { ReduceRow(4, in, out); }
  virtual void Reduce8(const ByteRow& in, ByteRow& out) const { ReduceRow(8, in, out); }
  virtual void Reduce16(const ByteRow& in, ByteRow& out) const { ReduceRow(16, in, out); }
  virtual void Reduce32(const ByteRow& in, ByteRow& out) const { ReduceRow(32, in, out); }

  ColorMap& GetColorMap() { return m_colorMap; }
  const ColorMap& GetColorMap() const { return m_colorMap; }
  void SetColorMap(const ColorMap& map) { m_colorMap = map; }
  std::uint64_t& GetHDots() { return m_hdots; }
  void SetHDots(std::uint64_t v) { m_hdots = v; }
  std::uint64_t& GetVDots() { return m_vdots; }
  void SetVDots(std::uint64_t v) { m_vdots = v; }
  std::uint64_t& GetStoredHDots() { return m_storedHdots; }
  void SetStoredHDots(std::uint64_t v) { m_storedHdots = v; }
  std::uint64_t& GetStoredVDots() { return m_storedVdots; }
  void SetStoredVDots(std::uint64_t v) { m_storedVdots = v; }
  std::int32_t& GetDPI() { return m_dpi; }
  void SetDPI(std::int32_t v) { m_dpi = v; }
  std::uint32_t& GetStoredDPI() { return m_storedDpi; }
  void SetStoredDPI(std::uint32_t v) { m_storedDpi = v; }
  std::string& GetImageName() { return m_imageName; }
  void SetImageName(const std::string& v) { m_imageName = v; }
  std::string& GetFileName() { return m_fileName; }
  void SetFileName(const std::string& v) { m_fileName = v; }
  const std::string& GetHeaderText() const { return m_headerText; }
  double& GetVersion() { return m_version; }
  void SetVersion(double v) { m_version = v; }
  double GetHInches() const { return m_widthInches; }
  double GetVInches() const { return m_heightInches; }
  std::uint64_t GetTotalSize() const { return m_totalSize; }

  std::int32_t GetSpeed() const { return m_speed; }
  std::int32_t GetPasses() const { return m_passes; }
  std::int32_t GetBidirectional() const { return m_bidirectional; }
  std::int32_t GetJustify() const { return m_justify; }
  double GetCorrection() const { return m_correction; }
  std::int32_t GetAccuracy() const { return m_accuracy; }
  std::int64_t GetCopies() const { return m_copies; }
  std::int64_t GetFileType() const { return m_fileType; }
  float GetPanel() const { return m_panel; }
  double GetMargin() const { return m_margin; }
  double GetMediaOffset() const { return m_mediaOffset; }
  std::int32_t GetFireFrequency() const { return m_fireFrequency; }
  std::int32_t GetInkDensity() const { return m_inkDensity; }
  std::int32_t GetAEnable() const { return m_aEnable; }
  std::int32_t GetBEnable() const { return m_bEnable; }
  std::int32_t GetPrintMode() const { return m_printMode; }
  bool IsWidened() const { return m_widened; }
  std::uint32_t GetHorizontalFactor() const { return m_hFactor; }
  std::uint32_t GetVerticalFactor() const { return m_vFactor; }
  std::int64_t GetHeaderSize() const { return m_headerSize; }
  std::int64_t GetPreviewOffset() const { return m_previewOffset; }
  std::int64_t GetPreviewSize() const { return m_previewSize; }
  FileMode GetMode() const { return m_mode; }

  OpenFailure GetOpenFailure() const { return m_openFailure; }
  const std::string& GetOpenError() const { return m_openError; }

protected:
  // The text header of this class, whatever a descendant makes of ReadHeader.
  bool LoadTextHeader();
  bool ReadTextHeader();
  bool WriteTextHeader();
  // Where the stored rows of the text layout begin.
  virtual std::uint64_t TextDataStart() const;
  // Stored bytes of one plane row of the text layout.
  std::uint64_t StoredRowBytes() const;
  std::uint64_t ReadTextLine(std::uint64_t line, std::int32_t plane,
                             std::vector<std::uint8_t>& buffer, std::uint64_t limit,
                             bool countWidened);
  // Checks the loaded header against the file; sets the open failure.
  virtual bool CheckLayout();
  bool Refuse(OpenFailure failure, const std::string& why);

  bool CanRead() const { return m_mode == FileMode::Read || m_mode == FileMode::ReadWrite; }
  bool CanWrite() const { return m_mode == FileMode::Write || m_mode == FileMode::ReadWrite; }
  // Reads up to `count` bytes at `offset`, never past the end of the file;
  // returns the count read.
  std::uint64_t ReadAt(std::uint64_t offset, void* destination, std::uint64_t count) const;
  // Reads `count` x `each` bytes at `offset`, `each` into every one of the
  // `count` destinations in turn; true when all were read.
  bool ReadScattered(std::uint64_t offset, std::uint8_t* const* destinations, std::size_t count,
                     std::uint64_t each) const;
  bool WriteAt(std::uint64_t offset, const void* data, std::uint64_t count);
  bool Append(const void* data, std::uint64_t count);
  std::uint64_t FileSize() const { return m_fileSize; }
  void Widen(const std::vector<std::uint8_t>& stored, std::vector<std::uint8_t>& buffer) const;

  int m_fd = -1;
  std::uint64_t m_fileSize = 0;
  FileMode m_mode;
  std::vector<std::uint8_t> m_headerBuffer;
  std::string m_headerText;
  std::string m_fileName;
  std::string m_imageName;
  double m_widthInches = 0;
  double m_heightInches = 0;
  double m_correction = 0;
  double m_margin = 0;
  double m_mediaOffset = 0;
  double m_version = 0;
  std::uint64_t m_storedHdots = 0;
  std::uint64_t m_storedVdots = 0;
  std::uint64_t m_hdots = 0;
  std::uint64_t m_vdots = 0;
  std::int64_t m_fileType = 0;
  std::int64_t m_copies = 0;
  std::int64_t m_headerSize = 0;
  std::int64_t m_previewOffset = 0;
  std::int64_t m_previewSize = 0;
  // Offset of this image inside its file (0 but for layers of a job file).
  std::int64_t m_baseOffset = 0;
  float m_panel = 0;
  std::int32_t m_dpi = 0;
  std::uint32_t m_storedDpi = 0;
  std::int32_t m_speed = 0;
  std::int32_t m_passes = 0;
  std::int32_t m_bidirectional = 0;
  std::int32_t m_justify = 0;
  std::int32_t m_accuracy = 0;
  std::int32_t m_fireFrequency = 0;
  std::int32_t m_inkDensity = 0;
  std::int32_t m_aEnable = 0;
  std::int32_t m_bEnable = 0;
  std::int32_t m_printMode = 0;
  std::uint64_t m_totalSize = 0;
  bool m_widened = false;
  std::uint32_t m_hFactor = 1;
  std::uint32_t m_vFactor = 1;
  ColorMap m_colorMap;
  OpenFailure m_openFailure = OpenFailure::None;
  std::string m_openError;
};

class HeadImageFile2 : public HeadImageFile {
public:
  explicit HeadImageFile2(const std::string& fileName, FileMode mode = FileMode::Read);
  ~HeadImageFile2() override;

  bool Load() override;
  bool WriteHeader() override;
  // Text layout behind the preview area: returns the bytes delivered (the
  // stored count times the widening factor), or the short count read.
  std::uint64_t ReadLine(std::uint64_t line, std::int32_t plane,
                         std::vector<std::uint8_t>& buffer, std::uint64_t limit) override;

  virtual bool ReadPreview();
  virtual bool WritePreview();
  virtual void MakePreview();
  // The preview, or nullptr when there is none.
  virtual const PreviewImage* GetPreview() const;

protected:
  std::uint64_t TextDataStart() const override;
  bool HasPreview() const { return m_hasPreview; }

  PreviewImage m_preview;
  bool m_hasPreview = false;
};

// Largest width and height (in dots) that a file may declare.
constexpr std::uint64_t kMaxDots = 0x7FFFFFFF;

// Clamps a dimension read from a file: negative values become 0, values
// beyond the limit one more than the limit (both are refused by Open).
inline std::uint64_t ClampedDimension(std::int64_t v) {
  if (v <= 0)
    return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(v), kMaxDots + 1);
}

} // namespace Image
} // namespace Brevik
