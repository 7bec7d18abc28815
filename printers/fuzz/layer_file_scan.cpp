// Fuzz target: the bytes of a head-image job file through the layer file
// scan of the swath and PGM dump back-ends. Every record must lie within
// the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backends/layer_file_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook::Zentro;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    std::vector<LayerRecord> records;
    bool global = false;
    const int result = ScanLayerFile(in, size, "fuzz", records, global, [](int, const std::string&) {});
    if (result != 0 && result != 2)
        std::abort();
    for (const LayerRecord& r : records)
        if (r.DataStart > size || r.DataEnd > size || r.PreviewStart + r.PreviewSize > size)
            std::abort();
    return 0;
}
