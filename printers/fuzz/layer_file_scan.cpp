// Fuzz target: the bytes of a head-image job file through the layer file
// scan of the swath and PGM dump back-ends. Every record must lie within
// the file, name no more colours than a printer has inks, and number no
// more than the file's size allows; a record the back-ends may read holds
// rows that fit in the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backends/layer_file_scan.h"
#include "printers/model_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook::Zentro;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    std::vector<LayerRecord> records;
    bool global = false;
    const int result = ScanLayerFile(in, size, "fuzz", records, global, [](int, const std::string&) {});
    if (result != 0 && result != 2)
        std::abort();
    if (records.size() > size / kLayerHeaderBytes + 2)
        std::abort();
    for (const LayerRecord& r : records) {
        if (r.DataStart > size || r.DataEnd > size || r.PreviewStart + r.PreviewSize > size)
            std::abort();
        if (r.Colors.size() > static_cast<std::size_t>(Velbrook::MaxLayerColors()))
            std::abort();
        std::string why;
        if (!LayerDataChecked(r, why)) {
            if (why.empty())
                std::abort();
            continue;
        }
        const std::uint64_t row = (static_cast<std::uint64_t>(r.BitsPerPixel) * r.HDots + 7) / 8;
        if (r.VDots != 0 && !r.Colors.empty() && (row > size || row * r.Colors.size() > size))
            std::abort();
    }
    return 0;
}
