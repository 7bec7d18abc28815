// The page-language side of Kestrelconv: the PJL header, the raster preamble
// and header, the bands handed to the raster library, the end block and the
// trailer of one job.
#pragma once

#include "rawconv/job_settings.h"
#include "quire/qel.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace Velbrook {
namespace RawConv {

// The fixed value of "@PJL SET OTHER", a constant of the printer family.
extern const char* const kOtherValue;

// The built-in print conditions: 24 rows of twenty words.
const PrintCondition& PrintConditionRow(int row);
// Print group (1 to 3) and step (0 to 2) of print modes 0 to 6.
int PrintGroupOf(int printMode);
int PrintStepOf(int printMode);
// Row of the table for a colour-count flag and a print mode.
int PrintConditionRowIndex(int colorCountFlag, int printMode);

extern const uint8_t kRasterPreamble[14];
extern const uint8_t kEndBlock[9];

// One job's conversion state, from the setup after the checks to the end of
// the job. Releases the slot area and the library resource when destroyed.
class ConversionContext {
public:
    // Output bytes go to out (the library's as well, through the write
    // callback); messages to err.
    ConversionContext(const RawJobSettings& settings, std::FILE* out, std::FILE* err);
    ~ConversionContext();
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    // Obtains the library resource, sets the print condition and lays out
    // the band slots. False (after a message) when the job cannot go on.
    bool SetupConversion();
    // The UEL and the PJL header lines, with the thumbnail when it has bytes.
    void WritePageHeader(const std::vector<uint8_t>& thumbnail);
    void WriteRasterPreamble();
    void WriteRasterHeader();
    // The memory of the slot that band number bandNumber goes to, BandSize()
    // bytes, where the reader may store the band's lines in place; null
    // before the setup succeeded. Slots share a small amount of memory that
    // is reused across bands and jobs and only touched as lines are stored.
    uint8_t* SlotFor(uint32_t bandNumber);
    // Hands one band of BandSize() bytes to the library; a band stored in
    // place (SlotFor) is not copied.
    void SubmitBand(const uint8_t* band, uint32_t count, uint32_t bandNumber);
    // End-of-page request, end block and trailer; releases the slots and the
    // library resource.
    void FinishJob(uint32_t bandNumber);
    // Releases the slots and the library resource (also done on destruction).
    void Release();

    uint32_t SlotCount() const { return m_SlotCount; }
    uint32_t BandSize() const { return m_BandSize; }
    const PrintCondition& Condition() const { return m_Condition; }
    const RawJobSettings& Settings() const { return m_Settings; }
    // True while no write to the output has failed.
    bool OutputGood() const { return m_OutputGood; }

    // Writes bytes to the output (used by the library's write callback).
    void Write(const void* bytes, size_t count);

private:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    RawJobSettings m_Settings;
    std::FILE* m_Out;
    std::FILE* m_Err;
    bool m_OutputGood = true;

    int m_PrintGroup = 0;
    int m_PrintStep = 0;
    int m_ColorCountFlag = 0;
    int m_MediaCode = 1;

    QelHandle m_Handle = nullptr;
    bool m_HaveResource = false;
    QelCallbacks m_Callbacks = {};
    PrintCondition m_Condition = {};
    ColorLayout m_ColorLayout = {};
    ImageGeometry m_Geometry = {};
    BandLayout m_BandLayout = {};
    uint8_t m_PlaneList[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint32_t m_Result1 = 0;
    uint32_t m_Result2 = 0;

    uint8_t* m_SlotArea = nullptr;
    uint8_t* m_SlotAddress[256] = {};
    uint32_t m_SlotByteCount[256] = {};
    uint32_t m_SlotCount = 0;
    uint32_t m_BandSize = 0;
};

} // namespace RawConv
} // namespace Velbrook
