// The printer hand-off: waiting for the printer, attaching it, sending the
// images of a layer file, and streaming a ready print file unchanged.
#include "pipeline/printer_handoff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "job_log.h"
#include "printercomm/linkwell.h"
#include "printers/swath_backend.h"
#include "printjob/print_services.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using PipelineDetail::JobLog;
using Result = Queue::Job::Result;

namespace {

// Upper limit of one read and one send in StreamPrintFile. A file of 100000 bytes goes out as
// three full pieces and a last one of 1696 bytes.
constexpr std::size_t kPieceSize = 32768;
// Bounds how long a cancel can stay unseen while SteadyWaitClock sleeps.
constexpr std::chrono::milliseconds kSleepSlice(50);

// Length of one sleep between two status queries, in milliseconds. Atomic, so it can be changed
// while another thread is in WaitForPrinter, which reads it anew for every sleep.
std::atomic<int64_t> g_waitRoundMs{5000};

// Workers are optional: SendPrintFile passes no print worker, and a job may have no image workers
// at all.
void SetText(const std::shared_ptr<Progress::Worker>& worker, const std::string& text)
{
    if (worker)
        worker->SetText(text);
}

void SetTexts(const std::shared_ptr<Progress::Worker>& stage, const std::shared_ptr<Progress::Worker>& print,
              const std::string& text)
{
    SetText(stage, text);
    SetText(print, text);
}

// The job's cancel test (it blocks while the job is paused).
bool JobCanceled(PrintJob* job)
{
    // Without a job there is nothing to cancel, so the test is false.
    return job && PrintJob::CancelCallback(job);
}

// A cancel test for the send lock's waits: never blocks.
PrinterHolder::CancelTest NonBlockingCancel(PrintJob* job)
{
    // The holder runs this test with its mutex locked, so a test that blocks during a pause would
    // also hold up the other jobs that use the same printer. The raw pointer is captured, so the
    // job must outlive the wait.
    return [job] { return job && job->IsCancelRequested(); };
}

// The steady clock; its sleep goes in short slices and looks at the cancel
// test between them.
class SteadyWaitClock : public PrinterWaitClock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    // Returns true when canceled and false when the time is up. The cancel test comes before the
    // time check, so even a sleep of zero length reports a cancel.
    bool Sleep(std::chrono::milliseconds length, const std::function<bool()>& canceled) override
    {
        const auto end = std::chrono::steady_clock::now() + length;
        for (;;) {
            if (canceled && canceled())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return false;
            // The last slice is cut to the time that is left: a sleep of 120 ms goes in slices of
            // about 50, 50 and 20 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSleepSlice, end - now));
        }
    }
};

std::mutex g_waitClockLock;
// Null until first use, and null again when a caller sets no clock; the getter then creates the
// steady one.
std::shared_ptr<PrinterWaitClock> g_waitClock;

std::shared_ptr<PrinterWaitClock> GetPrinterWaitClock()
{
    std::lock_guard<std::mutex> lock(g_waitClockLock);
    if (!g_waitClock)
        g_waitClock = std::make_shared<SteadyWaitClock>();
    // The caller gets its own reference, so a clock replaced in the middle of a wait stays alive
    // until that wait ends.
    return g_waitClock;
}

// Turns an exception of the back-end into a plain failure, so WaitForPrinter has a single error
// path for its queries.
int32_t QueryStatus(Zentro::ZentroPrinter& backend, PrinterStatus& status)
{
    try {
        return backend.GetStatus(status);
    } catch (...) {
        return Zentro::ZENTROFAILED;
    }
}

// Only a note to the printer services. Missing services or an exception must not fail a job that
// is otherwise printing.
void MarkPresent(const std::string& printerID)
{
    try {
        if (auto services = PrinterServices::Get())
            services->MarkPresent(printerID);
    } catch (...) {
    }
}

// The layer's own text for a layer file with a single image.
const char* LayerSendText(PrintJob::PrintLayer layer)
{
    switch (layer) {
    case PrintJob::White: return "Sending white to printer";
    case PrintJob::Color: return "Sending color to printer";
    case PrintJob::Highlight: return "Sending highlight to printer";
    default: return "Sending image to printer";
    }
}

