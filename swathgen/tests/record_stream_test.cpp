// The record stream: framing, the rhythm of TransferData calls, refusals and
// throwing receivers, progress limits, and the XML record texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <tinyxml2.h>

#include "head_set.h"
#include "job_file_builder.h"
#include "multi_layer_file.h"
#include "print_mode.h"
#include "record_stream.h"
#include "record_stream_reader.h"

#include "swathgen/passweaver.h"

// This file's own names: test files are compiled together in batches.
namespace record_stream_test {

using namespace Quorvan;
using SwathgenTest::Bytes;

namespace {

// Logs the TransferData calls in order and can fail at one chosen call, so a test can compare both
// the rhythm of the calls and the bytes they carried. A call with null data is logged as -1
// whatever length came with it, and adds nothing to the stream.
class Calls : public PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    calls.push_back(data ? length : -1); // -1: an empty call
    if (data)
      stream.insert(stream.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    // The call was logged above, so size minus one is its zero-based index. The default of -1
    // can't match here, as the index is at least 0. A refused or throwing call therefore still
    // counts in the log and its bytes are in the stream.
    if (static_cast<int>(calls.size()) - 1 == refuseAt)
      return false;
    if (static_cast<int>(calls.size()) - 1 == throwAt) {
      // An int isn't derived from std::exception, so a handler for that type alone would let it
      // through.
      if (throwInt)
        throw 7;
      throw std::logic_error("disk full");
    }
    return true;
  }
  void SetProgress(double percent) override {
    // Progress calls have no index of their own: throwInt alone makes them throw, whatever throwAt
    // says.
    if (throwInt)
      throw 7;
    progress.push_back(percent);
  }
  std::vector<int> calls;
  Bytes stream;
  std::vector<double> progress;
  int refuseAt = -1;
  int throwAt = -1;
  bool throwInt = false;
};

std::vector<int> Repeat(std::vector<int> v, int times) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), v.begin(), v.end());
  return out;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace

// Pins the exact split into calls: one type byte, four length bytes, then the payload. A text goes
// out in one piece with an empty call after it, and an empty text drops the piece but keeps that
// call. A preview has an empty call before its first block and one after each block of up to 1000
// bytes.
TEST(RecordStream, CallsPerRecord) {
  struct Case {
    std::string what;
    std::function<void(RecordSender&)> send;
    std::vector<int> calls;
    std::uint32_t length;
  };
  const Bytes body2000(2000, 0x5A);
  // The swath case takes body2000 by reference, so the body has to outlive the loop below. Its
  // length is 32 bytes for eight header values plus 2000 for the body, giving 2032.
  const std::vector<Case> cases = {
      {"text", [](RecordSender& s) { s.SendText(RecordType::UserSettings, "<a/>\n"); }, {1, 4, 5, -1}, 5},
      {"empty text", [](RecordSender& s) { s.SendText(RecordType::LayerSettings, ""); }, {1, 4, -1}, 0},
      {"preview 2500", [](RecordSender& s) { s.SendPreview(Bytes(2500, 1)); },
       {1, 4, -1, 1000, -1, 1000, -1, 500, -1}, 2500},
      {"preview 1000", [](RecordSender& s) { s.SendPreview(Bytes(1000, 1)); }, {1, 4, -1, 1000, -1}, 1000},
      {"empty preview", [](RecordSender& s) { s.SendPreview(Bytes()); }, {1, 4, -1}, 0},
      {"swath 2000", [&](RecordSender& s) { s.SendSwath(SwathHeader(), body2000); },
       Join({{1, 4}, Repeat({4}, 8), {1000, -1, 1000, -1}}), 2032},
  };
  for (const Case& c : cases) {
    Calls calls;
    bool aborted = false;
    RecordSender sender(&calls, aborted);
    c.send(sender);
    EXPECT_EQ(calls.calls, c.calls) << c.what;
    // Le32 reads bytes 1 to 4 of the stream, so a shorter one must stop the test here.
    ASSERT_GE(calls.stream.size(), 5u);
    EXPECT_EQ(SwathgenTest::Le32(&calls.stream[1]), c.length) << c.what;
    // Empty calls carry no bytes, so the stream is just the five framing bytes and the payload.
    EXPECT_EQ(calls.stream.size(), 5u + c.length) << c.what;
    EXPECT_FALSE(aborted);
  }
}

