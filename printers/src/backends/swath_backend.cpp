// The swath back-end.
#include "printers/swath_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

#include "backends/backend_private.h"
#include "backends/layer_file_scan.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "jobs/log_client.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"

namespace Velbrook {
namespace Zentro {

namespace fs = boost::filesystem;

using Backend::LogLine;

SwathFilePrinter::SwathFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                                   const std::string& connection, const std::string& type)
    : ZentroPrinter(id, name, type, kCode, connectionType, connection)
{
}

SwathFilePrinter::~SwathFilePrinter()
{
    StopKeepAlive();
    ReleaseGenerator();
}

void SwathFilePrinter::ReleaseGenerator()
{
    if (m_generator)
        Quorvan::Passweaver::Delete(m_generator);
    m_generator = nullptr;
}

void SwathFilePrinter::MakeConnection()
{
    if (m_connection || m_Connection.empty())
        return;
    PrinterCommBase::Info info;
    info.name = m_Name;
    info.model = m_Type;
    info.address = m_Connection;
    info.id = m_ID;
    try {
        if (m_connectionType == kUSB) {
            if (CUSBPrinter* p = CUSBPrinter::GetFromInfo(info, true, 4096, 0, -1, 5))
                m_connection.reset(p, [](PrinterCommBase* c) { CUSBPrinter::Delete(c); });
        } else if (m_connectionType == kEthernet) {
            if (CIPPrinter* p = CIPPrinter::GetFromInfo(info))
                m_connection.reset(p, [](PrinterCommBase* c) { CIPPrinter::Delete(c); });
        }
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error: can not open the printer connection: ") + e.what());
    }
}

void SwathFilePrinter::StartKeepAlive()
{
    if (m_keepAlive.joinable() || m_connectionType != kEthernet || !m_connection)
        return;
    {
        std::lock_guard<std::mutex> hold(m_keepAliveLock);
        m_keepAliveStop = false;
    }
    std::shared_ptr<PrinterCommBase> connection = m_connection;
    const auto interval = std::chrono::milliseconds(GetBackendSettings().keepAliveIntervalMs);
    m_keepAlive = std::thread([this, connection, interval] {
        static const unsigned char frame[5] = {0x40, 0, 0, 0, 0};
        std::unique_lock<std::mutex> hold(m_keepAliveLock);
        while (!m_keepAliveStop) {
            if (connection.use_count() <= 1)
                break;   // the back-end let the connection go
            hold.unlock();
            try {
                connection->SendData(frame, 5, nullptr, nullptr, -1, 5);
            } catch (const std::exception&) {
            }
            hold.lock();
            m_keepAliveWake.wait_for(hold, interval, [this] { return m_keepAliveStop; });
        }
    });
}

void SwathFilePrinter::StopKeepAlive()
{
    if (!m_keepAlive.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(m_keepAliveLock);
        m_keepAliveStop = true;
    }
    m_keepAliveWake.notify_all();
    m_keepAlive.join();
}

int32_t SwathFilePrinter::Attach(const std::shared_ptr<Progress::Worker>&)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_attached)
        return 2;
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

int32_t SwathFilePrinter::Detach()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_attached = false;
    StopKeepAlive();
    m_connection.reset();
    return mStatus;
}

int32_t SwathFilePrinter::ReservedA() { return mStatus; }
int32_t SwathFilePrinter::ReservedB() { return mStatus; }
int32_t SwathFilePrinter::ReservedC(int32_t) { return mStatus; }
int32_t SwathFilePrinter::ReservedD() { return mStatus; }

int32_t SwathFilePrinter::LayerCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return ZentroPrinter::LayerCount();
}

int32_t SwathFilePrinter::GetLayerColors(int32_t index, std::vector<std::string>& colors)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return ZentroPrinter::GetLayerColors(index, colors);
}

int32_t SwathFilePrinter::GetStatus(PrinterStatus& status)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    status.Code = m_code;
    status.Type = m_Type;
    if (m_attached) {
        mStatus = 0;
        status.State = PrinterStatus::kAttached;
    } else {
        StopKeepAlive();
        MakeConnection();
        if (m_connectionType == kFile) {
            status.State = PrinterStatus::kReady;
        } else if (m_connectionType == kUSB || m_connectionType == kEthernet) {
            bool ready = false;
            try {
                ready = m_connection && m_connection->GetStatus();
            } catch (const std::exception& e) {
                LogLine(3, std::string("Error: printer status: ") + e.what());
            }
            status.State = ready ? PrinterStatus::kReady : PrinterStatus::kUnreachable;
        } else {
            status.State = PrinterStatus::kInvalid;
        }
        mStatus = status.State == PrinterStatus::kInvalid ? 2 : 0;
        m_connection.reset();
    }
    Backend::StoreStatus(status, mStatus, m_statusLock, m_lastStatus, m_lastResult);
    return mStatus;
}

