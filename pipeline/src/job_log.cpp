// Job log files in "Logs".
#include "pipeline/job_log.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "core/temporary_file.h"
#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "jobsettings/ink_usage.h"
#include "platform/user_paths.h"
#include "printjob/print_job.h"

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace Velbrook {

namespace {

// Turns a finished print job's records into a text file and keeps the number of such files
// bounded. A completion hook, registered by InstallJobLogs, calls WriteJobLog after a run; that
// picks records, formats each as a single line, and adds run time and ink figures for a successful
// job. The file name carries printer type, serial, a time stamp and a counter, and PruneJobLogs
// later reads the stamp and counter back to find the oldest files, so the two must change
// together. Failures in writing or pruning are swallowed so that logging does not alter a job's
// outcome.
std::mutex g_logsLock;
// Guarded by g_logsLock. Empty means that no folder was set, and the default under the user data
// directory applies.
fs::path g_logsFolder;

const LogInfo::Map::Key& Key(const char* name)
{
    // Keys are registered strings: equal texts give the same key.
    static std::mutex lock;
    // The reference handed out is used after the lock is released. That works because map nodes do
    // not move on insertion and nothing is erased from this map.
    static std::map<std::string, LogInfo::Map::Key> keys;
    std::lock_guard<std::mutex> guard(lock);
    auto it = keys.find(name);
    if (it == keys.end())
        it = keys.emplace(name, LogInfo::Map::Key(name)).first;
    return it->second;
}

bool IsHarwick(const LogInfo::Map& record)
{
    // The mark may be stored as a bool or as an integer, where nonzero counts as set. A missing
    // item or any other type leaves the record out.
    const LogInfo::Item* item = record.FindItem(Key("log_to_harwick"));
    if (!item)
        return false;
    if (const bool* b = item->GetIf<bool>())
        return *b;
    if (const int64_t* i = item->GetIf<int64_t>())
        return *i != 0;
    return false;
}

// The record's "_Level"; 7 when it has none.
int64_t RecordLevel(const LogInfo::Map& record)
{
    if (const LogInfo::Item* item = record.FindItem(Key("_Level")))
        if (const int64_t* v = item->GetIf<int64_t>())
            return *v;
    return 7;
}

std::string Stamp(const pt::ptime& utc, const char* pattern)
{
    // A special time has no calendar fields, so it must be answered before to_tm. The two patterns
    // used here give 20 and 14 characters, well within the buffer.
    if (utc.is_special())
        return "not-a-date-time";
    const std::tm tm = pt::to_tm(utc);
    char text[64];
    std::strftime(text, sizeof text, pattern, &tm);
    return text;
}

// The first valid time of the job's stop, start and creation times.
pt::ptime StampTime(Queue::Job& job)
{
    // The copy is held in a local because the loop works with addresses of items obtained from it.
    const LogInfo::Map info = job.CopyInfo();
    for (const LogInfo::Item* item :
         {&Queue::Job::GetStopTime(info), &Queue::Job::GetStartTime(info), &Queue::Job::GetCreationTime(info)}) {
        LogInfo::Item::Time time;
        if (item->GetTime(time) && !time.IsSpecial())
            return time.GetUtc();
    }
    // Falling back to the current time keeps the file name's stamp at 14 digits, which
    // PruneJobLogs needs to recognise the file.
    return pt::second_clock::universal_time();
}

LogInfo::Map SummaryRecord(const pt::ptime& stop, const std::string& format)
{
    LogInfo::Map record(6);
    record["log_to_harwick"] = true;
    record["_Format"].SetString(format);
    // Without a stop time the field is left out, and JobLogLine then prints "not-a-date-time" for
    // it.
    if (!stop.is_special())
        record["_Time"] = LogInfo::Item::Time(stop, nullptr);
    return record;
}

} // namespace

fs::path GetLogsDirectory()
{
    fs::path folder;
    {
        // The lock covers only the read of the setting; the disk is touched after it is released.
        // Creation errors are ignored and the path is returned anyway, so a caller learns of a
        // missing folder only when it uses it.
        std::lock_guard<std::mutex> lock(g_logsLock);
        folder = g_logsFolder.empty() ? fs::path(Platform::UserDataDirectory()) / "Logs" : g_logsFolder;
    }
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        fs::create_directory(folder, ec);
    return folder;
}

void SetLogsDirectory(const fs::path& folder)
{
    std::lock_guard<std::mutex> lock(g_logsLock);
    g_logsFolder = folder;
}

// Replaces characters byte by byte, so the result is at most 64 characters of printable ASCII
// without path separators. For example, ".a:b/c" becomes "-a.b-c": the leading dot is replaced,
// while the later colon may become a dot.
std::string JobLogNamePart(const std::string& text)
{
    const std::size_t kMaxBytes = 64;
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < kMaxBytes; ++i) {
        // ":" becomes "." first, so that the test for a leading dot (a
        // hidden file) sees what is written.
        const unsigned char c = text[i] == ':' ? '.' : static_cast<unsigned char>(text[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (out.empty() && c == '.'))
            out += '-';
        else if (c >= 0x80)
            out += '-';   // plain ASCII names only: no half characters at the cut
        else
            out += char(c);
    }
    return out;
}

std::string SerialFromPrinterID(const std::string& id)
{
    // Takes everything after the first "SN:", so "X;SN:123" gives "123". An id without the mark
    // gives "0", which keeps that part of the file name filled.
    const std::size_t sn = id.find("SN:");
    return sn == std::string::npos ? std::string("0") : id.substr(sn + 3);
}

std::string RunTimeText(int64_t t)
{
    // The input is in microseconds, and fractions of a second are dropped. 3723000000 gives
    // "P1H2M3S"; hours are not wrapped into days, and a negative time prints as zero.
    if (t < 0)
        t = 0;
    char text[64];
    std::snprintf(text, sizeof text, "P%lldH%lldM%lldS", (long long)(t / 3600000000LL),
                  (long long)((t / 60000000LL) % 60), (long long)((t / 1000000LL) % 60));
    return text;
}

std::string JobLogLine(const LogInfo::Map& record)
{
    std::string time = "not-a-date-time";
    LogInfo::Item::Time t;
    if (LogInfo::Item::GetTime(record.FindItem(Key("_Time")), t))
        time = Stamp(t.GetUtc(), "%Y-%m-%dT%H:%M:%SZ");
    const int64_t level = RecordLevel(record);
    const char* kind = level <= 3 ? "error" : level == 4 ? "warning" : "info";

    static CVLFFancyFormatter formatter{RegisteredStringA("Harwick formatter")};
    std::string message;
    // If formatting fails, the raw format text is logged with its placeholders, so the record is
    // not lost.
    if (!formatter.Format(nullptr, record, message))
        message = record.GetString(Key("_Format"));
    // Line breaks become spaces because each record must stay on one line.
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    // A comma or quote would blur the field borders, so such a message is quoted: a, "b" becomes
    // "a, \"b\"". Other messages are written bare.
    if (message.find_first_of(",\"") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : message) {
            if (c == '"')
                quoted += '\\';
            quoted += c;
        }
        message = quoted + "\"";
    }
    return time + "," + kind + "," + message + "\n";
}

