// Whole jobs through the converter: output layout, decoded raster, several
// jobs per file, print conditions and the raster header.
#include "run_helpers.h"
#include "rawconv/page_output.h"

#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace conversion_test {

using namespace RawConvTest;
using namespace Velbrook::RawConv;

namespace {

// True when text has the form of pattern, where '9' stands for any digit.
bool MatchesForm(const std::string& text, const std::string& pattern)
{
    // Equal lengths are settled first, because the loop uses one index for both strings.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast matters: isdigit is undefined for negative values, which a plain char above 127
        // can be. As '9' accepts any digit, a pattern can't ask for a literal 9.
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return true;
}

// The size checks are ASSERTs because the loop indexes both sets of planes. They leave this helper
// only, so the calling test goes on. Comparing with == inside EXPECT_TRUE reports the plane's
// number instead of printing its bytes.
void ExpectPlanesEqual(const Quire::DecodedPage& page, const JobSpec& spec, const Planes& planes)
{
    ASSERT_EQ(page.PlaneCount, spec.ColorNum);
    ASSERT_EQ(page.Planes.size(), planes.size());
    for (size_t p = 0; p < planes.size(); ++p)
        EXPECT_TRUE(page.Planes[p] == planes[p]) << "plane " << p << " differs";
}

// Builds the lines in the order WritePageHeader writes them. "DATE" and "TIME" are markers, since
// the clock decides the real text, and HORSIZE is the padded width. The second argument is the
// thumbnail's size; 0 means that no thumbnail line is expected.
std::vector<std::string> ExpectedHeader(const JobSpec& s, size_t thumbnail)
{
    std::vector<std::string> lines = {
        "@PJL JOB NAME = \"" + s.JobName + "\"",
        "@PJL SET JOB NAME = \"" + s.JobName + "\"",
        "DATE",
        "TIME",
        "@PJL SET JOBOFFSET = OFF",
        "@PJL SET COPIES = 1",
        "@PJL SET QTY = 1",
        "@PJL SET FRONTCOVERPRINT = OFF",
        "@PJL SET BACKCOVERPRINT = OFF",
        "@PJL SET SLIPSHEETPRINT = OFF",
        "@PJL SET IMAGEDIRECTION = NORMAL",
        "@PJL SET HOSTPRINTERNAME = \"CALDER\"",
        "@PJL SET MEMORYSIZE = 0",
        "@PJL SET DUPLEX = OFF",
        "@PJL SET AUTOTRAYCHANGE = OFF",
        "@PJL SET USERID = \"?\"",
        std::string("@PJL SET OTHER = \"") + kOtherValue + "\"",
        "@PJL SET HOST NAME = \"QUILLMERE\"",
        "@PJL SET PAPERFEEDADJUST = ON",
        "@PJL SET PAPERERRORCHECK = OFF",
        "@PJL SET TRAY = ALL",
        "@PJL SET MEDIATYPE = PLAIN",
        "@PJL SET WHITEPAPERSUPPRESS = ON",
        "@PJL SET DRAWLINEBOLD = OFF",
        "@PJL SET SMOOTHING = OFF",
        "@PJL SET ECONOMODE = OFF",
        "@PJL SET DATAMODE = COLOR",
        "@PJL SET PLANESELECTK = ON",
        "@PJL SET PLANESELECTC = ON",
        "@PJL SET PLANESELECTM = ON",
        "@PJL SET PLANESELECTY = ON",
        "@PJL SET FIRSTPAGEORDER = ON",
        "@PJL SET MIXEDDIRROTATION = LEFT",
        "@PJL SET MEDIAWIDTH = " + std::to_string(s.MediaWidth),
        "@PJL SET MEDIAHEIGHT = " + std::to_string(s.MediaHeight),
        "@PJL SET VERRES = " + std::to_string(s.SubRes),
        "@PJL SET HORRES = " + std::to_string(s.MainRes),
        "@PJL SET VERSIZE = " + std::to_string(s.Height),
        "@PJL SET HORSIZE = " + std::to_string(s.PaddedWidth()),
        "@PJL SET PRINTMODE = " + std::to_string(s.PrintMode),
        "@PJL SET TOTALLAYER = " + std::to_string(s.TotalLayer),
        "@PJL SET CURRLAYER = " + std::to_string(s.CurrLayer),
        "@PJL SET DRYTIME = 0",
        "@PJL SET LAYERTYPE = " + std::to_string(s.LayerType),
    };
    if (thumbnail)
        lines.push_back("@PJL THUMBNAIL = " + std::to_string(thumbnail));
    lines.push_back("@PJL ENTER LANGUAGE = DUVR");
    return lines;
}

void ExpectHeaderLines(const ParsedJob& job, const JobSpec& s, size_t thumbnail)
{
    std::vector<std::string> expected = ExpectedHeader(s, thumbnail);
    // Checked first, because the loop below takes its bound from expected and indexes the job's
    // own lines with it.
    ASSERT_EQ(job.HeaderLines.size(), expected.size());
    // The two markers are compared by form alone, so the result doesn't depend on when the test
    // runs. The other lines must match exactly.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "DATE")
            EXPECT_TRUE(MatchesForm(job.HeaderLines[i], "@PJL SET DATE = \"9999/99/99\""))
                << job.HeaderLines[i];
        else if (expected[i] == "TIME")
            EXPECT_TRUE(MatchesForm(job.HeaderLines[i], "@PJL SET TIME = \"99:99:99\""))
                << job.HeaderLines[i];
        else
            EXPECT_EQ(job.HeaderLines[i], expected[i]) << "line " << i;
    }
}

} // namespace