int32_t SwathFilePrinter::GetStatusUnlessBusy(PrinterStatus& status)
{
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (hold.owns_lock())
        return GetStatus(status);
    Backend::AttachedStatus(status, m_code, m_Type);   // a job holds the back-end
    return 0;
}

void SwathFilePrinter::MarkFound()
{
    // A back-end that a job holds keeps its result (a failure stays until
    // the job's own status query): only the cached record changes.
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (hold.owns_lock())
        mStatus = 0;
    Backend::StoreFoundStatus(m_code, m_Type, m_statusLock, m_lastStatus, m_lastResult);
}

int32_t SwathFilePrinter::GetCachedStatus(PrinterStatus& status) const
{
    return Backend::LoadStatus(status, m_statusLock, m_lastStatus, m_lastResult);
}

std::shared_ptr<PrinterCommBase> SwathFilePrinter::GetConnection() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_connection;
}

int32_t SwathFilePrinter::Connect(const PrinterJobOptions& options)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_options = options;
    Backend::StartPrinterJob(m_connection.get(), m_options, mStatus);
    return mStatus;
}

int32_t SwathFilePrinter::StartJob()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_firstLayer = true;
    ReleaseGenerator();
    try {
        m_generator =
            Quorvan::Passweaver::Create(this, SerializationHelper::NarrowPath(m_options.ConfigFolder).c_str());
        mStatus = 0;
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error: Failed to create NativePassweaver: ") + e.what());
        mStatus = 2;
    }
    Backend::OpenJobOutput(m_options, mStatus, m_output);
    return mStatus;
}

int32_t SwathFilePrinter::OpenLayerFile(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_path = path;
    m_narrowPath = SerializationHelper::NarrowPath(path);
    m_layers.clear();
    m_stream.close();
    m_stream.clear();
    m_stream.open(m_narrowPath, std::ios::binary);
    if (!m_stream) {
        const int error = errno;
        LogLine(3, "Error: File " + m_narrowPath + " failed to open: " + Backend::SystemText(error));
        mStatus = 2;
        return 2;
    }
    boost::system::error_code ec;
    const std::uint64_t size = fs::file_size(m_narrowPath, ec);
    const int32_t result = ScanLayerFile(m_stream, ec ? 0 : size, m_narrowPath, m_layers, m_globalSeen, LogLine);
    if (result != 0) {
        mStatus = result;
        return mStatus;
    }
    LogLine(6, "Starting data with " + m_narrowPath + ", first layer=" + (m_firstLayer ? "1" : "0"));
    StopKeepAlive();
    return mStatus;
}

int32_t SwathFilePrinter::SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (worker) {
        m_generatorChild = worker->NewChild(static_cast<std::uint8_t>(15));
        m_generatorChild->SetName("Passweaver");
        m_writeChild = worker->NewChild(static_cast<std::uint8_t>(15));
        m_writeChild->SetName("Write to printer");
    }
    const LayerRecord* record = Layer(index);
    if (!record || record->Colors.empty())
        return mStatus;
    LogLine(6, "Sending Layer Data from " + m_narrowPath);
    m_worker = worker;
    try {
        if (m_generatorChild)
            m_generatorChild->StartTiming();
        if (worker && worker->CheckPause()) {
            mStatus = 2;
        } else if (!m_generator) {
            LogLine(3, "Error sending data to printer");
            mStatus = 2;
        } else if (!m_generator->Generate(m_narrowPath.c_str(), m_firstLayer)) {
            if (!(worker && worker->IsCanceled()))
                LogLine(3, "Error sending data to printer");
            mStatus = 2;
        }
        m_firstLayer = false;
    } catch (const std::exception& e) {
        LogLine(3, "Error: Sending Layer Data from " + m_narrowPath + ", NativePassweaver exception " + e.what() +
                       " ");
        mStatus = 2;
    }
    for (const auto& w : {m_generatorChild, m_writeChild, worker})
        if (w)
            w->SetFinished(true);
    m_worker.reset();
    if (mStatus == 2)
        Backend::ResetAfterFailure(m_connection.get());
    return mStatus;
}

int32_t SwathFilePrinter::CloseLayerFile()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_stream.close();
    StartKeepAlive();
    return mStatus;
}

int32_t SwathFilePrinter::EndJob()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    StopKeepAlive();
    ReleaseGenerator();
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    Backend::EndPrinterJob(m_connection.get(), m_options, mStatus);
    return mStatus;
}

int32_t SwathFilePrinter::Log(const std::string& text)
{
    LogLine(6, text);
    return mStatus;
}

bool SwathFilePrinter::TransferData(void* data, std::int32_t length)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Backend::Transfer t{mStatus};
    t.output = m_output.get();
    t.connection = m_connection.get();
    t.options = &m_options;
    t.worker = m_worker.get();
    t.producer = m_generatorChild.get();
    t.writer = m_writeChild.get();
    return Backend::TransferData(t, data, length);
}

void SwathFilePrinter::SetProgress(double percent)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Backend::SetProgress(m_worker.get(), percent);
}

} // namespace Zentro
} // namespace Velbrook
