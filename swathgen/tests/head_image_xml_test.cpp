// Head-image files with an XML header: plain and PackBits lines, previews,
// header values, header writing and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "head_image_file3.h"
#include "job_file_builder.h"
#include "packbits.h"

// This file's own names: test files are compiled together in batches.
namespace head_image_xml_test {

using namespace Brevik::Image;
using SwathgenTest::Bytes;
using SwathgenTest::LayerSpec;
using SwathgenTest::TempDir;

namespace {

// Puts the root element round `inner`, which must end with its own line feed for the closing tag
// to stand on a line of its own.
std::string Header(const std::string& inner) { return "<header>\n" + inner + "</header>"; }

// The elements shared by these tests. The map has two colours, so each line of the image holds two
// planes, and the preview size is 0, so line data or the line table starts right after the header
// area. The numbers are signed so that a test can also write values such as -16. `more` goes after
// the preview size, still inside the root element.
std::string Basic(int hdots, int vdots, int bpp, const std::string& more = "",
                  const std::string& version = "7.0") {
  return "  <version>" + version + "</version>\n  <hdots>" + std::to_string(hdots) +
         "</hdots>\n  <vdots>" + std::to_string(vdots) + "</vdots>\n  <bitsperpixel>" +
         std::to_string(bpp) +
         "</bitsperpixel>\n  <colormap>\n    <color>Cyan</color>\n    <color>Black</color>\n"
         "  </colormap>\n  <previewsize>0</previewsize>\n" +
         more;
}

// Lays the text at the start of a zero-filled area of 24576 bytes, which is where the data after
// the header begins. The text must fit: a longer one would be copied past the end of the vector.
Bytes HeaderArea(const std::string& text) {
  Bytes b(24576, 0);
  std::copy(text.begin(), text.end(), b.begin());
  return b;
}

// A PackBits file: version 8 header, the table of line ends (7 digits and a
// zero byte each), then one compressed run per line holding its planes.
Bytes PackBitsFile(int hdots, int vdots, const std::vector<std::vector<Bytes>>& lines,
                   const std::string& extraHeader = "") {
  // Version 8 is what makes the reader use the line table and unpack; under version 7 the same
  // compression element leaves the lines plain.
  Bytes b = HeaderArea(Header(Basic(hdots, vdots, 1, "  <compression>PACKBITS</compression>\n" + extraHeader, "8")));
  const std::size_t tableAt = b.size();
  // The table is reserved before any run is added, so the runs follow it and each entry can be
  // filled in once its line's end is known. The zeros also supply the eighth byte of every entry.
  b.resize(b.size() + 8 * static_cast<std::size_t>(vdots), 0);
  for (int y = 0; y < vdots; ++y) {
    // The planes of a line are joined before packing, so a packet may cross from one plane into
    // the next and a single plane can't be unpacked on its own.
    Bytes plain;
    for (const Bytes& plane : lines[y])
      plain.insert(plain.end(), plane.begin(), plane.end());
    // Room for the 12 bytes the encoder leaves in front of its output and for the worst growth of
    // PackBits, one control byte per 128 literal bytes or part of them. For 80 bytes that is 80 +
    // 0 + 13 = 93, or 12 + 1 + 80.
    Bytes packed(plain.size() + plain.size() / 128 + 13);
    const std::int64_t n = PackBitsEncode(packed, plain.data(), static_cast<std::int64_t>(plain.size()));
    b.insert(b.end(), packed.begin() + 12, packed.begin() + 12 + n);
    char entry[9];
    // The entry is the offset in the whole file just past this line's run, which is also where the
    // next line starts. With 9 lines the table ends at 24576 + 72 = 24648, so a first run of 50
    // bytes gives "0024698". Seven digits hold only while the file stays below 10,000,000 bytes.
    std::snprintf(entry, sizeof entry, "%07zu", b.size());
    std::copy(entry, entry + 7, b.begin() + static_cast<std::ptrdiff_t>(tableAt + 8 * y));
  }
  return b;
}

// Indexed as lines[y][plane]. The seed fixes the content, so a failing test fails the same way on
// the next run.
std::vector<std::vector<Bytes>> RandomLines(int vdots, std::size_t planes, std::size_t rowBytes,
                                            unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<Bytes>> lines(vdots);
  for (auto& line : lines) {
    for (std::size_t p = 0; p < planes; ++p) {
      Bytes row(rowBytes);
      // About three bytes in four are zero, which mixes repeated stretches with literal ones, so
      // the encoder has cause to use both kinds of packet.
      for (auto& v : row)
        v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
      line.push_back(row);
    }
  }
  return lines;
}

// Replaces the end offset of one line in a finished file. All 8 bytes are cleared first, so a
// short text is followed by zeros and no old digits remain. A text of more than 8 characters would
// run into the next entry.
void SetEntry(Bytes& file, std::size_t line, const char* text) {
  const std::size_t at = 24576 + 8 * line;
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 8), 0);
  std::copy(text, text + std::strlen(text), file.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

// The header comes from the job file builder, so this test ties the builder's layer format to the
// reader: each value set in `spec` is looked for again under the reader's own getter.
TEST(XmlHeaderFile, ReadsTheWritersLayerHeader) {
  TempDir dir;
  LayerSpec spec;
  // Given already escaped, since it is placed in XML; the reader must hand back a plain "&".
  spec.imageName = "Front &amp; back";
  spec.colors = {"Cyan", "Magenta", "Yellow", "Black"};
  spec.hdots = 1001;
  spec.vdots = 3;
  spec.bitsPerPixel = 2;
  spec.passes = 4;
  spec.dpi = 1200;
  spec.bidirectional = false;
  spec.previewAfterExtras = true;
  const std::string path = dir.Write("layer.hif", SwathgenTest::LayerBytes(spec));
  HeadImageFile3 file(path);
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_TRUE(file.HasXmlHeader());
  EXPECT_EQ(file.GetImageName(), "Front & back");
  EXPECT_DOUBLE_EQ(file.GetVersion(), 7.0);
  EXPECT_EQ(file.GetHDots(), 1001u);
  EXPECT_EQ(file.GetVDots(), 3u);
  EXPECT_EQ(file.GetBitsPerPixel(), 2);
  EXPECT_EQ(file.GetPixelsPerByte(), 4);
  // 1001 dots of 2 bits are 2002 bits, or 250.25 bytes, rounded up to 251.
  EXPECT_EQ(file.GetBytesPerLine(), 251);
  // The colour map keeps its names in lower case, whatever the header's spelling.
  EXPECT_EQ(file.GetColorMap().Colors(), (std::vector<std::string>{"cyan", "magenta", "yellow", "black"}));
  EXPECT_EQ(file.GetPrintModePasses(), 4u);
  EXPECT_DOUBLE_EQ(file.GetPrintModeHorizontalResolution(), 1200);
  EXPECT_DOUBLE_EQ(file.GetPrintModeVerticalResolution(), 1200);
  EXPECT_EQ(file.IsBidirectional(), 0);
  EXPECT_EQ(file.GetInterleave(), 1u); // no "interleave" element
  EXPECT_DOUBLE_EQ(file.GetHorizontalResolution(), 0); // no "hdpi" at the top
  EXPECT_DOUBLE_EQ(file.GetVerticalResolution(), 0);
  EXPECT_DOUBLE_EQ(file.GetMediaWidth(), 16);
  EXPECT_DOUBLE_EQ(file.GetMediaHeight(), 20);
  EXPECT_EQ(file.IsUncompressed(), 1);
  // A search with rfind from position 0 can only match at the very start, so this checks a prefix.
  EXPECT_EQ(file.GetExtrasText().rfind("<extras>", 0), 0u);
  EXPECT_NE(file.GetExtrasText().find("<inkusage>"), std::string::npos);
  // The header area, then 4 planes of 251 bytes for each of 3 lines: 24576 + 3012 = 27588.
  EXPECT_EQ(file.GetTotalSize(), 24576u + 4 * 251 * 3);
  EXPECT_EQ(file.GetPreview(), nullptr);
  for (int y = 0; y < 3; ++y) {
    for (int p = 0; p < 4; ++p) {
      std::vector<std::uint8_t> row(251);
      ASSERT_EQ(file.ReadLine(y, p, row, 251), 251u);
      // The first, a middle and the last byte of the row: an offset wrong by a byte or a plane, or
      // a row cut short, shows in them.
      for (std::size_t x : {std::size_t(0), std::size_t(100), std::size_t(250)})
        EXPECT_EQ(row[x], SwathgenTest::PatternByte(y, p, x)) << y << "," << p << "," << x;
    }
  }
  // Starts empty on purpose: ReadLine has to size the vector itself.
  std::vector<std::uint8_t> row;
  EXPECT_EQ(file.ReadLine(1, 0, row, 10), 10u); // the limit is delivered exactly
  EXPECT_EQ(row.size(), 10u);
  EXPECT_EQ(file.ReadLine(3, 0, row, 251), 0u); // beyond the last line
  EXPECT_EQ(file.ReadLine(0, 4, row, 251), 0u); // no such plane
  // The name is matched without regard to case and leads to plane 2, the third colour of the map.
  EXPECT_EQ(file.ReadColorLine(2, "YELLOW", row, 251), 251u);
  EXPECT_EQ(row[7], SwathgenTest::PatternByte(2, 2, 7));
}

TEST(XmlHeaderFile, BytesPerLineFollowTheBitsPerPixel) {
  TempDir dir;
  struct Case {
    int bpp;
    int hdots;
    // The depth the reader reports, which differs from the header's for 3 bits: these are held as
    // 4.
    int stored;
    std::int64_t bytes;
  };
  // Rows are rounded up to whole bytes: 1001 dots at 1 bit take 126, and 3 bits count as 4, so
  // 1001 dots take 4004 bits or 501 bytes. At 5 bits each dot fills a byte of its own, so 5 dots
  // take 5 bytes and not the 4 that 25 packed bits would need.
  for (const Case& c : {Case{1, 1001, 1, 126}, Case{2, 1001, 2, 251}, Case{3, 1001, 4, 501},
                        Case{4, 7, 4, 4}, Case{8, 5, 8, 5}, Case{5, 5, 5, 5}}) {
    // Two lines of two planes each, exactly as much as the image needs; for the first case 2 * 126
    // * 2 = 504 bytes.
    const std::size_t data = 2 * static_cast<std::size_t>(c.bytes) * 2;
    Bytes b = HeaderArea(Header(Basic(c.hdots, 2, c.bpp)));
    b.resize(b.size() + data, 0x11);
    HeadImageFile3 file(dir.Write("b.hif", b));
    ASSERT_TRUE(file.Open()) << c.bpp << ": " << file.GetOpenError();
    EXPECT_EQ(file.GetBitsPerPixel(), c.stored);
    EXPECT_EQ(file.GetBytesPerLine(), c.bytes) << c.bpp;
  }
}

TEST(XmlHeaderFile, OptionalElementsAndCopies) {
  TempDir dir;
  const std::string more =
      "  <hdpi>600</hdpi>\n  <vdpi>300.5</vdpi>\n  <xoffset>1.5</xoffset>\n  <testprint>2</testprint>\n"
      "  <copies><hcopies>3</hcopies><vcopies>2</vcopies><hcopygap>0.5</hcopygap>"
      "<vcopygap>0.25</vcopygap></copies>\n"
      "  <printmode><passes>8</passes><hdpi>600</hdpi><vdpi>600</vdpi>"
      "<direction>bidirectional</direction><interleave>2</interleave></printmode>\n"
      "  <media><mediawidth>14</mediawidth><mediaheight>16</mediaheight>"
      "<mediathickness>0.1</mediathickness></media>\n";
  Bytes b = HeaderArea(Header(Basic(8, 1, 1, more)));
  // One line of 8 dots at 1 bit is one byte for each of the two planes.
  b.resize(b.size() + 2, 0);
  HeadImageFile3 file(dir.Write("o.hif", b));
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_DOUBLE_EQ(file.GetHorizontalResolution(), 600);
  // The print mode has a vdpi of 600 as well, so 300.5 shows that the element at the top level was
  // taken and not the nested one.
  EXPECT_DOUBLE_EQ(file.GetVerticalResolution(), 300.5);
  EXPECT_DOUBLE_EQ(file.GetXOffset(), 1.5);
  EXPECT_TRUE(file.IsTestPrint());
  EXPECT_EQ(file.GetHCopies(), 3u);
  EXPECT_EQ(file.GetVCopies(), 2u);
  EXPECT_DOUBLE_EQ(file.GetVCopyGap(), 0.25);
  EXPECT_EQ(file.GetPrintModePasses(), 8u);
  EXPECT_EQ(file.IsBidirectional(), 1);
  EXPECT_EQ(file.GetInterleave(), 2u);
  EXPECT_DOUBLE_EQ(file.GetMediaThickness(), 0.1);
  // The inches are the header's dots divided by the top-level resolutions: 8 / 600 = 0.0133333 and
  // 1 / 300.5 = 0.00332779. The name is empty because the header has no element for it.
  EXPECT_EQ(file.Describe(),
            "Name: \r\nVersion: 7\r\nCompression: None\r\nhDPI: 600\r\nvDPI: 300.5\r\n"
            "hDots: 0\r\nvDots: 0\r\nhInches: 0.0133333\r\nvInches: 0.00332779");
}

TEST(XmlHeaderFile, PreviewLiesBetweenHeaderAndLines) {
  TempDir dir;
  std::string text = Header(Basic(16, 2, 1));
  // The 15 characters replaced are the opening tag (13), the "0" and the "<" of the closing tag,
  // which the new text puts back.
  text.replace(text.find("<previewsize>0<"), 15, "<previewsize>10<");
  Bytes b = HeaderArea(text);
  // Preview bytes count up from 0xA0 and line bytes from 0, so a read from the wrong region is
  // seen at once.
  for (int i = 0; i < 10; ++i)
    b.push_back(static_cast<std::uint8_t>(0xA0 + i));
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<std::uint8_t>(i));
  HeadImageFile3 file(dir.Write("p.hif", b));
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  ASSERT_NE(file.GetPreview(), nullptr);
  EXPECT_EQ(file.GetPreview()->Size(), 10);
  EXPECT_EQ(file.GetPreview()->bytes[9], 0xA9);
  std::vector<std::uint8_t> row(2);
  ASSERT_EQ(file.ReadLine(1, 1, row, 2), 2u);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{6, 7}));
}

