// Print heads, the heads configuration, the head set and swath assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

#include "head_set.h"
#include "job_file_builder.h"
#include "packbits.h"
#include "printhead.h"

// This file's own names: test files are compiled together in batches.
namespace heads_test {

using namespace Brevik::Image;
using Quorvan::HalvernPrinthead;
using Quorvan::HeadsConfiguration;
using Quorvan::HeadSet;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A small head: `nozzles` nozzles straight down (saber 90 degrees) at x 0.
class TestHead : public Brevik::Head::BasePrinthead {
public:
  // The count and pitch are set before CreateNozzles runs, since the nozzles are laid out from
  // them. BasePrinthead's constructor takes neither, so a test can have any number of nozzles and
  // any bit depth without the real head's 192 nozzles.
  TestHead(int nozzles, int bits) : BasePrinthead(9, "t", "cyan", 0, 0, 0, 0, 90) {
    m_nozzleCount = nozzles;
    m_pitch = 1.0 / 150;
    m_bitsPerPixel = bits;
    CreateNozzles();
  }
  using BasePrinthead::m_bitsPerPixel;

protected:
  // The tests that use this head look only at its rows, so it needs no header bytes.
  void BuildHeader() override {}
};

// Values the tests rely on are derived here: the reverse datum is x + 0.1 and the CAN address is
// the head address + 100. Head 3 thus has CAN address 103, and the default x of 0.5 gives a
// reverse datum of 0.6. Changing either offset breaks ReadsHeadsInFileOrder.
std::string Add(const std::string& id, const std::string& color, int address, double x = 0.5,
                double y = 0.25) {
  return "<add id=\"" + id + "\" color=\"" + color + "\" headAddress=\"" + std::to_string(address) +
         "\" headDatumX=\"" + std::to_string(x) + "\" headDatumXReverse=\"" + std::to_string(x + 0.1) +
         "\" headDatumY=\"" + std::to_string(y) + "\" saberAngle=\"90\" CANAddress=\"" +
         std::to_string(address + 100) + "\"/>";
}

std::string Config(const std::string& adds) {
  return "<?xml version=\"1.0\"?><configuration><HeadsConfiguration><Heads>" + adds +
         "</Heads></HeadsConfiguration></configuration>";
}

// The configuration comes from the text in the second argument; the folder in the first is left
// empty. The set takes ownership of the configuration.
std::unique_ptr<HeadSet> MakeSet(const std::string& adds) {
  return std::make_unique<HeadSet>(std::make_unique<HeadsConfiguration>("", Config(adds)));
}

// Only the first `length` bytes are filled, so `length` must not exceed the size of the row's data
// array. The longest row made here is 48 bytes, a full row of 192 nozzles at 2 bits.
HeadRow Row(int length, std::uint8_t fill) {
  HeadRow r;
  r.length = length;
  std::fill(r.data, r.data + length, fill);
  return r;
}

// Serves lines from two maps keyed by vertical position. A position without an entry returns false
// and leaves `out` alone, while an entry with no bytes returns true with an empty line, so a test
// can tell a missing line from an empty one. The requested colour is not checked, just copied into
// the line.
class FakeFill : public IHeadFillSource {
public:
  std::map<std::int64_t, Bytes> image, mask;
  bool GetImageLine(std::int64_t pos, const std::string& color, ColorLine& out) override {
    auto it = image.find(pos);
    if (it == image.end())
      return false;
    out = ColorLine(color, it->second);
    return true;
  }
  bool GetMaskLine(std::int64_t pos, const std::string& color, ColorLine& out) override {
    auto it = mask.find(pos);
    if (it == mask.end())
      return false;
    out = ColorLine(color, it->second);
    return true;
  }
  std::int32_t GetTag() const override { return 0; }
};

} // namespace

