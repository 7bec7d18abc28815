// Fuzz target: the head-image reader (header scan, value patterns, embedded
// job settings, preview) on arbitrary file contents.

#include "image/headimage.h"
#include "image/image.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = Velbrook::Image::Fuzz::InputFilePath("headimage") + ".hif";
    if (!Velbrook::Image::Fuzz::WriteInputFile(path, data, size))
        return 0;
    static Velbrook::Image::ZentroLoader loader;
    Velbrook::Image::ImageAPI document;
    auto cls = std::make_shared<Velbrook::Image::Class>(Velbrook::Image::Class::Print);
    try {
        loader.ReadInfo(Velbrook::Image::WidenPath(path), "image/x-headimage", document, cls);
        loader.Load(Velbrook::Image::WidenPath(path), "image/x-headimage", document, cls, {});
    } catch (const std::exception&) {
        // Errors of the preview decoder are the caller's to handle.
    }
    std::remove(path.c_str());
    return 0;
}
