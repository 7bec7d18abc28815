// A job file written by the image library's head-image writer reads back
// through the swath generator's own readers: global header, preview and
// every layer.
#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/headimage.h"
#include "job_file_builder.h"
#include "multi_layer_file.h"

#include <fstream>

// This file's own names: test files are compiled together in batches.
namespace written_job_file_test {

using namespace Velbrook;
using namespace Velbrook::Image;

// Builds a document with a colour, an underbase and a highlight part plus a preview, saves it as a
// head-image job and opens the result with MultiLayerFile. The global header is read first, then
// the layers, and the values are compared with those set on the document.
TEST(WrittenJobFile, ReadsBackThroughTheSwathReaders) {
  RegisterImageFormats();
  SwathgenTest::TempDir dir;
  dir.Write("halftones.data", "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n");
  ImageAPI doc;
  // Writing an empty file yields a full path; cutting it at the last slash leaves the folder that
  // holds halftones.data.
  doc.mDataFolder = WidenPath(dir.Write("probe", ""));
  doc.mDataFolder = doc.mDataFolder.substr(0, doc.mDataFolder.rfind(L'/'));
  doc.mJobName = "Shirt & Logo";
  doc.mPlatenSize = Dimension(16, 20, Quantity::QUnit(Quantity::Inch));
  doc.mMaxPlatenSize = doc.mPlatenSize;
  doc.mOffset = Dimension(1.75, 2, Quantity::QUnit(Quantity::Inch));
  doc.mColorResolution = doc.mWhiteResolution = Dimension(600, 600, Quantity::QUnit::DotsPerInch);
  const int w = 37, h = 70;
  auto cls = std::make_shared<Class>(Class::Print);
  for (std::int32_t kind : {Part::Color, Part::Underbase, Part::Highlight}) {
    // Colour has four channels, the two white parts one each, all with 8 bits before halftoning to
    // 2.
    auto part = std::make_shared<Part>(kind, kind == Part::Color ? 4 : 1, 8, w, h);
    unsigned char* data = PixelData(part->GetPixels());
    // The bytes wrap at 256 and start at the part's kind, so the parts differ from each other.
    for (std::size_t i = 0; i < RowBytes(part->GetPixels()) * h; ++i)
      data[i] = static_cast<unsigned char>(i * 7 + kind);
    part->SetHalftoneDepth(2);
    cls->SetPart(kind, part, 0);
  }
  (*cls)["Size"].SetDimension(Dimension(w / 600.0, h / 600.0, Quantity::QUnit(Quantity::Inch)));
  doc.PushClass(cls);
  auto preview = std::make_shared<Class>(Class::Preview);
  preview->SetPart(Part::Color, std::make_shared<Part>(Part::Color, 3, 8, 8, 10), 0);
  (*preview)["Resolution"].SetDimension(Dimension(2, 2, Quantity::QUnit::DotsPerInch));
  doc.GetImage(kLastState)->SetClass(Class::Preview, preview, 0);

  Metadata options;
  options["interleavefgwhite"].SetString("false");
  const std::string path = dir.Write("job.hif", "");
  ASSERT_TRUE(doc.Save(WidenPath(path), options, Class::Print, 307));

  Brevik::Image::MultiLayerFile file(path);
  file.ReadGlobalHeader();
  ASSERT_TRUE(file.IsOpened());
  // An ampersand is special in XML, so it must come back as the plain character.
  EXPECT_EQ(file.GetImageName(), "Shirt & Logo");
  EXPECT_DOUBLE_EQ(file.GetXOffset(), 1.75);
  EXPECT_DOUBLE_EQ(file.GetMediaWidth(), 16);
  EXPECT_GT(file.GetPreviewSize(), 0);
  EXPECT_NE(file.GetPreview(), nullptr);
  auto layers = file.ReadLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(file.GetLayerError().empty()) << file.GetLayerError();
  EXPECT_EQ(layers[0]->GetColorMap().Colors(), std::vector<std::string>{"white"});
  EXPECT_EQ(layers[1]->GetColorMap().Colors(), (std::vector<std::string>{"cyan", "magenta", "yellow", "black"}));
  EXPECT_EQ(layers[1]->GetBitsPerPixel(), 2);
  // Rounded up to whole bytes: 37 dots of 2 bits are 74 bits, and (74 + 7) / 8 gives 10.
  EXPECT_EQ(layers[1]->GetBytesPerLine(), (2 * w + 7) / 8);
}

} // namespace written_job_file_test
