// Fuzz target: loading arbitrary bytes through the registry (type
// detection, GraphicsMagick, the conversion into parts).

#include "image/formats.h"
#include "image/image_io.h"

#include <Magick++.h>

#include "fuzz_input_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image;
    // Runs on the first input only, so the formats and both limits are in place before anything is
    // decoded.
    static const std::string path = [] {
        RegisterImageFormats();
        Fuzz::SetFuzzImageLimit();
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 256);
        return Fuzz::InputFilePath("magick");
    }();
    if (!Fuzz::WriteInputFile(path, data, size))
        return 0;
    try {
        ImageAPI info;
        info.ReadInfo(WidenPath(path));
        // A second, empty document, so loading does not build on what ReadInfo stored.
        ImageAPI doc;
        doc.Load(WidenPath(path), {});
    } catch (const ImageError&) {
    } catch (const Magick::Exception&) {
    }
    // Also reached after the two caught error types; other exceptions leave the function and stop
    // the fuzzer.
    std::remove(path.c_str());
    return 0;
}
