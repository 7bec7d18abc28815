#pragma once
// The swath back-end: the output back-end of the printers that take swath
// records. For each layer it runs the swath generator (Passweaver) on the
// head-image job file and forwards the record stream to the printer's
// Linkwell connection (network or USB), to the job's output file, or to
// both. Between jobs it keeps an idle network printer's connection alive
// (a frame of opcode 64, empty payload, every keep-alive interval).
//
// Threads: every operation takes the back-end's recursive lock; the
// generator calls TransferData and SetProgress on the thread that runs
// SendLayer. GetCachedStatus takes only a small lock of its own, so the
// printer list can read it while a job holds the back-end. The keep-alive
// thread runs between CloseLayerFile and the next OpenLayerFile, GetStatus,
// EndJob or Detach, each of which stops it and waits for it.
// Results: 0 success, 2 failure (logged); 2 is sticky until a status query
// or a new generator resets it.

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printjob/zentro_printer.h"
#include "swathgen/passweaver.h"

namespace Velbrook {

class PrinterCommBase;

namespace Zentro {

class SwathFilePrinter final : public Quorvan::PWCallbackInterface, public ZentroPrinter {
public:
    static constexpr int32_t kCode = 0x10000;

    SwathFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                     const std::string& connection, const std::string& type = std::string());
    ~SwathFilePrinter() override;

    int32_t Attach(const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t Detach() override;
    int32_t ReservedA() override;
    int32_t GetStatus(PrinterStatus& status) override;
    int32_t StartJob() override;
    int32_t Connect(const PrinterJobOptions& options) override;
    int32_t EndJob() override;
    int32_t OpenLayerFile(const std::wstring& path) override;
    int32_t SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t CloseLayerFile() override;
    int32_t ReservedB() override;
    int32_t ReservedC(int32_t) override;
    int32_t ReservedD() override;
    int32_t Log(const std::string& text) override;
    int32_t LayerCount() override;
    int32_t GetLayerColors(int32_t index, std::vector<std::string>& colors) override;

    // The record stream of the generator (see passweaver.h).
    bool TransferData(void* data, std::int32_t length) override;
    void SetProgress(double percent) override;

    // The last status record and result, without waiting for a job.
    int32_t GetCachedStatus(PrinterStatus& status) const;
    // The printer connection; null when there is none.
    std::shared_ptr<PrinterCommBase> GetConnection() const;
    // GetStatus without waiting for a job that holds the back-end: then the
    // state is 3 (attached to a job).
    int32_t GetStatusUnlessBusy(PrinterStatus& status);
    // Marks the printer as a search just found it: status ready, stamped
    // now, result 0.
    void MarkFound();

    // The registry's back-ends after a discovery of `level`
    // (printers/backend_registry.h).
    static std::vector<std::shared_ptr<ZentroPrinter>> Discover(int level);

private:
    void MakeConnection();
    void StopKeepAlive();
    void StartKeepAlive();
    void ReleaseGenerator();

    mutable std::recursive_mutex m_lock;
    int32_t mStatus = 0;
    mutable std::mutex m_statusLock;
    PrinterStatus m_lastStatus;
    int32_t m_lastResult = 0;
    std::wstring m_path;
    std::string m_narrowPath;
    std::ifstream m_stream;
    bool m_globalSeen = false;
    bool m_attached = false;
    bool m_firstLayer = true;
    Quorvan::Passweaver* m_generator = nullptr;
    std::shared_ptr<Progress::Worker> m_worker;
    PrinterJobOptions m_options;
    std::shared_ptr<std::ofstream> m_output;
    std::shared_ptr<PrinterCommBase> m_connection;
    std::shared_ptr<Progress::Worker> m_generatorChild, m_writeChild;
    // The keep-alive thread and its stop request.
    std::thread m_keepAlive;
    std::mutex m_keepAliveLock;
    std::condition_variable m_keepAliveWake;
    bool m_keepAliveStop = false;
};

} // namespace Zentro
} // namespace Velbrook
