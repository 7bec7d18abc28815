#pragma once
// What a print job tells a printer back-end about itself; each back-end
// keeps a copy taken when the job connects.

#include <cstdint>
#include <string>

namespace Velbrook {

struct PrinterJobOptions {
    using AbortCallback = bool (*)(void* context);

    std::string JobName;               // announced by the back-end
    int32_t OutputKind = 0;            // 1 write to a file, 2 send to the printer, 0 not set
    std::wstring ConfigFolder;         // the swath generator's configuration folder
    std::wstring OutputPath;           // the file being written (output kind 1)
    std::wstring FinalOutputPath;      // the final output file, set together with OutputPath
    int64_t SendTimeout = 0;           // microseconds; 0 none
    AbortCallback Abort = nullptr;     // true: stop the job
    void* AbortContext = nullptr;      // the job
};

} // namespace Velbrook
