// Fuzz target: the PJL raster header reader on arbitrary bytes.

#include "image/pjl_raster.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string name, error;
    Velbrook::Image::ReadPjlHeader(in, name, error);
    return 0;
}
