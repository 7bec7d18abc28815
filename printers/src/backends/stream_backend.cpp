// The steps the swath and converter back-ends share.
#include "printers/stream_backend.h"

#include <cerrno>
#include <utility>

#include "backends/backend_private.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "printercomm/linkwell.h"

namespace Velbrook {
namespace Zentro {

using Backend::LogLine;

// Name and id come in the opposite order to the base class constructor. The producer name labels a
// progress child, while the class name appears in error messages.
StreamBackend::StreamBackend(const std::string& name, const std::string& id, int32_t connectionType,
                             const std::string& connection, const std::string& type, int32_t code,
                             std::string producer, std::string producerClass)
    : ZentroPrinter(id, name, type, code, connectionType, connection),
      m_producer(std::move(producer)),
      m_producerClass(std::move(producerClass))
{
}

// A second Attach answers 2 and changes nothing. The order below matters: GetStatus questions the
// printer only while m_attached is false, and it drops the connection it used, so the job's own
// connection is made after it. The back-end counts as attached even when the status was bad; the
// caller learns that from the result.
int32_t StreamBackend::Attach(const std::shared_ptr<Progress::Worker>&)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_attached) {
        LogLine(7, "Printer already attached");
        return 2;
    }
    m_stream.close();
    m_path.clear();
    m_narrowPath.clear();
    m_layers.clear();
    PrinterStatus status;
    mStatus = GetStatus(status);
    MakeConnection();
    m_attached = true;
    return mStatus;
}

// Lets go of this object's share of the connection; a caller that got it from GetConnection keeps
// it alive. The last result is kept and returned.
int32_t StreamBackend::Detach()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_attached = false;
    m_connection.reset();
    return mStatus;
}

int32_t StreamBackend::ReservedA() { return mStatus; }
int32_t StreamBackend::ReservedB() { return mStatus; }
int32_t StreamBackend::ReservedC(int32_t) { return mStatus; }
int32_t StreamBackend::ReservedD() { return mStatus; }

int32_t StreamBackend::LayerCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return ZentroPrinter::LayerCount();
}

int32_t StreamBackend::GetLayerColors(int32_t index, std::vector<std::string>& colors)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return ZentroPrinter::GetLayerColors(index, colors);
}

// While attached this does not touch the printer: it reports kAttached and clears the job's stored
// result. Otherwise it opens a connection for the query alone, and a file back-end is ready
// without one.
int32_t StreamBackend::GetStatus(PrinterStatus& status)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    status.Code = m_code;
    status.Type = m_Type;
    if (m_attached) {
        mStatus = 0;
        status.State = PrinterStatus::kAttached;
    } else {
        MakeConnection();
        if (m_connectionType == kFile) {
            status.State = PrinterStatus::kReady;
        } else if (m_connectionType == kUSB || m_connectionType == kEthernet) {
            bool ready = false;
            if (!m_connection) {
                LogLine(7, "GetStatus: printer not set");
            } else {
                // An exception from the query counts as no answer, so the printer is reported
                // unreachable and the caller sees no throw.
                try {
                    ready = m_connection->GetStatus();
                    if (!ready)
                        LogLine(7, "GetStatus: couldn't get status");
                } catch (const std::exception& e) {
                    LogLine(3, std::string("Error: printer status: ") + e.what());
                }
            }
            status.State = ready ? PrinterStatus::kReady : PrinterStatus::kUnreachable;
        } else {
            status.State = PrinterStatus::kInvalid;
        }
        // An unreachable printer still answers 0, as the query itself worked; only an unknown
        // connection type gives 2.
        mStatus = status.State == PrinterStatus::kInvalid ? 2 : 0;
        m_connection.reset();   // made for the query only
    }
    Backend::StoreStatus(status, mStatus, m_statusLock, m_lastStatus, m_lastResult);
    return mStatus;
}

// Does not wait: SendLayer holds the lock for a whole layer, and a caller would be stuck that
// long. The mutex is recursive, so the thread that holds it gets the full query.
int32_t StreamBackend::GetStatusUnlessBusy(PrinterStatus& status)
{
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (hold.owns_lock())
        return GetStatus(status);
    Backend::AttachedStatus(status, m_code, m_Type);   // a job holds the back-end
    return 0;
}

void StreamBackend::MarkFound()
{
    // A back-end that a job holds keeps its result (a failure stays until
    // the job's own status query): only the cached record changes.
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (hold.owns_lock())
        mStatus = 0;
    Backend::StoreFoundStatus(m_code, m_Type, m_statusLock, m_lastStatus, m_lastResult);
}

// Takes only the status lock, never m_lock, so it can be called while a layer is being sent. It
// gives what GetStatus or MarkFound stored last.
int32_t StreamBackend::GetCachedStatus(PrinterStatus& status) const
{
    return Backend::LoadStatus(status, m_statusLock, m_lastStatus, m_lastResult);
}

std::shared_ptr<PrinterCommBase> StreamBackend::GetConnection() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_connection;
}