// The position counts from 1. The buffer has room for the fixed text and two numbers of 20 digits
// each.
std::string SendImageText(std::size_t position, std::size_t count)
{
    char text[96];
    std::snprintf(text, sizeof text, "Sending image %zu of %zu to printer", position, count);
    return text;
}

// The first per-layer image worker: that of the lowest layer present.
std::shared_ptr<Progress::Worker> FirstImageWorker(PrintJob& job)
{
    const auto& workers = job.GetImageWorkers();
    return workers.empty() ? nullptr : workers.begin()->second;
}

} // namespace

PrinterConnectionSource::~PrinterConnectionSource() = default;

std::chrono::milliseconds GetPrinterWaitRound() { return std::chrono::milliseconds(g_waitRoundMs.load()); }

// A negative round becomes zero, which makes the wait query the printer again without a pause.
void SetPrinterWaitRound(std::chrono::milliseconds round) { g_waitRoundMs = std::max<int64_t>(0, round.count()); }

PrinterWaitClock::~PrinterWaitClock() = default;

// Affects waits that start later; a running wait keeps the clock it began with. Passing null
// brings back the steady clock.
void SetPrinterWaitClock(std::shared_ptr<PrinterWaitClock> clock)
{
    std::lock_guard<std::mutex> lock(g_waitClockLock);
    g_waitClock = std::move(clock);
}

// Asks the back-end's own connection interface first and falls back to the swath printer. The
// result is null when the back-end is neither of them or throws, so callers must check it.
std::shared_ptr<PrinterCommBase> GetPrinterConnection(Zentro::ZentroPrinter& backend)
{
    try {
        if (auto* source = dynamic_cast<PrinterConnectionSource*>(&backend))
            return source->GetPrinterConnection();
        if (auto* swath = dynamic_cast<Zentro::SwathFilePrinter*>(&backend))
            return swath->GetConnection();
    } catch (...) {
    }
    return nullptr;
}

PrinterHolder::LockerPtr GetJobTicket(PrintJob& job)
{
    // Tickets are kept per printer and job ID. While one copy is alive, asking again gives the
    // same ticket, and the job keeps its place; when the last copy goes, the turn passes on.
    return GetPrinterLocker(job.GetPrinterID(), job.GetID());
}

// --- Waiting for the printer ----------------------------------------------------

