// The reader: PJL keys, the checks of the job record, run-length lines and
// every kind of bad input, each of which must fail its job without a trailer.
#include "run_helpers.h"
#include "test_case_name.h"
#include "rawconv/job_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

// This file's own names: test files are compiled together in batches.
namespace input_test {

using namespace RawConvTest;
using namespace Velbrook::RawConv;

namespace {

// Resets the record, then applies the lines in order, so a field without a line keeps its reset
// value. The lines lack the "@PJL SET " that SetLine writes before them in a whole job.
RawJobSettings Parse(const std::vector<std::string>& lines)
{
    RawJobSettings s;
    s.ResetForJob();
    for (const std::string& line : lines)
        s.ApplySetLine(line.data(), line.size());
    return s;
}

// Passes all the checks, so a case that changes one thing gets the message of that one rule. The
// colour entries need values because a reset leaves them at 255, which is refused when eight
// colours are in use.
RawJobSettings ValidSettings()
{
    RawJobSettings s;
    s.ResetForJob();
    s.PrintMode = 2;
    s.ColorNum = 8;
    s.DotFamily = 2;
    s.Width = 1024;
    s.Height = 100;
    for (int p = 0; p < 8; ++p)
        s.Color[p] = uint8_t(p);
    return s;
}

// CheckJobSettings reports to a stream, so a temporary file catches the text and ReadAll rewinds
// it before reading. An accepted record gives an empty string.
std::string CheckMessage(const RawJobSettings& s, bool& ok)
{
    std::FILE* err = std::tmpfile();
    ok = CheckJobSettings(s, err);
    std::string message = ReadAll(err);
    std::fclose(err);
    return message;
}

} // namespace

TEST(KeyTable, HoldsTheTwentySixKeysInOrder)
{
    size_t count = 0;
    const KeyEntry* keys = KeyTable(count);
    const char* expected[] = {"JOBNAME",     "DATE",      "PRINTMODE", "DIRECTION", "PRINTWIDTH", "WIDTH",
                              "HEIGHT",      "MEDIAWIDTH", "MEDIAHEIGHT", "MAINRES", "SUBRES",     "BITPERPIXEL",
                              "COLORNUM",    "COLOR0",    "COLOR1",    "COLOR2",    "COLOR3",     "COLOR4",
                              "COLOR5",      "COLOR6",    "COLOR7",    "DOTFAMILY", "TOTALLAYER", "CURRLAYER",
                              "DRYTIME",     "LAYERTYPE"};
    // This has to stop the test: the loop below indexes expected by the table's count and would
    // run past its end on a 27th key.
    ASSERT_EQ(count, 26u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_STREQ(keys[i].Key, expected[i]);
    EXPECT_EQ(keys[0].Type, KeyType::Text);
    EXPECT_EQ(keys[2].Type, KeyType::Byte);
    EXPECT_EQ(keys[4].Type, KeyType::Int);
    EXPECT_EQ(keys[9].Type, KeyType::Short);
}

TEST(KeyTable, ValuesAsTheLinesGiveThem)
{
    RawJobSettings s = Parse({"JOBNAME = \"quoted name\"\r\n", "WIDTH = 1000\r\n", "MAINRES = 70000\r\n",
                              "PRINTMODE = 258\r\n", "COLORNUM = 4\r\n", "COLOR3 = 6\r\n", "HEIGHT=1000\r\n",
                              "UNKNOWN = 5\r\n", "MEDIAWIDTH = -12\r\n"});
    EXPECT_EQ(s.JobName, "\"quoted name\"");
    EXPECT_EQ(s.Width, 1000);
    // 70000 is 65536 + 4464, so the 16-bit field keeps 4464.
    EXPECT_EQ(s.MainRes, uint16_t(70000 & 0xffff));
    EXPECT_EQ(s.PrintMode, 2); // 258 keeps its low byte
    EXPECT_EQ(s.ColorNum, 4);
    EXPECT_EQ(s.Color[3], 6);
    EXPECT_EQ(s.Color[4], 255);
    // Dropping the first digit of 1000 leaves 000, hence 0. Job writers must put blanks around the
    // equals sign, as SetLine does.
    EXPECT_EQ(s.Height, 0); // without blanks the number is read past the first digit
    EXPECT_EQ(s.MediaWidth, -12);
    // Padding is a step of its own after the lines are read: 1000 goes up to the next multiple of
    // 256, and 1024 pixels at four a byte make 256 bytes.
    s.PadWidth();
    EXPECT_EQ(s.Width, 1024);
    EXPECT_EQ(s.LineBytes(), 256u);
}

// The job name outlives a reset, while colours, layers and dry time go back to 255, 1 and 0. A
// record reused for a job without a JOBNAME line still has the name before it.
TEST(KeyTable, ResetLeavesInheritedFields)
{
    RawJobSettings s = Parse({"JOBNAME = a\r\n", "COLOR0 = 1\r\n", "TOTALLAYER = 3\r\n", "DRYTIME = 9\r\n"});
    s.ResetForJob();
    EXPECT_EQ(s.JobName, "a");
    EXPECT_EQ(s.Color[0], 255);
    EXPECT_EQ(s.TotalLayer, 1);
    EXPECT_EQ(s.CurrLayer, 1);
    EXPECT_EQ(s.DryTime, 0);
}

// The whole message is compared, so an extra message from a second rule would fail the case too.
// The verdict must agree with the text: ok is true just when the message is empty.
TEST(CheckJobSettings, RulesInOrder)
{
    struct Case {
        const char* Name;
        void (*Change)(RawJobSettings&);
        const char* Message;
    };
    // The size limits are tried on both sides. A band is 192 lines, so 65535 * 192 = 12582720
    // lines pass and one more would need band 65536. A width of 349440 is 87360 bytes a line, and
    // 8 planes x 87360 x 192 = 134184960 bytes fit; the next padded width, 349696, gives 134283264
    // and is refused.
    const Case cases[] = {
        {"valid", [](RawJobSettings&) {}, ""},
        {"mode 8", [](RawJobSettings& s) { s.PrintMode = 8; }, "Out of range : Print Mode"},
        {"mode 7 has no print condition", [](RawJobSettings& s) { s.PrintMode = 7; }, "Out of range : Print Mode"},
        {"direction 2", [](RawJobSettings& s) { s.Direction = 2; }, "Out of range : Print Mode"},
        {"colours 6", [](RawJobSettings& s) { s.ColorNum = 6; }, "Color number should be 4 or 8."},
        {"dot family 3", [](RawJobSettings& s) { s.DotFamily = 3; }, "Dot Family should be 0, 1, 2, 4."},
        {"colour order 9", [](RawJobSettings& s) { s.Color[7] = 9; }, "Out of range : Color Order"},
        {"four colours, four keys",
         [](RawJobSettings& s) {
             // With four colours, 255 in the last four entries passes. The next case has the same
             // entries with ColorNum still 8 and is refused.
             s.ColorNum = 4;
             s.Color[4] = s.Color[5] = s.Color[6] = s.Color[7] = 255;
         },
         ""},
        {"eight colours, four keys",
         [](RawJobSettings& s) { s.Color[4] = s.Color[5] = s.Color[6] = s.Color[7] = 255; },
         "Out of range : Color Order"},
        {"negative width", [](RawJobSettings& s) { s.Width = -256; }, "Out of range : Width"},
        {"zero width", [](RawJobSettings& s) { s.Width = 0; }, "Out of range : Width"},
        {"huge width", [](RawJobSettings& s) { s.Width = 0x7fffffff; }, "Out of range : Width"},
        {"negative height", [](RawJobSettings& s) { s.Height = -1; }, "Out of range : Height"},
        {"zero height", [](RawJobSettings& s) { s.Height = 0; }, "Out of range : Height"},
        {"huge height", [](RawJobSettings& s) { s.Height = 0x1000000; }, "Out of range : Height"},
        {"more bands than the band layout counts", [](RawJobSettings& s) { s.Height = 65535 * 192 + 1; },
         "Out of range : Height"},
        {"most bands the band layout counts", [](RawJobSettings& s) { s.Height = 65535 * 192; }, ""},
        {"band larger than the slot area", [](RawJobSettings& s) { s.Width = 349696; },
         "Out of range : Band size exceeds the slot area"},
        {"largest band that fits", [](RawJobSettings& s) { s.Width = 349440; }, ""},
    };
    for (const Case& c : cases) {
        RawJobSettings s = ValidSettings();
        c.Change(s);
        bool ok = false;
        std::string message = CheckMessage(s, ok);
        EXPECT_EQ(message, c.Message) << c.Name;
        EXPECT_EQ(ok, std::string(c.Message).empty()) << c.Name;
    }
}

// A code byte is signed: n from 0 up copies the next n + 1 bytes, a negative n repeats the next
// byte 1 - n times. In the example 0xFE is -2 and gives 0x55 three times, then 0x02 copies three
// bytes, so the result is 6, the number of bytes written.
TEST(DecodeRunLength, RunsLiteralsAndLimits)
{
    const uint8_t example[] = {0xFE, 0x55, 0x02, 0x01, 0x02, 0x03};
    uint8_t line[16] = {};
    EXPECT_EQ(DecodeRunLength(line, sizeof line, example, sizeof example), 6);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x01, 0x02, 0x03}));

    const uint8_t longest[] = {0x80, 0xAA}; // -128 repeats 129 times
    std::vector<uint8_t> big(200, 0);
    EXPECT_EQ(DecodeRunLength(big.data(), big.size(), longest, 2), 129);
    // Index 128 is the last byte of the run. The next one keeps its old value, so a caller that
    // wants the rest of the line blank must clear it.
    EXPECT_EQ(big[128], 0xAA);
    EXPECT_EQ(big[129], 0);

    // Past the line length, or a code that ends inside its run.
    EXPECT_EQ(DecodeRunLength(line, 4, example, sizeof example), kRunLengthOverflow);
    EXPECT_EQ(DecodeRunLength(line, 2, longest, 2), kRunLengthOverflow);
    const uint8_t cutLiteral[] = {0x05, 0x01, 0x02};
    EXPECT_EQ(DecodeRunLength(line, sizeof line, cutLiteral, sizeof cutLiteral), kRunLengthTruncated);
    // 0x00 copies one byte, then 0xF0 (-16) asks for 17 repeats of a byte that isn't there. 1 + 17
    // would also exceed the 16 bytes of line, yet the answer is truncated: the missing byte is
    // noticed before the missing room.
    const uint8_t cutRun[] = {0x00, 0x01, 0xF0};
    EXPECT_EQ(DecodeRunLength(line, sizeof line, cutRun, sizeof cutRun), kRunLengthTruncated);
    EXPECT_EQ(DecodeRunLength(line, sizeof line, example, 0), 0);
}

