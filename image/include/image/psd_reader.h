// Our reader of Photoshop files: the merged (composite) image that
// Photoshop stores after the layers, raw or PackBits (RLE) compressed, 1, 8
// or 16 bits a sample, bitmap, grey, RGB or CMYK, with the first extra
// channel as transparency and the embedded ICC profile (image resource
// 1039).  Large-document files (version 2) are read as well.  Layers
// themselves are not read: a layered file saved without its merged image
// is refused with a clear error.
//
// Every length in the file is checked against the file's size and the
// pixel limit before anything is allocated.
#pragma once

#include "image/image_io.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velbrook {
namespace Image {

// Where the reader takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they are not all
    // there.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const = 0;
};

// The header of a Photoshop file.
struct PsdHeader {
    int version = 0; // 1, or 2 for large documents
    int channels = 0;
    std::uint32_t width = 0, height = 0;
    int depth = 0; // bits a sample
    int mode = 0;  // 0 bitmap, 1 grey, 3 RGB, 4 CMYK, ...
};

// Reads the file into the class: "Colorspace", "SamplesPerPixel",
// "Resolution", "Size", "PixWidth", "PixHeight" on the Color part and the
// class, the profile, an Alpha part when there is an extra channel; with
// `pixels` also the pixels.  Throws ImageError (-1) with the reason when the
// file is damaged or not supported.
PsdHeader ReadPsd(const ByteSource& source, Class& printClass, bool pixels);

class PsdReader : public ImageIO {
public:
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    // Option "-res" rescales as the GraphicsMagick formats do.
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;
};

// The process-wide instance (registered by RegisterImageFormats).
PsdReader& GetPsdReader();

} // namespace Image
} // namespace Velbrook
