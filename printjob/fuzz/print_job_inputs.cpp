// Fuzz target: the outside bytes a print job reads. The first byte picks
// the reader: 0 the layer file of an old job folder (head-image headers and
// their dot counts), 1 to 3 an item of a saved job's "PrintJob" section
// ("settings", "ink_usage", "files"), anything else the "type" item.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "printjob/old_jobs.h"
#include "printjob/print_job.h"

namespace {

const std::string& InputFile()
{
    static const std::string file =
        (boost::filesystem::temp_directory_path() / ("fuzz-printjob-" + std::to_string(::getpid()))).string();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook;
    if (size == 0)
        return 0;
    const int mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 0) {
        {
            std::ofstream out(InputFile(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        PrintJob job;
        RecreateOldJob(job, "fuzz", boost::posix_time::ptime(boost::gregorian::date(2024, 1, 1)),
                       {FileManager::File(InputFile())});
        ::unlink(InputFile().c_str());
        return 0;
    }
    static const char* const keys[] = {"type", "settings", "ink_usage", "files"};
    Queue::Job::SectionTable table;
    table["PrintJob"].items[keys[mode < 4 ? mode : 0]].SetString(bytes);
    PrintJob job;
    job.Load(table);
    return 0;
}
