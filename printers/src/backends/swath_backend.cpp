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
    : StreamBackend(name, id, connectionType, connection, type, kCode, "Passweaver", "NativePassweaver")
{
}

// The keep-alive thread uses members of this object, and destroying a std::thread that is still
// joinable ends the program, so it must be stopped here.
SwathFilePrinter::~SwathFilePrinter()
{
    ReleaseProducer();
}

// Releasing first keeps a second StartJob without an EndJob from leaking the generator. Needs the
// options from Connect for the configuration folder.
void SwathFilePrinter::MakeProducer()
{
    ReleaseProducer();
    m_generator = Quorvan::Passweaver::Create(this, SerializationHelper::NarrowPath(m_options.ConfigFolder).c_str());
}

void SwathFilePrinter::ReleaseProducer()
{
    StopKeepAlive();   // the generator goes with the job: so does the idle connection's keep-alive
    if (m_generator)
        Quorvan::Passweaver::Delete(m_generator);
    m_generator = nullptr;
}

bool SwathFilePrinter::Produce(const std::shared_ptr<Progress::Worker>& worker)
{
    // SendLayer has checked that there is a producer. A cancelled job also ends as false, but is
    // not logged as an error.
    if (m_generator->Generate(m_narrowPath.c_str(), m_firstLayer))
        return true;
    if (!(worker && worker->IsCanceled()))
        LogLine(3, "Error sending data to printer");
    return false;
}

int32_t SwathFilePrinter::ReadLayers()
{
    boost::system::error_code ec;
    const std::uint64_t size = fs::file_size(m_narrowPath, ec);
    const int32_t result = ScanLayerFile(m_stream, ec ? 0 : size, m_narrowPath, m_layers, m_globalSeen, LogLine);
    // The idle frames must stop before the layer's data goes out on the same connection. After a
    // failed scan no data follows, so they go on.
    if (result == 0)
        StopKeepAlive();
    return result;
}

// Does nothing if a connection exists or no address is set. On failure m_connection stays null and
// the callers deal with that.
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
            // The deleter hands the object back to the class that made it, instead of using a
            // plain delete.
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

// Keeps an idle Ethernet connection in use between layer files. The stop flag is reset before the
// thread starts, or the thread would end at once.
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
            // The thread's own copy counts as one, so a count of 1 means that nobody else holds
            // the connection.
            if (connection.use_count() <= 1)
                break;   // the back-end let the connection go
            // The lock is free during the send, so StopKeepAlive can set the flag without waiting
            // for the network.
            hold.unlock();
            // An exception leaving the thread would end the program; a failed frame is simply
            // tried again after the interval.
            try {
                connection->SendData(frame, 5, nullptr, nullptr, -1, 5);
            } catch (const std::exception&) {
            }
            hold.lock();
            // The predicate ends the wait early on a stop and guards against spurious wake-ups.
            m_keepAliveWake.wait_for(hold, interval, [this] { return m_keepAliveStop; });
        }
    });
}

// Returns only when the thread has ended, so no frame follows. Callers may hold m_lock, because
// the thread never takes it. A thread that ended by itself is still joined here.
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

int32_t SwathFilePrinter::Detach()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Stopped first, as the thread's copy would otherwise keep the connection open after the base
    // class let it go.
    StopKeepAlive();
    return StreamBackend::Detach();
}

int32_t SwathFilePrinter::GetStatus(PrinterStatus& status)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_attached)
        StopKeepAlive();   // the query makes a connection of its own
    return StreamBackend::GetStatus(status);
}

int32_t SwathFilePrinter::CloseLayerFile()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    StreamBackend::CloseLayerFile();
    // Started after the file is closed; it runs until the next good scan, the end of the job or
    // Detach.
    StartKeepAlive();
    return mStatus;
}

} // namespace Zentro
} // namespace Velbrook
