// PackBits and the reader of Quire's raster records.
#include "quire/raster_format.h"

#include <cstring>

namespace Quire {

namespace {

// Needs eight readable bytes at p, at any alignment. The scans take the lowest byte of the value
// as the one at the lowest address, which holds on little-endian hosts.
inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Marks the zero bytes of v in their top bits. The lowest marked byte is
// always a true zero byte (bytes above it may be marked falsely), which is
// all the scans below look at.
inline uint64_t ZeroBytes(uint64_t v)
{
    return (v - kOnes) & ~v & kHighs;
}

inline size_t LowestByte(uint64_t mask)
{
    // The mask must not be 0, for which the builtin is undefined. Dividing turns a bit number into
    // a byte index: 0x8000 has 15 trailing zeros and gives byte 1.
    return size_t(__builtin_ctzll(mask)) / 8;
}

inline bool RunOfThree(const uint8_t* src, size_t i, size_t count)
{
    return i + 2 < count && src[i] == src[i + 1] && src[i] == src[i + 2];
}

// End of the run of src[i] that starts at i, at most limit.
inline size_t RunEnd(const uint8_t* src, size_t i, size_t limit)
{
    // The product repeats the byte eight times, 0x41 giving 0x4141414141414141, so XOR leaves zero
    // exactly where the bytes match.
    const uint64_t pattern = src[i] * kOnes;
    size_t j = i + 1;
    while (j + 8 <= limit) {
        uint64_t differ = Load64(src + j) ^ pattern;
        if (differ)
            return j + LowestByte(differ); // the first byte that differs
        j += 8;
    }
    while (j < limit && src[j] == src[i])
        ++j;
    return j;
}

// First position k in (start, limit) where a run of three equal bytes
// begins, or limit when there is none.
inline size_t NextRunOfThree(const uint8_t* src, size_t start, size_t limit, size_t count)
{
    // The caller has already ruled out a run at start. Beginning one further on also makes every
    // literal at least one byte long.
    size_t i = start + 1;
    // Eight positions at a time: a run begins at k when byte k equals bytes
    // k + 1 and k + 2, i.e. when both neighbour differences are zero there.
    while (i < limit && i + 10 <= count) {
        // The third load reads up to byte i + 9, hence the bound of i + 10 on count.
        uint64_t a = Load64(src + i);
        uint64_t b = Load64(src + i + 1);
        uint64_t c = Load64(src + i + 2);
        uint64_t hits = ZeroBytes((a ^ b) | (b ^ c));
        if (hits) {
            size_t k = i + LowestByte(hits);
            // The eight positions may reach past limit, so a hit beyond it is cut back.
            return k < limit ? k : limit;
        }
        i += 8;
    }
    for (; i < limit; ++i)
        if (RunOfThree(src, i, count))
            return i;
    return limit;
}

} // namespace

// Returns the bytes written, 0 for empty input. dest needs room for count plus one byte per
// started 128: a literal that is neither full nor last is followed by a repeat, which saves at
// least that literal's header. 300 bytes without runs become 303, as literals of 128, 128 and 44.
size_t PackBitsEncode(const uint8_t* src, size_t count, uint8_t* dest)
{
    uint8_t* out = dest;
    size_t i = 0;
    while (i < count) {
        size_t limit = count - i < 128 ? count : i + 128;
        // A run of at least three equal bytes is coded as a repeat.
        if (RunOfThree(src, i, count)) {
            // A run of 3 gets the header 1 - 3 = -2 (0xFE), one of 128 gets -127 (0x81). Of a run
            // of 130, the last two bytes go into a literal.
            size_t j = RunEnd(src, i, limit);
            *out++ = uint8_t(int8_t(1 - int(j - i)));
            *out++ = src[i];
            i = j;
            continue;
        }
        // Otherwise a literal up to the next such run (at most 128 bytes).
        size_t end = NextRunOfThree(src, i, limit, count);
        size_t len = end - i;
        *out++ = uint8_t(len - 1);
        std::memcpy(out, src + i, len);
        out += len;
        i = end;
    }
    return size_t(out - dest);
}

// Fills exactly destCount bytes and returns the source bytes used, so the caller can carry on with
// the next line from there. 0 means failure, so destCount must be at least 1.
size_t PackBitsDecode(const uint8_t* src, size_t srcCount, uint8_t* dest, size_t destCount)
{
    size_t si = 0, di = 0;
    while (di < destCount) {
        if (si >= srcCount)
            return 0;
        // The sign picks the packet: 0 to 127 copies c + 1 bytes, -1 to -127 repeats the next byte
        // 1 - c times, and -128 is skipped without output.
        int c = int8_t(src[si++]);
        if (c >= 0) {
            size_t len = size_t(c) + 1;
            if (len > srcCount - si || len > destCount - di)
                return 0;
            std::memcpy(dest + di, src + si, len);
            si += len;
            di += len;
        } else if (c != -128) {
            size_t len = size_t(1 - c);
            if (si >= srcCount || len > destCount - di)
                return 0;
            std::memset(dest + di, src[si++], len);
            di += len;
        }
    }
    return si;
}

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

// Walks records made of a 4-byte tag, a little-endian payload length and the payload. An unknown
// tag or fewer than 8 remaining bytes ends the walk with true. On failure, consumed is the start
// of the rejected record, and pages keeps what was added before, including an unfinished page.
bool DecodeRaster(const uint8_t* data, size_t size, std::vector<DecodedPage>& pages,
                  size_t& consumed, std::string& error)
{
    size_t pos = 0;
    consumed = 0;
    DecodedPage* page = nullptr;
    while (size - pos >= 8) {
        const uint8_t* rec = data + pos;
        bool isPage = std::memcmp(rec, "QPAG", 4) == 0;
        bool isBand = std::memcmp(rec, "QBND", 4) == 0;
        bool isEnd = std::memcmp(rec, "QEOP", 4) == 0;
        if (!isPage && !isBand && !isEnd)
            break;
        uint32_t length = U32(rec + 4);
        if (length > size - pos - 8) {
            error = "record longer than the data";
            return false;
        }
        const uint8_t* p = rec + 8;
        if (isPage) {
            if (length != 140) {
                error = "page record of wrong length";
                return false;
            }
            pages.emplace_back();
            // Renewed after each emplace_back, because growth of the vector may move the pages.
            page = &pages.back();
            for (int i = 0; i < 20; ++i)
                page->ConditionWords[i] = U32(p + 4 * i);
            std::memcpy(page->ColorOrder, p + 80, 8);
            page->ColorBandInfo = U32(p + 88);
            page->ColorOrderCount = U32(p + 92);
            std::memcpy(&page->Geometry, p + 96, sizeof(ImageGeometry));
            page->Width = U32(p + 128);
            page->LinesPerBand = U32(p + 132);
            page->BandCount = U16(p + 136);
            page->PlaneCount = p[138];
            if (page->Geometry.Height <= 0 || page->Width == 0 || page->Width % 4 != 0
                || page->PlaneCount == 0 || page->PlaneCount > 8 || page->LinesPerBand == 0) {
                error = "page record with impossible geometry";
                return false;
            }
            uint64_t planeBytes = uint64_t(page->Width / 4) * uint64_t(page->Geometry.Height);
            if (planeBytes > (uint64_t(1) << 32)) {
                error = "page too large to decode";
                return false;
            }
            page->Planes.assign(page->PlaneCount, std::vector<uint8_t>(size_t(planeBytes), 0));
        } else if (isBand) {
            if (!page || page->Ended) {
                error = "band record outside a page";
                return false;
            }
            if (length < 12) {
                error = "band record too short";
                return false;
            }
            uint32_t seq = U32(p);
            uint16_t slot = U16(p + 4);
            uint32_t rows = U16(p + 6);
            uint32_t planes = p[8];
            size_t lineBytes = page->Width / 4;
            // The sequence number alone places the band, so bands may come in any order: with 128
            // lines per band, seq 2 starts at row 256. The 64-bit product keeps a huge seq from
            // wrapping back into the page.
            uint64_t firstRow = uint64_t(seq) * page->LinesPerBand;
            if (planes != page->PlaneCount || rows > page->LinesPerBand
                || firstRow + rows > uint64_t(page->Geometry.Height)) {
                error = "band record does not fit the page";
                return false;
            }
            page->SlotIndexes.push_back(slot);
            // The checks below keep at no greater than length, so the subtractions cannot wrap.
            size_t at = 12;
            for (uint32_t plane = 0; plane < planes; ++plane) {
                if (length - at < 4) {
                    error = "band record cut short";
                    return false;
                }
                uint32_t count = U32(p + at);
                at += 4;
                if (count > length - at) {
                    error = "plane code longer than the record";
                    return false;
                }
                const uint8_t* code = p + at;
                size_t used = 0;
                for (uint32_t r = 0; r < rows; ++r) {
                    uint8_t* dest = page->Planes[plane].data() + size_t(firstRow + r) * lineBytes;
                    // Each row is coded by itself: a packet that runs past the row's end is an
                    // error, and used marks where the next row's code begins.
                    size_t n = PackBitsDecode(code + used, count - used, dest, lineBytes);
                    if (n == 0) {
                        error = "broken PackBits code";
                        return false;
                    }
                    used += n;
                }
                if (used != count) {
                    error = "plane code with bytes left over";
                    return false;
                }
                at += count;
            }
            if (at != length) {
                error = "band record with bytes left over";
                return false;
            }
        } else {
            if (!page || page->Ended || length != 8) {
                error = "stray end-of-page record";
                return false;
            }
            page->BandsReceived = U32(p);
            page->EndBandNumber = U16(p + 4);
            // Rejects further bands and end records until a new page record arrives.
            page->Ended = true;
        }
        pos += 8 + size_t(length);
        consumed = pos;
    }
    return true;
}

} // namespace Quire
