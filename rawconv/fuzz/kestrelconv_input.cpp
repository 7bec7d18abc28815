// Fuzz target: Kestrelconv's input. The bytes are a converter input (one or
// more jobs in PJL raster form) run through the whole job loop, output
// discarded; no side files are written.
#include "rawconv/converter.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    std::FILE* err = std::fopen("/dev/null", "wb");
    if (in && out && err) {
        Velbrook::RawConv::Converter converter(in, out, err);
        converter.Run();
    }
    for (std::FILE* f : {in, out, err})
        if (f)
            std::fclose(f);
    return 0;
}
