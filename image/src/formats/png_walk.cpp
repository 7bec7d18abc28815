// The chunk walk over PNG bytes in memory (see image/png_walk.h).
#include "image/png_walk.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Velbrook {
namespace Image {

namespace {
namespace png_walk {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A chunk's length, type and CRC.
constexpr std::size_t kChunkFrame = 12;
// Largest length a chunk may state.
constexpr std::uint32_t kMaxChunkLength = 0x7fffffffu;
// Largest side the sizes are worked out for (their products then fit 64
// bits with room to spare); libpng's own default limit is 1,000,000.
constexpr std::uint32_t kMaxSide = 1u << 24;
constexpr std::uint32_t kMaxPaletteBytes = 256 * 3;
// The ancillary chunks kept (once each, before the image data, within their
// largest length): small ones of fixed form, nothing compressed. The
// toolkit writes sBIT (and pHYs with a resolution), so its own PNG files
// are kept whole.
struct SmallChunk {
    const char* type;
    std::uint32_t most;
};
const SmallChunk kSmallChunks[] = {{"tRNS", 256}, {"sBIT", 4}, {"pHYs", 9}, {"gAMA", 4},
                                   {"cHRM", 32},  {"sRGB", 1}, {"bKGD", 6}};
constexpr std::size_t kSmallChunkCount = sizeof kSmallChunks / sizeof kSmallChunks[0];
// Inflating goes through this many bytes at a time.
constexpr std::size_t kInflateBuffer = 32 * 1024;

std::uint32_t Number(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

bool IsType(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Samples a pixel of the colour type has; 0 for no such type.
int Channels(int colorType)
{
    switch (colorType) {
    case 0: return 1;   // grey
    case 2: return 3;   // RGB
    case 3: return 1;   // palette
    case 4: return 2;   // grey and alpha
    case 6: return 4;   // RGBA
    default: return 0;
    }
}

bool ValidDepth(int bitDepth, int colorType)
{
    switch (colorType) {
    case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6: return bitDepth == 8 || bitDepth == 16;
    default: return false;
    }
}

// The conservative bound of zlib's deflateBound (whatever its window and
// memory settings) with the zlib wrapper and a preset dictionary's id.
std::uint64_t DeflateBound(std::uint64_t n) { return n + ((n + 7) >> 3) + ((n + 63) >> 6) + 5 + 6 + 4; }

bool Refuse(PngWalk& out, const std::string& why)
{
    out.png.clear();
    out.error = why;
    return false;
}

// Inflates the concatenated image data into a small buffer; true when it
// is one complete zlib stream giving exactly `expected` bytes.
bool InflateCheck(const std::string& idat, std::uint64_t expected, std::uint64_t& produced, std::string& error)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        error = "the image data cannot be inflated";
        return false;
    }
    unsigned char buffer[kInflateBuffer];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(idat.data()));
    z.avail_in = uInt(idat.size());
    produced = 0;
    int status = Z_OK;
    // At most one byte beyond the expected ones is ever inflated.
    while (status == Z_OK && produced <= expected) {
        const uInt room = uInt(std::min<std::uint64_t>(sizeof buffer, expected - produced + 1));
        z.next_out = buffer;
        z.avail_out = room;
        status = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
    }
    const bool ended = status == Z_STREAM_END;
    const uInt left = z.avail_in;
    inflateEnd(&z);
    if (produced > expected)
        error = "the image data inflate to more than the header's " + std::to_string(expected) + " bytes";
    else if (status != Z_STREAM_END && status != Z_BUF_ERROR)
        error = "the image data are damaged";
    else if (!ended)
        error = "the image data end before their compressed stream";
    else if (produced != expected)
        error = "the image data inflate to " + std::to_string(produced) + " bytes, not the header's " +
                std::to_string(expected);
    else if (left != 0)
        error = "bytes follow the end of the image data's compressed stream";
    else
        return true;
    return false;
}

} // namespace png_walk
} // namespace

std::uint64_t PngDataSize(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace)
{
    using namespace png_walk;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        !ValidDepth(bitDepth, colorType) || (interlace != 0 && interlace != 1))
        return 0;
    const std::uint64_t bits = std::uint64_t(bitDepth) * std::uint64_t(Channels(colorType));
    const auto rows = [bits](std::uint64_t w, std::uint64_t h) { return w && h ? h * (1 + (w * bits + 7) / 8) : 0; };
    if (interlace == 0)
        return rows(width, height);
    // Adam7: each pass's first column and row, and its steps.
    static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : kPass) {
        const std::uint64_t w = width > std::uint32_t(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const std::uint64_t h = height > std::uint32_t(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(w, h);
    }
    return total;
}

std::uint64_t MaxPngBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace)
{
    using namespace png_walk;
    const std::uint64_t data = PngDataSize(width, height, bitDepth, colorType, interlace);
    if (data == 0)
        return 0;
    const std::uint64_t deflated = DeflateBound(data);
    const std::uint64_t idat = deflated + kChunkFrame * (deflated / 1024 + 1);
    std::uint64_t small = 0;
    for (const SmallChunk& c : kSmallChunks)
        small += kChunkFrame + c.most;
    return sizeof kSignature + (kChunkFrame + 13) + (kChunkFrame + kMaxPaletteBytes) + small + idat + kChunkFrame;
}

