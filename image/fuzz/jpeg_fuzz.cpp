// Fuzz target: arbitrary bytes through the JPEG reader (header, ICC chunks, decoding).

#include "image/jpeg_loader.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image;
    static const std::string path = [] {
        Fuzz::SetFuzzImageLimit();
        return Fuzz::InputFilePath("jpeg");
    }();
    if (!Fuzz::WriteInputFile(path, data, size))
        return 0;
    static JpegLoader loader;
    Fuzz::ReadAndLoad(loader, path, "image/jpeg");
    std::remove(path.c_str());
    return 0;
}
