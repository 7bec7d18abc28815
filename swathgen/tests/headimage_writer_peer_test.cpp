// The program's own head-image writer against the generator: a job file
// written by the writer (colour, underbase and alpha parts, 2-bit screened
// planes) is read by the generator's readers, and the record stream made
// from it rebuilds exactly the dots the writer wrote, colour by colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/halftone.h"
#include "image/headimage.h"
#include "image/image_io.h"
#include "jobsettings/job_settings.h"

#include "../../image/tests/op_fixture.h"

#include "job_file_builder.h"
#include "layer_print_check.h"
#include "multi_layer_file.h"
#include "passweaver_base.h"
#include "record_stream_reader.h"

// This file's own names: test files are compiled together in batches.
namespace headimage_writer_peer_test {

namespace {

const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

using SwathgenTest::Collector;

// One screened plane: packed 2-bit rows `stride` bytes apart.
struct Plane {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  const std::uint8_t* Row(int y) const { return data + std::size_t(y) * stride; }
  int Dot(int y, int x) const { return (Row(y)[std::size_t(x) / 4] >> (6 - 2 * (x % 4))) & 3; }
};

Velbrook::Image::DotCounts Count(const Plane& p, int w, int h) {
  Velbrook::Image::DotCounts d;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      (&d.Level0)[p.Dot(y, x)]++;
  return d;
}

// The count `key` of colour `name` in an ink-usage block; -1 when missing.
long long InkCount(const std::string& block, const std::string& name, const std::string& key) {
  const std::size_t line = block.find("<" + name + " ");
  if (line == std::string::npos)
    return -1;
  const std::size_t at = block.find(key + "=\"", line);
  if (at == std::string::npos || at > block.find('\n', line))
    return -1;
  return std::stoll(block.substr(at + key.size() + 2));
}

struct Case {
  int colorPasses;
  bool colorBidirectional;
  int whitePasses;
  bool whiteBidirectional;
  // Screened by the program's halftone step before saving (the writer
  // writes the parts' planes and their "InkCoverage"); otherwise the writer
  // screens the contone parts itself, band by band, under the alpha part.
  bool prescreened;
};

} // namespace

TEST(HeadImageWriterPeer, GeneratorReadsTheWriterFileAndPrintsItsScreenedDots) {
  using namespace OpTest;
  RegisterImageFormats();
  const int w = 37, h = 150; // a row width that is no multiple of four dots; more than two bands
  // Colour: masked modes (4 and 8 passes at 600 dpi); white: never masked,
  // laid down passes / 2 times at 600 dpi.
  const std::vector<Case> cases = {
      {4, true, 2, false, true}, {8, false, 4, true, true}, {4, false, 4, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE("colour passes " + std::to_string(k.colorPasses) + (k.prescreened ? ", screened" : ", contone"));
    SwathgenTest::TempDir dir;
    // A data folder with one 2 x 2 threshold array (40, 100 / 160, 220).
    std::ofstream(dir.File("halftones.data")) << "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n";

    ImageAPI doc;
    doc.mDataFolder = WidenPath(boost::filesystem::path(dir.File("halftones.data")).parent_path().string());
    doc.mJobName = "Shirt & <Logo>";
    doc.mPlatenSize = Inches(16, 18);
    doc.mOffset = Inches(1.5, 2);
    doc.mColorResolution = Dpi(600, 600);
    doc.mWhiteResolution = Dpi(600, 600);
    doc.mColorPasses = k.colorPasses;
    doc.mWhitePasses = k.whitePasses;
    doc.mColorBidirectional = k.colorBidirectional;
    doc.mWhiteBidirectional = k.whiteBidirectional;
    Fill(doc, kCmyk8, w, h, 600, Part::Color | Part::Underbase | Part::Alpha);
    auto state = doc.GetImage(kLastState);
    state->SetClass(Class::Preview, MakeClass(Class::Preview, kRgb8, 6, 4, 10, Part::Color), 0);
    ZentroJobSettings settings;
    settings.PlatenSize = Inches(16, 18);
    settings.ColorPasses = std::uint32_t(k.colorPasses);
    settings.UnderbaseDotSize = 21;
    doc.mExtras["PrintSettings"] = MakePrintSettingsExtra(settings);

    // Screen both parts 2-bit, as the program's halftone step does: the
    // writer writes these planes and their counts.
    auto cls = state->GetClass(Class::Print);
    auto color = cls->GetPart(Part::Color);
    auto under = cls->GetPart(Part::Underbase);
    for (const auto& part : {color, under}) {
      if (!k.prescreened) {
        part->SetHalftoneDepth(2);
        continue;
      }
      part->SetScreeningScale(1);
      part->SetHalftoneDepth(2);
      std::vector<DotCounts> counts;
      ScreenImage(part->GetPixels(), part->GetHalftonePlanes(), 1, 2, counts,
                  boost::filesystem::path(dir.File("halftones.data")).parent_path());
      LogInfo::Item::IntList list;
      for (const DotCounts& d : counts)
        list.insert(list.end(), {std::int64_t(d.Level0), std::int64_t(d.Level1), std::int64_t(d.Level2),
                                 std::int64_t(d.Level3)});
      (*part)["InkCoverage"] = list;
    }
    const std::string path = dir.File("job.hif");
    ASSERT_TRUE(doc.Save(WidenPath(path), Metadata(), Class::Print, 19));
    const std::size_t rb = HalftoneRowBytes(w, 2);
    auto planeOf = [&](const std::shared_ptr<Part>& part, std::size_t c) {
      const auto& plane = part->GetHalftonePlanes().at(c);
      EXPECT_EQ(std::size_t(plane.width()), rb);
      EXPECT_EQ(plane.height(), h);
      return Plane{RawData(plane), rb};
    };
    // The file's own rows: parsed here from its bytes, independently of the
    // generator's readers.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t globalEnd = bytes.find("</hif-globalheader>") + 19;
    const std::size_t previewAt = bytes.find("<previewsize>");
    ASSERT_LT(previewAt, globalEnd);
    const std::size_t firstLayer = globalEnd + std::stoul(bytes.substr(previewAt + 13));
    const std::size_t colourData = firstLayer + 2 * kLayerHeaderBlock + h * rb;
    ASSERT_EQ(bytes.size(), colourData + 4 * h * rb);
    auto fileRows = [&](std::size_t at, std::size_t c, std::size_t colours) {
      return Plane{reinterpret_cast<const std::uint8_t*>(bytes.data()) + at + c * rb, colours * rb};
    };
    // File order: the underbase's own layer, then the colour layer.
    struct Expected {
      std::vector<std::string> colors;
      std::vector<Plane> planes;
      int passes;
      bool bidirectional;
    };
    const std::vector<Expected> expected = {
        {{"white"},
         {k.prescreened ? planeOf(under, 0) : fileRows(firstLayer + kLayerHeaderBlock, 0, 1)},
         k.whitePasses,
         k.whiteBidirectional},
        {{"cyan", "magenta", "yellow", "black"},
         k.prescreened ? std::vector<Plane>{planeOf(color, 0), planeOf(color, 1), planeOf(color, 2), planeOf(color, 3)}
                       : std::vector<Plane>{fileRows(colourData, 0, 4), fileRows(colourData, 1, 4),
                                            fileRows(colourData, 2, 4), fileRows(colourData, 3, 4)},
         k.colorPasses,
         k.colorBidirectional}};
    for (const Expected& e : expected)
      for (std::size_t c = 0; c < e.planes.size(); ++c) {
        // Nothing vacuous: every plane holds drops, the colour planes of
        // more than one size. Screened here, the alpha part (clear where
        // x + y is even) leaves those dots empty.
        const DotCounts d = Count(e.planes[c], w, h);
        EXPECT_GT(d.Level1 + d.Level2 + d.Level3, 0u) << e.colors[c];
        if (e.colors.size() > 1) {
          EXPECT_GE((d.Level1 > 0) + (d.Level2 > 0) + (d.Level3 > 0), 2) << e.colors[c];
        }
        if (!k.prescreened) {
          for (int y = 0; y < h; ++y)
            for (int x = y % 2; x < w; x += 2)
              ASSERT_EQ(e.planes[c].Dot(y, x), 0) << e.colors[c] << " " << x << "," << y;
        }
      }

    const std::vector<std::string> inkNames[] = {{"white"}, {"Cyan", "Magenta", "Yellow", "Black"}};


    // The generator's readers: global header, preview, extras, layers.
    Brevik::Image::MultiLayerFile file(path);
    file.ReadGlobalHeader();
    ASSERT_TRUE(file.IsOpened());
    EXPECT_EQ(file.GetImageName(), "Shirt & <Logo>");
    EXPECT_DOUBLE_EQ(file.GetVersion(), 7.1);
    EXPECT_NEAR(file.GetHInches(), w / 600.0, 1e-5);
    EXPECT_NEAR(file.GetVInches(), h / 600.0, 1e-5);
    EXPECT_DOUBLE_EQ(file.GetXOffset(), 1.5);
    EXPECT_DOUBLE_EQ(file.GetYOffset(), 2);
    EXPECT_EQ(file.GetHCopies(), 1);
    EXPECT_EQ(file.GetVCopies(), 1);
    EXPECT_DOUBLE_EQ(file.GetMediaWidth(), 16);
    EXPECT_DOUBLE_EQ(file.GetMediaHeight(), 18);
    EXPECT_GT(file.GetPreviewSize(), 54);
    ASSERT_NE(file.GetPreview(), nullptr);
    ASSERT_GT(file.GetPreview()->Size(), 54);
    EXPECT_EQ(file.GetPreview()->bytes[0], 'B');
    EXPECT_EQ(file.GetPreview()->bytes[1], 'M');
    EXPECT_EQ(file.GetFirstLayerOffset(),
              std::int64_t(file.GetHeaderText().size()) + file.GetPreviewSize());
    ASSERT_EQ(file.GetExtras().count("PrintSettings"), 1u);
    EXPECT_NE(file.GetExtras().at("PrintSettings").find("<Settings"), std::string::npos);
    ZentroJobSettings back;
    ASSERT_TRUE(ReadPrintSettingsExtra(file.GetHeaderText(), back));
    EXPECT_EQ(back.PlatenSize, settings.PlatenSize);
    EXPECT_EQ(back.ColorPasses, settings.ColorPasses);
    EXPECT_EQ(back.UnderbaseDotSize, 21u);

    auto layers = file.ReadLayers();
    EXPECT_EQ(file.GetLayerError(), "");
    ASSERT_EQ(layers.size(), expected.size());
    std::int64_t offset = file.GetFirstLayerOffset();
    for (std::size_t i = 0; i < layers.size(); ++i) {
      SCOPED_TRACE("layer " + std::to_string(i));
      auto& layer = *layers[i];
      const Expected& e = expected[i];
      EXPECT_EQ(layer.GetBaseOffset(), offset); // where its header block starts
      offset += std::int64_t(kLayerHeaderBlock + h * e.colors.size() * rb);
      EXPECT_EQ(layer.GetColorMap().Colors(), e.colors);
      EXPECT_EQ(layer.GetHDots(), std::uint64_t(w));
      EXPECT_EQ(layer.GetVDots(), std::uint64_t(h));
      EXPECT_EQ(layer.GetBitsPerPixel(), 2);
      EXPECT_EQ(layer.GetBytesPerLine(), std::int64_t(rb));
      EXPECT_EQ(layer.GetPrintModePasses(), std::uint32_t(e.passes));
      EXPECT_DOUBLE_EQ(layer.GetPrintModeVerticalResolution(), 600);
      EXPECT_EQ(layer.IsBidirectional() != 0, e.bidirectional);
      // The rows as the generator reads them are the screened planes.
      std::vector<std::uint8_t> row(rb);
      for (int y = 0; y < h; ++y)
        for (std::size_t c = 0; c < e.colors.size(); ++c) {
          ASSERT_EQ(layer.ReadLine(std::uint64_t(y), std::int32_t(c), row, rb), rb);
          ASSERT_EQ(std::memcmp(row.data(), e.planes[c].Row(y), rb), 0)
              << "line " << y << " colour " << e.colors[c];
        }
      // Ink usage: the drops in the planes.
      for (std::size_t c = 0; c < e.colors.size(); ++c) {
        const DotCounts d = Count(e.planes[c], w, h);
        const std::string& name = inkNames[i][c];
        EXPECT_EQ(InkCount(layer.GetInkUsage(), name, "zero"), (long long)d.Level0) << name;
        EXPECT_EQ(InkCount(layer.GetInkUsage(), name, "one"), (long long)d.Level1) << name;
        EXPECT_EQ(InkCount(layer.GetInkUsage(), name, "two"), (long long)d.Level2) << name;
        EXPECT_EQ(InkCount(layer.GetInkUsage(), name, "three"), (long long)d.Level3) << name;
      }
    }
    EXPECT_EQ(offset, file.GetFileSize());
    layers.clear();

    // The generator run: job records, then per layer its record and swaths.
    Collector collector;
    Quorvan::PassweaverBase generator(&collector, kConfig.c_str());
    ASSERT_TRUE(generator.Generate(path.c_str(), true));
    const auto records = SwathgenTest::SplitRecords(collector.stream);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].type, 1);
    EXPECT_EQ(records[1].type, 2);
    EXPECT_FALSE(records[1].payload.empty());
    EXPECT_EQ(records[2].type, 3);
    EXPECT_EQ(records[2].payload, file.GetPreview()->bytes);
    std::size_t at = 3;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("layer " + std::to_string(i));
      const Expected& e = expected[i];
      ASSERT_LT(at, records.size());
      ASSERT_EQ(records[at].type, 4);
      const std::string text(records[at].payload.begin(), records[at].payload.end());
      const std::size_t name = text.find("<PrintModeName>");
      ASSERT_NE(name, std::string::npos) << text;
      const std::string modeName = text.substr(name + 15, text.find("</PrintModeName>") - name - 15);
      const Brevik::Global::PrintMode* mode = nullptr;
      for (const auto& m : generator.GetPrintModes())
        if (m->GetName() == modeName)
          mode = m.get();
      ASSERT_NE(mode, nullptr) << modeName;
      EXPECT_EQ(mode->m_passes, e.passes) << modeName;
      EXPECT_EQ(mode->m_direction == 1, e.bidirectional) << modeName;
      EXPECT_EQ(mode->m_imageVerticalDpi, 600) << modeName;
      const std::size_t count = std::stoul(text.substr(text.find("<swathcount>") + 12));
      ASSERT_LE(at + 1 + count, records.size());
      const std::vector<SwathgenTest::Record> swaths(records.begin() + std::ptrdiff_t(at + 1),
                                                     records.begin() + std::ptrdiff_t(at + 1 + count));
      Quorvan::HeadSet& heads = generator.GetHeadSet();
      heads.SetResolution(mode->m_imageVerticalDpi, mode->m_imageVerticalDpi);
      heads.AssignToLayer(Brevik::Image::ColorMap(e.colors));
      const bool white = i == 0;
      // Colour layers take a pass mask here: every dot once. White is laid
      // down by each pass that covers its line.
      EXPECT_EQ(generator.MaskPieces(*mode, Brevik::Image::ColorMap(e.colors)) != 0, !white);
      const int strikes = white ? std::max(1, mode->m_passes / int(mode->m_imageVerticalDpi / 300)) : 1;
      SwathgenTest::LayerDots dots{e.colors, w, h, [&e](int y, std::size_t c, int x) { return e.planes[c].Dot(y, x); }};
      SwathgenTest::CheckLayerPrinted(swaths, *mode, dots, heads, strikes);
      if (HasFatalFailure())
        return;
      at += 1 + count;
    }
    EXPECT_EQ(at, records.size());
  }
}

} // namespace headimage_writer_peer_test
