// The one registration call of every image format.

#include "image/formats.h"

#include "image/image_io.h"

#include <mutex>

namespace Velbrook {
namespace Image {

void RegisterMagickFormats(); // formats/magick_loader.cpp
void RegisterJpegFormat();    // formats/jpeg_loader.cpp
void RegisterPdfFormat();     // formats/pdf_loader.cpp
void RegisterHeadImageFormat(); // formats/headimage_reader.cpp
void RegisterPjlRasterFormat(); // formats/pjl_raster.cpp

void RegisterImageFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeGraphicsMagick();
        RegisterMagickFormats();
        RegisterJpegFormat();
        RegisterPdfFormat();
        RegisterHeadImageFormat();
        RegisterPjlRasterFormat();
    });
}

} // namespace Image
} // namespace Velbrook
