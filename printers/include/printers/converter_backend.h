#pragma once
// The converter back-end: the output back-end of the printers that take the
// printer maker's page language instead of swath records. A job arrives as
// one PJL raster file; SendLayer runs the converter program Kestrelconv on
// it (as an outside-program job of the job queue), checks the PJL trailer of
// the converted file and streams it to the printer over TCP (the converter
// port of the back-end settings, 3782 by default), to the job's output file,
// or to both.
//
// Kestrelconv is looked for beside the running program; the environment
// variable TINTORA_KESTRELCONV names another program file (tests).
//
// Threads: every operation takes the back-end's recursive lock; the
// conversion runs on the thread that calls SendLayer and waits for the
// program in steps of 500 ms, looking at the worker's cancel request after
// each. GetCachedStatus takes only a small lock of its own.
// Results: 0 success, 2 failure (logged); 2 is sticky until a status query
// or a new job start resets it. The converted file ("velbrook…" in the
// user's private temporary folder "tintora-convert-<uid>") is removed on
// every path, a cancelled conversion included.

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

class PelltreeFilePrinter final : public Quorvan::PWCallbackInterface, public ZentroPrinter {
public:
    static constexpr int32_t kCode = 0x10000;

    class PelltreeConverter;

    PelltreeFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                        const std::string& connection, const std::string& type = std::string());
    ~PelltreeFilePrinter() override;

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

    // The converted job, piece by piece, to the output file and/or printer.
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

    // The converter program's path: $TINTORA_KESTRELCONV when set, else
    // "Kestrelconv" in the folder of the running program.
    static std::string ConverterProgramPath();

private:
    void MakeConnection();

    mutable std::recursive_mutex m_lock;
    int32_t mStatus = 0;
    mutable std::mutex m_statusLock;
    PrinterStatus m_lastStatus;
    int32_t m_lastResult = 0;
    std::wstring m_path;
    std::ifstream m_stream;
    bool m_attached = false;
    bool m_firstLayer = true;
    std::shared_ptr<PelltreeConverter> m_converter;
    std::shared_ptr<Progress::Worker> m_worker;
    PrinterJobOptions m_options;
    std::shared_ptr<std::ofstream> m_output;
    std::shared_ptr<PrinterCommBase> m_connection;
    std::shared_ptr<Progress::Worker> m_converterChild, m_writeChild;
};

// The page-language printer connection on the converter port: connects
// without waiting when made; GetStatus waits for the connection up to the
// converter status wait. Job start and end only check the connection; the
// reset sends nothing. Sends honour the abort callback and give up after
// the time-out of one call (-1: the converter send wait), answering the
// count written so far.
std::shared_ptr<PrinterCommBase> MakePelltreePrinter(const std::string& address);

} // namespace Zentro
} // namespace Velbrook
