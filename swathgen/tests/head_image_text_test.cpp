// Head-image files with a text header (KEY=value lines) and the preview
// area of the later text-header versions.
#include <gtest/gtest.h>

#include "head_image_file.h"
#include "head_image_file3.h"
#include "job_file_builder.h"

// This file's own names: test files are compiled together in batches.
namespace head_image_text_test {

using namespace Brevik::Image;
using SwathgenTest::Bytes;
using SwathgenTest::TempDir;

namespace {

// A text-header file: the header lines, zero filler up to the header size,
// `preview` zero bytes, then `rows` stored rows of `planes` planes of
// ceil(hdots / 8) bytes whose bytes tell line, plane and column.
Bytes TextFile(const std::string& lines, std::size_t headerSize, std::size_t preview,
               std::size_t storedHdots, std::size_t storedLines, std::size_t planes = 4) {
  Bytes b(headerSize, 0);
  // The header lines must fit in headerSize, because the copy does not check for room.
  std::copy(lines.begin(), lines.end(), b.begin());
  // The preview bytes are 0x5A, which sets them apart from the zero filler of the header; the
  // version 6 test looks for this value.
  b.insert(b.end(), preview, 0x5A);
  // Rounds up to whole bytes: 100 dots take 13 bytes, 16 dots take 2.
  const std::size_t rowBytes = (storedHdots + 7) / 8;
  // Rows are stored line by line with the planes inside each line, so plane p of line y is row y *
  // planes + p after the preview.
  for (std::size_t y = 0; y < storedLines; ++y)
    for (std::size_t p = 0; p < planes; ++p)
      for (std::size_t x = 0; x < rowBytes; ++x)
        b.push_back(SwathgenTest::PatternByte(static_cast<int>(y), static_cast<int>(p), x));
  return b;
}

} // namespace

// The header gives only name, width and height, so the inches, resolution, passes, speed and
// correction checked here are what the reader fills in for version 1.
TEST(TextHeaderFile, VersionOneUsesTheOldDefaults) {
  TempDir dir;
  const std::string path = dir.Write(
      "v1.hif", TextFile("VERSION=1\r\nIMAGE=old\r\nHDOTS=3628\r\nVDOTS=370\r\n", 512, 0, 3628, 370));
  HeadImageFile file(path);
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_EQ(file.GetHeaderSize(), 512);
  EXPECT_NEAR(file.GetHInches(), 3628 / 362.8571, 1e-9);
  EXPECT_NEAR(file.GetHInches(), 9.998, 0.001);
  EXPECT_DOUBLE_EQ(file.GetVInches(), 2.0);
  EXPECT_EQ(file.GetDPI(), 180);
  EXPECT_EQ(file.GetPasses(), 4);
  EXPECT_EQ(file.GetSpeed(), 7);
  EXPECT_DOUBLE_EQ(file.GetCorrection(), -0.04);
  EXPECT_EQ(file.GetVersion(), 5); // raised on loading
  EXPECT_EQ(file.GetImageName(), "old");
  std::vector<std::uint8_t> row;
  EXPECT_EQ(file.ReadLine(3, 2, row, 1000), 0u); // a whole row read
  // 3628 dots need 453.5 bytes, rounded up to 454. The base class reports 0 for a whole row, so
  // the row's size is what shows that it was read.
  ASSERT_EQ(row.size(), 454u);
  EXPECT_EQ(row[10], SwathgenTest::PatternByte(3, 2, 10));
}

// Version 1 has a 512-byte header and the later ones tried here 1024. A version below 5 loads as
// 5, while 5.5 stays as it is.
TEST(TextHeaderFile, HeaderSizeFollowsTheVersion) {
  TempDir dir;
  struct Case {
    const char* version;
    std::int64_t headerSize;
    double loaded;
  };
  for (const Case& c : {Case{"1", 512, 5}, Case{"2.5", 1024, 5}, Case{"4", 1024, 5}, Case{"5.5", 1024, 5.5}}) {
    const std::string path = dir.Write(
        "v.hif", TextFile(std::string("VERSION=") + c.version + "\r\nHDOTS=16\r\nVDOTS=2\r\nDPI=180\r\n",
                          static_cast<std::size_t>(c.headerSize), 0, 16, 2));
    HeadImageFile file(path);
    ASSERT_TRUE(file.Open()) << c.version << ": " << file.GetOpenError();
    EXPECT_EQ(file.GetHeaderSize(), c.headerSize) << c.version;
    EXPECT_DOUBLE_EQ(file.GetVersion(), c.loaded) << c.version;
  }
}

// A 45 dpi file is presented at 180 dpi: factor 4 turns 100 by 10 stored dots into 400 by 40, and
// the stored figures stay available through their own getters.
TEST(TextHeaderFile, LowStoredResolutionIsWidened) {
  TempDir dir;
  const std::string path = dir.Write(
      "w.hif", TextFile("VERSION=2\r\nHDOTS=100\r\nVDOTS=10\r\nDPI=45\r\nPASSES=2\r\n", 1024, 0, 100, 10));
  HeadImageFile2 file(path);
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_EQ(file.GetStoredHDots(), 100u);
  EXPECT_EQ(file.GetStoredVDots(), 10u);
  EXPECT_EQ(file.GetHDots(), 400u);
  EXPECT_EQ(file.GetVDots(), 40u);
  EXPECT_EQ(file.GetDPI(), 180);
  EXPECT_EQ(file.GetStoredDPI(), 45u);
  std::vector<std::uint8_t> row;
  // Line 7 is stored line 1; 13 stored bytes widened four times.
  ASSERT_EQ(file.ReadLine(7, 1, row, 1000), 52u);
  std::vector<std::uint8_t> stored(13);
  for (std::size_t x = 0; x < 13; ++x)
    stored[x] = SwathgenTest::PatternByte(1, 1, x);
  std::vector<std::uint8_t> widened(52);
  ExpandRow(4, stored, widened);
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 52), widened);
  std::uint8_t raw[13];
  // The raw read takes the widened line number too, but hands back the 13 stored bytes without
  // widening.
  EXPECT_EQ(file.ReadRawLine(7, 1, raw, 13), 13u);
  EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 13), stored);

  // The base class delivers the same row and reports 0.
  HeadImageFile base(path);
  ASSERT_TRUE(base.Open());
  std::vector<std::uint8_t> row2;
  // Only the return value differs between the classes, so a caller of the base class cannot use it
  // as a byte count.
  EXPECT_EQ(base.ReadLine(7, 1, row2, 1000), 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(row2.begin(), row2.begin() + 52), widened);
}

