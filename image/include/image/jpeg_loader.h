// JPEG reader and writer ("image/jpeg", name "JpegLoader").
//
// Load decodes into the Print class's Color part: grey files as gray8
// (intensity), YCbCr and RGB files as rgb8, CMYK and YCCK files as cmyk8
// (complemented when the Adobe marker says they are stored inverted).  The
// embedded ICC profile (APP2 "ICC_PROFILE" chunks in sequence order) goes to
// the part, the JFIF density to "Resolution" (72 dpi when unknown).  The
// option "-res" resamples the part to that resolution.  A corrupt or
// truncated file raises an ImageError; nothing half-decoded is kept.
// SaveClassPart writes one part of the last state at quality 100.
#pragma once

#include "image/image_io.h"

namespace Velbrook {
namespace Image {

class JpegLoader : public ImageIO {
public:
    JpegLoader();
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
    bool SaveClassPart(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                       std::int32_t classMask, std::int32_t layerMask) override;

    const char* GetName() const { return "JpegLoader"; }

private:
    static std::shared_ptr<Part> ResampleColorPart(const std::shared_ptr<Class>& printClass,
                                                   const std::shared_ptr<Part>& color, const Dimension& resolution);
};

// Registers the process-wide instance for "image/jpeg".
void RegisterJpegFormat();

} // namespace Image
} // namespace Velbrook