Result WaitForPrinter(PrintJob::PrinterHandler& handler, const PrinterHolder::LockerPtr& ticket,
                      std::shared_ptr<Zentro::ZentroPrinter>& backend,
                      const std::shared_ptr<Progress::Worker>& stageWorker,
                      const std::shared_ptr<Progress::Worker>& printWorker, const PrinterJobOptions& options,
                      bool attached)
{
    // Runs in three steps: get the turn and the back-end, query the status once, then poll until
    // the printer is ready. Success can come with a null back-end, so both callers test it before
    // use.
    PrintJob* job = handler.job_;
    // The handler's copy keeps the turn between the layer files of one job, after the caller's
    // copy is gone.
    handler.ticket = ticket;

    backend.reset();
    if (ticket) {
        // The first try does not wait, so the waiting text appears only when the printer is not to
        // be had at once.
        backend = ticket->Acquire(0);
        if (!backend) {
            SetTexts(stageWorker, printWorker, "Waiting for printer");
            // The time-out limits the search for the printer, not the wait for the turn: that
            // lasts until the turn comes, the job is canceled or its ticket is no longer waiting.
            backend = ticket->Acquire(options.SendTimeout, NonBlockingCancel(job));
        }
    }
    // Set on every call, also to null, so that no back-end from an earlier layer file stays in the
    // handler.
    handler.backend = backend;

    // A cancel while waiting for the turn ends the job here; its ticket is
    // released with the handler's clean-up.
    if (options.OutputKind != 2 || (!backend && job && job->IsCancelRequested()))
        return JobCanceled(job) ? Queue::Job::Canceled : Queue::Job::Success;

    SetTexts(stageWorker, printWorker, "Checking printer status");
    JobLog(job, 7, "Checking printer status");
    PrinterStatus status;
    // A missing back-end and a failed query are reported alike. The null test must come first, as
    // the query dereferences the pointer.
    if (!backend || QueryStatus(*backend, status) != Zentro::ZENTROOK) {
        JobLog(job, 3, "Error communicating with printer");
        return Queue::Job::Error;
    }
    // For an attached printer the query only has to succeed. Its state is not looked at, so a
    // further layer file does not wait for the printer to be ready again.
    if (attached || status.State == PrinterStatus::kReady)
        return JobCanceled(job) ? Queue::Job::Canceled : Queue::Job::Success;

    SetTexts(stageWorker, printWorker, "Waiting for printer to come online");
    JobLog(job, 7, "Waiting for printer to come online");
    // One clock serves the whole wait. Start and elapsed time must come from the same clock, or
    // their difference means nothing.
    const std::shared_ptr<PrinterWaitClock> clock = GetPrinterWaitClock();
    const auto start = clock->Now();
    // Rounds 0 to 5 sleep, round 6 asks for a discovery instead, rounds 7 to 11 sleep, round 12
    // asks again, and so on. With the default round of 5 s the first discovery comes after about
    // 30 s and the next ones about 25 s apart. Each round ends with a new status query.
    for (int64_t i = 0;; ++i) {
        if (status.State == PrinterStatus::kReady || JobCanceled(job))
            return JobCanceled(job) ? Queue::Job::Canceled : Queue::Job::Success;
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(clock->Now() - start).count();
        // SendTimeout is in microseconds, and zero means no limit. It is checked only between
        // rounds, so the wait can overrun: with a limit of 12 s and rounds of 5 s the checks fall
        // at about 0, 5, 10 and 15 s, and the last one gives up.
        if (options.SendTimeout != 0 && waited >= options.SendTimeout) {
            SetTexts(stageWorker, printWorker, "Printer timed out");
            JobLog(job, 3, "Printer timed out");
            return Queue::Job::Error;
        }
        if (i == 0 || i % 6 != 0) {
            // Uses the cancel test that does not block, so a paused job finishes its sleep and is
            // held at the top of the loop instead.
            if (clock->Sleep(GetPrinterWaitRound(), [job] { return job && job->IsCancelRequested(); }))
                return Queue::Job::Canceled;
        } else {
            // Discovery is only a help in finding the printer; the polling goes on without it.
            try {
                if (auto services = PrinterServices::Get())
                    services->RequestDiscovery(1);
            } catch (...) {
            }
        }
        // A single failed query ends the wait at once; only a printer that answers but is not
        // ready is polled further.
        if (QueryStatus(*backend, status) != Zentro::ZENTROOK)
            return Queue::Job::Error;
    }
}

// --- Sending one layer file -----------------------------------------------------

namespace {

// Collects the indexes of the images that have colors, then sends them in file order and stops at
// the first one that does not succeed. The layer file must already be open in the back-end, as the
// count and the colors are asked from it.
Result SendImages(PrintJob::PrinterHandler& handler, Zentro::ZentroPrinter& backend,
                  const std::shared_ptr<Progress::Worker>& stageWorker,
                  const std::shared_ptr<Progress::Worker>& printWorker, PrintJob::PrintLayer layer)
{
    PrintJob* job = handler.job_;
    std::vector<int32_t> images;
    const int32_t count = backend.LayerCount();
    for (int32_t index = 0; index < count; ++index) {
        std::vector<std::string> colors;
        // An image whose colors cannot be read is skipped like an empty one; it does not fail the
        // file by itself.
        if (backend.GetLayerColors(index, colors) == Zentro::ZENTROOK && !colors.empty())
            images.push_back(index);
    }
    // A file without an image for the printer (another model's format, an
    // empty layer) would send the printer a job with nothing in it.
    if (images.empty()) {
        JobLog(job, 3, "The layer file holds nothing to print for this printer", LogInfo::Map(), true);
        return Queue::Job::Error;
    }
    // One entry per image, null when there is no stage worker, so that both lists share an index.
    // All children exist before the first send, so the stage knows its full share of work from the
    // start.
    std::vector<std::shared_ptr<Progress::Worker>> children;
    for (std::size_t i = 0; i < images.size(); ++i)
        children.push_back(stageWorker ? stageWorker->NewChild(uint8_t(15)) : nullptr);

    Result result = Queue::Job::Success;
    for (std::size_t i = 0; i < images.size() && result == Queue::Job::Success; ++i) {
        // A single image gets the layer's name; of three images the second reads "Sending image 2
        // of 3 to printer".
        const std::string text = images.size() < 2 ? LayerSendText(layer) : SendImageText(i + 1, images.size());
        SetTexts(stageWorker, printWorker, text);
        JobLog(job, 6, text, LogInfo::Map(), true);
        // Starts as failed, so an exception in the send counts as a failed send.
        int32_t sent = Zentro::ZENTROFAILED;
        try {
            sent = backend.SendLayer(images[i], children[i]);
        } catch (const std::exception& e) {
            JobLog(job, 3, "Printer back-end failed: %[error]", [&] {
                LogInfo::Map f;
                f["error"].SetString(e.what());
                return f;
            }());
        } catch (...) {
        }
        if (sent != Zentro::ZENTROOK) {
            // The back-end's failure code does not tell a cancel from an error, so the image's
            // worker and the job are asked. A cancel that comes during a send that still succeeds
            // does not change the result here.
            const bool canceled = (children[i] && children[i]->IsCancelRequested()) ||
                                  (job && job->IsCancelRequested());
            result = canceled ? Queue::Job::Canceled : Queue::Job::Error;
        }
        if (result == Queue::Job::Canceled)
            JobLog(job, 6, "Canceled sending to printer", LogInfo::Map(), true);
        else if (result == Queue::Job::Error)
            JobLog(job, 3, "Error while sending to printer", LogInfo::Map(), true);
    }
    return result;
}

} // namespace