// The three jobs differ in what decides the layout. 500 lines give two full bands and one of 116
// lines, 384 give exactly two, and 192 exactly one. Widths 1000 and 700 are padded to 1024 and
// 768, while 256 stays. The third job has four colours, and only the first has a thumbnail, which
// must not show up in the later ones.
TEST(Conversion, SeveralJobsPerFileDecodeBackToTheirPlanes)
{
    JobSpec a;
    a.JobName = "first";
    a.Width = 1000;
    a.Height = 500;
    a.Thumbnail = std::vector<uint8_t>(777, 0x42);
    JobSpec b;
    b.JobName = "second";
    b.Width = 700;
    b.Height = 384;
    b.Mode = 1;
    b.PrintMode = 4;
    b.Direction = 1;
    JobSpec c;
    c.JobName = "third";
    c.ColorNum = 4;
    c.PrintMode = 0;
    c.Width = 256;
    c.Height = 192;
    c.Mode = 1;
    Planes pa = MakePlanes(a, 1), pb = MakePlanes(b, 2), pc = MakePlanes(c, 3);

    RunResult r = Convert(BuildJob(a, pa) + BuildJob(b, pb) + BuildJob(c, pc));
    EXPECT_EQ(r.Converted, 3);
    // No message may come from the three jobs, nor from the attempt to read a fourth at the end of
    // the input.
    EXPECT_EQ(r.Messages, "");
    std::string error;
    std::vector<ParsedJob> jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 3u) << error;
    EXPECT_TRUE(EndsWithTrailer(r.Output));

    const JobSpec* specs[] = {&a, &b, &c};
    const Planes* planes[] = {&pa, &pb, &pc};
    // The end-of-page request carries the number of bands sent, not the index of the last one, so
    // one band gives 1.
    const uint16_t endBands[] = {3, 2, 1};
    const std::vector<uint8_t> preamble(kRasterPreamble, kRasterPreamble + 14);
    const std::vector<uint8_t> endBlock(kEndBlock, kEndBlock + 9);
    for (size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(specs[j]->JobName);
        const ParsedJob& job = jobs[j];
        ExpectHeaderLines(job, *specs[j], specs[j]->Thumbnail.size());
        EXPECT_EQ(job.Thumbnail, specs[j]->Thumbnail);
        EXPECT_EQ(job.Preamble, preamble);
        EXPECT_EQ(job.EndBlock, endBlock);
        EXPECT_TRUE(job.Trailer);
        ASSERT_EQ(job.Pages.size(), 1u);
        const Quire::DecodedPage& page = job.Pages[0];
        EXPECT_TRUE(page.Ended);
        EXPECT_EQ(page.EndBandNumber, endBands[j]);
        // Adding 191 before the division rounds up: 500 + 191 = 691, and 691 / 192 gives 3 bands.
        EXPECT_EQ(page.BandsReceived, uint32_t((specs[j]->Height + 191) / 192));
        EXPECT_EQ(page.BandCount, uint16_t((specs[j]->Height + 191) / 192));
        EXPECT_EQ(page.Geometry.Width, specs[j]->PaddedWidth());
        EXPECT_EQ(page.Geometry.Height, specs[j]->Height);
        EXPECT_EQ(page.ColorBandInfo, 192u | (150u << 16));
        EXPECT_EQ(page.ColorOrderCount, 8u);
        // Entries past the job's own planes keep the 255 from ResetForJob, although the order
        // count is 8 for each job. The four-colour job shows this in entries 4 to 7.
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(page.ColorOrder[p], p < specs[j]->ColorNum ? p : 255);
        ExpectPlanesEqual(page, *specs[j], *planes[j]);
    }
}

