// Job names in files of the program's head-image writer: a name with
// control characters, and an empty one, give files whose headers are
// well-formed XML with line feeds only, and which the generator reads and
// turns into a record stream without error.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/headimage.h"
#include "image/image_io.h"

#include "../../image/tests/op_fixture.h"

#include "job_file_builder.h"
#include "multi_layer_file.h"
#include "passweaver_base.h"
#include "record_stream_reader.h"

// This file's own names: test files are compiled together in batches.
namespace headimage_writer_names_test {

namespace {

const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

using SwathgenTest::Collector;

// Parses a header text as XML; the root element's name, or the parser's
// error.
std::string RootOf(const std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
    return std::string("error: ") + doc.ErrorStr();
  return doc.RootElement() ? doc.RootElement()->Name() : "no root";
}

} // namespace

TEST(HeadImageWriterNames, NamesWithControlCharactersAndEmptyNamesAreGenerated) {
  using namespace OpTest;
  RegisterImageFormats();
  struct Case {
    std::string job;
    std::string name; // as the generator reads it
  };
  const std::vector<Case> cases = {{"a\r\nb\tc\x01", "abc"}, {"", "Untitled"}, {"Tee & <Logo>", "Tee & <Logo>"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SwathgenTest::TempDir dir;
    std::ofstream(dir.File("halftones.data")) << "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n";
    ImageAPI doc;
    doc.mDataFolder = WidenPath(boost::filesystem::path(dir.File("halftones.data")).parent_path().string());
    doc.mJobName = k.job;
    doc.mPlatenSize = Inches(16, 18);
    doc.mColorResolution = Dpi(600, 600);
    doc.mWhiteResolution = Dpi(600, 600);
    doc.mColorPasses = 4;
    doc.mWhitePasses = 4;
    Fill(doc, kCmyk8, 17, 20, 600, Part::Color | Part::Underbase);
    for (std::int32_t kind : {Part::Color, Part::Underbase})
      doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(kind)->SetHalftoneDepth(2);
    const std::string path = dir.File("job.hif");
    Metadata options;
    options["interleavebgwhite"].SetString("false");
    ASSERT_TRUE(doc.Save(WidenPath(path), options, Class::Print, 19));

    // Every header: XML, line feeds only, no control character but the
    // line feed.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t globalEnd = bytes.find("</hif-globalheader>") + 19;
    std::vector<std::string> headers = {bytes.substr(0, globalEnd)};
    const std::size_t rb = (2 * 17 + 7) / 8;
    std::size_t at = globalEnd; // no preview
    for (std::size_t colours : {1u, 4u}) {
      const std::string block = bytes.substr(at, kLayerHeaderBlock);
      headers.push_back(block.substr(0, block.find('\0')));
      at += kLayerHeaderBlock + colours * 20 * rb;
    }
    ASSERT_EQ(at, bytes.size());
    EXPECT_EQ(RootOf(headers[0]), "hif-globalheader");
    EXPECT_EQ(RootOf(headers[1]), "header");
    EXPECT_EQ(RootOf(headers[2]), "header");
    for (const std::string& h : headers)
      for (char c : h)
        ASSERT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << int(c);

    Brevik::Image::MultiLayerFile file(path);
    file.ReadGlobalHeader();
    ASSERT_TRUE(file.IsOpened());
    EXPECT_EQ(file.GetImageName(), k.name);
    Collector collector;
    Quorvan::PassweaverBase generator(&collector, kConfig.c_str());
    ASSERT_TRUE(generator.Generate(path.c_str(), true));
    const auto records = SwathgenTest::SplitRecords(collector.stream);
    ASSERT_GE(records.size(), 2u);
    // The user-settings record carries the name on one line.
    std::string settings;
    for (const auto& r : records) {
      const std::string text(r.payload.begin(), r.payload.end());
      if (text.find("<ImageName>") != std::string::npos)
        settings = text;
    }
    const std::size_t open = settings.find("<ImageName>");
    ASSERT_NE(open, std::string::npos) << settings;
    const std::size_t close = settings.find("</ImageName>", open);
    ASSERT_NE(close, std::string::npos) << settings;
    const std::string value = settings.substr(open + 11, close - open - 11);
    EXPECT_FALSE(value.empty());
    for (char c : value)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << value;
  }
}

} // namespace headimage_writer_names_test
