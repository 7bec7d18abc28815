// Fuzz target: the colour transfer file reader, and the writer on whatever
// the reader accepted.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/curve.h"
#include "config/linearization_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Velbrook::CurveInfo curve;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Velbrook::LinearizationFile reader(&curve);
    std::string error;
    if (reader.Read(in, &error)) {
        std::ostringstream out;
        Velbrook::LinearizationFile(&curve).Write(out, &error);
    }
    return 0;
}
