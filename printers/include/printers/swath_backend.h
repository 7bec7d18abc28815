#pragma once
// The swath back-end: the output back-end of the printers that take swath
// records. For each layer it runs the swath generator (Passweaver) on the
// head-image job file and forwards the record stream to the printer's
// Linkwell connection (network or USB), to the job's output file, or to
// both. Between jobs it keeps an idle network printer's connection alive
// (a frame of opcode 64, empty payload, every keep-alive interval).
//
// Threads and results as for every stream back-end (stream_backend.h). The
// keep-alive thread runs between CloseLayerFile and the next OpenLayerFile,
// GetStatus, EndJob or Detach, each of which stops it and waits for it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printers/stream_backend.h"

namespace Velbrook {
namespace Zentro {

class SwathFilePrinter final : public StreamBackend {
public:
    static constexpr int32_t kCode = 0x10000;

    SwathFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                     const std::string& connection, const std::string& type = std::string());
    ~SwathFilePrinter() override;

    int32_t Detach() override;
    int32_t GetStatus(PrinterStatus& status) override;
    int32_t CloseLayerFile() override;

    // The registry's back-ends after a discovery of `level`
    // (printers/backend_registry.h).
    static std::vector<std::shared_ptr<ZentroPrinter>> Discover(int level);

private:
    void MakeProducer() override;
    void ReleaseProducer() override;
    bool HasProducer() const override { return m_generator != nullptr; }
    bool Produce(const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t ReadLayers() override;
    void MakeConnection() override;

    void StopKeepAlive();
    void StartKeepAlive();

    bool m_globalSeen = false;
    Quorvan::Passweaver* m_generator = nullptr;
    // The keep-alive thread and its stop request.
    std::thread m_keepAlive;
    std::mutex m_keepAliveLock;
    std::condition_variable m_keepAliveWake;
    bool m_keepAliveStop = false;
};

} // namespace Zentro
} // namespace Velbrook
