// Fuzz target: loading arbitrary bytes through the registry (type
// detection, GraphicsMagick, the conversion into parts).

#include "image/formats.h"
#include "image/image_io.h"

#include <Magick++.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image;
    static const std::string path = [] {
        RegisterImageFormats();
        SetMaxImagePixels(4u << 20);
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 256);
        return "/tmp/image-magick-fuzz-" + std::to_string(::getpid());
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        ImageAPI info;
        info.ReadInfo(WidenPath(path));
        ImageAPI doc;
        doc.Load(WidenPath(path), {});
    } catch (const ImageError&) {
    } catch (const Magick::Exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