// The options are kept for the later steps: StartJob opens the output with them and TransferData
// passes them on, so this comes before StartJob.
int32_t StreamBackend::Connect(const PrinterJobOptions& options)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_options = options;
    Backend::StartPrinterJob(m_connection.get(), m_options, mStatus);
    return mStatus;
}

// Clears the result of an earlier job only once the producer exists; if making it throws, the
// result is 2. The output step runs in both cases and is handed the result so far.
int32_t StreamBackend::StartJob()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_firstLayer = true;
    try {
        MakeProducer();
        mStatus = 0;
    } catch (const std::exception& e) {
        LogLine(3, "Error: Failed to create " + m_producerClass + ": " + e.what());
        mStatus = 2;
    }
    Backend::OpenJobOutput(m_options, mStatus, m_output);
    return mStatus;
}

int32_t StreamBackend::OpenLayerFile(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_path = path;
    m_narrowPath = SerializationHelper::NarrowPath(path);
    m_layers.clear();
    m_stream.close();
    // Closing a stream that was not open sets its fail bit, so the state is cleared before the
    // stream is used again.
    m_stream.clear();
    m_stream.open(m_narrowPath, std::ios::binary);
    if (!m_stream) {
        const int error = errno;
        LogLine(3, "Error: File " + m_narrowPath + " failed to open: " + Backend::SystemText(error));
        mStatus = 2;
        return 2;
    }
    // The derived class reads the records from the stream just opened into m_layers. The result is
    // stored only on failure, so an earlier error survives a good file.
    if (const int32_t result = ReadLayers(); result != 0) {
        mStatus = result;
        return mStatus;
    }
    LogLine(6, "Starting data with " + m_narrowPath + ", first layer=" + (m_firstLayer ? "1" : "0"));
    return mStatus;
}

// Runs the producer on the open file while holding the lock. Calls to TransferData from the same
// thread get through because the lock is recursive; from another thread they would wait until this
// returns.
int32_t StreamBackend::SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (worker) {
        m_producerChild = worker->NewChild(static_cast<std::uint8_t>(15));
        m_producerChild->SetName(m_producer);
        m_writeChild = worker->NewChild(static_cast<std::uint8_t>(15));
        m_writeChild->SetName("Write to printer");
    }
    const LayerRecord* record = Layer(index);
    // A layer without colours sends nothing and leaves m_firstLayer set, so the next layer with
    // data still counts as the job's first.
    if (!record || record->Colors.empty())
        return mStatus;
    LogLine(6, "Sending Layer Data from " + m_narrowPath);
    // Kept only for the time of this call, so that TransferData and SetProgress can reach the
    // worker; it is reset below.
    m_worker = worker;
    try {
        if (m_producerChild)
            m_producerChild->StartTiming();
        // A true answer from CheckPause ends the layer with status 2 before the producer starts.
        if (worker && worker->CheckPause()) {
            mStatus = 2;
        } else if (!HasProducer()) {
            LogLine(3, "Error sending data to printer");
            mStatus = 2;
        } else if (!Produce(worker)) {
            mStatus = 2;
        }
        // Also reached when Produce answered false, but not after an exception.
        m_firstLayer = false;
    } catch (const std::exception& e) {
        LogLine(3, "Error: Sending Layer Data from " + m_narrowPath + ", " + m_producerClass + " exception " +
                       e.what() + " ");
        mStatus = 2;
    }
    for (const auto& w : {m_producerChild, m_writeChild, worker})
        if (w)
            w->SetFinished(true);
    m_worker.reset();
    // A good layer does not set the status to 0 here, so a 2 left by an earlier step also leads to
    // the reset and is returned again.
    if (mStatus == 2)
        Backend::ResetAfterFailure(m_connection.get());
    return mStatus;
}

int32_t StreamBackend::CloseLayerFile()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_stream.close();
    return mStatus;
}

// The producer is released first, while the output and the connection it may write to through
// TransferData still exist.
int32_t StreamBackend::EndJob()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ReleaseProducer();
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    Backend::EndPrinterJob(m_connection.get(), m_options, mStatus);
    return mStatus;
}

int32_t StreamBackend::Log(const std::string& text)
{
    LogLine(6, text);
    return mStatus;
}

// Gathers raw pointers to the current output, connection and progress workers for one call; the
// lock keeps them alive meanwhile. Those that are not set are passed as null, as the worker is
// outside SendLayer.
bool StreamBackend::TransferData(void* data, std::int32_t length)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Backend::Transfer t{mStatus};
    t.output = m_output.get();
    t.connection = m_connection.get();
    t.options = &m_options;
    t.worker = m_worker.get();
    t.producer = m_producerChild.get();
    t.writer = m_writeChild.get();
    return Backend::TransferData(t, data, length);
}

void StreamBackend::SetProgress(double percent)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Backend::SetProgress(m_worker.get(), percent);
}

} // namespace Zentro
} // namespace Velbrook