// Bands share one block of memory, so lines that no record fills could still hold the band before.
// The first 192 rows are sent with all their planes and the last 8 rows with plane 7 alone; the
// other seven planes must then decode as zeros there.
TEST(Conversion, RowsWithoutSomePlanesAreBlankNotTheBandBefore)
{
    JobSpec s;
    s.Width = 256;
    s.Height = 200;
    Planes planes = MakePlanes(s, 7, 0.0);
    Bytes in = JobHead(s) + RasterStart(s);
    for (int r = 0; r < s.Height; ++r) {
        if (r < 192) {
            in += Row(s, planes, r);
        } else {
            // Only plane 7 is sent for the rows of the second band.
            const uint8_t* line = planes[7].data() + size_t(r) * s.LineBytes();
            in += PlaneRecord(7, true, line, size_t(s.LineBytes()));
            // The expected planes are blanked here too, after the first band was sent, so that the
            // final comparison asks for zeros and not for the data made at the start.
            for (int p = 0; p < 7; ++p)
                std::fill_n(planes[size_t(p)].begin() + long(r) * s.LineBytes(), s.LineBytes(), 0);
        }
    }
    in += RasterEnd();
    RunResult r = Convert(in);
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    ExpectPlanesEqual(jobs[0].Pages.at(0), s, planes);
}

TEST(Conversion, EmptyTrailingAttemptWritesNothing)
{
    JobSpec s;
    s.Width = 256;
    s.Height = 10;
    RunResult r = Convert(BuildJob(s, MakePlanes(s, 4)));
    EXPECT_EQ(r.Converted, 1);
    EXPECT_TRUE(EndsWithTrailer(r.Output));
    // The trailing attempt reads the writer's own trailer and stops quietly.
    EXPECT_EQ(r.Messages, "");
}

// W holds words 0 to 3 as the library should receive them. Word 1 is therefore the direction and
// not the 0 from the table, and Row is the index that ColorNum and PrintMode should lead to.
struct ConditionCase {
    int ColorNum;
    int PrintMode;
    int Direction;
    int Row;
    uint32_t W[4];
};

class PrintConditions : public ::testing::TestWithParam<ConditionCase> {};

// Checks the condition from several sides: the words written out in the case, the computed row
// index, the table row itself, and byte 44 of the raster header, which repeats word 2. Comparing
// with the table alone would let a wrong table pass.
TEST_P(PrintConditions, LibraryGetsTheRowAndTheHeaderItsWordTwo)
{
    const ConditionCase& c = GetParam();
    JobSpec s;
    s.ColorNum = c.ColorNum;
    s.PrintMode = c.PrintMode;
    s.Direction = c.Direction;
    s.Width = 256;
    // Three lines are enough, since the condition depends on colours, mode and direction and not
    // on the size.
    s.Height = 3;
    RunResult r = Convert(BuildJob(s, MakePlanes(s, 5)));
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    const Quire::DecodedPage& page = jobs[0].Pages.at(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page.ConditionWords[i], c.W[i]) << "word " << i;
    EXPECT_EQ(page.ConditionWords[13], 1u);
    for (int i = 14; i < 20; ++i)
        EXPECT_EQ(page.ConditionWords[i], 0u);
    EXPECT_EQ(PrintConditionRowIndex(c.ColorNum != 8, c.PrintMode), c.Row);
    const PrintCondition& row = PrintConditionRow(c.Row);
    // Starts at 2 because SetupConversion overwrites word 1 with the direction, which differs from
    // the table's 0 whenever Direction is 1. Words 0 and 1 have been compared with the case above.
    for (int i = 2; i < 20; ++i)
        EXPECT_EQ(page.ConditionWords[i], row.Words[i]);
    EXPECT_EQ(jobs[0].RasterHeader[44], uint8_t(c.W[2]));
}

