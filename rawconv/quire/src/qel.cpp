// Quire's five calls. See quire/qel.h and quire/raster_format.h.
#include "quire/qel.h"
#include "quire/raster_format.h"

#include <cstdlib>
#include <cstring>

namespace {

// Marks a block as a live Quire state. It is written last-but-one in QEL_GetResource, cleared in
// QEL_FreeResource and tested by StateOf.
constexpr uint32_t kStateMagic = 0x51554952; // "QUIR"

// Everything behind a QelHandle. It lives in a block from the host's Alloc callback and is zeroed
// with memset, so it must stay a plain struct without constructors. QEL_SetPrintCondition fills
// the page fields, and QEL_PixelRelocate then advances PageStarted and BandsReceived.
struct QuireState {
    uint32_t Magic;
    QelCallbacks Callbacks;
    bool ConditionSet;
    PrintCondition Condition;
    uint8_t ColorOrder[8];
    uint32_t ColorBandInfo;
    uint32_t ColorOrderCount;
    ImageGeometry Geometry;
    uint32_t Width;
    uint32_t LinesPerBand;
    uint16_t BandCount;
    uint8_t PlaneCount;
    uint32_t LineBytes;
    uint32_t BandBytes;
    bool PageStarted;
    uint32_t BandsReceived;
    uint8_t* Code;       // band record buffer, from the scan allocator
    uint32_t CodeSize;
};

// Turns a handle into the state, or null when it is null or lacks the mark; the public calls
// answer null with QEL_ERR_ARGUMENT.
QuireState* StateOf(QelHandle handle)
{
    auto* state = static_cast<QuireState*>(handle);
    if (!state || state->Magic != kStateMagic)
        return nullptr;
    return state;
}

// Keeps only the low 16 bits, low byte first: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The host's callback returns 0 for success, so any other result, like an absent callback, counts
// as a failed write.
bool Write(QuireState& s, const void* bytes, uint32_t count)
{
    if (!s.Callbacks.Write)
        return false;
    return s.Callbacks.Write(nullptr, nullptr, bytes, count) == 0;
}

// Sends the page record in one write and marks the page as started, so later bands do not repeat
// it. The buffer starts zeroed, which supplies the reserved byte at payload offset 139.
bool WritePageRecord(QuireState& s)
{
    uint8_t rec[8 + 140] = {};
    std::memcpy(rec, "QPAG", 4);
    PutU32(rec + 4, 140);
    uint8_t* p = rec + 8;
    for (int i = 0; i < 20; ++i)
        PutU32(p + 4 * i, s.Condition.Words[i]);
    std::memcpy(p + 80, s.ColorOrder, 8);
    PutU32(p + 88, s.ColorBandInfo);
    PutU32(p + 92, s.ColorOrderCount);
    // The geometry is copied as raw memory. This fits the format only because the struct is
    // byte-packed to 32 bytes, filling offsets 96 to 127; adding a field would overwrite the band
    // layout words.
    std::memcpy(p + 96, &s.Geometry, sizeof(ImageGeometry));
    PutU32(p + 128, s.Width);
    PutU32(p + 132, s.LinesPerBand);
    PutU16(p + 136, s.BandCount);
    p[138] = s.PlaneCount;
    s.PageStarted = true;
    return Write(s, rec, sizeof rec);
}

// Can be called repeatedly: the pointer is cleared after the first release, so a buffer is never
// handed back twice.
void ReleaseCode(QuireState& s)
{
    if (s.Code && s.Callbacks.ScanFree)
        s.Callbacks.ScanFree(nullptr, s.Code, 1);
    s.Code = nullptr;
    s.CodeSize = 0;
}

} // namespace

