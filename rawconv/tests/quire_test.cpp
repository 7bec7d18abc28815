// Quire, the raster library: PackBits, its calls and its records.
#include "quire/qel.h"
#include "quire/raster_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace quire_test {

namespace {

// Shared by the callbacks below. g_Written gathers what the library writes, so a test that reads
// it must clear it first. g_Allocs goes up with each allocation and down with each release, and
// must be back at 0 once a handle is freed.
std::string g_Written;
int g_Allocs = 0;

int32_t Alloc(uint32_t size, void** block)
{
    *block = std::malloc(size);
    ++g_Allocs;
    return *block ? 0 : -1;
}
int32_t Free(void* block)
{
    std::free(block);
    --g_Allocs;
    return 0;
}
// Hands out zeroed memory, unlike Alloc, but counts in the same g_Allocs, so one check covers both
// pairs of callbacks.
int32_t ScanAlloc(void*, uint32_t size, void** block)
{
    *block = std::calloc(size, 1);
    ++g_Allocs;
    return *block ? 0 : -1;
}
int32_t ScanFree(void*, void* block, int32_t)
{
    std::free(block);
    --g_Allocs;
    return 0;
}
// Copies the bytes at once, so the library may reuse its buffer after the call.
int32_t Write(void*, void*, const void* bytes, uint32_t count)
{
    g_Written.append(static_cast<const char*>(bytes), count);
    return 0;
}
int32_t Idle(void*) { return 0; }

// Filled by position: the order must follow the members of QelCallbacks. Idle serves for the last
// two.
const QelCallbacks kCallbacks = {&Alloc, &Free, &ScanAlloc, &ScanFree, &Write, &Idle, &Idle};

// Layout and Bands point at the arrays inside the same object. A copied Page would still point
// into the one it was copied from, so tests build it in place and keep it alive during the calls.
struct Page {
    QelHandle Handle = nullptr;
    PrintCondition Condition = {};
    uint8_t Colors[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t PlaneList[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ColorLayout Layout = {};
    ImageGeometry Geometry = {};
    BandLayout Bands = {};

    Page(int width, int height, int planes)
    {
        Layout = {Colors, 192u | (150u << 16), 8};
        Geometry.Width = Geometry.Width2 = width;
        Geometry.Height = Geometry.Height2 = height;
        Geometry.ColorNum = uint8_t(planes);
        Bands.PlaneList = PlaneList;
        Bands.Width = width;
        Bands.LinesPerBand = 192;
        // Rounds up, so a last band that is partly filled counts too: 200 rows give (200 + 191) /
        // 192 = 2 bands, 192 rows give 1.
        Bands.BandCount = uint16_t((height + 191) / 192);
        Bands.ColorNum = uint8_t(planes);
        Bands.One = 1;
        // A marker that CallsAndRecords looks for again in the decoded page's ConditionWords.
        Condition.Words[2] = 4;
    }
};

} // namespace

TEST(PackBits, RoundTrip)
{
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    std::mt19937 rng(5);
    // Edge cases: a single byte, runs of exactly 128 and of 129, where one byte is left over, a
    // pair that is too short for a repeat, and runs at the very start and end of a line.
    std::vector<std::vector<uint8_t>> lines = {
        {1},          std::vector<uint8_t>(1000, 0), std::vector<uint8_t>(129, 7), std::vector<uint8_t>(128, 7),
        {1, 2, 2, 3}, {5, 5, 5},                     {5, 5, 1, 5, 5, 5}};
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> line(1 + rng() % 700);
        for (auto& b : line)
            b = rng() % 4 == 0 ? uint8_t(rng()) : uint8_t(rng() % 2);
        lines.push_back(line);
    }
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> line(1 + rng() % 2000);
        for (auto& b : line)
            b = uint8_t(rng());
        if (i % 2)
            std::fill_n(line.begin() + long(line.size() / 2), line.size() / 4, uint8_t(i));
        lines.push_back(line);
    }
    for (const auto& line : lines) {
        std::vector<uint8_t> code(Quire::PackBitsBound(line.size()));
        size_t n = Quire::PackBitsEncode(line.data(), line.size(), code.data());
        ASSERT_LE(n, code.size());
        std::vector<uint8_t> back(line.size());
        // The decoder returns how many code bytes it used, not how many it produced, and so must
        // come to n.
        EXPECT_EQ(Quire::PackBitsDecode(code.data(), n, back.data(), back.size()), n);
        EXPECT_EQ(back, line);
    }
    std::vector<uint8_t> zeros(256, 0), code(Quire::PackBitsBound(256));
    // 256 equal bytes are two repeats of 128, each a header and a value: 4 bytes.
    EXPECT_EQ(Quire::PackBitsEncode(zeros.data(), zeros.size(), code.data()), 4u);