// The file has no DPI line: 720 dots across 4 inches give 180 dpi.
TEST(TextHeaderFile, VersionThreeTakesItsResolutionFromTheWidth) {
  TempDir dir;
  const std::string path = dir.Write(
      "v3.hif", TextFile("VERSION=3\r\nHDOTS=720\r\nVDOTS=2\r\nHINCHES=4\r\n", 1024, 0, 720, 2));
  HeadImageFile file(path);
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_EQ(file.GetStoredDPI(), 180u);
  EXPECT_EQ(file.GetDPI(), 180);
  // A width of 0 inches gives no resolution instead of a division by zero.
  const std::string zero = dir.Write(
      "v3z.hif", TextFile("VERSION=3\r\nHDOTS=720\r\nVDOTS=2\r\nHINCHES=0\r\n", 1024, 0, 720, 2));
  HeadImageFile z(zero);
  ASSERT_TRUE(z.Open());
  EXPECT_EQ(z.GetDPI(), 0);
}

// A key is looked for anywhere in the header text, not just at the start of a line, so a key
// inside an earlier value wins over the real line.
TEST(TextHeaderFile, ValuesAreFoundByTheirFirstOccurrence) {
  TempDir dir;
  const std::string path = dir.Write(
      "k.hif", TextFile("VERSION=4\r\nIMAGE=my SPEED=9 file\r\nHDOTS=8\r\nVDOTS=1\r\nSPEED=3\r\n"
                        "MARGIN=0.25\r\nCOPIES=12",
                        1024, 0, 8, 1));
  HeadImageFile file(path);
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  // The match lies inside the image name and the value runs to the end of that line; as a number,
  // "9 file" reads as 9.
  EXPECT_EQ(file.GetValue("SPEED"), "9 file");
  EXPECT_EQ(file.GetSpeed(), 9);
  // The last line has no line break, so its value has to end at the zero filler.
  EXPECT_EQ(file.GetValue("COPIES"), "12");
  EXPECT_EQ(file.GetDoubleValue("MARGIN"), 0.25);
  EXPECT_EQ(file.GetValue("HDOTS"), "8");
  // A missing key reads as -1 in each numeric getter, which keeps it apart from a stored 0, and as
  // an empty string in the text getter.
  EXPECT_EQ(file.GetIntValue("NOTHERE"), -1);
  EXPECT_EQ(file.GetInt64Value("NOTHERE"), -1);
  EXPECT_EQ(file.GetDoubleValue("NOTHERE"), -1.0);
  EXPECT_EQ(file.GetFloatValue("NOTHERE"), -1.0f);
  EXPECT_EQ(file.GetValue("NOTHERE"), "");
}