// Separators, blanks, quotes and colons turn into underscores. A dot in first place does too, so
// ".." becomes "_." and no longer names the parent directory. An empty name becomes "job", and a
// long one is cut to kMaxSafeNameLength.
TEST(SafeFileComponent, OneBoundedComponent)
{
    EXPECT_EQ(SafeFileComponent("Shirt-01_a.b"), "Shirt-01_a.b");
    EXPECT_EQ(SafeFileComponent("../../etc/passwd"), "_._.._etc_passwd");
    EXPECT_EQ(SafeFileComponent(".."), "_.");
    EXPECT_EQ(SafeFileComponent(""), "job");
    EXPECT_EQ(SafeFileComponent("\"quoted name\""), "_quoted_name_");
    EXPECT_EQ(SafeFileComponent("a/b\\c:d"), "a_b_c_d");
    EXPECT_EQ(SafeFileComponent(std::string(500, 'x')).size(), kMaxSafeNameLength);
}

// Bad input: every case fails its job with a message, writes no trailer and
// reads or writes nothing out of bounds (the suite also runs under the
// address sanitizer).
namespace {

// 256 pixels make a 64-byte line without padding; the record sizes in the bad cases below are
// chosen against those 64 bytes.
JobSpec SmallJob()
{
    JobSpec s;
    s.Width = 256;
    s.Height = 4;
    return s;
}

// Puts rows into the job as raw bytes, so a case can place a broken record behind a well-formed
// head and raster start. With end false the input stops right after them, with no raster end and
// no closing PJL.
Bytes WithRows(const JobSpec& s, const Bytes& rows, bool end = true)
{
    return JobHead(s) + RasterStart(s) + rows + (end ? RasterEnd() : Bytes());
}

// Whole, correct rows for s. Behind a bad record they give the job its full line count, so a
// failure comes from that record and not from missing rows.
Bytes FullRows(const JobSpec& s, int from = 0)
{
    Planes planes = MakePlanes(s, 3, 0.2);
    Bytes b;
    for (int r = from; r < s.Height; ++r)
        b += Row(s, planes, r);
    return b;
}

struct BadInput {
    const char* Name;
    Bytes (*Make)();
    const char* Message;
};

const BadInput kBadInputs[] = {
    {"plane number at the colour count",
     [] {
         JobSpec s = SmallJob();
         s.ColorNum = 4;
         const uint8_t d[] = {1, 2, 3};
         return WithRows(s, PlaneRecord(4, true, d, 3) + FullRows(s));
     },
     "Out of range : Plane Number 4"},
    {"plane number 255",
     [] {
         // The number travels as one byte, 0xFF, and has to be read as unsigned: the message says
         // 255, not -1.
         JobSpec s = SmallJob();
         return WithRows(s, PlaneRecord(255, false, nullptr, 0) + FullRows(s));
     },
     "Out of range : Plane Number 255"},
    {"raw line longer than the line",
     [] {
         JobSpec s = SmallJob();
         std::vector<uint8_t> d(65, 1);
         return WithRows(s, PlaneRecord(0, false, d.data(), d.size()) + FullRows(s));
     },
     "Line data - Too long."},
    {"negative line count",
     [] {
         JobSpec s = SmallJob();
         // Built by hand because PlaneRecord writes the true size of its data. 0xFFFFFFF0 is -16
         // as a signed 32-bit number and over four billion as an unsigned one; the length check
         // has to refuse it in either reading.
         Bytes rec = "\x1b*b";
         PutLE32(rec, 0xFFFFFFF0u);
         rec += "V";
         rec += char(0);
         return WithRows(s, rec + FullRows(s));
     },
     "Line data - Too long."},
    {"run-length count past the line length",
     [] {
         JobSpec s = SmallJob();
         s.Mode = 1;
         const uint8_t d[] = {0x80, 1, 0x80, 2}; // 258 bytes for a 64-byte line
         return WithRows(s, PlaneRecord(0, false, d, sizeof d) + FullRows(s));
     },
     "Run-length data - Too long."},
    {"run-length literal past its data",
     [] {
         JobSpec s = SmallJob();
         s.Mode = 1;
         const uint8_t d[] = {0x10, 1, 2};
         return WithRows(s, PlaneRecord(0, false, d, sizeof d) + FullRows(s));
     },
     "Run-length data - Too short."},
    {"run-length data longer than any code for the line",
     [] {
         JobSpec s = SmallJob();
         s.Mode = 1;
         // A literal of k bytes takes k + 1 bytes of code and a run takes two, so 64 bytes never
         // need more than 128. The message is the one for line data: the count is refused before
         // any decoding.
         std::vector<uint8_t> d(129, 0);
         return WithRows(s, PlaneRecord(0, false, d.data(), d.size()) + FullRows(s));
     },
     "Line data - Too long."},
    {"unknown compression mode",
     [] {
         JobSpec s = SmallJob();
         s.Mode = 2;
         return WithRows(s, FullRows(s));
     },
     "Unknown compression mode : 2"},
    {"negative width",
     [] {
         JobSpec s = SmallJob();
         // No rows are sent, as MakePlanes takes its sizes from Width and can't build planes for a
         // negative one. The head and ESC "E" are enough to bring out the message.
         s.Width = -5000;
         return JobHead(s) + "\x1b" "E";
     },
     "Out of range : Width"},
    {"huge width",
     [] {
         JobSpec s = SmallJob();
         s.Width = 2147483647;
         return JobHead(s) + "\x1b" "E";
     },
     "Out of range : Width"},
    {"width beyond 32 bits",
     [] {
         JobSpec s = SmallJob();
         Bytes b = JobHead(s);
         // 27 is the length of the closing "@PJL ENTER LANGUAGE = RTL" line with its CR LF, so the
         // new line lands just before it. It comes after the WIDTH that JobHead wrote and
         // overrides it.
         b.insert(b.size() - 27, "@PJL SET WIDTH = 99999999999999999999\r\n");
         return b + "\x1b" "E";
     },
     "Out of range : Width"},
    {"negative height",
     [] {
         JobSpec s = SmallJob();
         s.Height = -3;
         return JobHead(s) + "\x1b" "E";
     },
     "Out of range : Height"},
    {"print mode 7",
     [] {
         JobSpec s = SmallJob();
         s.PrintMode = 7;
         return WithRows(s, FullRows(s));
     },
     "Out of range : Print Mode"},
    {"thumbnail larger than the file",
     [] {
         JobSpec s = SmallJob();
         // RasterStart would write the thumbnail's true size, so the "T" record is put together
         // here. This count is refused as a number; the next case has a believable one, 1000000,
         // and fails because 100 bytes are all there is.
         Bytes b = JobHead(s) + "\x1b" "E\x1b*b";
         PutLE32(b, 0x7FFFFFF0u);
         return b + "T" + Bytes(100, 'x');
     },
     "*bT size - Out of range."},
    {"thumbnail count past the data",
     [] {
         JobSpec s = SmallJob();
         Bytes b = JobHead(s) + "\x1b" "E\x1b*b";
         PutLE32(b, 1000000);
         return b + "T" + Bytes(100, 'x');
     },
     "Thumbnail data - Too short."},
    {"band larger than the slot area",
     [] {
         JobSpec s = SmallJob();
         s.Width = 400000;
         return WithRows(s, "");
     },
     "Out of range : Band size exceeds the slot area"},
    {"data ends inside a line",
     [] {
         JobSpec s = SmallJob();
         // The added record promises 0x40 = 64 bytes and has four: xyz and the literal's closing
         // zero, which the length 13 takes in. The length must be given because the count holds
         // zero bytes, where a plain string would end.
         Bytes rows = FullRows(s);
         return WithRows(s, rows.substr(0, rows.size() / 2) + Bytes("\x1b*b\x40\x00\x00\x00V\x01xyz", 13), false);
     },
     "Line data - Too short."},
    {"data ends between commands",
     [] {
         JobSpec s = SmallJob();
         // Nine bytes are the fixed part of a record: ESC "*b", four bytes of count, "V" or "W"
         // and the plane number. For a blank line that is the whole record.
         Bytes one = FullRows(s).substr(0, 9);
         return WithRows(s, one + "\x1b*", false);
     },
     "RTL command - Too short."},
    {"data ends in a size",
     [] {
         JobSpec s = SmallJob();
         return WithRows(s, "\x1b*b\x01\x02", false);
     },
     "*b size - Too short."},
    {"data ends before the plane number",
     [] {
         JobSpec s = SmallJob();
         return WithRows(s, Bytes("\x1b*b\x00\x00\x00\x00V", 8), false);
     },
     "*bV, *bW command - Too short."},
    {"raster before its start",
     [] {
         JobSpec s = SmallJob();
         Bytes b = JobHead(s) + "\x1b" "E" + FullRows(s);
         return b + RasterEnd();
     },
     "Raster data before *r0A."},
    {"second raster start",
     [] {
         JobSpec s = SmallJob();
         return WithRows(s, "\x1b*r0A" + FullRows(s));
     },
     "*r0A command Error"},
    {"raster start spelt wrong",
     [] {
         JobSpec s = SmallJob();
         Bytes b = JobHead(s) + "\x1b" "E\x1b*r0B";
         return b + FullRows(s) + RasterEnd();
     },
     "*r0A command Error"},
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

} // namespace

// A failed job may already have its header in the output, so the output isn't compared with an
// empty string. What must be missing is the trailer, which marks a job as whole.
TEST_P(BadInputs, FailTheJobWithoutTrailer)
{
    const BadInput& c = GetParam();
    RunResult r = Convert(c.Make());
    EXPECT_EQ(r.Converted, 0);
    EXPECT_NE(r.Messages.find(c.Message), std::string::npos) << "messages: " << r.Messages;
    EXPECT_FALSE(EndsWithTrailer(r.Output));
    EXPECT_EQ(r.Output.find("@PJL EOJ"), std::string::npos);
}

// Google Test takes only letters, digits and underscores in these names, so the readable case
// names go through TestCaseName.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return TestCaseName(info.param.Name); });

namespace {

// A job whose raster holds a different number of rows than its HEIGHT: the
// count is reported and the page is still finished with its trailer.
struct LineCountCase {
    const char* Name;
    int Height;
    int RowsSent;
    int BandsInPage; // band records in the output
};

// A band is 192 rows, and bands that got no row aren't written. Of 400 rows, 200 sent reach into
// the second band, so 2 bands come out where the full page has 3. 384 sent are exactly 2 full
// bands and open no third. Of 450 sent for a height of 200, the rows after 200 are dropped, which
// again leaves 2.
const LineCountCase kLineCountCases[] = {
    {"fewer rows inside the first band", 100, 60, 1},
    {"fewer rows after a full band", 400, 200, 2},
    {"fewer rows on a band boundary", 500, 384, 2},
    {"no rows at all", 50, 0, 0},
    {"one row too many", 4, 5, 1},
    {"many rows too many", 200, 450, 2},
};

class LineCounts : public ::testing::TestWithParam<LineCountCase> {};

} // namespace

TEST_P(LineCounts, ReportedAndTheJobStillSucceeds)
{
    const LineCountCase& c = GetParam();
    JobSpec s = SmallJob();
    s.Height = c.Height;
    // The head says c.Height, while the planes are made for the rows really sent. Row uses width,
    // colours and mode, which both specs share.
    JobSpec sent = s;
    sent.Height = c.RowsSent;
    Planes planes = MakePlanes(sent, 4, 0.3);
    Bytes rows;
    for (int r = 0; r < c.RowsSent; ++r)
        rows += Row(sent, planes, r);
    // A second job behind it converts as usual.
    JobSpec next = SmallJob();
    next.JobName = "next";
    Planes nextPlanes = MakePlanes(next, 6);
    RunResult r = Convert(WithRows(s, rows) + BuildJob(next, nextPlanes));

    EXPECT_EQ(r.Converted, 2) << r.Messages;
    EXPECT_EQ(r.Messages, "Line count ERROR : @PJL SET HEIGHT=" + std::to_string(c.Height)
                              + ", Actual Line Count : " + std::to_string(c.RowsSent) + "\n");
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 2u) << error;
    ASSERT_TRUE(jobs[0].Trailer);
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    const Quire::DecodedPage& page = jobs[0].Pages[0];
    EXPECT_TRUE(page.Ended);
    EXPECT_EQ(page.SlotIndexes.size(), size_t(c.BandsInPage));
    EXPECT_EQ(page.EndBandNumber, c.BandsInPage);
    // Rows past HEIGHT are dropped; rows that never came are blank.
    const size_t L = s.LineBytes();
    for (size_t p = 0; p < planes.size(); ++p) {
        // Starts as Height blank rows and takes over what was sent, cut at HEIGHT. With 60 of 100
        // rows, 3840 of 6400 bytes are copied and the rest stays zero.
        std::vector<uint8_t> expected(size_t(c.Height) * L, 0);
        std::copy_n(planes[p].begin(), std::min(expected.size(), planes[p].size()), expected.begin());
        EXPECT_TRUE(page.Planes.at(p) == expected) << "plane " << p;
    }
    EXPECT_TRUE(jobs[1].Trailer);
    EXPECT_TRUE(jobs[1].Pages.at(0).Planes == nextPlanes);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCounts, ::testing::ValuesIn(kLineCountCases),
                         [](const ::testing::TestParamInfo<LineCountCase>& info) { return TestCaseName(info.param.Name); });