    // Broken code: a literal past the data, a run past the line.
    const uint8_t cut[] = {5, 1, 2};
    uint8_t out[8];
    // The header 5 announces six literal bytes, but two follow. The decoder answers 0.
    EXPECT_EQ(Quire::PackBitsDecode(cut, sizeof cut, out, 6), 0u);
    const uint8_t run[] = {0x81, 9};
    // 0x81 read as a signed byte is -127, a repeat of 128 bytes, where the line has room for 8.
    EXPECT_EQ(Quire::PackBitsDecode(run, sizeof run, out, 8), 0u);
}

namespace {

// The coder's rule written out byte by byte: a run of three or more equal
// bytes becomes a repeat, everything else literals up to the next such run,
// both at most 128 bytes.
std::vector<uint8_t> PlainPackBits(const std::vector<uint8_t>& src)
{
    std::vector<uint8_t> out;
    size_t i = 0, n = src.size();
    // True where at least three equal bytes start. The test k + 2 < n comes first and keeps the
    // reads inside the line.
    auto runAt = [&](size_t k) { return k + 2 < n && src[k] == src[k + 1] && src[k] == src[k + 2]; };
    while (i < n) {
        size_t limit = std::min(n, i + 128);
        if (runAt(i)) {
            size_t j = i + 1;
            while (j < limit && src[j] == src[i])
                ++j;
            // The header of a repeat is 1 minus its length: 3 bytes give -2 (0xFE), 128 give -127
            // (0x81). runAt makes sure of at least three, so the length stays within 3 to 128 and
            // -128 never appears.
            out.push_back(uint8_t(int8_t(1 - int(j - i))));
            out.push_back(src[i]);
            i = j;
            continue;
        }
        // No run starts at i, so the search can begin one byte further. Pairs stay among the
        // literals: {1, 2, 2, 3} becomes 3, 1, 2, 2, 3, where the first 3 is the length minus 1.
        size_t j = i + 1;
        while (j < limit && !runAt(j))
            ++j;
        out.push_back(uint8_t(j - i - 1));
        out.insert(out.end(), src.begin() + long(i), src.begin() + long(j));
        i = j;
    }
    return out;
}

} // namespace

TEST(PackBits, WordScansCodeAsTheByteRule)
{
    // Lines where runs start and end at every offset within a word, next to
    // the 128-byte limits and the end of the line.
    std::mt19937 rng(11);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> line(1 + rng() % 600);
        // Four kinds of line in turn: random bits, mostly zeros, pure noise, and noise with one
        // run laid over it.
        int kind = i % 4;
        for (auto& b : line)
            b = kind == 0 ? uint8_t(rng() % 2) : kind == 1 ? uint8_t(rng() % 4 == 0 ? rng() : 0) : uint8_t(rng());
        if (kind == 3) {
            size_t at = rng() % line.size();
            // The run is 1 to 300 bytes long and cut at the end of the line, so some runs cross
            // the 128-byte limit and some reach the last byte.
            std::fill(line.begin() + long(at), line.begin() + long(std::min(line.size(), at + 1 + rng() % 300)),
                      uint8_t(rng()));
        }
        std::vector<uint8_t> code(Quire::PackBitsBound(line.size()));
        size_t n = Quire::PackBitsEncode(line.data(), line.size(), code.data());
        // Cutting the buffer to the coded length makes the comparison below cover the length as
        // well as the bytes.
        code.resize(n);
        ASSERT_EQ(code, PlainPackBits(line)) << "line " << i;
    }
}

