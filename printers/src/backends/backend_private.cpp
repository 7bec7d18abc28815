// What the swath and converter back-ends do alike.
#include "backends/backend_private.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

#include "core/progress.h"
#include "core/serialization.h"
#include "jobs/log_client.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"

namespace Velbrook {
namespace Zentro {
namespace Backend {

namespace fs = boost::filesystem;

// The text is passed as an argument of "%s" rather than as the format itself, so a percent sign in
// a path or an exception message is printed as it stands.
void LogLine(int level, const std::string& text) { VLFLog(nullptr, nullptr, level, "%s", text.c_str()); }

// The call's own fields are added to a local copy of the default fields. A size of 0 is still
// logged, because a negative value alone means "no size".
void LogJobLine(int level, const std::string& text, int64_t size)
{
    LogInfo::Map fields = VLFDefaultFields();
    fields["log_to_harwick"] = true;
    if (size >= 0)
        fields["size"] = static_cast<int64_t>(size);
    VLFLog(nullptr, &fields, level, "%s", text.c_str());
}

// strerror may reuse its buffer on a later call, so the text is copied into a string at once and
// cut there.
std::string SystemText(int error)
{
    std::string text = std::strerror(error);
    if (text.size() > 511)
        text.resize(511);
    return text;
}

namespace {

// Swaps the timing from the producer child to the writer child for the
// life of the object, unless Keep is called (a cancelled transfer).
class TimingSwap {
public:
    // The producer is stopped before the writer is started, and the destructor goes the other way
    // round, so the two children are not timed together. Either may be null and is then skipped.
    TimingSwap(Progress::Worker* producer, Progress::Worker* writer) : m_producer(producer), m_writer(writer)
    {
        if (m_producer)
            m_producer->StopTiming();
        if (m_writer)
            m_writer->StartTiming();
    }
    ~TimingSwap()
    {
        if (m_keep)
            return;
        if (m_writer)
            m_writer->StopTiming();
        if (m_producer)
            m_producer->StartTiming();
    }
    // After Keep the destructor does nothing: the writer's timing stays on and the producer's is
    // not resumed.
    void Keep() { m_keep = true; }

private:
    Progress::Worker* m_producer;
    Progress::Worker* m_writer;
    bool m_keep = false;
};

bool Canceled(const Transfer& t) { return t.worker && t.worker->CheckPause(); }

// The abort callback belongs to the job and is separate from the layer worker's cancel; without
// options or a callback the answer is false.
bool Aborted(const Transfer& t) { return t.options && t.options->Abort && t.options->Abort(t.options->AbortContext); }

// Sleeps `wait`, in short steps, ending early when the layer is cancelled
// or the job aborted, so that a cancel does not wait out the back-off.
void BackOff(const Transfer& t, std::chrono::milliseconds wait)
{
    // The steady clock keeps the wait right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end || (t.worker && t.worker->ShouldCancel()) || Aborted(t))
            return;
        // The last step is shortened to what is left: a wait of 120 ms sleeps 50, 50 and 20 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
}

} // namespace

// The output file gets the whole block in one write, then the connection gets it piece by piece.
// The result is true when each target present took everything; a failure also sets the status to
// 2, which makes the next call return at once.
bool TransferData(const Transfer& t, const void* data, int32_t length)
{
    if (t.status == 2) {
        LogLine(6, "In TransferData:  mStatus == ZENTROFAILED");
        return false;
    }
    // An empty block counts as success and returns before the timing swap, so the children's
    // timing is not touched.
    if (length <= 0 || !data)
        return true;
    TimingSwap timing(t.producer, t.writer);
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool fileGood = true;
    if (t.output) {
        if (Canceled(t)) {
            LogLine(6, "Canceled");
            t.status = 2;
            timing.Keep();
            return false;
        }
        t.output->write(reinterpret_cast<const char*>(bytes), length);
        fileGood = static_cast<bool>(*t.output);
        // Without a connection the file's result is final. With one, a failed write does not stop
        // the sending; it makes the call fail at the end.
        if (!t.connection) {
            if (!fileGood) {
                LogLine(6, "Error writing: only wrote 0 bytes");
                t.status = 2;
            }
            return fileGood;
        }
    }
    // With neither a file nor a connection this stays 0, so the comparison with the length below
    // reports a failure.
    int64_t sent = 0;
    if (t.connection) {
        const BackendSettings settings = GetBackendSettings();
        const PrinterCommBase::AbortCallback abort = t.options ? t.options->Abort : nullptr;
        void* const context = t.options ? t.options->AbortContext : nullptr;
        // The time-out is in microseconds, as the elapsed time below is counted in them; 0 or less
        // selects the counted back-off.
        const int64_t timeout = t.options ? t.options->SendTimeout : 0;
        int64_t remaining = length;
        // Empty sends are counted over the whole call; a piece accepted in between does not set
        // the count back.
        int tries = 0;
        auto reference = std::chrono::steady_clock::now();
        while (remaining > 0) {
            if (Canceled(t)) {
                LogLine(6, "Canceled");
                t.status = 2;
                timing.Keep();
                return false;
            }
            int n = 0;
            try {
                // The connection may accept less than it was offered, so the position moves by n
                // and not by the piece size. If it takes each piece whole, 25000 bytes go out as
                // 10240, 10240 and 4520.
                n = t.connection->SendData(bytes + sent, static_cast<int>(std::min<int64_t>(remaining, kPiece)),
                                           abort, context, -1, 5);
            } catch (const std::exception& e) {
                LogLine(3, std::string("Error: exception in TransferData: ") + e.what());
                t.status = 2;
                break;
            }
            if (n <= 0) {
                bool timedOut = false;
                if (timeout <= 0) {
                    // The tenth empty send still waits its ten units before the transfer gives up,
                    // so the waits add up to 1 + 2 + ... + 10 = 55 units.
                    ++tries;
                    BackOff(t, std::chrono::milliseconds(int64_t(tries) * settings.backOffUnitMs));
                    timedOut = tries >= 10;
                } else {
                    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - reference)
                                            .count();
                    timedOut = waited >= timeout;
                }
                // An abort ends the transfer here, while a worker's cancel that cut the back-off
                // short is picked up at the top of the loop.
                if (timedOut || Aborted(t)) {
                    LogLine(3, "Error: timed out in TransferData");
                    t.status = 2;
                    break;
                }
                continue;
            }
            // The time-out restarts with each accepted piece, so it limits a stall and not the
            // length of the whole transfer.
            reference = std::chrono::steady_clock::now();
            sent += n;
            remaining -= n;
        }
    }
    // The breaks above leave the loop with bytes still unsent, so they end here too and return
    // false.
    if (!fileGood || sent != length) {
        LogLine(6, "Error writing: only wrote " + std::to_string(sent) + " bytes");
        t.status = 2;
        return false;
    }
    return true;
}

// 50 gives 0.5 and 130 gives 1.0. The argument order of max also turns a NaN into 0, since 0.0 <
// NaN is false.
void SetProgress(Progress::Worker* worker, double percent)
{
    if (!worker)
        return;
    // Values outside 0 to 100 are held to the range.
    worker->SetProgress(std::min(1.0, std::max(0.0, percent / 100.0)));
}

void StartPrinterJob(PrinterCommBase* connection, const PrinterJobOptions& options, int32_t& status)
{
    if (!connection)
        return;
    // Transport exceptions end here as status 2, so the caller has to look at the status. It is
    // never set back to 0 here, which keeps an earlier failure.
    try {
        if (options.OutputKind == 2 && !connection->GetStatus()) {
            LogLine(3, "Error: can not connect to printer");
            status = 2;
        }
        if (!connection->StartJob(options.JobName.c_str(), options.Abort, options.AbortContext)) {
            LogLine(3, "Error communicating with printer");
            status = 2;
        }
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error communicating with printer: ") + e.what());
        status = 2;
    }
}

void EndPrinterJob(PrinterCommBase* connection, const PrinterJobOptions& options, int32_t& status)
{
    if (!connection)
        return;
    try {
        if (!connection->EndJob(options.Abort, options.AbortContext)) {
            LogLine(3, "Error communicating with printer");
            status = 2;
        }
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error communicating with printer: ") + e.what());
        status = 2;
    }
}

void OpenJobOutput(const PrinterJobOptions& options, int32_t& status, std::shared_ptr<std::ofstream>& output)
{
    output.reset();
    if (options.OutputKind == 1) {
        // After an earlier failure the file is not opened, because opening truncates it and would
        // wipe existing content.
        if (status != 0)
            return;
        const fs::path out(SerializationHelper::NarrowPath(options.OutputPath));
        boost::system::error_code ec;
        if (!out.parent_path().empty())
            fs::create_directories(out.parent_path(), ec);
        // The folder check decides, not the result of the creation, so a folder that already
        // exists passes. A bare file name has no parent path and skips both steps.
        if (!out.parent_path().empty() && !fs::is_directory(out.parent_path(), ec)) {
            LogLine(3, "Error: could not create path " + out.parent_path().string());
            status = 2;
        }
        output = std::make_shared<std::ofstream>(out.string(), std::ios::binary | std::ios::trunc);
        if (!*output) {
            LogLine(3, "Error: output file " + SerializationHelper::NarrowPath(options.FinalOutputPath) +
                           " failed to open");
            // The caller tests the pointer to see whether there is an output, so a stream that
            // failed to open must not stay in it.
            output.reset();
            status = 2;
        }
    } else if (options.OutputKind != 2) {
        LogLine(3, "Error: invalid output type");
        status = 2;
    }
}

void ResetAfterFailure(PrinterCommBase* connection)
{
    if (!connection)
        return;
    // The layer has already failed; an exception from the reset is logged and goes no further.
    try {
        connection->SendReset();
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error: reset of the printer failed: ") + e.what());
    }
}

void StoreStatus(PrinterStatus& status, int32_t result, std::mutex& lock, PrinterStatus& last, int32_t& lastResult)
{
    // The stamp goes into the caller's record before the copy is made, so both carry the same
    // time. Record and result change under one lock, so a reader gets a matching pair.
    status.Time = boost::posix_time::second_clock::universal_time();
    std::lock_guard<std::mutex> hold(lock);
    last = status;
    lastResult = result;
}

// The last result comes by reference so that it is read under the lock; passed by value, it would
// be read before the lock is taken.
int32_t LoadStatus(PrinterStatus& status, std::mutex& lock, const PrinterStatus& last, const int32_t& lastResult)
{
    std::lock_guard<std::mutex> hold(lock);
    status = last;
    return lastResult;
}

void AttachedStatus(PrinterStatus& status, int32_t code, const std::string& type)
{
    status.Code = code;
    status.Type = type;
    status.State = PrinterStatus::kAttached;
    status.Time = boost::posix_time::second_clock::universal_time();
}

void StoreFoundStatus(int32_t code, const std::string& type, std::mutex& lock, PrinterStatus& last,
                      int32_t& lastResult)
{
    PrinterStatus status;
    status.Code = code;
    status.Type = type;
    status.State = PrinterStatus::kReady;
    StoreStatus(status, 0, lock, last, lastResult);
}

} // namespace Backend
} // namespace Zentro
} // namespace Velbrook
