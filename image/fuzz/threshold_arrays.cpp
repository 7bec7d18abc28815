// Fuzz target: the threshold-array reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "image/image_error.h"
#include "image/threshold_arrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Velbrook::Image::ThresholdList list;
    try {
        Velbrook::Image::ParseThresholdArrays(data, size, list);
    } catch (const Velbrook::Image::ImageError&) {
    }
    // Also checks arrays stored before an error was thrown. The trap ends the process, so the
    // fuzzer keeps the input.
    for (const auto& array : list)
        if (array.width() <= 0 || array.height() <= 0)
            __builtin_trap();
    return 0;
}