fs::path WriteJobLog(PrintJob& job, Queue::Job::Result result)
{
    const fs::path folder = GetLogsDirectory();
    fs::path written;
    try {
        // A job that failed also keeps its error records (levels 0 to 3):
        // the reason it ended is often one that is not marked for the file.
        const bool failed = result != Queue::Job::Success && result != Queue::Job::Canceled;
        std::string text;
        // Records keep the order of the job's log; null entries are skipped.
        if (const auto log = job.GetLog())
            for (const auto& record : *log)
                if (record && (IsHarwick(*record) || (failed && RecordLevel(*record) <= 3)))
                    text += JobLogLine(*record);
        if (result == Queue::Job::Success) {
            LogInfo::Item::Time stop;
            const LogInfo::Map info = job.CopyInfo();
            const bool haveStop = Queue::Job::GetStopTime(info).GetTime(stop);
            const pt::ptime stopTime = haveStop ? stop.GetUtc() : pt::ptime();
            const LogInfo::Item& run = Queue::Job::GetRunTime(info);
            if (const LogInfo::Item::Duration* d = run.GetIf<LogInfo::Item::Duration>()) {
                LogInfo::Map record = SummaryRecord(stopTime, "Run time: %[time]");
                record["time"].SetString(RunTimeText(d->Get().total_microseconds()));
                text += JobLogLine(record);
            }
            const auto costs = job.GetJobCosts().Get();
            for (const InkUsage::Key* ink : {&InkUsage::CyanKey(), &InkUsage::MagentaKey(), &InkUsage::YellowKey(),
                                              &InkUsage::BlackKey(), &InkUsage::WhiteKey(), &InkUsage::TotalKey()}) {
                // Inks without an entry get no line. In the entry, the first value is the cost and
                // the second the volume.
                const auto it = costs.find(*ink);
                if (it == costs.end())
                    continue;
                LogInfo::Map record = SummaryRecord(stopTime, "Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
                record["color"].SetString(ink->str());
                record["volume"] = it->second.second;
                record["cost"] = it->second.first;
                text += JobLogLine(record);
            }
        }

        std::string type, id;
        if (const auto printer = job.GetPrinter()) {
            type = printer->GetTypeName();
            id = printer->GetID();
        }
        const std::string base = JobLogNamePart(type) + "_" + JobLogNamePart(SerialFromPrinterID(id)) + "_" +
                                 Stamp(StampTime(job), "%Y%m%d%H%M%S");
        // The counter's pattern: the base is literal text ("%" doubled).
        std::string pattern;
        // The namer reads the pattern's "%d" as its counter, so a percent sign from the printer's
        // name must be doubled to stay literal.
        for (char c : base)
            pattern += c == '%' ? std::string("%%") : std::string(1, c);
        IncrementalFileNamer namer(folder, pattern + "_%d.log", 0);
        if (namer.CreateUniqueFile()) {
            std::FILE* out = namer.GetFile();
            // Flushing is part of the test because buffered data can still fail to reach the disk.
            // With no matching records this writes zero bytes and succeeds, leaving an empty log.
            const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
            namer.CloseFile();
            boost::system::error_code ec;
            if (ok)
                written = namer.GetChosenPath();
            else
                fs::remove(namer.GetChosenPath(), ec);   // never a half-written log
        }
    } catch (...) {
        // A log that cannot be made is skipped; the job's result stands.
    }
    // Runs even when writing failed. The returned path is empty unless the file was written
    // completely.
    PruneJobLogs(folder);
    return written;
}

void PruneJobLogs(const fs::path& folder, std::size_t keep)
{
    try {
        std::size_t count = 0;
        std::map<std::string, fs::path> byKey;
        // Captures the stamp and counter, such as "20240102030405_0". Sorting by this text puts
        // older stamps first whatever the printer's name.
        static const std::regex pattern(".*([0-9]{14}_[0-9]+)[.]log");
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            const std::string name = it->path().filename().string();
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0)
                continue;
            // Counts every ".log" name, including those the pattern rejects, but only matching
            // files can be removed. With 105 files and a limit of 100, the five lowest keys go.
            ++count;
            std::smatch m;
            if (std::regex_match(name, m, pattern))
                byKey.emplace(m[1].str(), it->path());
        }
        if (count <= keep)
            return;
        std::size_t remove = count - keep;
        // Deletion waits until the directory walk is over. A failed removal still uses up one of
        // the count, so the loop does not go on to newer files instead.
        for (auto it = byKey.begin(); it != byKey.end() && remove > 0; ++it, --remove) {
            // Removing needs no write permission on the file itself here, so
            // its mode is left alone.
            boost::system::error_code ec;
            fs::remove(it->second, ec);
        }
    } catch (...) {
        // Pruning is best effort.
    }
}

namespace {

class JobLogCompletion final : public PrintJobCompletion {
public:
    void OnPostRun(PrintJob& job, Queue::Job::Result result) override
    {
        try {
            WriteJobLog(job, result);
        } catch (...) {
        }
    }
};

} // namespace

void InstallJobLogs()
{
    PrintJobCompletion::Install(std::make_shared<JobLogCompletion>());
}

} // namespace Velbrook
