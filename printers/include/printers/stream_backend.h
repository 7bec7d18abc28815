#pragma once
// What the swath and converter back-ends share: both turn an opened layer
// file into a byte stream (the swath generator's records, the converter's
// page-language file) that goes to the job's output file and/or the
// printer's connection. This class holds the job state, the transfer of
// the stream, the cached status record and the job's steps that do not
// depend on how the stream is made; each back-end supplies its producer
// (made per job, run per layer) and its own status query.
//
// Threads: every operation takes the back-end's recursive lock; the
// producer calls TransferData and SetProgress on the thread that runs
// SendLayer. GetCachedStatus takes only a small lock of its own, so the
// printer list can read it while a job holds the back-end.
// Results: 0 success, 2 failure (logged); 2 is sticky until a status query
// or a new job start resets it.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printjob/zentro_printer.h"
#include "swathgen/passweaver.h"

namespace Velbrook {

class PrinterCommBase;

namespace Zentro {

class StreamBackend : public Quorvan::PWCallbackInterface, public ZentroPrinter {
public:
    int32_t Attach(const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t Detach() override;
    int32_t ReservedA() override;
    // Ready, unreachable or invalid from a connection made for the query
    // (file printers are always ready); attached (3) while a job holds it.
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

    // The stream, piece by piece, to the output file and/or printer.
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

protected:
    // `producer` names the stream's maker in the job's timing ("Passweaver")
    // and `producerClass` in log lines ("NativePassweaver").
    StreamBackend(const std::string& name, const std::string& id, int32_t connectionType,
                  const std::string& connection, const std::string& type, int32_t code, std::string producer,
                  std::string producerClass);

    // The producer of one job: made by StartJob (throws on failure),
    // released by EndJob, present or not.
    virtual void MakeProducer() = 0;
    virtual void ReleaseProducer() = 0;
    virtual bool HasProducer() const = 0;
    // Runs the producer on the opened layer file; false on failure (logged
    // unless the job was cancelled). Called under the printer lock.
    virtual bool Produce(const std::shared_ptr<Progress::Worker>& worker) = 0;
    // Fills m_layers from the opened m_stream; a non-zero result fails
    // OpenLayerFile with it (logged).
    virtual int32_t ReadLayers() = 0;
    // Makes m_connection when the printer has one and none is open.
    virtual void MakeConnection() = 0;

    mutable std::recursive_mutex m_lock;
    int32_t mStatus = 0;
    std::wstring m_path;
    std::string m_narrowPath;
    std::ifstream m_stream;
    bool m_attached = false;
    bool m_firstLayer = true;
    std::shared_ptr<Progress::Worker> m_worker;
    PrinterJobOptions m_options;
    std::shared_ptr<std::ofstream> m_output;
    std::shared_ptr<PrinterCommBase> m_connection;

private:
    const std::string m_producer;
    const std::string m_producerClass;
    std::shared_ptr<Progress::Worker> m_producerChild, m_writeChild;
    mutable std::mutex m_statusLock;
    PrinterStatus m_lastStatus;
    int32_t m_lastResult = 0;
};

} // namespace Zentro
} // namespace Velbrook
