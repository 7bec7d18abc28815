#pragma once
// The output back-end of one printer: what a print job drives to put
// head-image layer files onto a printer, into a print file or into PGM
// dumps. Every printer entry owns one back-end; the concrete back-ends
// (swath, converter, PGM dump) live in the printers folder.
//
// Result codes: 0 success, 1 rejected request, 2 (ZENTROFAILED) failure.
// The base class answers 2 for every operation and 1 (with zeroed outputs)
// for every layer accessor while it holds no layer records.
// Threads: operations are called from job runner threads; each back-end
// states its own locking. ID, Name, Type, connection type and Connection
// are set at construction and read-only afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printjob/printer_job_options.h"
#include "printjob/printer_status.h"

namespace Velbrook {

namespace Progress { class Worker; }

namespace Zentro {

constexpr int32_t ZENTROOK = 0;
constexpr int32_t ZENTROREJECTED = 1;
constexpr int32_t ZENTROFAILED = 2;

// One layer of an opened layer file.
struct LayerRecord {
    std::vector<std::string> Colors;   // colour names, in plane order
    uint32_t HDots = 0;                // dots across
    uint32_t VDots = 0;                // dots down
    uint64_t CounterA = 0;             // not filled by any back-end
    uint64_t CounterB = 0;
    uint32_t BitsPerPixel = 1;
    uint32_t Value = 1;
    // Stream positions (bytes from the start of the file).
    uint64_t HeaderStart = 0;          // the layer's "<header" line
    uint64_t HeaderEnd = 0;            // the end of the "</header>" line
    uint64_t PreviewStart = 0;         // the preview, when PreviewSize is not 0
    uint64_t PreviewSize = 0;
    uint64_t DataStart = 0;            // the first pixel byte
    uint64_t DataEnd = 0;              // one past the last pixel byte
};

class ZentroPrinter {
public:
    // Connection types, as the printer entry stores them.
    enum ConnectionType : int32_t { kFile = 0, kUSB = 1, kEthernet = 2, kInvalid = 3 };

    ZentroPrinter() = default;
    ZentroPrinter(std::string id, std::string name, std::string type, int32_t code, int32_t connectionType,
                  std::string connection);
    ZentroPrinter(const ZentroPrinter&) = delete;
    ZentroPrinter& operator=(const ZentroPrinter&) = delete;
    virtual ~ZentroPrinter();

    virtual int32_t Attach(const std::shared_ptr<Progress::Worker>& worker);
    virtual int32_t Detach();
    virtual int32_t ReservedA();
    virtual int32_t GetStatus(PrinterStatus& status);
    virtual int32_t StartJob();
    virtual int32_t Connect(const PrinterJobOptions& options);
    virtual int32_t EndJob();
    virtual int32_t OpenLayerFile(const std::wstring& path);
    virtual int32_t SendLayer(int32_t index, const std::shared_ptr<Progress::Worker>& worker);
    virtual int32_t CloseLayerFile();
    virtual int32_t ReservedB();
    virtual int32_t ReservedC(int32_t ignored);
    virtual int32_t ReservedD();
    virtual int32_t Log(const std::string& text);
    virtual int32_t LayerCount();
    // Each accessor zeroes its outputs, then answers 1 for an index not
    // below LayerCount, else copies the record's fields and answers 0.
    virtual int32_t GetLayerColors(int32_t index, std::vector<std::string>& colors);
    virtual int32_t GetLayerDots(int32_t index, uint32_t& hdots, uint32_t& vdots);
    virtual int32_t GetLayerCounters(int32_t index, uint64_t& a, uint64_t& b);
    virtual int32_t GetLayerCountersB(int32_t index, uint64_t& a, uint64_t& b);
    virtual int32_t GetLayerBits(int32_t index, uint32_t& bits);
    virtual int32_t GetLayerValue(int32_t index, uint32_t& value);

    const std::string& GetID() const { return m_ID; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetType() const { return m_Type; }
    int32_t GetCode() const { return m_code; }
    int32_t GetConnectionType() const { return m_connectionType; }
    const std::string& GetConnection() const { return m_Connection; }

protected:
    // The record at `index`; null when the index is out of range. Callers
    // hold whatever lock guards m_layers.
    const LayerRecord* Layer(int32_t index) const;

    std::string m_ID;
    std::string m_Name;
    std::string m_Type;
    int32_t m_code = 0;
    int32_t m_connectionType = kInvalid;
    std::string m_Connection;
    std::vector<LayerRecord> m_layers;   // filled by OpenLayerFile
};

} // namespace Zentro
} // namespace Velbrook
