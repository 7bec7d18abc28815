// TIFF, PNG, BMP and PGM files through GraphicsMagick (reading, and writing
// one image class to any format GraphicsMagick knows).  Photoshop files are
// read by our own reader of their merged image (see "image/psd_reader.h"),
// registered under "image/vnd.adobe.photoshop".
#pragma once

#include "image/image_io.h"

namespace Velbrook {
namespace Image {

class MagickLoader : public ImageIO {
public:
    MagickLoader();

    const std::string& GetName() const { return m_name; } // "MagickLoader"

    // Attributes without pixels: "Colorspace", "SamplesPerPixel",
    // "Resolution", "Size", "PixWidth", "PixHeight", "Filename", the profile
    // and an Alpha part when the file has transparency.
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    // The pixels into the Color part (and Alpha part).  Option "-res" with a
    // resolution rescales the image when it differs from the file's by more
    // than 100 pixels on an axis (never a CMYK image with transparency).
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
    // Writes the layers of the last state's class to the path in the
    // format of the MIME type.
    bool Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const Metadata& options, std::int32_t classMask, std::int32_t layerMask) override;
    // Writes the layers of the last state's class to the path, in the
    // format GraphicsMagick chooses by the file name.
    bool SaveClassPart(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                       std::int32_t classMask, std::int32_t layerMask) override;
    // The same into a stream, in the format of the MIME type.
    bool Write(std::ostream& out, const std::string& mimeType, ImageAPI& document, const Metadata& options,
               std::int32_t classMask, std::int32_t layerMask) override;

    // The MIME types registered for this loader.
    static const char* const* MimeTypes();

private:
    std::string m_name;
};

// The process-wide instance (registered by RegisterImageFormats).
MagickLoader& GetMagickLoader();

} // namespace Image
} // namespace Velbrook
