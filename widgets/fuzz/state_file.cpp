// Fuzz target: the single-instance state-file reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "widgets/single_instance.h"

// Hands each fuzz input to the state parser and traps when the result lies outside 0 to Stopping.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned long pid = 0;
    // The explicit length keeps embedded zero bytes; the input has no terminator.
    const std::string content(reinterpret_cast<const char*>(data), size);
    const int state = Velbrook::InstanceState::Parse(content, pid);
    if (state < 0 || state > Velbrook::InstanceState::Stopping)
        __builtin_trap();
    return 0;
}