TEST(XmlHeaderFile, VersionSevenIsPlainWhateverItsCompressionSays) {
  TempDir dir;
  Bytes b = HeaderArea(Header(Basic(16, 1, 1, "  <compression>PACKBITS</compression>\n")));
  b.insert(b.end(), {1, 2, 3, 4});
  HeadImageFile3 file(dir.Write("v7.hif", b));
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  // This only reports the compression element; the reads below show that the version decides how
  // the lines are taken.
  EXPECT_EQ(file.IsUncompressed(), 0);
  std::vector<std::uint8_t> row(2);
  ASSERT_EQ(file.ReadLine(0, 1, row, 2), 2u);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{3, 4}));
}

TEST(XmlHeaderFile, PackBitsLinesFollowTheirTable) {
  TempDir dir;
  const int vdots = 9;
  // 320 dots at 1 bit are 40 bytes a plane, so each compressed run unpacks to 80 bytes.
  const auto lines = RandomLines(vdots, 2, 40, 7);
  const Bytes b = PackBitsFile(320, vdots, lines);
  HeadImageFile3 file(dir.Write("pb.hif", b));
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  EXPECT_EQ(file.IsUncompressed(), 0);
  EXPECT_NE(file.Describe().find("Compression: Packbits"), std::string::npos);
  // Read in an order that defeats the line cache.
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = vdots - 1; y >= 0; --y) {
      // Plane 1 comes first, so its start, 40 bytes into the unpacked line, must be found without
      // plane 0 having been asked for.
      for (int p : {1, 0}) {
        std::vector<std::uint8_t> row(40);
        ASSERT_EQ(file.ReadLine(y, p, row, 40), 40u) << y;
        EXPECT_EQ(row, lines[y][p]) << "line " << y << " plane " << p;
      }
    }
  }
  std::vector<std::uint8_t> row(40);
  // A limit below the row length gives the first 16 bytes of the plane, though the whole line is
  // packed as one run.
  EXPECT_EQ(file.ReadLine(4, 1, row, 16), 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 16),
            std::vector<std::uint8_t>(lines[4][1].begin(), lines[4][1].begin() + 16));
  EXPECT_EQ(file.ReadLine(vdots, 0, row, 40), 0u);
}