// Modes 0 to 6 appear once for each colour count, which covers all fourteen rows in use. Modes 0
// and 1 with four colours share their first four words, so there only the row index tells 15 from
// 16.
INSTANTIATE_TEST_SUITE_P(Table, PrintConditions,
                         ::testing::Values(ConditionCase{8, 0, 0, 3, {0, 0, 1, 1}},
                                           ConditionCase{8, 1, 1, 4, {0, 1, 1, 3}},
                                           ConditionCase{8, 2, 0, 5, {0, 0, 1, 5}},
                                           ConditionCase{8, 3, 0, 8, {0, 0, 2, 5}},
                                           ConditionCase{8, 4, 1, 9, {0, 1, 1, 13}},
                                           ConditionCase{8, 5, 0, 10, {0, 0, 2, 13}},
                                           ConditionCase{8, 6, 1, 11, {0, 1, 4, 7}},
                                           ConditionCase{4, 0, 0, 15, {0, 0, 1, 3}},
                                           ConditionCase{4, 1, 0, 16, {0, 0, 1, 3}},
                                           ConditionCase{4, 2, 1, 17, {0, 1, 1, 5}},
                                           ConditionCase{4, 3, 0, 20, {0, 0, 2, 5}},
                                           ConditionCase{4, 4, 0, 21, {0, 0, 1, 7}},
                                           ConditionCase{4, 5, 1, 22, {0, 1, 2, 13}},
                                           ConditionCase{4, 6, 0, 23, {0, 0, 4, 7}}),
                         [](const ::testing::TestParamInfo<ConditionCase>& info) {
                             // GoogleTest needs a unique name for each case, so a second case with
                             // the same colour count and mode would need more in its name, such as
                             // the direction.
                             return "Colors" + std::to_string(info.param.ColorNum) + "Mode"
                                 + std::to_string(info.param.PrintMode);
                         });