TEST(Printhead, HalvernGeometry) {
  // At the initial 600 dpi the datum of 0.5 inch is 300 dots, the reverse datum of 0.75 is 450,
  // and a pitch of 1/150 inch is 4 dots. The saber angle of 90 puts all nozzles at the same x. A
  // row is 192 nozzles x 2 bits / 8 = 48 bytes.
  HalvernPrinthead head(3, "c", "cyan", 0.5, 0.75, 0.25, 0.25, 90);
  EXPECT_EQ(head.GetNozzleCount(), 192);
  EXPECT_EQ(head.GetRowLength(), 48);
  EXPECT_EQ(head.GetBitsPerPixel(), 2);
  EXPECT_NEAR(head.GetNozzlePitch(), 1.0 / 150, 1e-15);
  ASSERT_EQ(head.Nozzles().size(), 192u);
  for (std::size_t i = 0; i < 192; ++i) {
    EXPECT_EQ(head.Nozzles()[i].xDots, 300);
    EXPECT_EQ(head.Nozzles()[i].xReverseDots, 450);
    EXPECT_EQ(head.Nozzles()[i].yDots, static_cast<int>(std::round(0.25 * 600 + 4.0 * i)));
    EXPECT_EQ(head.Nozzles()[i].index, static_cast<int>(i));
  }
  // A new resolution must recompute the nozzles already created: x becomes 0.5 x 1200 = 600 dots,
  // and the pitch becomes 300 / 150 = 2 dots, which puts nozzle 10 at 75 + 20 = 95.
  head.SetResolution(1200, 300);
  EXPECT_EQ(head.Nozzles()[0].xDots, 600);
  EXPECT_EQ(head.Nozzles()[10].yDots, static_cast<int>(std::round(0.25 * 300 + 10 * 2.0)));
  EXPECT_EQ(head.GetHeader().size(), 3u);
  // At this resolution the dot offsets no longer fit an int, so the call has to throw rather than
  // convert them.
  EXPECT_THROW(head.SetResolution(1e300, 600), std::runtime_error);
}

TEST(Printhead, ShiftsEachLineByItsNozzlesOffset) {
  // An offset of 0.5 inch at 600 dpi is 300 dots, and with 4 pixels to a byte that is 75 bytes.
  // Lines of 2 bytes therefore grow to 77.
  HalvernPrinthead head(3, "c", "cyan", 0.5, 0.5, 0, 0, 90);
  head.ResetLines(2);
  head.ShiftLinesForward();
  EXPECT_EQ(head.Lines()[0].Data().size(), 77u); // 75 zero bytes in front
  // Taking the shift back does not shorten the line: it keeps its 77 bytes.
  head.UnshiftLinesForward();
  EXPECT_EQ(head.Lines()[5].Data().size(), 77u);
}

TEST(Printhead, ExtractsTheColumnsItIsAskedFor) {
  TestHead head(2, 2);
  head.Lines() = {ColorLine("cyan", Bytes(5, 0xFF)), ColorLine("cyan", Bytes(3, 0xFF))};
  // The longest line has 5 bytes. A group of 8 pixels takes 2 bytes at 2 bits per pixel, so the
  // common length is rounded up to 6, three whole groups.
  EXPECT_EQ(head.PrepareLines(), 6u);
  // The lines are set again so that the extraction starts from the uneven lengths of 5 and 3
  // bytes, not from what PrepareLines left.
  head.Lines() = {ColorLine("cyan", Bytes(5, 0xFF)), ColorLine("cyan", Bytes(3, 0xFF))};
  head.ExtractSwath(false); // skip 1, start 1: byte indices 2 and 4
  EXPECT_EQ(head.Rows().Rows().size(), 16u);
  // Nozzle 1's line ends after 3 bytes: pixels from byte 4 on are 0.
  EXPECT_EQ(head.Rows().Rows()[0].data[0], 0xF0);
  // Row 8 is the first pixel of byte 4. Nozzle 0 still has data there and gives the top two bits,
  // 0xC0; nozzle 1 adds nothing.
  EXPECT_EQ(head.Rows().Rows()[8].data[0], 0xC0);
  head.ClearLines();
  head.Lines() = {ColorLine("cyan", Bytes(12, 0x55)), ColorLine("cyan", Bytes(12, 0x55))};
  // Twelve bytes are six groups, and every second one from the first is taken: 3 x 8 = 24 rows. A
  // count of 40 would mean that the 16 rows of the earlier extraction were still there.
  head.ExtractSwath(2, 0); // indices 0, 4, 8
  EXPECT_EQ(head.Rows().Rows().size(), 24u);
  head.ClearLines();
  head.ExtractSwath(); // only empty lines
  EXPECT_TRUE(head.Rows().Rows().empty());
}