TEST(XmlHeaderFile, DamagedPackBitsLinesFailCleanly) {
  TempDir dir;
  const auto lines = RandomLines(4, 2, 40, 11);
  const Bytes good = PackBitsFile(320, 4, lines);
  struct Case {
    const char* what;
    // The table entry that is overwritten. It holds the end of its line, so the line of the same
    // number is the one read.
    std::size_t entry;
    std::string text; // empty: leave the entry
    std::size_t line;
  };
  // One byte past the end of the file, the smallest offset that is out of range.
  const std::string size = std::to_string(good.size() + 1);
  const std::vector<Case> cases = {
      {"entry beyond the file", 1, size, 1},
      {"entry before the line's start", 2, "24600", 2},
      {"entry before the table's end", 0, "100", 0},
      {"entry without digits", 0, "x", 0},
      {"entry of eight digits", 3, "12345678", 3},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    SetEntry(b, c.entry, c.text.c_str());
    if (c.text == "12345678")
      std::copy(c.text.begin(), c.text.end(), b.begin() + static_cast<std::ptrdiff_t>(24576 + 8 * c.entry));
    HeadImageFile3 file(dir.Write("bad.hif", b));
    // A damaged table doesn't stop the file from opening; the entry is only found bad when its
    // line is read.
    ASSERT_TRUE(file.Open()) << c.what;
    std::vector<std::uint8_t> row(40);
    try {
      file.ReadLine(c.line, 0, row, 40);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& e) {
      // The message must begin with the number of the line asked for, so that the damaged line can
      // be told from the error.
      EXPECT_EQ(std::string(e.what()).rfind("lineNum = " + std::to_string(c.line) + " offset = ", 0), 0u)
          << e.what();
    }
  }
  // A run longer than the line is cut at the line; nothing beyond is written.
  Bytes b = HeaderArea(Header(Basic(16, 1, 1, "  <compression>PACKBITS</compression>\n", "8")));
  b.resize(b.size() + 8, 0);
  // 0x81 repeats the next byte 257 - 129 = 128 times, and 0x7F announces 128 literal bytes of
  // which only two follow. The line holds 4 bytes, so the first packet alone fills both planes
  // with 0x77.
  const Bytes packets = {0x81, 0x77, 0x81, 0x66, 0x7F, 1, 2};
  b.insert(b.end(), packets.begin(), packets.end());
  // The only line ends where the file does, at 24576 + 8 + 7 = 24591.
  SetEntry(b, 0, std::to_string(b.size()).c_str());
  HeadImageFile3 file(dir.Write("long.hif", b));
  ASSERT_TRUE(file.Open()) << file.GetOpenError();
  std::vector<std::uint8_t> row(2);
  ASSERT_EQ(file.ReadLine(0, 1, row, 2), 2u);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0x77, 0x77}));
  EXPECT_EQ(row.size(), 2u);
}

