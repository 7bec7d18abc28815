// Fuzz target: the JBIG2 generic-region encoder over bitmaps of any shape
// (the first bytes give width, height and options, the rest the rows).
#include "image/jbig2_encoder.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image::Jbig2;
    if (size < 5)
        return 0;
    const std::uint32_t width = 1 + ((std::uint32_t(data[0]) << 8 | data[1]) % 2048);
    const std::uint32_t height = 1 + (data[2] % 64);
    GenericOptions options;
    options.tpgdon = data[3] & 1;
    options.maxBands = 1 + (data[3] >> 1) % 4;
    const std::size_t stride = (width + 7) / 8 + (data[4] % 3);
    std::vector<std::uint8_t> bits(stride * height, 0);
    for (std::size_t i = 0; i < bits.size() && 5 + i < size; ++i)
        bits[i] = data[5 + i];
    const std::vector<std::uint8_t> stream = EncodeGeneric(Bitmap{bits.data(), width, height, stride}, options);
    if (stream.size() < 30)
        throw std::logic_error("a JBIG2 page is at least its two segment headers");
    return 0;
}
