// The raw-input logs and the per-plane pictures.
#include "run_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

// This file's own names: test files are compiled together in batches.
namespace side_files_test {

using namespace RawConvTest;
using namespace Velbrook::RawConv;

namespace {

// A set has a fixed order, so the result can be compared whole whatever order the folder is read
// in. Subfolders appear by name, without their contents.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The casts to uint8_t stop a signed char from spreading its sign over the higher bytes. The top
// byte is widened to uint32_t because shifting it by 24 as an int could overflow. The bytes 36 04
// 00 00 (hex) give 0x436 = 1078.
uint32_t LE32(const Bytes& b, size_t at)
{
    return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8) | (uint8_t(b[at + 2]) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

} // namespace

TEST(RawLog, SuccessfulJobKeepsExactlyItsBytesUnderItsName)
{
    TempFolder folder;
    JobSpec s;
    // The blank and the slash can't stay in a file name; both turn into underscores in the name
    // looked for below.
    s.JobName = "shirt 1/front";
    s.Width = 256;
    s.Height = 5;
    Bytes job = BuildJob(s, MakePlanes(s, 2));
    ConverterOptions options;
    options.Log = true;
    options.SideFileFolder = folder.Path();
    RunResult r = Convert(job, options);
    ASSERT_EQ(r.Converted, 1) << r.Messages;

    const std::string trailer = "\x1b%-12345X@PJL EOJ\r\n";
    std::string renamed, leftover;
    // Two files are expected: the log renamed after its job, and one that kept its first name. Any
    // other name fails the test.
    for (const std::string& name : Names(folder.Path())) {
        if (name.rfind("shirt_1_front_RAW_", 0) == 0)
            renamed = name;
        else if (name.rfind("Kestrelconv_LOG_", 0) == 0)
            leftover = name;
        else
            ADD_FAILURE() << "unexpected file " << name;
    }
    ASSERT_FALSE(renamed.empty());
    ASSERT_FALSE(leftover.empty());
    // The 14 digits are a sample time stamp. The real time is unknown to the test, so the lengths
    // are compared and not the names.
    EXPECT_EQ(renamed.size(), std::string("shirt_1_front_RAW_20261216083000.log").size());
    // The job's log ends right after ESC "*rC"; the writer's trailer is what
    // the next attempt read before it met the end of the input.
    EXPECT_EQ(ReadFile(folder.File(renamed)), job.substr(0, job.size() - trailer.size()));
    EXPECT_EQ(ReadFile(folder.File(leftover)), trailer);
}

TEST(RawLog, FailedJobKeepsItsFirstName)
{
    TempFolder folder;
    JobSpec s;
    s.Width = 256;
    s.Height = 5;
    // The converter takes 4 or 8 colours, so 6 makes the job fail and its log is not renamed.
    s.ColorNum = 6;
    Bytes job = BuildJob(s, MakePlanes(s, 2));
    ConverterOptions options;
    options.Log = true;
    options.SideFileFolder = folder.Path();
    RunResult r = Convert(job, options);
    EXPECT_EQ(r.Converted, 0);
    for (const std::string& name : Names(folder.Path()))
        EXPECT_EQ(name.rfind("Kestrelconv_LOG_", 0), 0u) << name;
}

TEST(PlanePictures, EightGreyPicturesWithSafeNames)
{
    TempFolder folder;
    // The pictures go one level down, so a ".." in the job name that still worked as a path would
    // leave a file in the outer folder, which is checked as well.
    std::filesystem::create_directory(folder.File("inner"));
    JobSpec s;
    // The leading dot and the slashes are replaced, the other dots stay: "../inner/../dump"
    // becomes "_._inner_.._dump".
    s.JobName = "../inner/../dump";
    s.ColorNum = 4;
    s.Width = 300; // padded to 512
    s.Height = 3;
    // Two different resolutions show up a swap of the horizontal and vertical fields in the
    // picture's header.
    s.MainRes = 600;
    s.SubRes = 1200;
    s.Mode = 1;
    Planes planes = MakePlanes(s, 8, 0.3);
    // 0x1B is 00 01 10 11 in bits. The pictures hold value * 85, so the first four pixels of plane
    // 1 must be 00 55 AA FF, as checked at the end.
    planes[1][0] = 0x1B; // pixels 0, 1, 2, 3 of the first line
    ConverterOptions options;
    options.Pictures = true;
    options.SideFileFolder = folder.File("inner");
    RunResult r = Convert(BuildJob(s, planes), options);
    ASSERT_EQ(r.Converted, 1) << r.Messages;

    std::set<std::string> expected;
    for (int p = 0; p < 8; ++p)
        expected.insert("_._inner_.._dump_" + std::to_string(p) + ".bmp");
    EXPECT_EQ(Names(folder.File("inner")), expected);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"inner"});

