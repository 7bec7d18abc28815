// Fuzz target: the transfer-array reader on arbitrary bytes, then applying
// what it read to a few pixels.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "image/image_error.h"
#include "image/transfer_arrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto table = Velbrook::Image::ParseTransferArrays(in);
        std::uint8_t pixels[4 * 3] = {0, 1, 2, 3, 255, 255, 255, 255, 128, 64, 32, 200};
        Velbrook::Image::TransferPixels view;
        view.data = pixels;
        view.rowBytes = sizeof pixels;
        view.channels = 4;
        view.width = 3;
        view.height = 1;
        Velbrook::Image::ApplyTransferTable(table, view, false, "fuzz");
    } catch (const Velbrook::Image::ImageError&) {
    }
    return 0;
}
