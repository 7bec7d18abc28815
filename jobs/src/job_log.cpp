// A job's log: its client, its record list, its live text log and the
// capture of the toolkit's log messages while the job executes.

#include "jobs/job_log.h"
#include "jobs/job_impl.h"

#include "core/serialization.h"

#include <ostream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>

namespace Velbrook {
namespace Queue {

namespace {

const RegisteredStringA& JobDestinationName()
{
    // Allocated once and not deleted, so the name stays valid for log calls made while static
    // objects are being destroyed.
    static const RegisteredStringA* name = new RegisteredStringA("job");
    return *name;
}

} // namespace

// ---------------------------------------------------------------------------
// JobVLFDestination

JobVLFDestination::JobVLFDestination(const std::shared_ptr<Job::JobImpl>& job)
    : CVLFDestination(JobDestinationName()), job_(job)
{
}

bool JobVLFDestination::Log(CVLFClient* /*client*/, const std::shared_ptr<const CVLFMessage>& message)
{
    // The job owns the client that carries this destination, so a strong pointer back would keep
    // the job alive for good. Records that arrive after the job is gone are dropped, still with a
    // true result.
    if (std::shared_ptr<Job::JobImpl> job = job_.lock()) {
        job->AppendRecord(message);
        job->WriteTextLog(*message);
    }
    return true;
}

// A job created while another one runs takes over that job's client, so its records land in the
// creator's record list and text log. Without a creator, or when the creator has no client, it
// gets its own client, bound to `self`.
void Job::JobImpl::InitLog(const std::shared_ptr<JobImpl>& self)
{
    Job* creator = Job::GetCurrentJob();
    if (creator) {
        if (std::shared_ptr<Progress::Worker> shared = creator->GetShared()) {
            if (JobPtr job = std::dynamic_pointer_cast<Job>(shared)) {
                creator_ = job;
                logClient_ = job->GetImpl().logClient_;
            }
        }
    }
    if (logClient_)
        return;
    logClient_ = std::make_shared<CVLFClient>();
    logClient_->AddDestination(new JobVLFDestination(self));
    // The route finds its destination by name, so this must be the name JobVLFDestination
    // registers with.
    CVLFRoute route(RegisteredStringA("everything"), "", JobDestinationName());
    logClient_->AddRoute(route);
}

void Job::JobImpl::WriteTextLog(const CVLFMessage& record)
{
    std::shared_ptr<CVLFFormatter> formatter;
    {
        // Nothing of the record's text is made while no text log is open.
        boost::shared_lock<std::shared_mutex> lock(jobLock_);
        if (!textLog_)
            return;
        // The copied pointer keeps the formatter alive after the lock is released, so the slow
        // formatting blocks no one.
        formatter = textFormatter_;
    }
    std::string text;
    if (!formatter || !formatter->Format(record, text))
        return;
    static const RegisteredStringA* timeKey = new RegisteredStringA("_Time");
    std::string stamp = record.GetString(*timeKey, "%x %I:%M:%S %p:  ");
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    // Tested again because the text log may have been closed between the two locks.
    if (!textLog_)
        return;
    *textLog_ << stamp << text << '\n';
    textLog_->flush();
}

// ---------------------------------------------------------------------------
// JobWxWidgetsLog

JobWxWidgetsLog::JobWxWidgetsLog()
    : previous_(nullptr), installed_(wxThread::GetMainId() != 0), threadTarget_(!wxThread::IsMain())
{
    // Before the toolkit is initialised it takes every thread for its main
    // thread and knows no per-thread targets: nothing is captured then.
    if (!installed_)
        return;
    // A worker thread replaces only its own target, the main thread the global one. The old target
    // is kept for the destructor, which must run on the same thread, since the per-thread call
    // acts on its caller.
    if (threadTarget_)
        previous_ = wxLog::SetThreadActiveTarget(this);
    else
        previous_ = wxLog::SetActiveTarget(this);
}

JobWxWidgetsLog::~JobWxWidgetsLog()
{
    if (!installed_)
        return;
    if (threadTarget_)
        wxLog::SetThreadActiveTarget(previous_);
    else
        wxLog::SetActiveTarget(previous_);
}

int JobWxWidgetsLog::RecordLevel(wxLogLevel level)
{
    switch (level) {
    case wxLOG_FatalError:
        return 0;
    case wxLOG_Error:
        return 3;
    case wxLOG_Warning:
        return 4;
    case wxLOG_Message:
        return 5;
    case wxLOG_Status:
    case wxLOG_Info:
        return 6;
    case wxLOG_Debug:
    case wxLOG_Trace:
    case wxLOG_Progress:
        return 7;
    // Levels not listed, such as wxLOG_User and above, rank between a fatal error and an error.
    default:
        return 2;
    }
}

// The message becomes a structured record and is not passed on to `previous_`.
void JobWxWidgetsLog::DoLogRecord(wxLogLevel level, const wxString& message,
                                  const wxLogRecordInfo& info)
{
    static const RegisteredStringA* kFormat = new RegisteredStringA("_Format");
    static const RegisteredStringA* kLogLevel = new RegisteredStringA("log_level");
    static const RegisteredStringA* kMessage = new RegisteredStringA("message");
    static const RegisteredStringA* kFile = new RegisteredStringA("filename");
    static const RegisteredStringA* kLine = new RegisteredStringA("line");
    static const RegisteredStringA* kFunc = new RegisteredStringA("func");
    static const RegisteredStringA* kStamp = new RegisteredStringA("timestamp");

    LogInfo::Map record(RecordLevel(level));
    record[*kFormat] = "%[message]";
    // Keeps the toolkit's own level, because RecordLevel merges several: wxLOG_Status and
    // wxLOG_Info both become 6.
    record[*kLogLevel] = static_cast<uint64_t>(level);
    // A file name the toolkit put into the message keeps its bytes.
    record[*kMessage].SetString(SerializationHelper::NarrowPath(message.ToStdWstring()));
    if (info.filename) {
        record[*kFile].SetString(info.filename);
        record[*kLine] = static_cast<int64_t>(info.line);
    }
    if (info.func)
        record[*kFunc].SetString(info.func);
    record[*kStamp] = LogInfo::Item::Time(boost::posix_time::from_time_t(info.timestamp),
                                          LogInfo::UtcZone());
    // When the current client belongs to a job, its route brings the record to
    // JobVLFDestination::Log.
    CVLFClient::GetCurrentClient()->Log(record);
}

} // namespace Queue
} // namespace Velbrook
