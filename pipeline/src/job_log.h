#pragma once
// One log record into a print job's log (private to the pipeline).

#include <string>

#include "jobs/loginfo.h"
#include "printjob/print_job.h"

namespace Velbrook {
namespace PipelineDetail {

// A record of `level` with "_Format" = `format` and the fields; with
// `harwick` it also carries "log_to_harwick" = true. A null job logs nothing.
inline void JobLog(PrintJob* job, int level, const std::string& format, const LogInfo::Map& fields = LogInfo::Map(),
                   bool harwick = false)
{
    if (!job)
        return;
    LogInfo::Map record(level);
    for (const auto& f : fields)
        record[f.first] = f.second;
    record["_Format"].SetString(format);
    if (harwick)
        record["log_to_harwick"] = true;
    job->Log(record);
}

// A one-field record ("name" = text).
inline void JobLog1(PrintJob* job, int level, const std::string& format, const char* name, const std::string& text,
                    bool harwick = false)
{
    LogInfo::Map fields;
    fields[name].SetString(text);
    JobLog(job, level, format, fields, harwick);
}

} // namespace PipelineDetail
} // namespace Velbrook
