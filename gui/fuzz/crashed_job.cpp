// Fuzz target: the saved file of a crashed job, read back for its crash
// report (settings, inputs, the design made of them).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "gui/app/crashed_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = boost::filesystem;
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("crashed-job-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::atexit([] {
            boost::system::error_code ec;
            fs::remove_all(fs::temp_directory_path(ec) / ("crashed-job-fuzz-" + std::to_string(::getpid())), ec);
        });
        return dir;
    }();
    const fs::path file = folder / "1.job";
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    Velbrook::CrashedPrintJob job;
    if (Velbrook::ReadCrashedPrintJob(file, job)) {
        const fs::path image = Velbrook::CrashedJobImage(job);
        if (!image.empty() && job.inputs.size() != 1)
            __builtin_trap();
        Velbrook::WriteCrashDesign(job, image, folder / "crash.qvd");
    } else if (!job.inputs.empty()) {
        __builtin_trap(); // a refused file leaves nothing behind
    }
    return 0;
}