TEST(XmlHeaderFile, ImpossibleOrLyingHeadersAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string header;
    // Zero bytes placed after the header area, as line data or as line table and packets.
    std::size_t dataBytes;
    OpenFailure failure;
  };
  const std::string packbits = "  <compression>PACKBITS</compression>\n";
  // Each line takes 4 bytes at 16 dots, 1 bit and two colours, so 8 bytes suit a height of 2 while
  // a height of 3 needs 12 and is Truncated. A table for 100 lines needs 800 bytes of the 16
  // there. With 2 lines the table fits those 16 exactly, so the huge packed image gets past that
  // check and is refused as BadImage, no bytes being left for its packets.
  const std::vector<Case> cases = {
      {"0 bits per pixel", Header(Basic(16, 2, 0)), 8, OpenFailure::BadImage},
      {"9 bits per pixel", Header(Basic(16, 2, 9)), 8, OpenFailure::BadImage},
      {"negative bits per pixel", Header(Basic(16, 2, -1)), 8, OpenFailure::BadImage},
      {"width 0", Header(Basic(0, 2, 1)), 8, OpenFailure::BadImage},
      {"height 0", Header(Basic(16, 0, 1)), 8, OpenFailure::BadImage},
      {"negative width", Header(Basic(-16, 2, 1)), 8, OpenFailure::BadImage},
      {"height beyond the data", Header(Basic(16, 3, 1)), 8, OpenFailure::Truncated},
      {"huge width", Header(Basic(2000000000, 2, 8)), 8, OpenFailure::Truncated},
      {"line table beyond the file", Header(Basic(16, 100, 1, packbits, "8")), 16, OpenFailure::Truncated},
      {"more pixels than packets can hold", Header(Basic(2000000000, 2, 8, packbits, "8")), 16,
       OpenFailure::BadImage},
      {"negative preview size",
       "<header><version>7</version><hdots>8</hdots><vdots>1</vdots><bitsperpixel>1</bitsperpixel>"
       "<colormap><color>a</color></colormap><previewsize>-5</previewsize></header>",
       8, OpenFailure::BadImage},
      {"empty colour map",
       "<header><version>7</version><hdots>8</hdots><vdots>1</vdots><bitsperpixel>1</bitsperpixel>"
       "<colormap></colormap><previewsize>0</previewsize></header>",
       8, OpenFailure::BadImage},
      {"no colour map (read as a text header)",
       "<header><version>7</version><hdots>8</hdots><vdots>1</vdots><bitsperpixel>1</bitsperpixel>"
       "<previewsize>0</previewsize></header>",
       8, OpenFailure::BadHeader},
      {"repeated colour",
       "<header><version>7</version><hdots>8</hdots><vdots>1</vdots><bitsperpixel>1</bitsperpixel>"
       "<colormap><color>White</color><color>white</color></colormap><previewsize>0</previewsize></header>",
       8, OpenFailure::BadHeader},
      {"not XML at all", "<header><version>7", 8, OpenFailure::BadHeader},
  };
  for (const Case& c : cases) {
    Bytes b = HeaderArea(c.header);
    b.resize(b.size() + c.dataBytes, 0);
    HeadImageFile3 file(dir.Write("bad.hif", b));
    EXPECT_FALSE(file.Open()) << c.what;
    // The kind of failure is checked too, as a header refused for another reason would otherwise
    // pass unnoticed.
    EXPECT_EQ(file.GetOpenFailure(), c.failure) << c.what << ": " << file.GetOpenError();
    EXPECT_FALSE(file.GetOpenError().empty()) << c.what;
  }
  // A file shorter than its header area holds no usable header either.
  HeadImageFile3 tiny(dir.Write("tiny.hif", std::string("<header>")));
  EXPECT_FALSE(tiny.Open());
}