// The handler's attached and started flags carry over between the layer files of a job. The first
// file waits, attaches, connects and starts the job; later files normally just open, send and
// close. The printer job is not ended here.
Result SendToPrinter(PrintJob::PrinterHandler& handler, const PrinterHolder::LockerPtr& ticket,
                     const PrinterJobOptions& options, const std::shared_ptr<Progress::Worker>& stageWorker,
                     const std::shared_ptr<Progress::Worker>& printWorker, const fs::path& layerFile,
                     PrintJob::PrintLayer layer)
{
    PrintJob* job = handler.job_;
    std::shared_ptr<Zentro::ZentroPrinter> backend;
    Result r = WaitForPrinter(handler, ticket, backend, stageWorker, printWorker, options, handler.attached);
    if (r != Queue::Job::Success)
        return r;
    // A print-to-file job passes the wait without a status query: it still
    // needs the back-end to write through.
    if (!backend) {
        JobLog(job, 3, "Error communicating with printer");
        return Queue::Job::Error;
    }

    try {
        if (!handler.attached) {
            LogInfo::Map f;
            f["name"].SetString(backend->GetName());
            if (backend->GetConnectionType() == Zentro::ZentroPrinter::kUSB) {
                JobLog(job, 7, "Attempting to connect to printer %[name] on USB", f);
            } else if (backend->GetConnectionType() == Zentro::ZentroPrinter::kEthernet) {
                f["IP"].SetString(backend->GetConnection());
                JobLog(job, 7, "Attempting to connect to printer %[name] at %[IP]", f);
            } else {
                JobLog(job, 7, "Attempting to connect to printer %[name]", f);
            }
            // A failed attach ends the send only if the job was not started before. For a started
            // job the file is still tried, and the flag stays false, so the next file attaches
            // again.
            if (backend->Attach(stageWorker) == Zentro::ZENTROOK)
                handler.attached = true;
            else if (!handler.started)
                return Queue::Job::Error;
        }
        if (!handler.started) {
            SetTexts(stageWorker, printWorker, "Starting print job");
            // Connect must succeed before the job is started, and the flag is set only after both,
            // so a failure in either leaves both to be done again.
            if (backend->Connect(options) != Zentro::ZENTROOK || backend->StartJob() != Zentro::ZENTROOK)
                return Queue::Job::Error;
            handler.started = true;
        }

        MarkPresent(backend->GetID());

        if (backend->OpenLayerFile(SerializationHelper::WidePath(layerFile.string())) != Zentro::ZENTROOK)
            return Queue::Job::Error;
        Result result = Queue::Job::Success;
        // An exception while sending is caught here and not by the outer handler, because the
        // layer file must still be closed below.
        try {
            result = SendImages(handler, *backend, stageWorker, printWorker, layer);
        } catch (...) {
            result = Queue::Job::Error;
        }
        // A canceled send marks the printer as present too; only an error does not.
        if (result != Queue::Job::Error)
            MarkPresent(backend->GetID());
        SetText(printWorker, "Complete");
        if (stageWorker)
            stageWorker->SetFinished(true);
        // The images are already dealt with, so a failure to close does not change the result.
        try {
            backend->CloseLayerFile();
        } catch (...) {
        }
        return result;
    } catch (const std::exception& e) {
        LogInfo::Map f;
        f["error"].SetString(e.what());
        JobLog(job, 3, "Printer back-end failed: %[error]", f);
        return Queue::Job::Error;
    } catch (...) {
        JobLog(job, 3, "Printer back-end failed");
        return Queue::Job::Error;
    }
}

