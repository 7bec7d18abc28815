// Fuzz target: Feedwell folder names as save file names. The input's bytes
// are cut into wide characters (any value, also no Unicode character at
// all); every name must give one visible file name of at most 245 bytes
// for a file directly in the save folder, and two different names two
// different files. The second half of the input is a second name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/feedwell_store.h"

namespace {

std::wstring WideName(const uint8_t* data, size_t size)
{
    std::wstring name;
    // Mostly narrow characters (one byte each), with a marker byte 0xFF
    // bringing in a whole wide character of the next four bytes.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 4 < size) {
            uint32_t value;
            std::memcpy(&value, data + i + 1, sizeof value);
            name += static_cast<wchar_t>(value);
            i += 4;
        } else {
            name += static_cast<wchar_t>(data[i]);
        }
    }
    return name;
}

void CheckOne(const std::string& file)
{
    if (file.size() < 6 || file.size() > 245 || file[0] == '.' || file.find('/') != std::string::npos ||
        file.find('\0') != std::string::npos || file.compare(file.size() - 5, 5, ".qvhf") != 0)
        std::abort();
    for (unsigned char c : file)
        if (c < 0x20 || c == 0x7F)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t half = size / 2;
    const std::wstring a = WideName(data, half), b = WideName(data + half, size - half);
    const std::string fa = Velbrook::HotFolderFileName(a), fb = Velbrook::HotFolderFileName(b);
    CheckOne(fa);
    CheckOne(fb);
    if ((a == b) != (fa == fb))
        std::abort();
    if (Velbrook::HotFolderFileName(a) != fa)
        std::abort();
    return 0;
}
