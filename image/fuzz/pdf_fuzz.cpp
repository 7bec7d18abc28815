// Fuzz target: arbitrary bytes through the PDF reader (Poppler parsing and rendering at a low resolution).

#include "image/pdf_loader.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Velbrook::Image;
    static const std::string path = [] {
        Fuzz::SetFuzzImageLimit();
        return Fuzz::InputFilePath("pdf");
    }();
    if (!Fuzz::WriteInputFile(path, data, size))
        return 0;
    static PDFLoader loader;
    Fuzz::ReadAndLoad(loader, path, "application/pdf");
    std::remove(path.c_str());
    return 0;
}