Result SendLayerFile(PrintJob& job, const PrinterHolder::LockerPtr& ticket,
                     const std::shared_ptr<Progress::Worker>& stageWorker,
                     const std::shared_ptr<Progress::Worker>& printWorker, const fs::path& layerFile,
                     PrintJob::PrintLayer layer)
{
    PrinterJobOptions& options = job.GetOptions();
    // The options are a reference, so the name is stored in the job. It must be set before
    // SendToPrinter hands the options to Connect.
    if (options.JobName.empty())
        options.JobName = job.GetName();
    // A reference as well: the new handler stays in the job, and with it the ticket and the flags
    // that later layer files rely on.
    auto& handler = job.GetJobImpl().printerHandler;
    if (!handler)
        handler = std::make_shared<PrintJob::PrinterHandler>(&job);
    return SendToPrinter(*handler, ticket, options, stageWorker, printWorker, layerFile, layer);
}

// --- Sending a ready print file -------------------------------------------------

namespace {

// Streams the open file through the connection between its start-job and
// end-job frames; the connection is reset after a failure.
Result StreamPrintFile(PrintJob& job, PrinterCommBase& connection, std::ifstream& in,
                       const std::shared_ptr<Progress::Worker>& stageWorker)
{
    const PrinterJobOptions& options = job.GetOptions();
    const std::string name = options.JobName.empty() ? job.GetName() : options.JobName;
    // No print job is open yet when this fails, so it returns directly, without the reset further
    // down.
    if (!connection.StartJob(name.c_str(), &PrintJob::CancelCallback, &job)) {
        if (job.IsCancelRequested())
            return Queue::Job::Canceled;
        JobLog(&job, 3, "Error starting print job", LogInfo::Map(), true);
        return Queue::Job::Error;
    }

    Result result = Queue::Job::Success;
    // From here the connection has an open print job. Failures set the result and leave the loop
    // instead of returning, so that they reach the reset.
    if (JobCanceled(&job)) {
        result = Queue::Job::Canceled;
    } else {
        SetText(stageWorker, "Sending file to printer");
        // Stays -1 when the size cannot be found, which only turns off the progress.
        int64_t size = -1;
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        in.seekg(0, std::ios::beg);
        if (end >= 0 && in)
            size = end;
        // A failed seek leaves its error flag set, and the loop below would then end before the
        // first read.
        in.clear();
        // A fifth of the time-out, converted from microseconds to milliseconds: 30000000 gives
        // 6000. It is capped before the conversion to int; without a time-out -1 is passed.
        const int waitMs = options.SendTimeout != 0
            ? int(std::min<int64_t>(options.SendTimeout / 1000 / 5, INT32_MAX))
            : -1;
        std::vector<char> buffer(kPieceSize);
        int64_t sent = 0;
        while (in.good()) {
            if (JobCanceled(&job)) {
                result = Queue::Job::Canceled;
                break;
            }
            in.read(buffer.data(), std::streamsize(buffer.size()));
            // The last, short read sets the end and fail flags but still delivers bytes, so the
            // count decides and not the stream state. A file of 40000 bytes gives 32768 and then
            // 7232.
            const std::streamsize got = in.gcount();
            // Happens for an empty file or one whose size is a multiple of the piece size. The
            // loop test then sees the end flag and stops.
            if (got <= 0)
                continue;
            int done = -1;
            try {
                done = connection.SendData(reinterpret_cast<const unsigned char*>(buffer.data()), int(got),
                                           &PrintJob::CancelCallback, &job, waitMs, 5);
            } catch (...) {
                done = -1;
            }
            // Only a fully sent piece counts; a short count would leave a gap in the print data.
            if (done != int(got)) {
                if (job.IsCancelRequested()) {
                    result = Queue::Job::Canceled;
                } else {
                    JobLog(&job, 3, "Error sending data to printer", LogInfo::Map(), true);
                    result = Queue::Job::Error;
                }
                break;
            }
            sent += got;
            // Skips an unknown size and avoids a division by zero.
            if (stageWorker && size > 0)
                stageWorker->SetProgress(double(sent) / double(size));
        }
        // Reaching the end of the file normally sets the fail flag too, so that flag means a read
        // error only without the end flag.
        if (result == Queue::Job::Success && (in.bad() || (in.fail() && !in.eof()))) {
            JobLog(&job, 3, "Error reading from file", LogInfo::Map(), true);
            result = Queue::Job::Error;
        }
    }

    if (result != Queue::Job::Success) {
        // Drops the partly sent print job. If the reset itself fails, the first result is still
        // the one returned.
        try {
            connection.SendReset();
        } catch (...) {
        }
        return result;
    }
    bool ended = false;
    try {
        ended = connection.EndJob(&PrintJob::CancelCallback, &job);
    } catch (...) {
    }
    if (!ended) {
        if (job.IsCancelRequested())
            return Queue::Job::Canceled;
        JobLog(&job, 3, "Error starting print job", LogInfo::Map(), true);
        return Queue::Job::Error;
    }
    return Queue::Job::Success;
}

} // namespace