TEST(Quire, CallsAndRecords)
{
    g_Written.clear();
    uint32_t size = 0;
    EXPECT_EQ(QEL_GetResourceSize(&size), 0);
    EXPECT_GT(size, 0u);

    Page page(256, 200, 4);
    ASSERT_EQ(QEL_GetResource(&page.Handle, &kCallbacks), 0);
    ASSERT_NE(page.Handle, nullptr);

    // 256 pixels at two bits are 64 bytes. A band holds 192 rows with the four plane lines of a
    // row next to each other, so row r of plane p starts at 64 * (4 * r + p). The whole slot is
    // 49152 bytes.
    std::vector<uint8_t> slot(64 * 192 * 4, 0);
    uint8_t* address = slot.data();
    uint32_t count = uint32_t(slot.size());
    BandRequest band = {&address, &count, 0, 0, 0, 0};
    // A band sent before the print condition is set must be refused.
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &band), QEL_ERR_NO_CONDITION);

    uint32_t r1 = 0, r2 = 0;
    ASSERT_EQ(QEL_SetPrintCondition(page.Handle, &page.Condition, &page.Layout, &page.Geometry, &page.Bands, &r1,
                                    &r2),
              0);
    // The library works out the size of a full band itself, and it must agree with the slot above.
    EXPECT_EQ(r1, count);
    EXPECT_EQ(r2, 4u);
    EXPECT_EQ(g_Written, "");

    // The count must match exactly; one byte less is refused. Neither this call nor the one with
    // null pointers uses up a band, as two bands are still accepted afterwards.
    uint32_t wrong = count - 1;
    BandRequest bad = {&address, &wrong, 0, 0, 0, 0};
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &bad), QEL_ERR_BAND_SIZE);
    BandRequest none = {nullptr, nullptr, 0, 0, 0, 0};
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &none), QEL_ERR_ARGUMENT);

    slot[0] = 0xE4;            // row 0, plane 0
    slot[64 * 3 + 5] = 0x11;   // row 0, plane 3
    slot[64 * 4 * 191] = 0x22; // row 191, plane 0
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &band), 0);
    // The same slot goes out again as the second band, so its rows 0 to 7 come back as rows 192 to
    // 199 of the image.
    band.Index = 1;
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &band), 0);
    // 200 rows make two bands, so a third is refused.
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &band), QEL_ERR_TOO_MANY_BANDS);
    // Null pointers are accepted here, though `none` above was refused with them: the two requests
    // differ in the third and fourth values.
    BandRequest end = {nullptr, nullptr, 2, 1, 0, 0};
    EXPECT_EQ(QEL_PixelRelocate(page.Handle, &end), 0);
    EXPECT_EQ(QEL_FreeResource(page.Handle), 0);
    // Everything taken through the callbacks has been given back. The counter is shared, so a leak
    // in an earlier test would show here too.
    EXPECT_EQ(g_Allocs, 0);

    std::vector<Quire::DecodedPage> pages;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(Quire::DecodeRaster(reinterpret_cast<const uint8_t*>(g_Written.data()), g_Written.size(), pages,
                                    used, error))
        << error;
    EXPECT_EQ(used, g_Written.size());
    ASSERT_EQ(pages.size(), 1u);
    const Quire::DecodedPage& p = pages[0];
    EXPECT_EQ(p.ConditionWords[2], 4u);
    EXPECT_EQ(p.PlaneCount, 4);
    EXPECT_EQ(p.BandsReceived, 2u);
    EXPECT_EQ(p.EndBandNumber, 2);
    EXPECT_EQ(p.SlotIndexes, (std::vector<uint16_t>{0, 1}));
    ASSERT_EQ(p.Planes.size(), 4u);
    // The decoded planes are cut to the 200 rows of the image, not the 384 rows of two full bands.
    ASSERT_EQ(p.Planes[0].size(), 64u * 200);
    EXPECT_EQ(p.Planes[0][0], 0xE4);
    EXPECT_EQ(p.Planes[3][5], 0x11);
    // Row 191 of plane 0 started at 64 * 4 * 191 in the slot. With the planes taken apart it
    // starts at 64 * 191.
    EXPECT_EQ(p.Planes[0][64 * 191], 0x22);
    // The second band holds only the 8 rows left of the image.
    EXPECT_EQ(p.Planes[0][64 * 192], 0xE4);
    EXPECT_EQ(p.Planes[3][64 * 192 + 5], 0x11);
}

TEST(Quire, RefusesBrokenRecords)
{
    std::vector<Quire::DecodedPage> pages;
    size_t used = 0;
    std::string error;
    // The length field claims 65535 bytes and nothing follows it. The explicit 4 keeps the zero
    // bytes, at which a plain literal would end.
    std::string lying = std::string("QBND") + std::string("\xff\xff\x00\x00", 4);
    EXPECT_FALSE(Quire::DecodeRaster(reinterpret_cast<const uint8_t*>(lying.data()), lying.size(), pages, used,
                                     error));
    // An end-of-page record of matching length, but with no page open before it.
    std::string stray = std::string("QEOP") + std::string("\x08\x00\x00\x00", 4) + std::string(8, '\0');
    EXPECT_FALSE(Quire::DecodeRaster(reinterpret_cast<const uint8_t*>(stray.data()), stray.size(), pages, used,
                                     error));
    std::string other = "#\x00\x01";
    EXPECT_TRUE(Quire::DecodeRaster(reinterpret_cast<const uint8_t*>(other.data()), other.size(), pages, used,
                                    error));
    // Data that starts with no record is not an error: the call succeeds and reports that it used
    // nothing.
    EXPECT_EQ(used, 0u);
}

TEST(Quire, FailsGetResourceWhenTold)
{
    QelHandle handle = nullptr;
    ::setenv(QUIRE_FAIL_GET_RESOURCE_ENV, "7", 1);
    // The value of the variable comes back as the error code. The next call, with "0", succeeds,
    // so the variable is read again at each call.
    EXPECT_EQ(QEL_GetResource(&handle, &kCallbacks), 7);
    ::setenv(QUIRE_FAIL_GET_RESOURCE_ENV, "0", 1);
    EXPECT_EQ(QEL_GetResource(&handle, &kCallbacks), 0);
    ::unsetenv(QUIRE_FAIL_GET_RESOURCE_ENV);
    EXPECT_EQ(QEL_FreeResource(handle), 0);
    // Unlike free(), this call reports a null handle as an error.
    EXPECT_EQ(QEL_FreeResource(nullptr), QEL_ERR_ARGUMENT);
}

} // namespace quire_test