TEST(XmlHeaderFile, WritesAHeaderThatReadsBack) {
  TempDir dir;
  const std::string path = dir.File("mask.hif");
  // 20 dots at 1 bit need 2.5 bytes, so each plane's row is 3 bytes.
  const auto lines = RandomLines(3, 2, 3, 5);
  {
    // The inner block ends the writer's life before the same path is opened for reading.
    HeadImageFile3 out(path, FileMode::Write);
    ASSERT_TRUE(out.Open());
    out.SetVersion(7);
    // The "<" would break the XML if it were written as it stands, so reading it back proves the
    // escaping.
    out.SetImageName("a<b");
    out.SetHDots(20);
    out.SetVDots(3);
    out.SetBitsPerPixel(1);
    out.SetColorMap(ColorMap({"cyan", "black"}));
    // The two resolutions differ, so swapped axes would show, and 360 also differs from the print
    // mode's 720.
    out.SetResolution(720, 360);
    out.SetPrintModePasses(2);
    out.SetPrintModeResolution(720, 720);
    out.SetBidirectional(true);
    ASSERT_TRUE(out.WriteHeader());
    for (const auto& line : lines) {
      // One image line: its planes in the order of the colour map, the order in which ReadLine
      // numbers them below.
      std::vector<std::vector<std::uint8_t>> rows = line;
      ASSERT_TRUE(out.WriteRawLines(0, rows));
    }
  }
  HeadImageFile3 in(path);
  ASSERT_TRUE(in.Open()) << in.GetOpenError();
  EXPECT_EQ(in.GetImageName(), "a<b");
  EXPECT_EQ(in.GetHDots(), 20u);
  EXPECT_EQ(in.GetBytesPerLine(), 3);
  EXPECT_DOUBLE_EQ(in.GetHorizontalResolution(), 720);
  EXPECT_DOUBLE_EQ(in.GetVerticalResolution(), 360);
  EXPECT_EQ(in.GetPrintModePasses(), 2u);
  EXPECT_EQ(in.IsBidirectional(), 1);
  EXPECT_EQ(in.GetColorMap().Colors(), (std::vector<std::string>{"cyan", "black"}));
  for (int y = 0; y < 3; ++y)
    for (int p = 0; p < 2; ++p) {
      std::vector<std::uint8_t> row(3);
      ASSERT_EQ(in.ReadLine(y, p, row, 3), 3u);
      EXPECT_EQ(row, lines[y][p]);
    }
  EXPECT_FALSE(in.WriteHeader()); // opened for reading
}

} // namespace head_image_xml_test
