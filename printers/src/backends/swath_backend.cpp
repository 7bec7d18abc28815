// The swath back-end.
#include "printers/swath_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

#include "backends/layer_file_scan.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "jobs/log_client.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"

namespace Velbrook {
namespace Zentro {

namespace fs = boost::filesystem;

namespace {

constexpr int kPiece = 10240;

void LogLine(int level, const std::string& text) { VLFLog(nullptr, nullptr, level, "%s", text.c_str()); }

} // namespace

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

bool SwathFilePrinter::Canceled() const { return m_worker && m_worker->CheckPause(); }

bool SwathFilePrinter::Abort() const { return m_options.Abort && m_options.Abort(m_options.AbortContext); }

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
    status.Time = boost::posix_time::second_clock::universal_time();
    std::lock_guard<std::mutex> statusHold(m_statusLock);
    m_lastStatus = status;
    m_lastResult = mStatus;
    return mStatus;
}

int32_t SwathFilePrinter::GetCachedStatus(PrinterStatus& status) const
{
    std::lock_guard<std::mutex> hold(m_statusLock);
    status = m_lastStatus;
    return m_lastResult;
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
    try {
        if (m_options.OutputKind == 2 && m_connection && !m_connection->GetStatus()) {
            LogLine(3, "Error: can not connect to printer");
            mStatus = 2;
        }
        if (m_connection && !m_connection->StartJob(m_options.JobName.c_str(), m_options.Abort, m_options.AbortContext)) {
            LogLine(3, "Error communicating with printer");
            mStatus = 2;
        }
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error communicating with printer: ") + e.what());
        mStatus = 2;
    }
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
    if (m_options.OutputKind == 1) {
        if (mStatus == 0) {
            const fs::path out(SerializationHelper::NarrowPath(m_options.OutputPath));
            boost::system::error_code ec;
            if (!out.parent_path().empty())
                fs::create_directories(out.parent_path(), ec);
            if (!out.parent_path().empty() && !fs::is_directory(out.parent_path(), ec)) {
                LogLine(3, "Error: could not create path " + out.parent_path().string());
                mStatus = 2;
            }
            m_output = std::make_shared<std::ofstream>(out.string(), std::ios::binary | std::ios::trunc);
            if (!*m_output) {
                LogLine(3, "Error: output file " + SerializationHelper::NarrowPath(m_options.FinalOutputPath) +
                               " failed to open");
                m_output.reset();
                mStatus = 2;
            }
        }
    } else if (m_options.OutputKind != 2) {
        LogLine(3, "Error: invalid output type");
        mStatus = 2;
    }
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
        LogLine(3, "Error: File " + m_narrowPath + " failed to open: " + std::strerror(error));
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
    if (mStatus == 2 && m_connection) {
        try {
            m_connection->SendReset();
        } catch (const std::exception& e) {
            LogLine(3, std::string("Error: reset of the printer failed: ") + e.what());
        }
    }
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
    try {
        if (m_connection && !m_connection->EndJob(m_options.Abort, m_options.AbortContext)) {
            LogLine(3, "Error communicating with printer");
            mStatus = 2;
        }
    } catch (const std::exception& e) {
        LogLine(3, std::string("Error communicating with printer: ") + e.what());
        mStatus = 2;
    }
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
    if (mStatus == 2) {
        Log("In TransferData:  mStatus == ZENTROFAILED");
        return false;
    }
    if (length <= 0 || !data)
        return true;
    if (m_generatorChild)
        m_generatorChild->StopTiming();
    if (m_writeChild)
        m_writeChild->StartTiming();
    auto swapBack = [&] {
        if (m_writeChild)
            m_writeChild->StopTiming();
        if (m_generatorChild)
            m_generatorChild->StartTiming();
    };
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool fileGood = true;
    if (m_output) {
        if (Canceled()) {
            Log("Canceled");
            mStatus = 2;
            return false;
        }
        m_output->write(reinterpret_cast<const char*>(bytes), length);
        fileGood = static_cast<bool>(*m_output);
        if (!m_connection) {
            swapBack();
            if (!fileGood) {
                LogLine(6, "Error writing: only wrote 0 bytes");
                mStatus = 2;
            }
            return fileGood;
        }
    }
    int64_t sent = 0;
    if (m_connection) {
        const BackendSettings settings = GetBackendSettings();
        int64_t remaining = length;
        int tries = 0;
        auto reference = std::chrono::steady_clock::now();
        const int64_t timeout = m_options.SendTimeout;
        while (remaining > 0) {
            if (Canceled()) {
                Log("Canceled");
                mStatus = 2;
                return false;
            }
            int n = 0;
            try {
                n = m_connection->SendData(bytes + sent, static_cast<int>(std::min<int64_t>(remaining, kPiece)),
                                           m_options.Abort, m_options.AbortContext, -1, 5);
            } catch (const std::exception& e) {
                LogLine(3, std::string("Error: exception in TransferData: ") + e.what());
                mStatus = 2;
                break;
            }
            if (n <= 0) {
                bool timedOut = false;
                if (timeout <= 0) {
                    ++tries;
                    std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(tries) * settings.backOffUnitMs));
                    timedOut = tries >= 10;
                } else {
                    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - reference)
                                            .count();
                    timedOut = waited >= timeout;
                }
                if (timedOut || Abort()) {
                    LogLine(3, "Error: timed out in TransferData");
                    mStatus = 2;
                    break;
                }
                continue;
            }
            reference = std::chrono::steady_clock::now();
            sent += n;
            remaining -= n;
        }
    }
    swapBack();
    if (!fileGood || sent != length) {
        LogLine(6, "Error writing: only wrote " + std::to_string(sent) + " bytes");
        mStatus = 2;
        return false;
    }
    return true;
}

void SwathFilePrinter::SetProgress(double percent)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_worker)
        return;
    // Values outside 0 to 100 are held to the range.
    m_worker->SetProgress(std::min(1.0, std::max(0.0, percent / 100.0)));
}

} // namespace Zentro
} // namespace Velbrook
