// A PJL raster file written by the image library's writer passes through the
// converter and its planes decode back to the screened planes.
#include "image/formats.h"
#include "image/halftone.h"
#include "image/pjl_raster.h"

#include "run_helpers.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

// This file's own names: test files are compiled together in batches.
namespace pjl_writer_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using namespace RawConvTest;

namespace {

// Fills an interleaved image with a repeatable pattern, so the test can screen the same pixels
// again on its own. i / (w * ch) is the row. With salt 1, sample 0 is 11 and sample 1 is 37 + 11 =
// 48; at w = 300 and four channels, row 1 starts at i = 1200 with (44400 + 11 + 5) & 255 = 128.
// The salt keeps the colour and underbase images apart.
std::shared_ptr<Part> Gradient(std::int32_t kind, PixelType type, int w, int h, int salt)
{
    auto part = std::make_shared<Part>();
    part->SetKind(kind);
    Allocate(part->GetPixels(), type, w, h);
    const int ch = ChannelCount(part->GetPixels());
    unsigned char* data = PixelData(part->GetPixels());
    // One index runs over w * h * ch bytes, so this relies on one byte per sample and on rows that
    // follow each other without a gap.
    for (int i = 0; i < w * h * ch; ++i)
        data[i] = static_cast<unsigned char>((i * 37 + salt * 11 + (i / (w * ch)) * 5) & 255);
    // The same depth, two bits per dot, is assumed further down by rowBytes and by the last number
    // before the bitmap in the ScreenPlane call.
    part->SetHalftoneDepth(2);
    return part;
}

} // namespace

TEST(WrittenRasterFile, ConvertsAndDecodesBackToTheScreenedPlanes)
{
    RegisterImageFormats();
    TempFolder folder;
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before anything reads it.
        std::ofstream(folder.Path() + "/halftones.data") << "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n";
    }
    const int w = 300, h = 70, offsetX = 5;
    ImageAPI doc;
    doc.mDataFolder = WidenPath(folder.Path());
    doc.mJobName = "round trip";
    doc.mPlatenSize = Dimension(16, 19.6063, Quantity::QUnit(Quantity::Inch));
    // 5 / 600 inch at 600 dots per inch is 5 pixels, the offsetX that the expected planes are
    // padded by.
    doc.mOffset = Dimension(offsetX / 600.0, 0, Quantity::QUnit(Quantity::Inch));
    doc.mColorResolution = doc.mWhiteResolution = Dimension(600, 600, Quantity::QUnit::DotsPerInch);
    doc.mColorPasses = doc.mWhitePasses = 4;
    doc.mColorDotSize = doc.mWhiteDotSize = 21;
    auto cls = std::make_shared<Class>(Class::Print);
    auto color = Gradient(Part::Color, kCmyk8, w, h, 1);
    auto under = Gradient(Part::Underbase, kGray8, w, h, 2);
    cls->SetPart(Part::Color, color, 0);
    cls->SetPart(Part::Underbase, under, 0);
    doc.PushClass(cls);

    Metadata options;
    options["_layer_number"] = 0;
    options["_layer_count"] = 1;
    PelltreeLoader loader;
    std::ostringstream out;
    ASSERT_TRUE(loader.Write(out, "image/x-z7400", doc, options, Class::Print, Part::Color | Part::Underbase));

    RunResult r = Convert(out.str());
    EXPECT_EQ(r.Converted, 1);
    EXPECT_EQ(r.Messages, "");
    std::string error;
    std::vector<ParsedJob> jobs = ParseOutput(r.Output, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    ASSERT_EQ(jobs[0].Pages.size(), 1u);
    const Quire::DecodedPage& page = jobs[0].Pages[0];
    ASSERT_EQ(page.Planes.size(), 8u);

    // The screened planes, plane by plane, shifted by the left padding.
    ThresholdList list;
    ReadThresholdArrays(folder.Path() + "/halftones.data", list);
    // 300 pixels at two bits fill 75 bytes. The offset of 5 pixels is 10 bits, which rounds up to
    // 2 whole bytes, so the image really moves by 8 pixels.
    const std::size_t rowBytes = (2 * w + 7) / 8, padding = (2 * offsetX + 7) / 8;
    // The line width is rounded up to a multiple of 256 pixels: 305 becomes 512, which is 128
    // bytes at four pixels a byte.
    const std::size_t lineBytes = std::size_t(w + offsetX + 255) / 256 * 256 / 4;
    auto screened = [&](const Part& part, int channel) {
        std::vector<std::uint8_t> plane(rowBytes * h);
        DotCounts counts;
        ScreenPlane(list[0], SourceOf(part.GetPixels()), channel, 0, 0, 1, 2,
                    PlaneBitmap{plane.data(), std::ptrdiff_t(rowBytes), std::size_t(h)}, counts);
        // Starting from zeros leaves the 2 padding bytes on the left and the 128 - 2 - 75 = 51
        // bytes on the right blank.
        std::vector<std::uint8_t> expected(lineBytes * h, 0);
        for (int y = 0; y < h; ++y)
            std::copy(plane.begin() + y * rowBytes, plane.begin() + (y + 1) * rowBytes,
                      expected.begin() + y * lineBytes + padding);
        return expected;
    };
    const std::vector<std::uint8_t> white = screened(*under, 0);
    // The output order is not the channel order: channels 2 and 1 come first, then the one white
    // plane four times, then channels 3 and 0.
    const std::vector<std::vector<std::uint8_t>> expected = {
        screened(*color, 2), screened(*color, 1), white, white, white, white, screened(*color, 3), screened(*color, 0)};
    for (int p = 0; p < 8; ++p)
        EXPECT_TRUE(page.Planes[p] == expected[p]) << "plane " << p;
}

} // namespace pjl_writer_test