    // L is the line length of the input at four pixels a byte, W that of the picture at one byte a
    // pixel. W is a multiple of 4, so the picture's rows need no filler bytes.
    const uint32_t W = 512, H = 3, L = W / 4;
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        Bytes bmp = ReadFile(folder.File("inner/_._inner_.._dump_" + std::to_string(p) + ".bmp"));
        // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078.
        // Stopping here keeps the reads below within the data.
        ASSERT_GE(bmp.size(), 1078u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(LE32(bmp, 2), W * H + 1078);
        EXPECT_EQ(LE32(bmp, 10), 1078u);
        EXPECT_EQ(LE32(bmp, 14), 40u);
        EXPECT_EQ(LE32(bmp, 18), W);
        EXPECT_EQ(LE32(bmp, 22), H);
        // Two 16-bit fields read as one: 1 colour plane in the low half, 8 bits per pixel in the
        // high half.
        EXPECT_EQ(LE32(bmp, 26), 1u | (8u << 16));
        EXPECT_EQ(LE32(bmp, 30), 0u);
        EXPECT_EQ(LE32(bmp, 38), 23622u); // 600 dpi in pixels per metre
        EXPECT_EQ(LE32(bmp, 42), 47244u);
        EXPECT_EQ(LE32(bmp, 46), 256u);
        // The palette starts at 14 + 40 = 54 and runs from white to black, so a pixel without ink,
        // value 0, shows as white.
        EXPECT_EQ(LE32(bmp, 54), 0x00FFFFFFu);          // entry 0: white
        EXPECT_EQ(LE32(bmp, 54 + 4 * 255), 0x00000000u); // entry 255: black
        // Every picture is whole; a plane the job does not use is blank.
        ASSERT_EQ(bmp.size(), 1078u + W * H);
        // The job has four planes, yet eight pictures are made. Numbers 4 to 7 have no input to
        // compare with and must be zero throughout.
        if (p >= s.ColorNum) {
            EXPECT_EQ(bmp.substr(1078), Bytes(W * H, '\0'));
            continue;
        }
        for (uint32_t row = 0; row < H; ++row)
            for (uint32_t i = 0; i < L; ++i) {
                uint8_t v = planes[size_t(p)][row * L + i];
                // The leftmost pixel sits in the top two bits, so k = 0 shifts by 6 and k = 3 by
                // 0. Times 85 spreads 0 to 3 over 0 to 255.
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(uint8_t(bmp[1078 + row * W + 4 * i + k]), ((v >> (6 - 2 * k)) & 3) * 85)
                        << "row " << row << " byte " << i;
            }
    }
    Bytes first = ReadFile(folder.File("inner/_._inner_.._dump_1.bmp"));
    // The length must be given, because the expected text begins with a zero byte.
    EXPECT_EQ(first.substr(1078, 4), Bytes("\x00\x55\xAA\xFF", 4));
}

TEST(PlanePictures, FailedJobLeavesNoPictures)
{
    TempFolder folder;
    JobSpec s;
    s.Width = 256;
    s.Height = 6;
    s.ColorNum = 4;
    Bytes job = BuildJob(s, MakePlanes(s, 5));
    job.resize(job.size() * 2 / 3); // ends inside the raster data
    ConverterOptions options;
    options.Pictures = true;
    options.SideFileFolder = folder.Path();
    RunResult r = Convert(job, options);
    EXPECT_EQ(r.Converted, 0);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{});
}

