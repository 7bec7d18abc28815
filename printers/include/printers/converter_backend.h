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
// Threads and results as for every stream back-end (stream_backend.h); the
// conversion runs on the thread that calls SendLayer and waits for the
// program in steps of 500 ms, looking at the worker's cancel request after
// each. The converted file ("velbrook…" in the
// user's private temporary folder "tintora-convert-<uid>") is removed on
// every path, a cancelled conversion included.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printers/stream_backend.h"

namespace Velbrook {

class PrinterCommBase;

namespace Zentro {

class PelltreeFilePrinter final : public StreamBackend {
public:
    static constexpr int32_t kCode = 0x10000;

    class PelltreeConverter;

    PelltreeFilePrinter(const std::string& name, const std::string& id, int32_t connectionType,
                        const std::string& connection, const std::string& type = std::string());
    ~PelltreeFilePrinter() override;

    // The registry's back-ends after a discovery of `level`
    // (printers/backend_registry.h).
    static std::vector<std::shared_ptr<ZentroPrinter>> Discover(int level);

    // The converter program's path: $TINTORA_KESTRELCONV when set, else
    // "Kestrelconv" in the folder of the running program.
    static std::string ConverterProgramPath();

private:
    void MakeProducer() override;
    void ReleaseProducer() override;
    bool HasProducer() const override { return m_converter != nullptr; }
    bool Produce(const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t ReadLayers() override;
    void MakeConnection() override;

    std::shared_ptr<PelltreeConverter> m_converter;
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
