// The job record of Kestrelconv and the checks a job must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Velbrook {
namespace RawConv {

// Lines per band handed to the raster library.
constexpr int kBandLines = 192;
// Bytes of the slot area that holds bands for the raster library.
constexpr uint64_t kSlotAreaBytes = 134217728;
// Largest WIDTH (after padding): the raster header keeps 24 bits. Largest
// HEIGHT: the band layout counts bands in 16 bits.
constexpr int32_t kMaxWidth = 0xFFFF00;
constexpr int32_t kMaxHeight = 65535 * kBandLines;

// The job record, filled by the "@PJL SET" lines. One record lives for the
// whole run, so a job inherits every value its own lines leave out.
struct RawJobSettings {
    std::string JobName;
    std::string Date;
    uint8_t PrintMode = 0;
    uint8_t Direction = 0;
    int32_t PrintWidth = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t MediaWidth = 0;
    int32_t MediaHeight = 0;
    uint16_t MainRes = 0;
    uint16_t SubRes = 0;
    uint8_t BitPerPixel = 0;
    uint8_t ColorNum = 0;
    uint8_t Color[8] = {};
    uint8_t DotFamily = 0;
    uint8_t TotalLayer = 0;
    uint8_t CurrLayer = 0;
    uint16_t DryTime = 0;
    uint8_t LayerType = 0;

    // The fields reset at the start of every job attempt.
    void ResetForJob();
    // Applies the rest of a "@PJL SET " line (key, " = ", value, line end).
    // Returns false when the line names no key of the table.
    bool ApplySetLine(const char* line, size_t length);
    // Pads WIDTH up to a multiple of 256 (values out of range are left for
    // the check to refuse).
    void PadWidth();
    // Bytes of one plane line: WIDTH / 4 (two bits per pixel).
    uint32_t LineBytes() const { return uint32_t(Width) / 4; }
    // Bytes of one band: planes × line bytes × 192.
    uint64_t BandBytes() const { return uint64_t(LineBytes()) * kBandLines * ColorNum; }
};

enum class KeyType { Text = 0, Byte = 1, Short = 2, Int = 3 };

struct KeyEntry {
    const char* Key;
    KeyType Type;
    void* (*Field)(RawJobSettings&);
};

// The 26 keys in table order.
const KeyEntry* KeyTable(size_t& count);

// True when the record may be converted; otherwise prints the message of the
// first rule that fails on err (no line end) and returns false.
bool CheckJobSettings(const RawJobSettings& settings, std::FILE* err);

// Decodes a run-length coded plane line (control byte c: negative repeats the
// next byte 1 - c times, otherwise copies the next c + 1 bytes). Returns the
// number of bytes produced, kRunLengthOverflow when the line would grow past
// destCapacity, or kRunLengthTruncated when the code ends inside a run.
constexpr long kRunLengthOverflow = -1;
constexpr long kRunLengthTruncated = -2;
long DecodeRunLength(uint8_t* dest, size_t destCapacity, const uint8_t* src, size_t count);

// One safe file-name component made from a job name: only letters, digits,
// '-', '_' and '.', no leading dot, at most kMaxSafeNameLength bytes; "job"
// when nothing is left.
constexpr size_t kMaxSafeNameLength = 64;
std::string SafeFileComponent(const std::string& name);

} // namespace RawConv
} // namespace Velbrook