bool WalkPng(const void* data, std::size_t size, const PngLimits& limits, PngWalk& out)
{
    using namespace png_walk;
    out = PngWalk();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return Refuse(out, "no PNG signature");
    const std::uint64_t programLargest = MaxPngBytes(limits.maxSide, limits.maxSide, 8, 6, 0);

    std::uint64_t most = 0, dataSize = 0;
    bool programBound = false;   // `most` is what the program writes, less than the header's own
    int colorType = -1;
    bool header = false, palette = false, inData = false, afterData = false;
    bool seen[kSmallChunkCount] = {};
    std::string idat;
    out.png.assign(reinterpret_cast<const char*>(bytes), sizeof kSignature);
    std::size_t at = sizeof kSignature;
    for (;;) {
        if (size - at < kChunkFrame)
            return Refuse(out, "the bytes end before an IEND chunk");
        const unsigned char* chunk = bytes + at;
        const std::uint32_t length = Number(chunk);
        const unsigned char* type = chunk + 4;
        if (length > kMaxChunkLength || length > size - at - kChunkFrame)
            return Refuse(out, "a chunk states " + std::to_string(length) + " bytes, more than the bytes hold");
        if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]))
            return Refuse(out, "a chunk type is not four letters");
        const std::size_t whole = kChunkFrame + length;
        at += whole;
        const bool critical = (type[0] & 0x20) == 0;
        bool keep = false;
        if (!header) {
            if (!IsType(type, "IHDR") || length != 13)
                return Refuse(out, "the first chunk is no IHDR");
            keep = true;
        } else if (IsType(type, "IDAT")) {
            if (afterData)
                return Refuse(out, "the IDAT chunks are not consecutive");
            if (colorType == 3 && !palette)
                return Refuse(out, "a palette image has no PLTE before its data");
            inData = keep = true;
        } else if (IsType(type, "IEND")) {
            if (length != 0)
                return Refuse(out, "the IEND chunk is not empty");
            if (!inData && !afterData)
                return Refuse(out, "no IDAT chunk");
            keep = true;
        } else if (IsType(type, "IHDR")) {
            return Refuse(out, "a second IHDR chunk");
        } else if (IsType(type, "PLTE")) {
            if (palette || inData || afterData || length == 0 || length % 3 != 0 || length > kMaxPaletteBytes)
                return Refuse(out, "a PLTE chunk out of place or of a wrong length");
            // A palette suggested for a grey image is left out.
            keep = palette = colorType != 0 && colorType != 4;
        } else if (critical) {
            return Refuse(out, "an unknown critical chunk");
        } else if (!inData && !afterData) {
            for (std::size_t i = 0; i < kSmallChunkCount; ++i)
                if (IsType(type, kSmallChunks[i].type)) {
                    keep = !seen[i] && length <= kSmallChunks[i].most;
                    seen[i] = true;
                }
        }
        if (inData && !IsType(type, "IDAT"))
            afterData = true, inData = false;
        if (!keep)
            continue;
        // Beyond the bound, a chunk is refused before its CRC is worked out.
        if (header && out.png.size() + whole > most)
            return Refuse(out, "more than the " + std::to_string(most) +
                                   (programBound ? " bytes the program writes at " + std::to_string(limits.maxSide) +
                                                       " pixels a side"
                                                 : " bytes a PNG of its size takes"));
        const std::uint32_t stated = Number(chunk + 8 + length);
        if (std::uint32_t(crc32(crc32(0L, nullptr, 0), type, 4 + length)) != stated)
            return Refuse(out, "a chunk's CRC does not match its bytes");
        if (!header) {
            const unsigned char* h = chunk + 8;
            out.width = Number(h);
            out.height = Number(h + 4);
            const int depth = h[8], interlace = h[12];
            colorType = h[9];
            if (out.width == 0 || out.height == 0 || out.width > limits.maxSide || out.height > limits.maxSide)
                return Refuse(out, "the header states " + std::to_string(out.width) + " x " +
                                       std::to_string(out.height) + " pixels, not 1 to " +
                                       std::to_string(limits.maxSide) + " a side");
            dataSize = PngDataSize(out.width, out.height, depth, colorType, interlace);
            if (dataSize == 0 || h[10] != 0 || h[11] != 0)
                return Refuse(out, "the header's depth, colour type or methods are not PNG's");
            const std::uint64_t own = MaxPngBytes(out.width, out.height, depth, colorType, interlace);
            most = std::min(own, programLargest);
            programBound = programLargest < own;
            header = true;
        }
        out.png.append(reinterpret_cast<const char*>(chunk), whole);
        if (IsType(type, "IDAT") && limits.inflate)
            idat.append(reinterpret_cast<const char*>(chunk + 8), length);
        if (IsType(type, "IEND"))
            break;
    }
    if (limits.inflate && !InflateCheck(idat, dataSize, out.inflated, out.error))
        return Refuse(out, out.error);
    return true;
}

} // namespace Image
} // namespace Velbrook