TEST(TextHeaderFile, ColourLinesIgnoreLetterCase) {
  TempDir dir;
  const std::string path =
      dir.Write("c.hif", TextFile("VERSION=2\r\nHDOTS=16\r\nVDOTS=2\r\nDPI=180\r\n", 1024, 0, 16, 2));
  HeadImageFile2 file(path);
  ASSERT_TRUE(file.Open());
  std::vector<std::uint8_t> row;
  // 16 dots make 2 bytes, and cyan is plane 0. Black below is plane 3, and a colour the file does
  // not have returns 0 bytes.
  ASSERT_EQ(file.ReadColorLine(1, "CYAN", row, 100), 2u);
  EXPECT_EQ(row[0], SwathgenTest::PatternByte(1, 0, 0));
  ASSERT_EQ(file.ReadColorLine(1, "Black", row, 100), 2u);
  EXPECT_EQ(row[1], SwathgenTest::PatternByte(1, 3, 1));
  EXPECT_EQ(file.ReadColorLine(1, "white", row, 100), 0u);
}

// From version 6 a preview of 524288 bytes lies between header and rows, so a reader that left it
// out would take preview bytes for dots.
TEST(TextHeaderFile, VersionSixHasAPreviewArea) {
  TempDir dir;
  const std::string path = dir.Write(
      "v6.hif", TextFile("VERSION=6\r\nHDOTS=16\r\nVDOTS=3\r\nDPI=180\r\n", 1024, 524288, 16, 3));
  HeadImageFile3 file(path); // no XML header: read in the text-header layout
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_FALSE(file.HasXmlHeader());
  EXPECT_EQ(file.GetPreviewOffset(), 1024);
  EXPECT_EQ(file.GetPreviewSize(), 524288);
  ASSERT_NE(file.GetPreview(), nullptr);
  EXPECT_EQ(file.GetPreview()->Size(), 524288);
  EXPECT_EQ(file.GetPreview()->bytes[100], 0x5A);
  std::vector<std::uint8_t> row;
  ASSERT_EQ(file.ReadLine(2, 3, row, 100), 2u);
  EXPECT_EQ(row[0], SwathgenTest::PatternByte(2, 3, 0)); // data at 525,312
  // This counts one plane's row; the four planes of a line together take 8 bytes.
  EXPECT_EQ(file.GetBytesPerLine(), 2);
}