// Uses the same wait and ticket as layer files, but attaches and detaches within this one call and
// leaves the handler's attached and started flags alone.
Result SendPrintFile(PrintJob& job)
{
    auto& handler = job.GetJobImpl().printerHandler;
    if (!handler)
        handler = std::make_shared<PrintJob::PrinterHandler>(&job);
    const auto ticket = GetJobTicket(job);
    const auto stageWorker = FirstImageWorker(job);
    std::shared_ptr<Zentro::ZentroPrinter> backend;
    // Passing false for attached makes the job wait until the printer is ready.
    const Result waited = WaitForPrinter(*handler, ticket, backend, stageWorker, nullptr, job.GetOptions(), false);
    if (waited != Queue::Job::Success)
        return waited;
    if (!backend) {
        JobLog(&job, 3, "Error communicating with printer");
        return Queue::Job::Error;
    }

    // Detaches on every way out when this attach succeeded.
    struct Detacher {
        // Null until the attach succeeds, so the destructor does nothing before that. The guard is
        // declared outside the try block: the file is closed and the local connection reference
        // dropped before the detach runs.
        std::shared_ptr<Zentro::ZentroPrinter> backend;
        ~Detacher()
        {
            if (backend) {
                try {
                    backend->Detach();
                } catch (...) {
                }
            }
        }
    } detacher;

    try {
        SetText(stageWorker, "Opening output");
        // A failed attach is not final here; whether the back-end offers a connection decides
        // below.
        if (backend->Attach(stageWorker) == Zentro::ZENTROOK) {
            SetText(stageWorker, "Starting print job");
            detacher.backend = backend;
        }
        const auto connection = GetPrinterConnection(*backend);
        if (!connection) {
            JobLog(&job, 3, "Printer has no connection to send a print file through");
            return Queue::Job::Error;
        }
        // Must come before front(), which is undefined for an empty list. Only the first input
        // file is sent.
        if (job.GetInputFiles().empty()) {
            JobLog(&job, 3, "No print file to send");
            return Queue::Job::Error;
        }
        const fs::path path = job.GetInputFiles().front().GetPath();
        job.NoteInputRead(job.GetInputFiles().front());   // the file this job sends
        // Read-only: the saved print file is never changed by sending it.
        std::ifstream in(path.string(), std::ios::in | std::ios::binary);
        if (!in.is_open()) {
            LogInfo::Map f;
            f["file"].SetString(path.string());
            JobLog(&job, 3, "Cannot open print file %[file]", f);
            return Queue::Job::Error;
        }
        return StreamPrintFile(job, *connection, in, stageWorker);
    } catch (const std::exception& e) {
        LogInfo::Map f;
        f["error"].SetString(e.what());
        JobLog(&job, 3, "Printer back-end failed: %[error]", f);
        return Queue::Job::Error;
    } catch (...) {
        JobLog(&job, 3, "Printer back-end failed");
        return Queue::Job::Error;
    }
}

} // namespace Velbrook
