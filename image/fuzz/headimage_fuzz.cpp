// Fuzz target: the head-image reader (header scan, value patterns, embedded
// job settings, preview) on arbitrary file contents.

#include "image/headimage.h"
#include "image/image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/headimage-fuzz-" + std::to_string(::getpid()) + ".hif";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    static Velbrook::Image::ZentroLoader loader;
    Velbrook::Image::ImageAPI document;
    auto cls = std::make_shared<Velbrook::Image::Class>(Velbrook::Image::Class::Print);
    try {
        loader.ReadInfo(Velbrook::Image::WidenPath(path), "image/x-headimage", document, cls);
        loader.Load(Velbrook::Image::WidenPath(path), "image/x-headimage", document, cls, {});
    } catch (const std::exception&) {
        // Errors of the preview decoder are the caller's to handle.
    }
    return 0;
}