// Each header must be refused by Open with the right kind of failure, before a row is read. The
// two "lying height" cases declare more lines than the two stored, the second with a resolution
// low enough to be widened.
TEST(TextHeaderFile, UnusableHeadersAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string lines;
    std::size_t storedLines;
    OpenFailure failure;
  };
  const std::vector<Case> cases = {
      {"no version", "HDOTS=16\r\nVDOTS=2\r\n", 2, OpenFailure::BadHeader},
      {"version below 1", "VERSION=0.5\r\nHDOTS=16\r\nVDOTS=2\r\n", 2, OpenFailure::BadHeader},
      {"width 0", "VERSION=2\r\nHDOTS=0\r\nVDOTS=2\r\n", 2, OpenFailure::BadImage},
      {"no width", "VERSION=2\r\nVDOTS=2\r\n", 2, OpenFailure::BadImage},
      {"negative height", "VERSION=2\r\nHDOTS=16\r\nVDOTS=-3\r\n", 2, OpenFailure::BadImage},
      {"huge width", "VERSION=2\r\nHDOTS=99999999999999\r\nVDOTS=2\r\n", 2, OpenFailure::BadImage},
      {"lying height", "VERSION=2\r\nHDOTS=16\r\nVDOTS=2000\r\n", 2, OpenFailure::Truncated},
      {"lying height widened", "VERSION=2\r\nHDOTS=16\r\nVDOTS=3\r\nDPI=12\r\n", 2, OpenFailure::Truncated},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("bad.hif", TextFile(c.lines, 1024, 0, 16, c.storedLines));
    HeadImageFile2 file(path);
    EXPECT_FALSE(file.Open()) << c.what;
    EXPECT_EQ(file.GetOpenFailure(), c.failure) << c.what << ": " << file.GetOpenError();
    // The newer reader falls back to the text layout for these files and must refuse them as well.
    HeadImageFile3 file3(path);
    EXPECT_FALSE(file3.Open()) << c.what;
  }
  HeadImageFile missing(dir.File("none.hif"));
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.GetOpenFailure(), OpenFailure::CannotOpen);
  // A folder is an existing path but not a readable image, so Open must fail here too.
  HeadImageFile folder(dir.Path().string());
  EXPECT_FALSE(folder.Open());
}

TEST(TextHeaderFile, WritesAHeaderThatReadsBack) {
  TempDir dir;
  const std::string path = dir.File("written.hif");
  {
    // The writer lives in its own block, so it is destroyed before the file is opened for reading.
    HeadImageFile2 out(path, FileMode::Write);
    ASSERT_TRUE(out.Open());
    out.SetVersion(4);
    out.SetImageName("design");
    out.SetHDots(24);
    out.SetVDots(2);
    out.SetStoredDPI(180);
    ASSERT_TRUE(out.WriteHeader());
    EXPECT_EQ(out.GetVersion(), 6); // the preview area needs version 6
    std::vector<std::vector<std::uint8_t>> rows;
    for (int line = 0; line < 2; ++line) {
      rows.clear();
      for (int p = 0; p < 4; ++p)
        rows.push_back({static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(p), 0xF0});
      ASSERT_TRUE(out.WriteLines(line, rows));
      // WriteLines empties the list it is given, so the caller has to fill it again for the next
      // line.
      EXPECT_TRUE(rows.empty());
    }
  }
  HeadImageFile2 in(path);
  ASSERT_TRUE(in.Open()) << in.GetOpenError();
  EXPECT_EQ(in.GetImageName(), "design");
  EXPECT_EQ(in.GetHDots(), 24u);
  std::vector<std::uint8_t> row;
  ASSERT_EQ(in.ReadLine(1, 2, row, 100), 3u);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{1, 2, 0xF0}));
  // A file opened for reading writes nothing.
  EXPECT_FALSE(in.WriteHeader());
  EXPECT_FALSE(in.AppendText("x"));
}

} // namespace head_image_text_test
