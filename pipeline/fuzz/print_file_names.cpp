// Fuzz target: job names as print file names. Every name must give one new
// file directly inside the print jobs folder, whatever bytes it holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "printjob/print_job.h"

namespace fs = boost::filesystem;

namespace {

const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("fuzz-print-files-" + std::to_string(::getpid())) / "print jobs";
        fs::create_directories(f);
        Velbrook::SetPrintJobsDirectory(f);
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& folder = Folder();
    const std::string name(reinterpret_cast<const char*>(data), size);
    Velbrook::FileManager::File file;
    Velbrook::MakePrintFilePath(file, name);
    const fs::path path = file.GetPath();
    if (path.parent_path() != folder || !fs::is_regular_file(fs::symlink_status(path)))
        std::abort();
    const std::string leaf = path.filename().string();
    if (leaf.empty() || leaf[0] == '.' || leaf.find('/') != std::string::npos || leaf.size() > 255 ||
        leaf.compare(leaf.size() - 4, 4, ".qvp") != 0)
        std::abort();
    fs::remove(path);
    return 0;
}