TEST(Conversion, RasterHeaderBytes)
{
    // Each case aims at one rule. Width 7000 is padded to 7168, which is 0x1C00. SubRes 300 turns
    // the dot family byte to 0 although the job asks for 2. Height 70000 is 0x11170 and needs a
    // third byte.
    struct Case {
        int Width, Height, MainRes, SubRes, DotFamily, PrintWidth;
        std::vector<uint8_t> Expect19To26;
        uint8_t Byte42;
    };
    const Case cases[] = {
        {7000, 500, 600, 600, 2, 4318, {0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0xF4}, 2},
        {256, 3, 600, 300, 2, 4318, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03}, 0},
        {256, 70000, 1200, 1200, 4, 1234, {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x11, 0x70}, 4},
    };
    for (const Case& c : cases) {
        JobSpec s;
        s.Width = c.Width;
        s.Height = c.Height;
        s.MainRes = c.MainRes;
        s.SubRes = c.SubRes;
        s.DotFamily = c.DotFamily;
        s.PrintWidth = c.PrintWidth;
        // Blank planes will do, because only the header bytes are examined and the decoded raster
        // isn't compared.
        Planes planes(size_t(s.ColorNum), std::vector<uint8_t>(size_t(s.LineBytes()) * size_t(s.Height), 0));
        RunResult r = Convert(BuildJob(s, planes));
        ASSERT_EQ(r.Converted, 1) << r.Messages;
        std::string error;
        auto jobs = ParseOutput(r.Output, error);
        ASSERT_EQ(jobs.size(), 1u) << error;
        const std::vector<uint8_t>& h = jobs[0].RasterHeader;
        ASSERT_EQ(h.size(), 52u);
        // Covers bytes 0 to 14. Byte 11 is the media code, 1 from SetupConversion; bytes 12 to 14
        // are not set by WriteRasterHeader and stay 0.
        const std::vector<uint8_t> head = {0x22, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x1F, 0x00, 0x01,
                                           0x00, 0x00, 0x00};
        EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 15), head);
        EXPECT_EQ(h[15], uint8_t(c.MainRes >> 8));
        EXPECT_EQ(h[16], uint8_t(c.MainRes));
        EXPECT_EQ(h[17], uint8_t(c.SubRes >> 8));
        EXPECT_EQ(h[18], uint8_t(c.SubRes));
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 19, h.begin() + 27), c.Expect19To26);
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 27, h.begin() + 32),
                  (std::vector<uint8_t>{0x85, 0x00, 0x00, 0x15, 0x77}));
        EXPECT_EQ(h[32], uint8_t(c.PrintWidth >> 24));
        EXPECT_EQ(h[34], uint8_t(c.PrintWidth >> 8));
        EXPECT_EQ(h[35], uint8_t(c.PrintWidth));
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 36, h.begin() + 42),
                  (std::vector<uint8_t>{0x68, 0x00, 0x00, 0x2E, 0xE0, 0x6D}));
        EXPECT_EQ(h[42], c.Byte42);
        EXPECT_EQ(h[43], 0x70);
        EXPECT_EQ(h[45], 0x69);
        EXPECT_EQ(h[46], 3); // four drop levels, minus 1
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 47, h.end()), (std::vector<uint8_t>{0x63, 0, 0, 0, 0}));
    }
}

TEST(Conversion, JobWithoutThumbnailHasNoThumbnailLine)
{
    JobSpec s;
    s.Width = 256;
    s.Height = 2;
    RunResult r = Convert(BuildJob(s, MakePlanes(s, 9)));
    ASSERT_EQ(r.Converted, 1);
    // Searches the whole output and not just the parsed header, so a thumbnail line in any other
    // place would fail as well.
    EXPECT_EQ(r.Output.find("@PJL THUMBNAIL"), std::string::npos);
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    ExpectHeaderLines(jobs[0], s, 0);
}

TEST(Conversion, LaterThumbnailReplacesEarlierOne)
{
    JobSpec s;
    s.Width = 256;
    s.Height = 1;
    s.Thumbnail = {1, 2, 3};
    Bytes in = JobHead(s) + RasterStart(s);
    // A second thumbnail just before the raster start replaces the first.
    Bytes second = "\x1b*b";
    // The length counts the two payload bytes only; the "T" in front of them is not included.
    PutLE32(second, 2);
    second += "T\x07\x08";
    // The raster start takes up the last five bytes of the input built so far, so this puts the
    // record right before it. If RasterStart changed its length, this offset would have to follow.
    in.insert(in.size() - 5, second);
    in += Row(s, MakePlanes(s, 1), 0) + RasterEnd();
    RunResult r = Convert(in);
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    EXPECT_EQ(jobs[0].Thumbnail, (std::vector<uint8_t>{7, 8}));
}

