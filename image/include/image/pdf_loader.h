// PDF reader ("application/pdf", name "PDFLoader"): the first page rendered
// by Poppler.
//
// ReadInfo gives the page count ("Pages"), the first page's media box as
// "Size" and its pixel size at 300 dpi, without rendering.  Load renders
// page 1 (clipped to its crop box) at "-res" (300 dpi by default) into an
// 8-bit CMYK Color part, or RGB with "-colorspace" "rgb"/"RGB", and an
// 8-bit Alpha part: 255 where the page paints, 0 where it shows the paper.
// A cancelled or failed render is a failed load; a page too large for the
// image size limit fails before anything is allocated.  Colour management
// of the renderer is switched on by its configuration file (pdf_kit.h).
// PDF files are not written.
#pragma once

#include "image/image_io.h"

namespace Velbrook {
namespace Image {

class PDFLoader : public ImageIO {
public:
    PDFLoader();
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
    bool SaveClassPart(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                       std::int32_t classMask, std::int32_t layerMask) override;

    const char* GetName() const { return "PDFLoader"; }
};

// Registers the process-wide instance for "application/pdf".
void RegisterPdfFormat();

} // namespace Image
} // namespace Velbrook