TEST(LineCounts, PartialRowAtTheEndIsBlank)
{
    // Two planes of a row come, then the raster ends: the row was never
    // ended, so it counts as missing and stays blank.
    JobSpec s = SmallJob();
    Planes planes = MakePlanes(s, 2, 0.0);
    Bytes rows = Row(s, planes, 0);
    // Planes 0 and 1 of the second row go out with "V". The "W" that ends a row belongs to the
    // last plane and never comes, so the count stays at 1.
    for (int p = 0; p < 2; ++p)
        rows += PlaneRecord(p, false, planes[size_t(p)].data() + s.LineBytes(), s.LineBytes());
    RunResult r = Convert(WithRows(s, rows));
    ASSERT_EQ(r.Converted, 1) << r.Messages;
    EXPECT_NE(r.Messages.find("Actual Line Count : 1\n"), std::string::npos);
    std::string error;
    auto jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    for (size_t p = 0; p < planes.size(); ++p) {
        std::vector<uint8_t> expected(planes[p].size(), 0);
        std::copy_n(planes[p].begin(), s.LineBytes(), expected.begin());
        EXPECT_TRUE(jobs[0].Pages.at(0).Planes.at(p) == expected) << "plane " << p;
    }
}

TEST(LineCounts, HeaderOnlyJobsCostLittle)
{
    // Jobs that claim the largest band the slots allow and then send no
    // rows: nothing of that band is claimed or filled for them.
    JobSpec s = SmallJob();
    s.Width = 349440; // 8 planes x 87360 bytes x 192 lines: 127.97 MiB a band
    s.Height = 1000000;
    Bytes in;
    // Filling one such band for each of the 200 jobs would touch about 25 GiB, so work done for
    // rows that never came would show at once in time or memory.
    for (int i = 0; i < 200; ++i)
        in += WithRows(s, "");
    RunResult r = Convert(in);
    EXPECT_EQ(r.Converted, 200);
    size_t trailers = 0;
    for (size_t at = r.Output.find("@PJL EOJ"); at != std::string::npos; at = r.Output.find("@PJL EOJ", at + 1))
        ++trailers;
    EXPECT_EQ(trailers, 200u);
}

