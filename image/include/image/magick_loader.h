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

// GraphicsMagick's resource limits from the image limit (pixels, width,
// height) and the machine (memory and memory maps: half the physical
// memory; pixel caches on disk: at most 1 GiB and a quarter of the
// temporary folder's free space).  Called when the formats are registered;
// an image beyond them fails to load with GraphicsMagick's reason.
void SetMagickResourceLimits();

// 8-bit TIFF files in strips and PNG files of up to 8 bits a sample are
// read with libtiff and libpng straight into the parts, with the same
// pixels and metadata as through GraphicsMagick (on by default; tests and
// benchmarks switch it off to compare the two roads).
bool DirectReading();
void SetDirectReading(bool enabled);

// Plain 8-bit grey, RGB and CMYK pictures without transparency are saved as
// TIFF with libtiff straight from the part, with the pixels and tags that
// GraphicsMagick writes (on by default; tests and benchmarks switch it off
// to compare the two roads).
bool DirectWriting();
void SetDirectWriting(bool enabled);

} // namespace Image
} // namespace Velbrook
