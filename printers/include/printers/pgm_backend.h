#pragma once
// The PGM dump back-end: a diagnostic print-to-file printer ("PBM file
// printer") that writes every colour plane of every layer of a head-image
// job file as a Netpbm image: "<base>_img<layer>_<colour>.pbm" (P4, rows as
// stored) for 1-bit layers, ".pgm" (P5, one byte per dot, maxval
// 2^bits - 1) for 2 to 8 bits. The images go beside the job's final output
// file, or without one into the user's private folder "tintora-pgm-<uid>"
// of the temporary folder.
//
// Threads: one job at a time drives it (the job queue's printer lock); it
// has no lock of its own. Results: 0 done, 1 a layer index out of range,
// 2 a failure (logged).

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printjob/zentro_printer.h"

namespace Velbrook {
namespace Zentro {

class PBMPrinter final : public ZentroPrinter {
public:
    static constexpr int32_t kCode = 0x10001;

    PBMPrinter();
    // The back-end of a saved PGM dump printer.
    PBMPrinter(const std::string& id, const std::string& name, const std::string& type);
    ~PBMPrinter() override;

    int32_t Attach(const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t Detach() override { return mStatus; }
    int32_t ReservedA() override { return mStatus; }
    int32_t GetStatus(PrinterStatus& status) override;
    int32_t StartJob() override { return mStatus; }
    int32_t Connect(const PrinterJobOptions& options) override;
    int32_t EndJob() override { return mStatus; }
    int32_t OpenLayerFile(const std::wstring& path) override;
    int32_t SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker) override;
    int32_t CloseLayerFile() override;
    int32_t ReservedB() override { return mStatus; }
    int32_t ReservedC(int32_t) override { return mStatus; }
    int32_t ReservedD() override { return mStatus; }
    int32_t Log(const std::string& text) override;

    // The name of an image file: "<base>_img<index>_<colour>.pbm" or ".pgm";
    // the colour name with every character but letters, digits, "-" and "_"
    // replaced by "_".
    // A list holding the process-wide PGM dump back-end (made when there is
    // none; at level 0 first from the saved "PBM" printer).
    static std::vector<std::shared_ptr<ZentroPrinter>> Discover(int level);

    static std::string ImageName(const std::string& base, int32_t index, const std::string& colour, uint32_t bits);

private:
    // Writes the images of a checked layer record.
    int32_t WriteImages(int32_t index, const LayerRecord& record, const std::shared_ptr<Progress::Worker>& worker);

    int32_t mStatus = 0;
    PrinterJobOptions m_options;
    std::wstring m_path;
    std::string m_narrowPath;
    std::unique_ptr<std::ifstream> m_stream;
    int32_t m_layer = 0;
};

} // namespace Zentro
} // namespace Velbrook
