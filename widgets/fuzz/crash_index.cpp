// Fuzz target: the crash-report index reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "widgets/crash_index.h"

// Parses arbitrary bytes as a crash index and traps if an accepted entry has an empty file name or
// one with a slash, or if the index cannot be written and parsed again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Velbrook::CrashIndex::Index index;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (Velbrook::CrashIndex::Parse(bytes, index)) {
        for (const auto& entry : index.files)
            if (entry.filename.empty() || entry.filename.find('/') != std::string::npos)
                __builtin_trap();
        // The result is ignored; the call only has to survive any folder text.
        Velbrook::CrashIndex::IsInsideFolder(index.dir, "/nonexistent-crash-folder");
        Velbrook::CrashIndex::Index again;
        if (!Velbrook::CrashIndex::Parse(Velbrook::CrashIndex::Write(index), again))
            __builtin_trap();
    }
    return 0;
}