TEST(RecordStream, SwathHeaderValuesAndBody) {
  Calls calls;
  bool aborted = false;
  RecordSender sender(&calls, aborted);
  SwathHeader h;
  h.reverse = 1;
  h.prependedBlankLines = 50;
  h.mediaAdvance = 300;
  h.rows = 8;
  // A negative count shows that the sign survives the trip through four unsigned bytes.
  h.topBlankRows = -1;
  h.bottomBlankRows = 2;
  // Must equal the size of data below: DecodeSwath sizes its buffer from this value and throws if
  // the unpacked bytes don't fill it exactly.
  h.rawLength = 45;
  h.bodyLength = 999; // taken from the body
  Bytes data(45, 3), body;
  // PackSwath puts the marks and the compressed length in front of the PackBits data; DecodeSwath
  // checks them, so a plain byte array wouldn't do as a body here.
  PackSwath(data, body);
  sender.SendSwath(h, body);
  const auto records = SwathgenTest::SplitRecords(calls.stream);
  ASSERT_EQ(records.size(), 1u);
  const auto swath = SwathgenTest::DecodeSwath(records[0]);
  const std::int32_t expected[8] = {1, 50, 300, 8, -1, 2, 45, static_cast<std::int32_t>(body.size())};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(swath.values[i], expected[i]) << i;
  EXPECT_EQ(swath.raw, data);
}

TEST(RecordStream, ARefusalEndsEverySending) {
  // Refusing call n of a swath record: nothing after it, and later records
  // send nothing either.
  for (int refuse : {0, 1, 2, 9, 10, 11}) {
    // For this swath, call 0 is the type, 1 the length, 2 to 9 the header values, 10 the first
    // 1000 body bytes and 11 the empty call after them. The chosen indices thus hit both framing
    // calls, the first and last header value, a body block and an empty call.
    Calls calls;
    calls.refuseAt = refuse;
    bool aborted = false;
    RecordSender sender(&calls, aborted);
    sender.SendSwath(SwathHeader(), Bytes(1500, 9));
    sender.SendText(RecordType::LayerSettings, "x");
    EXPECT_TRUE(aborted);
    // The refused call is itself logged, so refusing call 9 leaves ten entries. One more would
    // mean that the swath went on or the later text got through.
    EXPECT_EQ(calls.calls.size(), static_cast<std::size_t>(refuse + 1)) << refuse;
  }
  // Without a receiver, sending does nothing and doesn't count as an abort.
  bool aborted = false;
  RecordSender nobody(nullptr, aborted);
  nobody.SendPreview(Bytes(3000, 1));
  nobody.Progress(5);
  EXPECT_FALSE(aborted);
}

