// Fuzz target: arbitrary bytes through the JPEG reader (header, ICC chunks, decoding).

#include "image/jpeg_loader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook;
    using namespace Velbrook::Image;
    static const std::string path = [] {
        SetMaxImagePixels(4u << 20);
        return "/tmp/image-jpeg-fuzz-" + std::to_string(::getpid());
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    static JpegLoader loader;
    try {
        ImageAPI doc;
        auto info = std::make_shared<Class>(Class::Print);
        loader.ReadInfo(WidenPath(path), "image/jpeg", doc, info);
        auto cls = std::make_shared<Class>(Class::Print);
        loader.Load(WidenPath(path), "image/jpeg", doc, cls,
                    {std::string("-res"), Dimension(20.0, Quantity::QUnit::DotsPerInch)});
    } catch (const ImageError&) {
    }
    std::remove(path.c_str());
    return 0;
}