TEST(PlanePictures, RefusedOverTheLimitBeforeAnythingIsWritten)
{
    JobSpec s;
    s.Width = 256;
    s.Height = 10;
    // 8 * (1078 + 2560) = 29104 bytes, with eight pictures counted whatever the number of planes
    // in use.
    const uint64_t bytes = 8 * (1078 + 256 * 10);
    Planes planes = MakePlanes(s, 3);
    struct Case {
        uint64_t Limit;
        bool Converts;
    };
    // The limit itself is still allowed and one byte less is not. A limit of 0 refuses the job; it
    // does not mean "no limit".
    for (Case c : {Case{bytes, true}, Case{bytes - 1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.Limit);
        TempFolder folder;
        ConverterOptions options;
        options.Pictures = true;
        options.SideFileFolder = folder.Path();
        options.PictureByteLimit = c.Limit;
        RunResult r = Convert(BuildJob(s, planes), options);
        EXPECT_EQ(r.Converted, c.Converts ? 1 : 0);
        EXPECT_EQ(Names(folder.Path()).size(), c.Converts ? 8u : 0u);
        if (!c.Converts) {
            // The refusal comes before the converter writes any output, not just before the
            // pictures.
            EXPECT_EQ(r.Output, "");
            EXPECT_EQ(r.Messages, "Out of range : Pictures of " + std::to_string(bytes)
                                      + " bytes exceed the limit of " + std::to_string(c.Limit));
        }
    }
    // The default is generous, and a tiny job claiming a huge page is
    // refused at once.
    EXPECT_GE(ConverterOptions().PictureByteLimit, uint64_t(8) << 30);
    JobSpec huge = s;
    // 300000 * 2000000 is 6 * 10^11 bytes for a single picture, far beyond 32 bits, so the sum has
    // to be made in 64 bits to be refused correctly.
    huge.Width = 300000;
    huge.Height = 2000000;
    TempFolder folder;
    ConverterOptions options;
    options.Pictures = true;
    options.SideFileFolder = folder.Path();
    RunResult r = Convert(JobHead(huge) + RasterStart(huge) + PlaneRecord(0, true, nullptr, 0) + RasterEnd(), options);
    EXPECT_EQ(r.Converted, 0);
    EXPECT_NE(r.Messages.find("exceed the limit"), std::string::npos) << r.Messages;
    EXPECT_TRUE(Names(folder.Path()).empty());
}

TEST(PlanePictures, MissingRowsAreBlankAndExtraRowsDropped)
{
    struct Case {
        int Height;
        int RowsSent;
    };
    // The first job announces 6 rows and sends 2, so rows 2 to 5 are blank. The second announces 3
    // and sends 7, so the last 4 are dropped.
    for (Case c : {Case{6, 2}, Case{3, 7}}) {
        SCOPED_TRACE(c.RowsSent);
        JobSpec s;
        s.Width = 256;
        s.Height = c.Height;
        s.ColorNum = 4;
        // Two descriptions of one job: `s` goes into the header, `sent` shapes the planes and the
        // rows that really follow.
        JobSpec sent = s;
        sent.Height = c.RowsSent;
        Planes planes = MakePlanes(sent, 9, 0.0);
        TempFolder folder;
        ConverterOptions options;
        options.Pictures = true;
        options.SideFileFolder = folder.Path();
        Bytes in = JobHead(s) + RasterStart(s);
        for (int row = 0; row < c.RowsSent; ++row)
            in += Row(sent, planes, row);
        RunResult r = Convert(in + RasterEnd(), options);
        ASSERT_EQ(r.Converted, 1) << r.Messages;
        const size_t W = 256, L = W / 4;
        for (int p = 0; p < 4; ++p) {
            Bytes bmp = ReadFile(folder.File("job_" + std::to_string(p) + ".bmp"));
            // The size follows the announced height, not the number of rows sent.
            ASSERT_EQ(bmp.size(), 1078 + W * size_t(c.Height)) << p;
            for (int row = 0; row < c.Height; ++row) {
                uint8_t first = uint8_t(bmp[1078 + size_t(row) * W]);
                // Checks the first pixel of each row: the top two bits of the row's first byte,
                // times 85. Rows that were not sent must be 0.
                uint8_t expected = row < c.RowsSent ? uint8_t((planes[size_t(p)][size_t(row) * L] >> 6) * 85) : 0;
                EXPECT_EQ(first, expected) << "plane " << p << " row " << row;
            }
        }
    }
}

} // namespace side_files_test