TEST(RecordStream, AThrowingReceiverEndsTheRunWithARuntimeError) {
  for (bool asInt : {false, true}) {
    Calls calls;
    // Call 1 carries the length, so the failure comes in mid-record and the log must end at two
    // calls.
    calls.throwAt = 1;
    calls.throwInt = asInt;
    bool aborted = false;
    RecordSender sender(&calls, aborted);
    try {
      sender.SendText(RecordType::PrintSettings, "abc");
      // ADD_FAILURE doesn't leave the test, so the checks after the handler still run.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // rfind with position 0 matches only at the start of the text, which leaves the rest of the
      // message free.
      EXPECT_EQ(std::string(e.what()).rfind("The receiver of the records failed", 0), 0u) << e.what();
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(calls.calls.size(), 2u);
  }
  Calls calls;
  calls.throwInt = true;
  bool aborted = false;
  RecordSender sender(&calls, aborted);
  EXPECT_THROW(sender.Progress(10), std::runtime_error);
}

TEST(RecordStream, ProgressIsClampedToItsRange) {
  Calls calls;
  bool aborted = false;
  RecordSender sender(&calls, aborted);
  for (double v : {-5.0, 0.0, 42.5, 100.0, 250.0, std::nan(""), std::numeric_limits<double>::infinity()})
    sender.Progress(v);
  // Values out of range are still reported, but moved to the nearest limit: -5 gives 0, 250 and
  // infinity give 100. NaN gives 0; passed on unchanged it would fail the comparison, since NaN
  // equals nothing.
  EXPECT_EQ(calls.progress, (std::vector<double>{0, 0, 42.5, 100, 100, 0, 100}));
}

TEST(RecordTexts, NumbersAndEscaping) {
  EXPECT_EQ(FormatRecordNumber(600), "600");
  EXPECT_EQ(FormatRecordNumber(1200.5), "1200.5");
  EXPECT_EQ(FormatRecordNumber(0.0001), "0.0001");
  EXPECT_EQ(FormatRecordNumber(12.5, 15), "12.5");
  // The second argument limits the significant digits: a third at 15 gives fifteen threes, while
  // 12.5 above gets no padding zeros.
  EXPECT_EQ(FormatRecordNumber(1.0 / 3, 15), "0.333333333333333");
  // The control character 0x01 isn't allowed in XML 1.0 even when escaped, so it turns into a
  // question mark; the tab is allowed and stays.
  EXPECT_EQ(EscapeXmlText("a<b>&\"c'\x01\td"), "a&lt;b&gt;&amp;&quot;c&apos;?\td");
}

TEST(RecordTexts, PrintSettings) {
  PrintSettingsData s;
  s.horizontalResolution = 600;
  s.verticalResolution = 1200.5;
  s.colorPasses = 4;
  s.bidirectional = true;
  s.dotSize = 2;
  EXPECT_EQ(PrintSettingsText(s),
            "<PrintSettings>\n\t<hdpi>600</hdpi>\n\t<vdpi>1200.5</vdpi>\n\t<passes>4</passes>\n"
            "\t<bidirectional>True</bidirectional>\n\t<underbase>False</underbase>\n\t<dotsize>2</dotsize>\n"
            "</PrintSettings>\n");
  // Turning the underbase on changes its flag to True and adds four elements after dotsize. The
  // fragment searched for runs to the closing tag, so it also pins their order and that nothing
  // follows them.
  s.generateUnderbase = true;
  s.underbaseHorizontalResolution = 300;
  s.underbaseVerticalResolution = 300;
  s.underbasePasses = 1;
  s.underbaseDotSize = 3;
  const std::string text = PrintSettingsText(s);
  EXPECT_NE(text.find("\t<underbase>True</underbase>\n\t<dotsize>2</dotsize>\n\t<underbase_hdpi>300</underbase_hdpi>\n"
                      "\t<underbase_vdpi>300</underbase_vdpi>\n\t<underbase_passes>1</underbase_passes>\n"
                      "\t<underbase_dotsize>3</underbase_dotsize>\n</PrintSettings>\n"),
            std::string::npos)
      << text;
}

TEST(RecordTexts, UserSettingsEscapesTheJobsValues) {
  SwathgenTest::TempDir dir;
  SwathgenTest::JobSpec job;
  // The name is already escaped for the job's own XML. Reading decodes it to text holding a
  // closing tag and a Quality element, which would break up the record if written back unescaped.
  job.imageName = "a &lt;/ImageName&gt;&lt;Quality&gt;Fine";
  job.layers.push_back(SwathgenTest::LayerSpec());
  Brevik::Image::MultiLayerFile file(dir.Write("job.hif", SwathgenTest::JobBytes(job)));
  file.ReadGlobalHeader();
  const std::string text = UserSettingsText(file);
  EXPECT_EQ(text, "<UserSettings>\n\t<ImageName>a &lt;/ImageName&gt;&lt;Quality&gt;Fine</ImageName>\n"
                  "\t<Quality>Unknown</Quality>\n\t<WhiteDensity>100</WhiteDensity>\n\t<XScale>1</XScale>\n"
                  "\t<YScale>1</YScale>\n\t<Width>12.5</Width>\n\t<Height>10</Height>\n"
                  "\t<PrintCopies>0</PrintCopies>\n\t<XOffset>1.75</XOffset>\n\t<YOffset>2</YOffset>\n"
                  "</UserSettings>\n");
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  // Parsed again, the whole name has to come back as the text of one element.
  EXPECT_STREQ(doc.RootElement()->FirstChildElement("ImageName")->GetText(), "a </ImageName><Quality>Fine");
}

TEST(RecordTexts, LayerSettings) {
  SwathgenTest::TempDir dir;
  SwathgenTest::JobSpec job;
  SwathgenTest::LayerSpec layer;
  layer.colors = {"Cyan", "Magenta", "Yellow", "Black"};
  layer.bitsPerPixel = 2;
  // Ink usage is markup and goes into the record as it is, unlike the mode name, whose ampersand
  // and quotes are escaped.
  layer.inkUsage = "<Cyan zero=\"1\"/>";
  job.layers.push_back(layer);
  Brevik::Image::MultiLayerFile file(dir.Write("job.hif", SwathgenTest::JobBytes(job)));
  file.ReadGlobalHeader();
  auto layers = file.ReadLayers();
  ASSERT_EQ(layers.size(), 1u);
  // These values come back as hdpi and vdpi in the text.
  layers[0]->SetResolution(600, 600);
  tinyxml2::XMLDocument modeDoc;
  modeDoc.Parse("<PrintMode><Name>Fine &amp; \"fast\"</Name><ImageVerticalDPI>600</ImageVerticalDPI>"
                "<NumberOfPasses>2</NumberOfPasses><Editable>false</Editable><Direction>bidirectional</Direction>"
                "<ControlBlockList><PrintPassControlBlock><PrePrintMediaAdvance>0</PrePrintMediaAdvance>"
                "<PrependedBlankLineCount>0</PrependedBlankLineCount><TopLine>0</TopLine><BottomLine>1</BottomLine>"
                "<PrintReverseFlag>false</PrintReverseFlag><PostPrintImageAdvance>10</PostPrintImageAdvance>"
                "<PostPrintMediaAdvance>10</PostPrintMediaAdvance><NextControlBlockIndex>0</NextControlBlockIndex>"
                "</PrintPassControlBlock></ControlBlockList></PrintMode>");
  Brevik::Global::PrintMode mode(*modeDoc.RootElement());
  // The 3 comes back as swathcount.
  const std::string text = LayerSettingsText(*layers[0], mode, 3, 2);
  // The reader keeps colour names in lower case.
  EXPECT_EQ(text, "<LayerSettings>\n\t<PrintModeName>Fine &amp; &quot;fast&quot;</PrintModeName>\n"
                  "\t<hdpi>600</hdpi>\n\t<vdpi>600</vdpi>\n\t<hdots>16</hdots>\n\t<vdots>4</vdots>\n"
                  "\t<colors>cyan,magenta,yellow,black</colors>\n\t<waveforms>\n"
                  "\t\t<waveform head=\"cyan\" value=\"2\"/>\n\t\t<waveform head=\"magenta\" value=\"2\"/>\n"
                  "\t\t<waveform head=\"yellow\" value=\"2\"/>\n\t\t<waveform head=\"black\" value=\"2\"/>\n"
                  "\t</waveforms>\n\t<swathcount>3</swathcount>\n\t<inkusage>\n<Cyan zero=\"1\"/>    </inkusage>\n"
                  "</LayerSettings>\n");
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
}

} // namespace record_stream_test