TEST(BadInput, GoodJobAfterABrokenOneStillConverts)
{
    JobSpec bad = SmallJob();
    bad.ColorNum = 4;
    JobSpec good = SmallJob();
    good.JobName = "good";
    good.Height = 7;
    Planes planes = MakePlanes(good, 5);
    // The broken job stops inside a line; the good job's start is not on a
    // 9-byte boundary of what follows.
    Bytes broken = WithRows(bad, PlaneRecord(6, false, nullptr, 0) + Bytes(5, 'j'), false);
    RunResult r = Convert(broken + BuildJob(good, planes));
    EXPECT_EQ(r.Converted, 1);
    EXPECT_TRUE(EndsWithTrailer(r.Output));
    // The broken job's header stays in the output, without its trailer.
    size_t goodStart = r.Output.find("@PJL JOB NAME = \"good\"");
    ASSERT_NE(goodStart, std::string::npos);
    // ParseOutput wants the nine-byte UEL first, and it stands just before this match. The check
    // keeps goodStart - 9 from wrapping below zero.
    ASSERT_GE(goodStart, 9u);
    std::string error;
    auto jobs = ParseOutput(r.Output.substr(goodStart - 9), error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    EXPECT_TRUE(jobs[0].Pages[0].Planes == planes);
}

TEST(BadInput, EmptyAndJunkInputsConvertNothing)
{
    // The last two look like a start without being one: ESC bytes that no UEL follows, and a UEL
    // whose PJL line breaks off. Nothing may be written until a job has really begun.
    for (const Bytes& in : {Bytes(), Bytes("hello"), Bytes(10000, '\x1b'), Bytes("\x1b%-12345X@PJL")}) {
        RunResult r = Convert(in);
        EXPECT_EQ(r.Converted, 0);
        EXPECT_EQ(r.Output, "");
    }
}

TEST(BadInput, ResourceFailureFailsTheJob)
{
    JobSpec s = SmallJob();
    Bytes in = BuildJob(s, MakePlanes(s, 1));
    ::setenv(QUIRE_FAIL_GET_RESOURCE_ENV, "9", 1);
    RunResult r = Convert(in);
    ::unsetenv(QUIRE_FAIL_GET_RESOURCE_ENV);
    EXPECT_EQ(r.Converted, 0);
    EXPECT_NE(r.Messages.find("Can't get resource. : 9\n"), std::string::npos) << r.Messages;
    // Unlike bad raster data, this failure leaves not even a header behind. The second run, with
    // the variable gone, shows that the failure doesn't stick.
    EXPECT_EQ(r.Output, "");

    RunResult again = Convert(in);
    EXPECT_EQ(again.Converted, 1);
}

TEST(BadInput, MutatedJobsFailCleanlyOrConvertWhole)
{
    JobSpec s;
    s.Width = 300;
    s.Height = 200;
    s.Mode = 1;
    s.Thumbnail = std::vector<uint8_t>(40, 9);
    const Bytes job = BuildJob(s, MakePlanes(s, 21));
    // The fixed seed makes a failing round repeatable. Run-length lines and a thumbnail are in the
    // job so that the damage can hit them too.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Bytes in = job;
        switch (round % 3) {
        case 0: // flip a few bytes
            for (int k = 0; k < 4; ++k)
                in[rng() % in.size()] = char(rng());
            break;
        case 1: // cut the input short
            // The new length is 0 to size - 1, so at least one byte goes and the input may end up
            // empty.
            in.resize(rng() % in.size());
            break;
        default: // drop a stretch
        {
            size_t at = rng() % in.size();
            // Takes out 1 to 64 bytes; erase stops at the end of the string by itself when fewer
            // are left.
            in.erase(at, 1 + rng() % 64);
            break;
        }
        }
        RunResult r = Convert(in);
        // Damage to pixel data can leave a valid job, so both outcomes are allowed. What must hold
        // is that a trailer is there if a job was converted and absent if none was.
        if (r.Converted > 0)
            EXPECT_NE(r.Output.find("\x1b%-12345X@PJL EOJ\r\n"), std::string::npos) << round;
        else
            EXPECT_EQ(r.Output.find("@PJL EOJ"), std::string::npos) << round;
    }
}

} // namespace input_test