TEST(Conversion, WideJobUsesSlotsInTurn)
{
    // WIDTH 4096 with eight planes: a band of 1,572,864 bytes, 85 slots.
    JobSpec s;
    s.Width = 4096;
    // 581 lines fill three bands and leave 5 lines for a fourth. Bands 0 to 3 stay below the 85
    // slots, so the indexes equal the band numbers, and the end request carries 4.
    s.Height = 192 * 3 + 5;
    Planes planes = MakePlanes(s, 11, 0.8);
    RunResult r = Convert(BuildJob(s, planes));
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    const Quire::DecodedPage& page = jobs[0].Pages.at(0);
    EXPECT_EQ(page.SlotIndexes, (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(page.EndBandNumber, 4);
    ExpectPlanesEqual(page, s, planes);
}

// Uses ConversionContext directly, without the input reader. A line takes Width / 4 bytes per
// plane: 4096 with eight planes gives 1024 * 192 * 8 = 1,572,864 bytes and 85 slots, while 10240
// gives 3,932,160 bytes and 34. At 256 with four planes a band is only 49,152 bytes, and the cap
// of 256 applies.
TEST(Conversion, SlotCountFollowsTheBandSize)
{
    struct Case {
        int Width;
        int Colors;
        uint32_t Slots;
    };
    const Case cases[] = {{4096, 8, 85}, {256, 4, 256}, {10240, 8, 34}};
    for (const Case& c : cases) {
        RawJobSettings s;
        s.ResetForJob();
        s.Width = c.Width;
        s.Height = 10;
        s.ColorNum = uint8_t(c.Colors);
        for (int p = 0; p < 8; ++p)
            s.Color[p] = uint8_t(p);
        std::FILE* out = std::tmpfile();
        {
            // The inner block ends the context's life before the file is read, so the check after
            // it also covers what happens when the resource is freed.
            ConversionContext context(s, out, stderr);
            ASSERT_TRUE(context.SetupConversion());
            EXPECT_EQ(context.SlotCount(), c.Slots) << c.Width;
            EXPECT_EQ(context.BandSize(), uint32_t(c.Width / 4 * 192 * c.Colors));
        }
        // Nothing is written while the conversion is set up.
        EXPECT_EQ(ReadAll(out), "");
        std::fclose(out);
    }
}

// Settings live on from job to job, except for those ResetForJob restores. The second job gives
// neither name nor size and must still come out as "inherited" with the first job's dimensions,
// but with both layer counts back at 1 and the layer type at 0.
TEST(Conversion, LaterJobInheritsTheKeysItLeavesOut)
{
    JobSpec first;
    first.JobName = "inherited";
    first.Width = 512;
    first.Height = 3;
    first.TotalLayer = 2;
    first.CurrLayer = 2;
    first.LayerType = 3;
    Planes p1 = MakePlanes(first, 1), p2 = MakePlanes(first, 2);
    // The second job sets only its colour order (reset at every job start).
    Bytes second = "\x1b%-12345X@PJL JOB\r\n";
    // Gives COLOR0 the value 7 and COLOR7 the value 0. The keys can't be left out, since a colour
    // still at 255 makes CheckJobSettings refuse the job; the reversed order shows that the job's
    // own values are used.
    for (int i = 0; i < 8; ++i)
        SetLine(second, "COLOR" + std::to_string(i), std::to_string(7 - i));
    second += "@PJL ENTER LANGUAGE = RTL\r\n" + RasterStart(first);
    for (int r = 0; r < first.Height; ++r)
        second += Row(first, p2, r);
    second += RasterEnd();
    RunResult r = Convert(BuildJob(first, p1) + second);
    ASSERT_EQ(r.Converted, 2) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 2u) << error;
    JobSpec expected = first;
    expected.TotalLayer = 1; // reset at the job start
    expected.CurrLayer = 1;
    expected.LayerType = 0;
    ExpectHeaderLines(jobs[1], expected, 0);
    EXPECT_EQ(jobs[1].Pages.at(0).ColorOrder[0], 7);
    // A reversed colour order changes only the order the library is told. The planes themselves
    // are still expected in the order in which they were sent.
    EXPECT_TRUE(jobs[1].Pages.at(0).Planes == p2);
}

// The name is chosen around the 1024-byte buffer in ConversionContext::Line. The JOB NAME line
// comes to 17 + 1000 + 3 = 1020 characters and fits, while the SET JOB NAME line has 4 more,
// reaches 1024 and takes the path with the larger buffer.
TEST(Conversion, LongJobNameIsWrittenWhole)
{
    JobSpec s;
    s.JobName = std::string(1000, 'n');
    s.Width = 256;
    s.Height = 1;
    RunResult r = Convert(BuildJob(s, MakePlanes(s, 1)));
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    EXPECT_EQ(jobs[0].HeaderLines[0], "@PJL JOB NAME = \"" + s.JobName + "\"");
}

} // namespace conversion_test
