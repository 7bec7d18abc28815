// Fuzz target: job log files named after outside text. The input is a
// printer entry's Type, a printer ID and a message separated by NUL bytes; the job
// logs the message (as its text and as a field) and its log file is
// written. The file must lie directly in "Logs", be named
// "<type>_<serial>_<stamp>_<n>.log" without "/" or a leading ".", and hold
// exactly one line per record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "jobsettings/printer_directory.h"
#include "pipeline/job_log.h"
#include "printjob/print_job.h"

namespace fs = boost::filesystem;
using namespace Velbrook;

namespace {

const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("fuzz-job-logs-" + std::to_string(::getpid())) / "Logs";
        fs::create_directories(f);
        SetLogsDirectory(f);
        return f;
    }();
    return folder;
}

std::string Part(const std::string& all, std::size_t index)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < index; ++i) {
        from = all.find('\0', from);
        if (from == std::string::npos)
            return std::string();
        ++from;
    }
    const std::size_t to = all.find('\0', from);
    return all.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& folder = Folder();
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::string type = Part(all, 0), id = Part(all, 1), message = Part(all, 2);

    PrintJob job;
    job.GetJobImpl().printer = std::make_shared<StaticPrinterDirectory::StaticEntry>(
        id, "printer", "Zentro", PrinterDirectory::kEthernet, type);
    LogInfo::Map fields;
    fields["text"].SetString(message);
    job.LogLine(3, "Note: %[text]", fields);
    job.LogLine(6, message);

    const fs::path written = WriteJobLog(job, Queue::Job::Error);
    if (written.empty())
        std::abort();   // a name is always made
    const std::string leaf = written.filename().string();
    if (written.parent_path() != folder || !fs::is_regular_file(fs::symlink_status(written)) || leaf.empty() ||
        leaf[0] == '.' || leaf.find('/') != std::string::npos || leaf.size() > 255 ||
        leaf.compare(leaf.size() - 4, 4, ".log") != 0)
        std::abort();
    std::string text;
    {
        std::FILE* f = std::fopen(written.c_str(), "rb");
        if (!f)
            std::abort();
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
    }
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    if (lines != 2 || text.empty() || text.back() != '\n')
        std::abort();
    fs::remove(written);
    return 0;
}
