#pragma once
// The sinks of a job's log: the log destination that keeps the job's
// records and writes its live text log, and the toolkit log target that
// turns the toolkit's messages into records of the job's log client.

#include <memory>

#include <wx/log.h>

#include "jobs/job.h"
#include "jobs/log_client.h"

namespace Velbrook {
namespace Queue {

class JobVLFDestination : public CVLFDestination {
public:
    explicit JobVLFDestination(const std::shared_ptr<Job::JobImpl>& job);

    bool Log(CVLFClient* client, const std::shared_ptr<const CVLFMessage>& message) override;

private:
    std::weak_ptr<Job::JobImpl> job_;
};

class JobWxWidgetsLog : public wxLog {
public:
    JobWxWidgetsLog();
    ~JobWxWidgetsLog() override;

    // The record level for a toolkit level.
    static int RecordLevel(wxLogLevel level);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override;

private:
    wxLog* previous_;
    bool installed_;
    bool threadTarget_;
};

} // namespace Queue
} // namespace Velbrook
