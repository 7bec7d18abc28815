#pragma once
// The head-image job file: a global XML header ("hif-globalheader"), a
// preview picture of "previewsize" bytes, then the layers, each an
// XML-header head-image file placed right behind the previous one, up to the
// end of the file.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "head_image_file3.h"
#include "print_settings.h"

namespace Quorvan {

// One layer of a job file: an XML-header head-image file at an offset, with
// the ink-usage block of its header.
class QuorvanHeadImageFile : public Brevik::Image::HeadImageFile3 {
public:
  QuorvanHeadImageFile(const std::string& path, std::int64_t baseOffset);
  ~QuorvanHeadImageFile() override;

  // The XML header, which must hold "<inkusage>" (std::runtime_error
  // "inkusage start tag not found!" otherwise).
  bool ReadHeader() override;
  // The header's text from "<inkusage>" through "</inkusage>".
  const std::string& GetInkUsage() const { return m_inkUsage; }

private:
  std::string m_inkUsage;
};

} // namespace Quorvan

namespace Brevik {
namespace Image {

// The children of the global header's "extras" by name: an element's text,
// or its inner XML as it stands in the file. The first of two equal names
// stays.
using ExtrasMap = std::map<std::string, std::string>;

class MultiLayerFile {
public:
  // Largest global header: it must end within this many bytes.
  static constexpr std::int64_t kGlobalHeaderLimit = 24576;

  explicit MultiLayerFile(const std::string& path);
  ~MultiLayerFile();
  MultiLayerFile(const MultiLayerFile&) = delete;
  MultiLayerFile& operator=(const MultiLayerFile&) = delete;

  // Reads the global header and the preview once. Throws std::runtime_error
  // "File <path> does not exist." for a missing file, and "Error reading the
  // global header -- " + the reason for everything else.
  void ReadGlobalHeader();
  bool IsOpened() const { return m_opened; }

  // The layers in file order, opened. A layer whose header cannot be read
  // ends the list (GetLayerError tells why); a layer that passes the end of
  // the file is an error (std::runtime_error): a cut file never prints in
  // part.
  std::vector<std::unique_ptr<Quorvan::QuorvanHeadImageFile>> ReadLayers();
  // Why the last ReadLayers stopped before the end of the file; "" when it
  // read up to the end.
  const std::string& GetLayerError() const { return m_layerError; }

  std::string GetImageName() const { return m_imageName; }
  const std::string& GetHeaderText() const { return m_headerText; }
  double GetVersion() const { return m_version; }
  double GetHInches() const { return m_width; }
  double GetVInches() const { return m_height; }
  double GetXOffset() const { return m_xoffset; }
  double GetYOffset() const { return m_yoffset; }
  std::int32_t GetHCopies() const { return m_hcopies; }
  std::int32_t GetVCopies() const { return m_vcopies; }
  double GetHCopyGap() const { return m_hcopyGap; }
  double GetVCopyGap() const { return m_vcopyGap; }
  double GetMediaWidth() const { return m_mediaWidth; }
  double GetMediaHeight() const { return m_mediaHeight; }
  double GetMediaThickness() const { return m_mediaThickness; }
  bool IsTestPrint() const { return m_testPrint; }
  std::int64_t GetPreviewSize() const { return m_previewSize; }
  std::int64_t GetFirstLayerOffset() const { return m_firstLayerOffset; }
  std::int64_t GetFileSize() const { return m_fileSize; }
  double GetPrintingDiameter() const { return m_printingDiameter; }
  std::string GetCylinder() const { return m_cylinder; }
  std::string GetSubstrate() const { return m_substrate; }
  const ExtrasMap& GetExtras() const { return m_extras; }
  // The preview, or nullptr when it could not be read.
  const PreviewImage* GetPreview() const { return m_hasPreview ? &m_preview : nullptr; }
  const std::string& GetPath() const { return m_path; }

  // The print settings kept for the generator (see print_settings.h).
  void ResetPrintSettings() {
    m_printSettings = Quorvan::PrintSettingsData();
    m_printSettingsRead = false;
  }
  Quorvan::PrintSettingsData& KeptPrintSettings() { return m_printSettings; }
  bool PrintSettingsRead() const { return m_printSettingsRead; }
  void SetPrintSettingsRead() { m_printSettingsRead = true; }
  // The number of copies of the print settings as decimal text.
  std::string GetCopiesText();

  // A preview picture from its bytes: a Windows bitmap ("BM") is kept, with
  // an info header longer than 40 bytes rewritten to the 40-byte form; any
  // other content (or a bitmap whose offsets do not fit its bytes) gives an
  // empty preview.
  static PreviewImage LoadPreviewBitmap(std::vector<std::uint8_t> bytes);

private:
  void ReadHeaderFields();
  void ReadPreviewImage(std::uint64_t at);
  std::string InnerXml(const std::string& name) const;

  std::string m_path;
  std::string m_imageName;
  std::string m_headerText;
  double m_version = 0;
  double m_width = 0;
  double m_height = 0;
  double m_xoffset = 0;
  double m_yoffset = 0;
  double m_hcopyGap = 0;
  double m_vcopyGap = 0;
  double m_mediaWidth = 0;
  double m_mediaHeight = 0;
  double m_mediaThickness = 0;
  std::int32_t m_hcopies = 1;
  std::int32_t m_vcopies = 1;
  std::int64_t m_previewSize = 0;
  std::int64_t m_firstLayerOffset = 0;
  std::int64_t m_fileSize = 0;
  ExtrasMap m_extras;
  bool m_opened = false;
  bool m_testPrint = false;
  std::string m_cylinder;
  std::string m_substrate;
  double m_printingDiameter = 0;
  int m_fd = -1;
  PreviewImage m_preview;
  bool m_hasPreview = false;
  std::string m_layerError;
  Quorvan::PrintSettingsData m_printSettings;
  bool m_printSettingsRead = false;
};

} // namespace Image
} // namespace Brevik