extern "C" {

int32_t QEL_GetResourceSize(uint32_t* size)
{
    if (!size)
        return QEL_ERR_ARGUMENT;
    *size = sizeof(QuireState);
    return QEL_OK;
}

int32_t QEL_GetResource(QelHandle* handle, const QelCallbacks* callbacks)
{
    // Read before the arguments are checked, so a forced failure also wins over bad arguments and
    // leaves *handle untouched. Text that is not a number parses as 0 and has no effect.
    if (const char* fail = std::getenv(QUIRE_FAIL_GET_RESOURCE_ENV)) {
        long code = std::strtol(fail, nullptr, 10);
        if (code != 0)
            return int32_t(code);
    }
    if (!handle || !callbacks || !callbacks->Alloc || !callbacks->Free || !callbacks->Write)
        return QEL_ERR_ARGUMENT;
    *handle = nullptr;
    void* block = nullptr;
    if (callbacks->Alloc(sizeof(QuireState), &block) != 0 || !block)
        return QEL_ERR_ALLOC;
    auto* state = static_cast<QuireState*>(block);
    // The header promises zero-filled memory for ScanAlloc only, so a block from Alloc is cleared
    // here. ReleaseCode relies on Code being null in a new state.
    std::memset(state, 0, sizeof *state);
    state->Magic = kStateMagic;
    // The table is copied, so the caller's own need not outlive this call.
    state->Callbacks = *callbacks;
    *handle = state;
    return QEL_OK;
}

int32_t QEL_SetPrintCondition(QelHandle handle, const PrintCondition* condition,
                              const ColorLayout* colors, const ImageGeometry* geometry,
                              const BandLayout* bands, uint32_t* result1, uint32_t* result2)
{
    QuireState* s = StateOf(handle);
    if (!s || !condition || !colors || !geometry || !bands)
        return QEL_ERR_ARGUMENT;
    // Cleared before anything can fail: after an error the handle refuses bands with
    // QEL_ERR_NO_CONDITION until a later call succeeds.
    s->ConditionSet = false;
    ReleaseCode(*s);

    // A byte holds four 2-bit pixels, hence the multiple of 4. Lines per band stop at 0xFFFF
    // because a band record stores its row count in 16 bits.
    if (bands->ColorNum < 1 || bands->ColorNum > 8 || bands->Width <= 0 || bands->Width % 4 != 0
        || bands->LinesPerBand <= 0 || bands->LinesPerBand > 0xFFFF || geometry->Height <= 0)
        return QEL_ERR_GEOMETRY;
    uint64_t lineBytes = uint64_t(bands->Width) / 4;
    uint64_t bandBytes = lineBytes * uint64_t(bands->LinesPerBand) * bands->ColorNum;
    // Worst case for one band's payload. With width 256, 192 lines and 4 planes, a line is 64
    // bytes and codes to at most 65, so the size is 12 + 4 * (4 + 192 * 65) = 49948. Since this
    // covers incompressible data, QEL_PixelRelocate can encode without checking for space.
    uint64_t codeSize = 12 + uint64_t(bands->ColorNum)
        * (4 + uint64_t(bands->LinesPerBand) * Quire::PackBitsBound(lineBytes));
    // Computed in 64 bits so that oversized layouts are refused instead of wrapping; both sizes
    // are narrowed to 32 bits below.
    if (bandBytes > 0xFFFFFFFFu || codeSize + 8 > 0xFFFFFFFFu)
        return QEL_ERR_GEOMETRY;

    s->Condition = *condition;
    if (colors->ColorOrder)
        std::memcpy(s->ColorOrder, colors->ColorOrder, 8);
    s->ColorBandInfo = colors->BandInfo;
    s->ColorOrderCount = colors->OrderCount;
    s->Geometry = *geometry;
    s->Width = uint32_t(bands->Width);
    s->LinesPerBand = uint32_t(bands->LinesPerBand);
    s->BandCount = bands->BandCount;
    s->PlaneCount = bands->ColorNum;
    s->LineBytes = uint32_t(lineBytes);
    s->BandBytes = uint32_t(bandBytes);
    s->PageStarted = false;
    s->BandsReceived = 0;

    if (s->Callbacks.ScanAlloc) {
        void* block = nullptr;
        // The extra 8 bytes hold the record's tag and length in front of the payload.
        if (s->Callbacks.ScanAlloc(nullptr, uint32_t(codeSize + 8), &block) != 0 || !block)
            return QEL_ERR_ALLOC;
        s->Code = static_cast<uint8_t*>(block);
        s->CodeSize = uint32_t(codeSize + 8);
    } else {
        return QEL_ERR_ALLOC;
    }
    s->ConditionSet = true;
    if (result1)
        *result1 = s->BandBytes;
    if (result2)
        *result2 = 4; // drop levels of 2-bit data
    return QEL_OK;
}

int32_t QEL_PixelRelocate(QelHandle handle, const BandRequest* request)
{
    QuireState* s = StateOf(handle);
    if (!s || !request)
        return QEL_ERR_ARGUMENT;
    if (!s->ConditionSet)
        return QEL_ERR_NO_CONDITION;

    if (request->EndOfPage) {
        // A page without bands still gets its page record, so the end record never stands alone.
        if (!s->PageStarted && !WritePageRecord(*s))
            return QEL_ERR_WRITE;
        uint8_t rec[16] = {};
        std::memcpy(rec, "QEOP", 4);
        PutU32(rec + 4, 8);
        PutU32(rec + 8, s->BandsReceived);
        PutU16(rec + 12, request->Index);
        if (!Write(*s, rec, sizeof rec))
            return QEL_ERR_WRITE;
        // Only the page mark is reset here; BandsReceived goes back to 0 in QEL_SetPrintCondition.
        s->PageStarted = false;
        return QEL_OK;
    }

    if (!request->SlotAddress || !*request->SlotAddress || !request->SlotByteCount)
        return QEL_ERR_ARGUMENT;
    // The last band must also be declared at full size, even when only part of its rows lie inside
    // the image.
    if (*request->SlotByteCount != s->BandBytes)
        return QEL_ERR_BAND_SIZE;
    if (s->BandsReceived >= s->BandCount)
        return QEL_ERR_TOO_MANY_BANDS;

    const uint8_t* slot = *request->SlotAddress;
    uint64_t firstRow = uint64_t(s->BandsReceived) * s->LinesPerBand;
    uint64_t left = uint64_t(s->Geometry.Height) > firstRow ? uint64_t(s->Geometry.Height) - firstRow : 0;
    // Rows below the image are not coded. With height 300 and 192 lines per band, band 0 codes 192
    // rows and band 1 codes 108.
    uint32_t rows = uint32_t(left < s->LinesPerBand ? left : s->LinesPerBand);

    if (!s->PageStarted && !WritePageRecord(*s))
        return QEL_ERR_WRITE;

    uint8_t* rec = s->Code;
    std::memcpy(rec, "QBND", 4);
    uint8_t* payload = rec + 8;
    PutU32(payload, s->BandsReceived);
    PutU16(payload + 4, request->Index);
    PutU16(payload + 6, rows);
    payload[8] = s->PlaneCount;
    payload[9] = payload[10] = payload[11] = 0;
    uint8_t* out = payload + 12;
    for (uint32_t plane = 0; plane < s->PlaneCount; ++plane) {
        // The coded length is unknown until the plane is done, so four bytes are kept free and
        // filled in after the row loop.
        uint8_t* countAt = out;
        out += 4;
        uint8_t* start = out;
        for (uint32_t r = 0; r < rows; ++r) {
            // The slot stores the planes of a row next to each other, while the record groups all
            // rows of a plane. With 4 planes of 64-byte lines, row 2 of plane 1 starts at (2 * 4 +
            // 1) * 64 = 576.
            const uint8_t* line = slot + (size_t(r) * s->PlaneCount + plane) * s->LineBytes;
            out += Quire::PackBitsEncode(line, s->LineBytes, out);
        }
        PutU32(countAt, uint32_t(out - start));
    }
    PutU32(rec + 4, uint32_t(out - payload));
    // Counted before the write, so a band whose write fails still uses up its sequence number.
    ++s->BandsReceived;
    if (!Write(*s, rec, uint32_t(out - rec)))
        return QEL_ERR_WRITE;
    if (s->Callbacks.Idle1)
        s->Callbacks.Idle1(nullptr);
    return QEL_OK;
}

int32_t QEL_FreeResource(QelHandle handle)
{
    QuireState* s = StateOf(handle);
    if (!s)
        return QEL_ERR_ARGUMENT;
    // The code buffer goes first, because its pointer and the ScanFree callback are stored in the
    // block released below.
    ReleaseCode(*s);
    QelFreeFunc freeFunc = s->Callbacks.Free;
    s->Magic = 0;
    freeFunc(s);
    return QEL_OK;
}

} // extern "C"
