// Fuzz target: arbitrary bytes through the PDF reader (Poppler parsing and rendering at a low resolution).

#include "image/pdf_loader.h"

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
        return "/tmp/image-pdf-fuzz-" + std::to_string(::getpid());
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    static PDFLoader loader;
    try {
        ImageAPI doc;
        auto info = std::make_shared<Class>(Class::Print);
        loader.ReadInfo(WidenPath(path), "application/pdf", doc, info);
        auto cls = std::make_shared<Class>(Class::Print);
        loader.Load(WidenPath(path), "application/pdf", doc, cls,
                    {std::string("-res"), Dimension(20.0, Quantity::QUnit::DotsPerInch)});
    } catch (const ImageError&) {
    }
    std::remove(path.c_str());
    return 0;
}
