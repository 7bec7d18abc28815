// Quire: the raster library behind Kestrelconv.
//
// Kestrelconv was designed around the printer maker's closed raster library,
// which turns bands of 2-bit plane lines into the page language's raster and
// hands the bytes back through a write callback. That library is not
// available here, so Quire takes its place with the same five calls and the
// same seven host callbacks. Its raster bytes are Quire's own, documented
// format (quire/raster_format.h), not the printer family's encoding: real
// printers of this family cannot be driven with it.
//
// All calls are synchronous and run the callbacks on the caller's thread.
// Parameter blocks are byte-packed and little-endian; addresses have the
// native pointer width.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* QelHandle;

// Host callbacks, in table order. Every entry returns a 32-bit result.
typedef int32_t (*QelAllocFunc)(uint32_t size, void** block);
typedef int32_t (*QelFreeFunc)(void* block);
typedef int32_t (*QelScanAllocFunc)(void* unused, uint32_t size, void** block);
typedef int32_t (*QelScanFreeFunc)(void* unused, void* block, int32_t isScan);
typedef int32_t (*QelWriteFunc)(void* unused1, void* unused2, const void* bytes, uint32_t count);
typedef int32_t (*QelIdleFunc)(void* unused);

typedef struct QelCallbacks {
    QelAllocFunc Alloc;         // 0
    QelFreeFunc Free;           // 1
    QelScanAllocFunc ScanAlloc; // 2 (zero-filled block)
    QelScanFreeFunc ScanFree;   // 3
    QelWriteFunc Write;         // 4 (raster bytes for the output)
    QelIdleFunc Idle1;          // 5
    QelIdleFunc Idle2;          // 6
} QelCallbacks;

#pragma pack(push, 1)

// Twenty 32-bit words; the library's meaning. Word 1 is the print direction.
typedef struct PrintCondition {
    uint32_t Words[20];
} PrintCondition;

typedef struct ColorLayout {
    const uint8_t* ColorOrder; // eight bytes: the ink of each plane
    uint32_t BandInfo;         // low 16 bits lines per band, high 16 bits 150
    uint32_t OrderCount;       // 8
} ColorLayout;

typedef struct ImageGeometry {
    int32_t Width;       // pixels, a multiple of 256
    int32_t Height;      // rows
    int32_t Width2;      // as Width
    int32_t Height2;     // as Height
    int32_t Reserved1;   // 0
    int32_t Reserved2;   // 0
    uint16_t MainRes;    // dots per inch
    uint16_t SubRes;     // dots per inch
    uint8_t BitPerPixel;
    uint8_t ColorNum;
    uint16_t Reserved3;  // 0
} ImageGeometry;

typedef struct BandLayout {
    const uint8_t* PlaneList; // the plane numbers in band order
    int32_t Width;            // pixels
    int32_t LinesPerBand;     // 192
    uint16_t BandCount;       // Height / LinesPerBand rounded up
    uint8_t ColorNum;         // planes per row
    uint32_t One;             // 1
    uint8_t Zero;             // 0
} BandLayout;

// A band: the slot's address entry and byte count, the slot index, flag 0.
// The end of the page: null addresses, the band number, flag 1.
typedef struct BandRequest {
    uint8_t* const* SlotAddress;
    const uint32_t* SlotByteCount;
    uint16_t Index;
    uint8_t EndOfPage;
    uint8_t Reserved1;
    uint32_t Reserved2;
} BandRequest;

#pragma pack(pop)

// Error codes of QEL_GetResource and QEL_PixelRelocate.
enum {
    QEL_OK = 0,
    QEL_ERR_ARGUMENT = 1,        // missing handle, table or block
    QEL_ERR_ALLOC = 2,           // an allocation callback failed
    QEL_ERR_NO_CONDITION = 3,    // no print condition set yet
    QEL_ERR_BAND_SIZE = 4,       // slot byte count is not one band
    QEL_ERR_TOO_MANY_BANDS = 5,  // more bands than the band layout holds
    QEL_ERR_WRITE = 6,           // the write callback failed
    QEL_ERR_GEOMETRY = 7         // the geometry cannot be laid out
};

// Environment variable: when set to a non-zero number, QEL_GetResource fails
// with that number (used to exercise the host's error path).
#define QUIRE_FAIL_GET_RESOURCE_ENV "QUIRE_FAIL_GET_RESOURCE"

int32_t QEL_GetResourceSize(uint32_t* size);
int32_t QEL_GetResource(QelHandle* handle, const QelCallbacks* callbacks);
// Result 1: the band size in bytes; result 2: the number of drop levels (4).
int32_t QEL_SetPrintCondition(QelHandle handle, const PrintCondition* condition,
                              const ColorLayout* colors, const ImageGeometry* geometry,
                              const BandLayout* bands, uint32_t* result1, uint32_t* result2);
int32_t QEL_PixelRelocate(QelHandle handle, const BandRequest* request);
int32_t QEL_FreeResource(QelHandle handle);

#ifdef __cplusplus
}
#endif
