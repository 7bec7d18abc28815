/*
 * Writes one converted job to an output stream: PJL text, a binary raster header, the bands coded
 * by the QEL library, and a closing trailer. SetupConversion comes first, because the headers use
 * values it derives. The caller then fills the memory from SlotFor, passes each band to SubmitBand
 * and ends with FinishJob. Coded bytes come back through a C callback that finds its
 * ConversionContext in a thread-local pointer, so library output and header text pass through the
 * same Write, in call order. The band memory belongs to the thread, not to the context.
 */
#include "rawconv/page_output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>

namespace Velbrook {
namespace RawConv {

const char* const kOtherValue = "0000000000A7C5";

const uint8_t kRasterPreamble[14] = {0x20, 0x80, 0x01, 0x00, 0x04, 0x03, 0x02,
                                     0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
const uint8_t kEndBlock[9] = {0x23, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x04};

namespace {

// Words 0 to 12 of the rows in use; word 13 is 1 and words 14 to 19 are 0 in
// every row. Rows the print-mode rule cannot give stay zero.
struct RowWords {
    int Row;
    uint32_t W[13];
};

// The row numbers are the ones PrintConditionRowIndex can give: 3, 4, 5 and 8 to 11 for eight
// colours, and the same plus 12 for four. Word 1 is 0 here because SetupConversion puts the
// direction there.
const RowWords kRowsInUse[] = {
    {3, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {4, {0, 0, 1, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
    {5, {0, 0, 1, 5, 0, 1, 2, 1, 2, 0, 0, 0, 0}},
    {8, {0, 0, 2, 5, 0, 2, 4, 2, 4, 0, 0, 0, 0}},
    {9, {0, 0, 1, 13, 0, 4, 7, 4, 7, 0, 0, 0, 0}},
    {10, {0, 0, 2, 13, 0, 2, 4, 2, 4, 0, 0, 0, 0}},
    {11, {0, 0, 4, 7, 0, 2, 2, 2, 2, 0, 0, 0, 0}},
    {15, {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {16, {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {17, {0, 0, 1, 5, 0, 0, 1, 0, 2, 0, 0, 0, 0}},
    {20, {0, 0, 2, 5, 0, 2, 1, 2, 1, 0, 0, 0, 0}},
    {21, {0, 0, 1, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {22, {0, 0, 2, 13, 0, 2, 1, 2, 1, 0, 0, 0, 0}},
    {23, {0, 0, 4, 7, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
};

// Spreads the short list above into 24 full rows, so that a row can be reached by its index. The
// zeroing must come first, since only words 0 to 13 of the listed rows are filled in afterwards.
struct ConditionTable {
    PrintCondition Rows[24];
    ConditionTable()
    {
        std::memset(Rows, 0, sizeof Rows);
        for (const RowWords& r : kRowsInUse) {
            for (int i = 0; i < 13; ++i)
                Rows[r.Row].Words[i] = r.W[i];
            Rows[r.Row].Words[13] = 1;
        }
    }
};

// Indexed by print mode without a check. CheckJobSettings refuses modes above 6, and the two
// arrays must grow together with that limit.
const int kGroupOfMode[7] = {1, 1, 1, 2, 3, 3, 3};
const int kStepOfMode[7] = {0, 1, 2, 2, 0, 1, 2};

// The context whose job is being converted on this thread: the library's
// write callback appends to its output.
thread_local ConversionContext* t_Active = nullptr;

std::FILE* ErrStream() { return stderr; }

// Returns 0 or -1, and leaves a null block after a failed allocation. A size of 0 asks for one
// byte, because malloc(0) may return null and would then look like a failure.
int32_t CFunc_QelAlloc(uint32_t size, void** block)
{
    if (!block) {
        std::fputs("can't access pointer to alloc pointer.\n", ErrStream());
        return -1;
    }
    *block = std::malloc(size ? size : 1);
    if (!*block) {
        std::fputs("CFunc_QelAlloc::CAN'T ALLOCATE !\n", ErrStream());
        return -1;
    }
    return 0;
}

int32_t CFunc_QelFree(void* block)
{
    std::free(block);
    return 0;
}

// Differs from CFunc_QelAlloc in that the block comes back filled with zeros.
int32_t CFunc_QelScanAlloc(void*, uint32_t size, void** block)
{
    if (!block) {
        std::fputs("can't access pointer to alloc pointer.\n", ErrStream());
        return -1;
    }
    *block = std::calloc(size ? size : 1, 1);
    if (!*block) {
        std::fputs("CFunc_QelScanAlloc::CAN'T ALLOCATE !\n", ErrStream());
        return -1;
    }
    return 0;
}

// A zero isScan only causes a message; the block is freed in both cases.
int32_t CFunc_QelScanFree(void*, void* block, int32_t isScan)
{
    if (isScan == 0)
        std::fprintf(ErrStream(), "\n == not Scan data=0x%08x ==\n",
                     unsigned(reinterpret_cast<uintptr_t>(block)));
    std::free(block);
    return 0;
}

// The pointer arguments are ignored and t_Active decides where the bytes go. That is why
// SetupConversion, SubmitBand and FinishJob each set it before they call the library.
int32_t CFunc_QelWrite(void*, void*, const void* bytes, uint32_t count)
{
    if (!t_Active)
        return -1;
    t_Active->Write(bytes, count);
    return t_Active->OutputGood() ? 0 : -1;
}

int32_t CFunc_QelIdle(void*)
{
    return 0;
}

// Memory behind the band slots. The library finishes with a slot before
// QEL_PixelRelocate returns, so every slot index can share one band's
// memory: the reader stores a band's lines there and the library codes them
// in place. The memory comes straight from the system, is reused by the
// following bands and jobs of this thread, and costs nothing until lines are
// stored in it, so a job holds only what its rows actually touch.
class SlotMemory {
public:
    ~SlotMemory()
    {
        if (m_Block)
            munmap(m_Block, m_Bytes);
    }

    // Gives back the present block when it is large enough, with the old contents still in it;
    // only a new mapping starts as zeros. Growing unmaps the old block, so pointers from an
    // earlier call become invalid. Returns null when the system refuses.
    uint8_t* Get(size_t bytes)
    {
        if (bytes <= m_Bytes)
            return m_Block;
        if (m_Block)
            munmap(m_Block, m_Bytes);
        // Cleared before mmap, so that after a failure the destructor doesn't unmap the old block
        // a second time and the next call tries again.
        m_Block = nullptr;
        m_Bytes = 0;
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        m_Block = static_cast<uint8_t*>(block);
        m_Bytes = bytes;
        return m_Block;
    }

private:
    uint8_t* m_Block = nullptr;
    size_t m_Bytes = 0;
};

// All contexts of a thread share this block, so a thread must finish one job before it stores
// bands of another.
thread_local SlotMemory t_SlotMemory;

void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Most significant byte first on any host: 70000 is 0x00011170 and is stored as 00 01 11 70.
void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

// The table is built on the first call, and C++ lets just one thread do that. The row must be 0 to
// 23 and is not checked here.
const PrintCondition& PrintConditionRow(int row)
{
    static const ConditionTable table;
    return table.Rows[row];
}

int PrintGroupOf(int printMode) { return kGroupOfMode[printMode]; }
int PrintStepOf(int printMode) { return kStepOfMode[printMode]; }

// Four colours (flag 1) in mode 5, which is group 3 and step 1, give 12 + 9 + 1 = 22. Eight
// colours in mode 3, group 2 and step 2, give 0 + 6 + 2 = 8.
int PrintConditionRowIndex(int colorCountFlag, int printMode)
{
    return 12 * colorCountFlag + 3 * PrintGroupOf(printMode) + PrintStepOf(printMode);
}

ConversionContext::ConversionContext(const RawJobSettings& settings, std::FILE* out, std::FILE* err)
    : m_Settings(settings), m_Out(out), m_Err(err)
{
}

// Covers jobs that end before FinishJob; after FinishJob there is nothing left to free.
ConversionContext::~ConversionContext()
{
    Release();
}

// A short write clears m_OutputGood and later calls then do nothing, so the output stops at the
// failure instead of going on with a gap.
void ConversionContext::Write(const void* bytes, size_t count)
{
    if (count == 0 || !m_OutputGood)
        return;
    if (std::fwrite(bytes, 1, count, m_Out) != count)
        m_OutputGood = false;
}

void ConversionContext::Line(const char* format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    // n leaves out the terminator, so 1023 characters are the most that fit; 1024 already take the
    // second path.
    if (size_t(n) < sizeof small) {
        Write(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again for the second
    // pass.
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    Write(big.data(), size_t(n));
}

// Must succeed before headers or bands are written. On failure a message goes to m_Err and the
// result is false; a resource already taken stays with the context until Release frees it.
bool ConversionContext::SetupConversion()
{
    m_Callbacks.Alloc = &CFunc_QelAlloc;
    m_Callbacks.Free = &CFunc_QelFree;
    m_Callbacks.ScanAlloc = &CFunc_QelScanAlloc;
    m_Callbacks.ScanFree = &CFunc_QelScanFree;
    m_Callbacks.Write = &CFunc_QelWrite;
    m_Callbacks.Idle1 = &CFunc_QelIdle;
    m_Callbacks.Idle2 = &CFunc_QelIdle;
    m_Handle = nullptr;
    t_Active = this;

    uint32_t resourceSize = 0;
    QEL_GetResourceSize(&resourceSize);
    int32_t result = QEL_GetResource(&m_Handle, &m_Callbacks);
    if (result != 0) {
        std::fprintf(m_Err, "Can't get resource. : %d\n", result);
        std::fflush(m_Err);
        m_Handle = nullptr;
        return false;
    }
    // Set only after success, since Release relies on it to decide whether there is a handle to
    // free.
    m_HaveResource = true;

    const RawJobSettings& s = m_Settings;
    m_ColorCountFlag = s.ColorNum != 8 ? 1 : 0;
    m_PrintGroup = PrintGroupOf(s.PrintMode);
    m_PrintStep = PrintStepOf(s.PrintMode);
    m_MediaCode = 1;

    // This is a copy, so writing the direction into word 1 leaves the shared table as it was.
    m_Condition = PrintConditionRow(PrintConditionRowIndex(m_ColorCountFlag, s.PrintMode));
    m_Condition.Words[1] = s.Direction;

    m_ColorLayout.ColorOrder = m_Settings.Color;
    m_ColorLayout.BandInfo = uint32_t(kBandLines) | (150u << 16);
    // Stays 8 for four-colour jobs too; their last four entries then hold the 255 from ResetForJob
    // unless the job set them.
    m_ColorLayout.OrderCount = 8;

    m_Geometry = ImageGeometry{};
    m_Geometry.Width = s.Width;
    m_Geometry.Height = s.Height;
    m_Geometry.Width2 = s.Width;
    m_Geometry.Height2 = s.Height;
    m_Geometry.MainRes = s.MainRes;
    m_Geometry.SubRes = s.SubRes;
    m_Geometry.BitPerPixel = s.BitPerPixel;
    m_Geometry.ColorNum = s.ColorNum;

    m_BandLayout = BandLayout{};
    m_BandLayout.PlaneList = m_PlaneList;
    m_BandLayout.Width = s.Width;
    m_BandLayout.LinesPerBand = kBandLines;
    // Rounds up: 500 lines with 192 per band are 2 full bands and 116 lines more, so 3.
    m_BandLayout.BandCount = uint16_t(s.Height / kBandLines + (s.Height % kBandLines ? 1 : 0));
    m_BandLayout.ColorNum = s.ColorNum;
    m_BandLayout.One = 1;
    m_BandLayout.Zero = 0;

    QEL_SetPrintCondition(m_Handle, &m_Condition, &m_ColorLayout, &m_Geometry, &m_BandLayout,
                          &m_Result1, &m_Result2);

    uint64_t band = s.BandBytes();
    uint64_t slots = band ? kSlotAreaBytes / band : 0;
    if (slots == 0) {
        std::fputs("Out of range : Band size exceeds the slot area", m_Err);
        std::fflush(m_Err);
        return false;
    }
    m_BandSize = uint32_t(band);
    // A band of 1,572,864 bytes leaves room for 85 slots in the area; narrow jobs would get far
    // more and stop at 256. The count sets only how slot indexes wrap, as a single band's memory
    // is requested below.
    m_SlotCount = uint32_t(slots > 256 ? 256 : slots);
    m_SlotArea = t_SlotMemory.Get(m_BandSize);
    if (!m_SlotArea) {
        std::fputs("Can't allocate the band slots.", m_Err);
        std::fflush(m_Err);
        return false;
    }
    for (uint32_t i = 0; i < m_SlotCount; ++i) {
        m_SlotAddress[i] = m_SlotArea;
        m_SlotByteCount[i] = 0;
    }
    return true;
}

// DATE and TIME come from the local clock at the moment of writing, not from the job's own Date
// field. The thumbnail bytes follow their size line directly and have no line end, so a reader has
// to count them.
void ConversionContext::WritePageHeader(const std::vector<uint8_t>& thumbnail)
{
    const RawJobSettings& s = m_Settings;
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);

    Write("\x1b%-12345X", 9);
    Line("@PJL JOB NAME = \"%s\"\r\n", s.JobName.c_str());
    Line("@PJL SET JOB NAME = \"%s\"\r\n", s.JobName.c_str());
    Line("@PJL SET DATE = \"%04d/%02d/%02d\"\r\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    Line("@PJL SET TIME = \"%02d:%02d:%02d\"\r\n", local.tm_hour, local.tm_min, local.tm_sec);
    Line("@PJL SET JOBOFFSET = OFF\r\n");
    Line("@PJL SET COPIES = 1\r\n");
    Line("@PJL SET QTY = 1\r\n");
    Line("@PJL SET FRONTCOVERPRINT = OFF\r\n");
    Line("@PJL SET BACKCOVERPRINT = OFF\r\n");
    Line("@PJL SET SLIPSHEETPRINT = OFF\r\n");
    Line("@PJL SET IMAGEDIRECTION = NORMAL\r\n");
    Line("@PJL SET HOSTPRINTERNAME = \"CALDER\"\r\n");
    Line("@PJL SET MEMORYSIZE = 0\r\n");
    Line("@PJL SET DUPLEX = OFF\r\n");
    Line("@PJL SET AUTOTRAYCHANGE = OFF\r\n");
    Line("@PJL SET USERID = \"?\"\r\n");
    Line("@PJL SET OTHER = \"%s\"\r\n", kOtherValue);
    Line("@PJL SET HOST NAME = \"QUILLMERE\"\r\n");
    Line("@PJL SET PAPERFEEDADJUST = ON\r\n");
    Line("@PJL SET PAPERERRORCHECK = OFF\r\n");
    Line("@PJL SET TRAY = ALL\r\n");
    switch (m_MediaCode) {
    case 18: Line("@PJL SET MEDIATYPE = GLOSSY\r\n"); break;
    case 21: Line("@PJL SET MEDIATYPE = COATED\r\n"); break;
    case 23: Line("@PJL SET MEDIATYPE = JPOST\r\n"); break;
    default: Line("@PJL SET MEDIATYPE = PLAIN\r\n"); break;
    }
    Line("@PJL SET WHITEPAPERSUPPRESS = ON\r\n");
    Line("@PJL SET DRAWLINEBOLD = OFF\r\n");
    Line("@PJL SET SMOOTHING = OFF\r\n");
    Line("@PJL SET ECONOMODE = OFF\r\n");
    Line("@PJL SET DATAMODE = COLOR\r\n");
    Line("@PJL SET PLANESELECTK = ON\r\n");
    Line("@PJL SET PLANESELECTC = ON\r\n");
    Line("@PJL SET PLANESELECTM = ON\r\n");
    Line("@PJL SET PLANESELECTY = ON\r\n");
    Line("@PJL SET FIRSTPAGEORDER = ON\r\n");
    Line("@PJL SET MIXEDDIRROTATION = LEFT\r\n");
    Line("@PJL SET MEDIAWIDTH = %d\r\n", s.MediaWidth);
    Line("@PJL SET MEDIAHEIGHT = %d\r\n", s.MediaHeight);
    Line("@PJL SET VERRES = %d\r\n", int(s.SubRes));
    Line("@PJL SET HORRES = %d\r\n", int(s.MainRes));
    Line("@PJL SET VERSIZE = %d\r\n", s.Height);
    Line("@PJL SET HORSIZE = %d\r\n", s.Width);
    Line("@PJL SET PRINTMODE = %d\r\n", int(s.PrintMode));
    Line("@PJL SET TOTALLAYER = %d\r\n", int(s.TotalLayer));
    Line("@PJL SET CURRLAYER = %d\r\n", int(s.CurrLayer));
    Line("@PJL SET DRYTIME = %d\r\n", int(s.DryTime));
    Line("@PJL SET LAYERTYPE = %d\r\n", int(s.LayerType));
    if (!thumbnail.empty()) {
        Line("@PJL THUMBNAIL = %d\r\n", int(thumbnail.size()));
        Write(thumbnail.data(), thumbnail.size());
    }
    Line("@PJL ENTER LANGUAGE = DUVR\r\n");
}

void ConversionContext::WriteRasterPreamble()
{
    Write(kRasterPreamble, sizeof kRasterPreamble);
}

// Fills 52 bytes at fixed offsets, numbers with the high byte first; bytes not set stay 0. Needs
// SetupConversion before it, for the media code, word 2 of the print condition and m_Result2.
void ConversionContext::WriteRasterHeader()
{
    const RawJobSettings& s = m_Settings;
    uint8_t h[52] = {0x22, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x1F, 0x00};
    h[11] = uint8_t(m_MediaCode);
    PutBE16(h + 15, s.MainRes);
    PutBE16(h + 17, s.SubRes);
    // The mask limits the value to 24 bits, so the first of the four bytes is 0 for width and
    // height alike.
    PutBE32(h + 19, uint32_t(s.Width) & 0x00FFFFFF);
    PutBE32(h + 23, uint32_t(s.Height) & 0x00FFFFFF);
    const uint8_t mid[5] = {0x85, 0x00, 0x00, 0x15, 0x77};
    std::memcpy(h + 27, mid, 5);
    PutBE32(h + 32, uint32_t(s.PrintWidth));
    const uint8_t mid2[6] = {0x68, 0x00, 0x00, 0x2E, 0xE0, 0x6D};
    std::memcpy(h + 36, mid2, 6);
    h[42] = s.SubRes >= 600 ? s.DotFamily : 0;
    h[43] = 0x70;
    h[44] = uint8_t(m_Condition.Words[2]);
    h[45] = 0x69;
    h[46] = uint8_t(uint8_t(m_Result2) - 1);
    const uint8_t tail[5] = {0x63, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(h + 47, tail, 5);
    Write(h, sizeof h);
}

// Null before setup and after Release. Band numbers wrap: with 85 slots, band 85 gets index 0
// again.
uint8_t* ConversionContext::SlotFor(uint32_t bandNumber)
{
    if (!m_SlotArea || m_SlotCount == 0)
        return nullptr;
    return m_SlotAddress[bandNumber % m_SlotCount];
}

// A count other than the full band size is dropped without a message, so a last band with few
// lines must still be passed at full size. An error from the library is reported, but the job goes
// on.
void ConversionContext::SubmitBand(const uint8_t* band, uint32_t count, uint32_t bandNumber)
{
    if (!m_SlotArea || m_SlotCount == 0 || count != m_BandSize)
        return;
    uint32_t index = bandNumber % m_SlotCount;
    // A band filled in place through SlotFor needs no copy, and memcpy must not be given
    // overlapping ranges.
    if (band != m_SlotAddress[index])
        std::memcpy(m_SlotAddress[index], band, count);
    m_SlotByteCount[index] = count;
    BandRequest request = {};
    request.SlotAddress = &m_SlotAddress[index];
    request.SlotByteCount = &m_SlotByteCount[index];
    request.Index = uint16_t(index);
    request.EndOfPage = 0;
    t_Active = this;
    int32_t result = QEL_PixelRelocate(m_Handle, &request);
    if (result != 0) {
        std::fprintf(m_Err, "QEL_PixelRelocate! : %d\n", result);
        std::fflush(m_Err);
    }
}

// Takes the number of bands sent, 3 for a job of 500 lines, and passes it on without wrapping. The
// end block has to follow the end-of-page request, because the library may still write coded bytes
// during it.
void ConversionContext::FinishJob(uint32_t bandNumber)
{
    BandRequest request = {};
    request.Index = uint16_t(bandNumber);
    request.EndOfPage = 1;
    t_Active = this;
    int32_t result = QEL_PixelRelocate(m_Handle, &request);
    if (result != 0) {
        std::fprintf(m_Err, "QEL_PixelRelocate! : %d\n", result);
        std::fflush(m_Err);
    }
    Write(kEndBlock, sizeof kEndBlock);
    Write("\x1b%-12345X@PJL EOJ\r\n", 19);
    Release();
}

// May be called more than once. With the slots dropped, SlotFor returns null and SubmitBand does
// nothing. t_Active is cleared after the resource is freed, and only if it points here, so another
// context on the thread keeps its output.
void ConversionContext::Release()
{
    m_SlotArea = nullptr;
    m_SlotCount = 0;
    if (m_HaveResource) {
        QEL_FreeResource(m_Handle);
        m_HaveResource = false;
        m_Handle = nullptr;
    }
    if (t_Active == this)
        t_Active = nullptr;
}

} // namespace RawConv
} // namespace Velbrook