TEST(Printhead, TransposesLikeAPlainReference) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int bits : {1, 2, 4}) {
    // Thirteen is not a multiple of 8, 4 or 2, so the last byte of each row is only partly used at
    // each of the three depths.
    TestHead head(13, bits);
    std::vector<Bytes> lines(13);
    for (auto& l : lines) {
      // Four bytes per bit of depth make 32 pixels at any depth, hence the same 32 rows for 1, 2
      // and 4 bits.
      l.resize(4 * bits);
      for (auto& b : l)
        b = static_cast<std::uint8_t>(rng());
      head.Lines().emplace_back("cyan", l);
    }
    // Starting at group 0 with a step of 1 leaves no group out, which is why row r is simply pixel
    // r below.
    head.ExtractSwath(false, 1, 0);
    const auto& rows = head.Rows().Rows();
    ASSERT_EQ(rows.size(), 32u) << bits; // 4 groups of 8 pixels
    const int perByte = 8 / bits;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t pixel = r; // group g, pixel p -> pixel 8g + p
      for (int j = 0; j < 13; ++j) {
        // The first pixel sits in the highest bits of its byte. At 2 bits, pixel 5 is in byte 1 at
        // place 1, so the shift is 8 - 2 x 2 = 4 and the mask is 3. The row is read the same way,
        // with the nozzle number in place of the pixel.
        const unsigned want = (lines[j][pixel / perByte] >> (8 - bits * (pixel % perByte + 1))) & ((1u << bits) - 1);
        const unsigned got = (rows[r].data[j / perByte] >> (8 - bits * (j % perByte + 1))) & ((1u << bits) - 1);
        ASSERT_EQ(got, want) << "bits " << bits << " row " << r << " nozzle " << j;
      }
    }
  }
}

TEST(HeadsConfiguration, ReadsHeadsInFileOrder) {
  HeadsConfiguration config("", Config(Add("C", "Cyan", 1) + Add("M", "Magenta", 2) + Add("W1", "White", 3)));
  ASSERT_EQ(config.Heads().size(), 3u);
  EXPECT_EQ(config.Heads()[1].id, "M");
  EXPECT_EQ(config.Heads()[2].canAddress, 103);
  EXPECT_DOUBLE_EQ(config.Heads()[0].datumXReverse, 0.6);
  // The set takes over a copy, as `config` itself lives on the stack.
  HeadSet set(std::make_unique<HeadsConfiguration>(config));
  EXPECT_EQ(set.HeadCount(), 3u);
  // A folder that does not exist gives an empty list of heads and no exception, unlike the
  // malformed texts in the next test.
  EXPECT_TRUE(HeadsConfiguration("/no/such/folder/").Heads().empty());
}

