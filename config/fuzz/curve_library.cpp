// Fuzz target: the library file reader (items kept unresolved, so nothing
// is looked up on disk).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/curve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Velbrook::CurveLibrary library;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    library.ReadObjects(in, false);
    return 0;
}
