#pragma once
// Head-image files with an XML header: a header area of 24,576 bytes that
// holds the element "header" and zero bytes, a preview of "previewsize"
// bytes, then the line data, plain (plane rows of each line one after the
// other) or PackBits (a table of line end offsets, then one compressed run
// per line holding all its planes). The image may start at an offset inside
// a larger file (a layer of a job file). Files without an XML header are
// read in the older text-header layouts.

#include "head_image_file.h"

namespace tinyxml2 {
class XMLElement;
}

namespace Brevik {
namespace Image {

class HeadImageFile3 : public HeadImageFile2 {
public:
  static constexpr std::int64_t kHeaderAreaSize = 24576;

  explicit HeadImageFile3(const std::string& fileName, FileMode mode = FileMode::Read);
  HeadImageFile3(const std::string& fileName, std::int64_t baseOffset,
                 FileMode mode = FileMode::Read);
  ~HeadImageFile3() override;

  bool Load() override;
  bool ReadHeader() override;
  // Writes the XML header (version 7 and later) or the text header.
  bool WriteHeader() override;
  // Delivers at most min(bytes per line, limit) bytes of plane `plane` of
  // line `line` at the start of `buffer` (grown when too short) and returns
  // the count. Plain lines at or beyond the layer's end give 0. A damaged
  // line table of a PackBits file raises std::runtime_error.
  std::uint64_t ReadLine(std::uint64_t line, std::int32_t plane,
                         std::vector<std::uint8_t>& buffer, std::uint64_t limit) override;
  // Every plane of line `line` where plain lines keep them together: one
  // read scattering bytes-per-line bytes into each of `planes` (one per
  // colour of the map, in its order). True when the whole line was read;
  // false where the planes do not lie together (older versions, PackBits
  // lines) or the line is not wholly in the layer and the file: the caller
  // then reads plane by plane.
  bool ReadAllPlanes(std::uint64_t line, std::uint8_t* const* planes);
  std::string Describe() const override;

  virtual void ParseColorMap(const tinyxml2::XMLElement& header);
  virtual void ParsePrintMode(const tinyxml2::XMLElement& header);
  virtual void ParseLayerMedia(const tinyxml2::XMLElement& header);
  virtual void ParseLayerCopies(const tinyxml2::XMLElement& header);

  std::int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  void SetBitsPerPixel(std::int32_t v) { m_bitsPerPixel = v; }
  std::int32_t GetPixelsPerByte() const { return m_pixelsPerByte; }
  std::int64_t GetBytesPerLine() const { return m_bytesPerLine; }
  std::int64_t GetBaseOffset() const { return m_baseOffset; }
  double GetHorizontalResolution() const { return m_hdpi; }
  double GetVerticalResolution() const { return m_vdpi; }
  void SetResolution(double h, double v) { m_hdpi = h; m_vdpi = v; }
  std::uint32_t GetHCopies() const { return m_hcopies; }
  std::uint32_t GetVCopies() const { return m_vcopies; }
  double GetHCopyGap() const { return m_hcopyGap; }
  double GetVCopyGap() const { return m_vcopyGap; }
  double GetXOffset() const { return m_xoffset; }
  double GetYOffset() const { return m_yoffset; }
  double GetMediaWidth() const { return m_mediaWidth; }
  double GetMediaHeight() const { return m_mediaHeight; }
  double GetMediaThickness() const { return m_mediaThickness; }
  std::uint32_t GetPrintModePasses() const { return m_printModePasses; }
  void SetPrintModePasses(std::uint32_t v) { m_printModePasses = v; }
  double GetPrintModeHorizontalResolution() const { return m_printModeHdpi; }
  double GetPrintModeVerticalResolution() const { return m_printModeVdpi; }
  void SetPrintModeResolution(double h, double v) { m_printModeHdpi = h; m_printModeVdpi = v; }
  std::uint32_t GetInterleave() const { return m_interleave; }
  std::int32_t IsBidirectional() const { return m_bidirectionalMode; }
  void SetBidirectional(bool on) { m_bidirectionalMode = on ? 1 : 0; }
  const std::string& GetExtrasText() const { return m_extrasText; }
  std::int32_t IsUncompressed() const { return m_uncompressed; }
  void SetUncompressed(bool plain) { m_uncompressed = plain ? 1 : 0; }
  bool IsTestPrint() const { return m_testPrint; }
  void SetTestPrint(bool on) { m_testPrint = on; }
  void SetPreviewSize(std::int64_t size) { m_previewSize = size; }
  // True when the header was read from XML (not a text header).
  bool HasXmlHeader() const { return m_xmlHeader; }

protected:
  bool CheckLayout() override;
  // The first byte of the line data.
  std::uint64_t DataStart() const;
  bool PlainLines() const { return m_version == 7 || m_uncompressed == 1; }
  std::uint64_t ReadPackBitsLine(std::uint64_t line, std::int32_t plane,
                                 std::vector<std::uint8_t>& buffer, std::uint64_t limit);
  // Entry `index` of the PackBits line table (read for line `line`).
  std::uint64_t LineTableEntry(std::uint64_t line, std::uint64_t index) const;
  std::string LineError(std::uint64_t line, std::uint64_t offset, const std::string& what) const;
  void ComputeLayout(bool textHeader);

  std::int32_t m_bitsPerPixel = 1;
  std::uint32_t m_hcopies = 1;
  std::uint32_t m_vcopies = 1;
  std::uint32_t m_printModePasses = 0;
  std::int32_t m_pixelsPerByte = 0;
  std::int64_t m_bytesPerLine = 0;
  double m_hdpi = 0;
  double m_vdpi = 0;
  double m_hcopyGap = 0;
  double m_vcopyGap = 0;
  double m_xoffset = 0;
  double m_yoffset = 0;
  double m_mediaWidth = 0;
  double m_mediaHeight = 0;
  double m_mediaThickness = 0;
  double m_printModeHdpi = 0;
  double m_printModeVdpi = 0;
  std::uint32_t m_interleave = 1;
  std::int32_t m_bidirectionalMode = 0;
  std::string m_extrasText;
  std::int32_t m_uncompressed = 0;
  bool m_testPrint = false;
  bool m_xmlHeader = false;

  // The last PackBits line decoded (all its planes).
  std::uint64_t m_cachedLine = ~std::uint64_t(0);
  std::vector<std::uint8_t> m_cachedData;
  std::uint64_t m_cachedCount = 0;
};

} // namespace Image
} // namespace Brevik
