// Fuzz target: the crash record a crashed run leaves for the next start.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/app/crash_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Velbrook::CrashRecord record;
    if (Velbrook::ParseCrashRecord(text, record)) {
        // What was read writes back to a text that reads the same.
        Velbrook::CrashRecord again;
        if (!Velbrook::ParseCrashRecord(Velbrook::FormatCrashRecord(record), again) || again.signal != record.signal ||
            again.frames != record.frames || again.address != record.address)
            __builtin_trap();
        (void)Velbrook::DescribeCrash(record);
    }
    return 0;
}
