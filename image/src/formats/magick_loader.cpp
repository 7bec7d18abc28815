// TIFF, PNG, BMP and PGM through GraphicsMagick.

#include "image/image_io.h"

namespace Velbrook {
namespace Image {

void RegisterMagickFormats() {}

} // namespace Image
} // namespace Velbrook