TEST(HeadsConfiguration, MalformedFilesAreRefused) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing attribute", Config("<add id=\"C\" color=\"cyan\" headAddress=\"1\"/>"), "headDatumX"},
      {"unknown colour", Config(Add("C", "Chartreuse", 1)), "Chartreuse"},
      {"same id twice", Config(Add("C", "cyan", 1) + Add("C", "cyan", 2)), "two heads"},
      {"not XML", "<configuration><HeadsConfiguration>", "not XML"},
      {"no heads element", "<configuration><HeadsConfiguration/></configuration>", "Heads"},
  };
  for (const Case& c : cases) {
    try {
      HeadsConfiguration config("", c.text);
      // ADD_FAILURE records the failure without throwing, so the loop goes on to the remaining
      // cases.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // that all parse errors share.
      EXPECT_EQ(text.rfind("Failed to parse head configuration - ", 0), 0u) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST(HeadSet, AssignsHeadsByIdOrColour) {
  // The first three ids begin with a colour name that must win over the configured white, whatever
  // its case. "odd" names no colour, so that head falls back on its magenta, and W1 finds no white
  // in the first layer and stays idle.
  auto set = MakeSet(Add("cyanEVEN", "white", 1) + Add("blackodd", "white", 2) + Add("blackeven", "white", 3) +
                     Add("odd", "magenta", 4) + Add("W1", "White", 5));
  set->AssignToLayer(ColorMap({"Cyan", "Magenta", "Yellow", "Black"}));
  ASSERT_EQ(set->ActiveHeads().size(), 4u);
  EXPECT_EQ(set->ActiveHeads()[0]->GetAssignedColor(), "cyan");
  EXPECT_EQ(set->ActiveHeads()[1]->GetAssignedColor(), "black");
  EXPECT_EQ(set->ActiveHeads()[2]->GetAssignedColor(), "black");
  EXPECT_EQ(set->ActiveHeads()[3]->GetAssignedColor(), "magenta");
  ASSERT_EQ(set->IdleHeads().size(), 1u);
  EXPECT_EQ(set->IdleHeads()[0]->GetId(), "W1");
  // No id matches white, so the configured colour decides: cyanEVEN, blackodd, blackeven and W1
  // become active. Assigning again replaces the earlier assignment.
  set->AssignToLayer(ColorMap({"white"}));
  EXPECT_EQ(set->ActiveHeads().size(), 4u); // all but the magenta head
  try {
    // A layer for which no head can be found is refused, and the message lists the layer's
    // colours.
    set->AssignToLayer(ColorMap({"red", "green"}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("red green"), std::string::npos) << e.what();
  }
  EXPECT_THROW(set->SetResolution(0, 600), std::invalid_argument);
  EXPECT_THROW(set->SetResolution(600, -1), std::invalid_argument);
}

TEST(HeadSet, FillsHeadsWithMaskedLines) {
  auto set = MakeSet(Add("C", "cyan", 1, 0, 0));
  set->SetResolution(600, 600);
  set->AssignToLayer(ColorMap({"cyan"}));
  HalvernPrinthead* head = set->ActiveHeads()[0];
  FakeFill fill;
  // Nozzle 0 at y 0, nozzle 1 at y 4, nozzle 2 at y 8.
  fill.image[0] = Bytes(10, 0xFF);
  // The mask is shorter than the image line and is repeated along it: ten 0xFF bytes come out as
  // 1, 2, 4, 8, 1, 2, 4, 8, 1, 2.
  fill.mask[0] = {0x01, 0x02, 0x04, 0x08};
  fill.image[4] = {0xAA, 0xBB};
  // An empty mask line leaves the image bytes as they are; it does not blank them.
  fill.mask[4] = {};
  set->FillHeads(fill);
  ASSERT_EQ(head->Lines().size(), 192u);
  EXPECT_EQ(head->Lines()[0].Data(), (Bytes{1, 2, 4, 8, 1, 2, 4, 8, 1, 2}));
  EXPECT_EQ(head->Lines()[1].Data(), (Bytes{0xAA, 0xBB}));
  // There is no image at position 8, yet the nozzle still gets a line: a single zero byte in the
  // head's colour. Later steps can thus count on one line per nozzle.
  EXPECT_EQ(head->Lines()[2].Data(), Bytes{0});
  EXPECT_EQ(head->Lines()[2].Color(), "cyan");
}

TEST(HeadSet, AssemblesTheWorkedExample) {
  for (bool reverse : {false, true}) {
    // Address 0x101 does not fit one byte; the header carries only its low byte, 0x01. The yellow
    // head is not in the layer and stays idle.
    auto set = MakeSet(Add("C", "cyan", 0x101) + Add("M", "magenta", 2) + Add("Y", "yellow", 3));
    set->AssignToLayer(ColorMap({"cyan", "magenta"}));
    for (HalvernPrinthead* head : set->ActiveHeads())
      head->Rows().AppendRows({Row(6, 0), Row(6, 0x11), Row(6, 0x22), Row(6, 0)});
    Quorvan::SwathData swath = set->AssembleSwath(reverse);
    EXPECT_EQ(swath.rows, 4);
    EXPECT_EQ(swath.topBlank, 1);
    EXPECT_EQ(swath.bottomBlank, 1);
    // Each group is a 3-byte header and a 6-byte row, 9 bytes. One group for the idle head and two
    // printed rows for each of two active heads make 5 x 9 = 45; the blank first and last rows are
    // dropped.
    EXPECT_EQ(swath.rawLength, 45);
    Bytes raw(64, 0);
    ASSERT_GE(swath.body.size(), 12u);
    // The body begins with four zero bytes, four 0xEE bytes and the packed length, low byte first,
    // followed by the PackBits data at offset 12.
    EXPECT_EQ(Bytes(swath.body.begin(), swath.body.begin() + 8), (Bytes{0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    const std::uint32_t c = swath.body[8] | swath.body[9] << 8 | swath.body[10] << 16 | swath.body[11] << 24;
    ASSERT_EQ(swath.body.size(), 12 + c);
    ASSERT_EQ(PackBitsDecode(raw.data(), 45, swath.body.data() + 12, c), 45);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 3), (Bytes{6, 0, 3})); // idle head first
    EXPECT_EQ(Bytes(raw.begin() + 9, raw.begin() + 12), (Bytes{6, 0, 0x01}));
    // Groups start at 0, 9, 18, 27 and 36, with their row data 3 bytes in. Offsets 12 and 21 are
    // the same row on cyan and magenta, and 30 is cyan's next row, so a reverse swath sends the
    // rows in opposite order.
    EXPECT_EQ(raw[12], reverse ? 0x22 : 0x11);
    EXPECT_EQ(raw[21], reverse ? 0x22 : 0x11);
    EXPECT_EQ(raw[30], reverse ? 0x11 : 0x22);
    set->ClearHeadRows();
    EXPECT_TRUE(set->ActiveHeads()[0]->Rows().Rows().empty());
  }
}

TEST(HeadSet, BlankSwathsAndPadding) {
  struct Case {
    int rows;
    bool reverse;
    int top;
    int bottom;
  };
  // When all rows are blank, one is still sent. The counts follow rows / 2 - 1 and rows / 2: 10
  // rows give 4 and 5, and one row gives -1 and 0. Reverse swaps them.
  for (const Case& c : {Case{10, false, 4, 5}, Case{10, true, 5, 4}, Case{1, false, -1, 0}}) {
    auto set = MakeSet(Add("C", "cyan", 1) + Add("M", "magenta", 2));
    set->AssignToLayer(ColorMap({"cyan", "magenta"}));
    for (HalvernPrinthead* head : set->ActiveHeads())
      head->Rows().AppendRows(HeadRowList(static_cast<std::size_t>(c.rows), Row(48, 0)));
    const auto swath = set->AssembleSwath(c.reverse);
    EXPECT_EQ(swath.topBlank, c.top) << c.rows << c.reverse;
    EXPECT_EQ(swath.bottomBlank, c.bottom) << c.rows << c.reverse;
    EXPECT_EQ(swath.rawLength, 2 * 51) << c.rows; // one group per active head
  }
  auto set = MakeSet(Add("C", "cyan", 1) + Add("M", "magenta", 2));
  set->AssignToLayer(ColorMap({"cyan", "magenta"}));
  set->ActiveHeads()[0]->Rows().AppendRows({Row(4, 1), Row(4, 1), Row(4, 1)});
  set->ActiveHeads()[1]->Rows().AppendRows({Row(4, 0), Row(4, 0), Row(4, 0), Row(4, 0), Row(4, 2)});
  // The shorter head gets blank rows up to the longer one's count, in its own row length of 4.
  EXPECT_EQ(set->EqualizeRows(), 5);
  EXPECT_EQ(set->ActiveHeads()[0]->Rows().Rows().size(), 5u);
  EXPECT_EQ(set->ActiveHeads()[0]->Rows().Rows()[4].length, 4);
  const auto swath = set->AssembleSwath(false);
  // A row counts as blank only if it is blank on both heads: cyan prints in row 0 and magenta in
  // row 4. Row 3 is blank on both but lies between printed rows, so it stays, giving 5 rows x 2
  // heads x 7 bytes.
  EXPECT_EQ(swath.topBlank, 0);
  EXPECT_EQ(swath.bottomBlank, 0);
  EXPECT_EQ(swath.rawLength, 5 * 2 * 7);
}

TEST(PackSwath, FramesThePackBitsData) {
  Bytes data(45);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7);
  Bytes out;
  const std::int32_t n = Quorvan::PackSwath(data, out);
  // Neighbouring bytes differ by 7, so there is no run to pack: one count byte plus 45 literal
  // bytes, after the 12 bytes in front.
  EXPECT_EQ(n, 12 + 46); // one literal of 45 bytes
  EXPECT_EQ(out.size(), 58u);
  EXPECT_EQ(out[8], 46);
  Bytes empty;
  // Empty input still produces the 12 bytes in front, with no packed data behind them.
  EXPECT_EQ(Quorvan::PackSwath(empty, out), 12);
}

TEST(HeadSet, ALayerBecomesTheSwathWorkedOutByHand) {
  // One cyan head at the carriage datum, an idle white head; 600 x 600 dpi.
  // The layer's line 0 holds a single cyan dot of value 3 at pixel 9; line
  // 4 (under nozzle 1) a dot of value 1 at pixel 8. With the generator's
  // extraction (skip 1, start 1) the first group of 8 pixels is left out,
  // so the lines' bytes 2 and 3 (pixels 8 to 15) give 8 rows: row 0 (pixel
  // 8) holds nozzle 1's value 1, row 1 (pixel 9) nozzle 0's value 3.
  SwathgenTest::TempDir dir;
  SwathgenTest::LayerSpec spec;
  spec.colors = {"Cyan"};
  spec.hdots = 16;
  spec.vdots = 6;
  spec.bitsPerPixel = 2;
  for (int y = 0; y < 6; ++y)
    spec.rows.push_back({Bytes(4, 0)});
  // Byte 2 holds pixels 8 to 11, two bits each from the top. Pixel 9 is bits 5-4, so 3 becomes
  // 0x30; pixel 8 is bits 7-6, so 1 becomes 0x40.
  spec.rows[0][0][2] = 0x30; // pixel 9 = 3
  spec.rows[4][0][2] = 0x40; // pixel 8 = 1
  HeadImageFile3 layer(dir.Write("layer.hif", SwathgenTest::LayerBytes(spec)));
  ASSERT_TRUE(layer.Open());
  auto set = MakeSet(Add("C", "cyan", 0x21, 0, 0) + Add("W", "white", 0x22, 1, 0));
  set->SetResolution(600, 600);
  set->AssignToLayer(layer.GetColorMap());
  ImageCache cache(3072);
  // The line source keeps a plain pointer to the layer, so the layer must outlive the cache; it is
  // declared first and so destroyed last.
  ASSERT_TRUE(cache.SetSource(std::make_shared<HeadImageLineSource>(&layer)));
  cache.Fill(0);
  HeadFillProvider provider(&cache, nullptr, nullptr);
  set->FillHeads(provider);
  for (HalvernPrinthead* head : set->ActiveHeads())
    head->ExtractSwath(false);
  const Quorvan::SwathData swath = set->AssembleSwath(false);
  EXPECT_EQ(swath.rows, 8);
  EXPECT_EQ(swath.topBlank, 0);
  // Only the rows of pixels 8 and 9 hold dots, so the other six of the eight are dropped at the
  // bottom.
  EXPECT_EQ(swath.bottomBlank, 6);
  // The idle head's group, then rows 0 and 1 of the cyan head.
  ASSERT_EQ(swath.rawLength, 3 * (3 + 48));
  Bytes raw(static_cast<std::size_t>(swath.rawLength));
  // Two length bytes are enough here, as 153 raw bytes cannot pack to anywhere near 65536.
  const std::uint32_t c = swath.body[8] | swath.body[9] << 8;
  ASSERT_EQ(PackBitsDecode(raw.data(), raw.size(), swath.body.data() + 12, c), swath.rawLength);
  Bytes expected;
  for (int group = 0; group < 3; ++group) {
    const Bytes header = {48, 0, static_cast<std::uint8_t>(group == 0 ? 0x22 : 0x21)};
    expected.insert(expected.end(), header.begin(), header.end());
    Bytes row(48, 0);
    if (group == 1)
      row[0] = 0x10; // nozzle 1 (bits 5-4 of byte 0) = 1
    if (group == 2)
      row[0] = 0xC0; // nozzle 0 (bits 7-6 of byte 0) = 3
    expected.insert(expected.end(), row.begin(), row.end());
  }
  EXPECT_EQ(raw, expected);
}

TEST(HeadSet, AssembledSwathIsTheFlattenedRowGroups) {
  for (bool reverse : {false, true}) {
    for (int blankEnds : {0, 3}) {
      auto build = [&](HeadSet& set) {
        // The generator is seeded afresh on each call, so both sets get identical rows.
        std::mt19937 same(11 + blankEnds);
        for (HalvernPrinthead* head : set.ActiveHeads()) {
          HeadRowList rows;
          for (int i = 0; i < 20; ++i) {
            HeadRow row = Row(48, 0);
            if (i >= blankEnds && i < 20 - blankEnds)
              for (auto& b : row.data)
                b = static_cast<std::uint8_t>(same() & 0x33);
            rows.push_back(row);
          }
          head->Rows().AppendRows(rows);
        }
      };
      auto a = MakeSet(Add("C", "cyan", 1) + Add("M", "magenta", 2) + Add("Y", "yellow", 3));
      auto b = MakeSet(Add("C", "cyan", 1) + Add("M", "magenta", 2) + Add("Y", "yellow", 3));
      for (auto* set : {a.get(), b.get()}) {
        set->AssignToLayer(ColorMap({"cyan", "yellow"}));
        build(*set);
      }
      const Quorvan::SwathData swath = a->AssembleSwath(reverse);
      HeadRowBuffer collector;
      // The second set goes through the steps one by one. EqualizeRows comes first because
      // BuildSwathRows needs the common row count; the pair it returns holds the blank rows at the
      // top, then at the bottom.
      const std::int32_t rows = b->EqualizeRows();
      const auto counts = b->BuildSwathRows(collector, reverse, rows);
      const Bytes flat = collector.Flatten();
      EXPECT_EQ(swath.rows, rows);
      EXPECT_EQ(swath.topBlank, counts.first);
      EXPECT_EQ(swath.bottomBlank, counts.second);
      ASSERT_EQ(swath.rawLength, static_cast<std::int32_t>(flat.size()));
      Bytes raw(flat.size());
      const std::uint32_t c = swath.body[8] | swath.body[9] << 8 | swath.body[10] << 16 | swath.body[11] << 24;
      ASSERT_EQ(PackBitsDecode(raw.data(), raw.size(), swath.body.data() + 12, c), swath.rawLength);
      EXPECT_EQ(raw, flat) << reverse << blankEnds;
    }
  }
}

} // namespace heads_test
