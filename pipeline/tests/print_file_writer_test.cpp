/*
 * Tests how a print document is turned into a layer file: first the choice of mask and message for
 * each print layer, then the file itself. The fixture builds a small document from a list of part
 * kinds. The round-trip test saves that document once per combination of layer and parts, then
 * reopens the result with the layer file reader and with the head-image reader. What was set on
 * the job and the document before the save is compared with what the headers and layers give back.
 * A last test saves to a folder that does not exist.
 */
#include "pipeline/print_file_writer.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "image/headimage.h"
#include "image/image.h"
#include "multi_layer_file.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace print_file_writer_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

class PrintFileWriterTest : public ScratchFixture {
protected:
    // A document whose print class holds the parts of `kinds`, each at
    // 150 dpi, in a printer data folder with threshold arrays.
    std::shared_ptr<Image::ImageAPI> Document(const std::vector<int32_t>& kinds)
    {
        auto doc = std::make_shared<Image::ImageAPI>();
        doc->mDataFolder = Image::WidenPath(VELBROOK_DATA_DIR "/6head");
        // The ampersand is deliberate input: the round-trip test expects the name back from the
        // file header unchanged.
        doc->mJobName = "Layer & test";
        doc->mPlatenSize = Dimension(16, 20, Quantity::QUnit(Quantity::Inch));
        doc->mColorResolution = doc->mWhiteResolution = Dimension(600, 600, kDpi);
        auto cls = std::make_shared<Image::Class>(Image::Class::Print);
        for (int32_t kind : kinds) {
            // A colour part gets four channels, every other kind a single one.
            auto part = std::make_shared<Image::Part>(kind, kind == Image::Part::Color ? 4 : 1, 8, w, h);
            unsigned char* data = Image::PixelData(part->GetPixels());
            // Runs over whole rows as RowBytes counts them, not over w pixels. The value wraps at
            // 256: for i = 20 it is 260 + kind, stored as 4 + kind.
            for (std::size_t i = 0; i < Image::RowBytes(part->GetPixels()) * h; ++i)
                data[i] = static_cast<unsigned char>(i * 13 + kind);
            (*part)["Resolution"].SetDimension(Dimension(150, 150, kDpi));
            cls->SetPart(kind, part, 0);
        }
        (*cls)["Size"].SetDimension(Dimension(w / 150.0, h / 150.0, Quantity::QUnit(Quantity::Inch)));
        (*cls)["Resolution"].SetDimension(Dimension(150, 150, kDpi));
        doc->PushClass(cls);
        return doc;
    }
    // At 150 dpi this is 0.14 by 0.06 inch. Printed at 600 dpi a row becomes 84 dots, which at two
    // bits each fill exactly 21 bytes.
    static constexpr int w = 21, h = 9;
};

// The flags after the layer say whether there is an underbase and a highlight. Combined masks are
// the bitwise OR of the single ones: 17 | 18 = 19, 17 | 288 = 305, and all three give 307.
TEST_F(PrintFileWriterTest, MasksAndMessages)
{
    const char* m = nullptr;
    // The highlight flag is set too, yet does not change the mask of the white layer.
    EXPECT_EQ(PrintFileMask(PrintJob::White, true, true, &m), 18);
    EXPECT_STREQ(m, "Writing underbase");
    EXPECT_EQ(PrintFileMask(PrintJob::Color, false, false, &m), 17);
    EXPECT_STREQ(m, "Writing color");
    EXPECT_EQ(PrintFileMask(PrintJob::Color, true, false, &m), 19);
    EXPECT_STREQ(m, "Writing color and underbase");
    EXPECT_EQ(PrintFileMask(PrintJob::Color, false, true, &m), 305);
    EXPECT_STREQ(m, "Writing highlight and color");
    EXPECT_EQ(PrintFileMask(PrintJob::Color, true, true, &m), 307);
    EXPECT_STREQ(m, "Writing highlight, color, and underbase");
    EXPECT_EQ(PrintFileMask(PrintJob::Highlight, false, true, &m), 288);
    EXPECT_STREQ(m, "Writing highlight");
    // A layer number without a mask gives 0 and must also reset the message, since m still points
    // to the text of the call before.
    EXPECT_EQ(PrintFileMask(3, true, true, &m), 0);
    EXPECT_EQ(m, nullptr);
}

TEST_F(PrintFileWriterTest, EachMaskRowReadsBack)
{
    using K = Image::Part::Kind;
    const std::vector<std::string> cmyk{"cyan", "magenta", "yellow", "black"};
    std::vector<std::string> cmykw = cmyk;
    cmykw.push_back("white");
    // The kinds may include parts that the chosen layer leaves out: the white and highlight cases
    // carry a colour part but expect only white in the file. White joins the colours as a fifth
    // plane when one of underbase or highlight is present; with both, a second layer of white
    // alone follows.
    struct Case {
        const char* name;
        PrintJob::PrintLayer layer;
        std::vector<int32_t> kinds;
        const char* message;
        std::vector<std::vector<std::string>> layers;   // colours per layer, file order
    } cases[] = {
        {"white", PrintJob::White, {K::Color, K::Underbase}, "Writing underbase", {{"white"}}},
        {"colour", PrintJob::Color, {K::Color}, "Writing color", {cmyk}},
        {"colour and underbase", PrintJob::Color, {K::Color, K::Underbase}, "Writing color and underbase", {cmykw}},
        {"highlight and colour", PrintJob::Color, {K::Color, K::Highlight}, "Writing highlight and color", {cmykw}},
        {"all three", PrintJob::Color, {K::Color, K::Underbase, K::Highlight},
         "Writing highlight, color, and underbase", {cmykw, {"white"}}},
        {"highlight", PrintJob::Highlight, {K::Color, K::Highlight}, "Writing highlight", {{"white"}}},
    };
    const std::string curve = File("c.lin", CurveText()).string();
    for (const Case& c : cases) {
        PrintJob job;
        job.GetSettings().HalftoneDepth = 2;
        job.GetSettings().BaseModel = "KT40";
        job.GetSettings().NumberOfCopies = 3;
        job.GetJobImpl().pipelinePath1 = Image::WidenPath(curve);
        auto doc = Document(c.kinds);
        const fs::path path = dir / (std::string("job__") + c.name + ".qvp");
        SavePrintFileArgs args;
        args.image = doc;
        args.resolution = Dimension(600, 600, kDpi);
        args.path = Image::WidenPath(path.string());
        args.layer = c.layer;
        // Kept in args so that its text can be checked after the save; the detailed message goes
        // to the job's log instead.
        args.worker = job.NewChild(uint8_t(15));
        // A failed ASSERT leaves the whole test, so the remaining cases do not run; the case name
        // in the output tells which one stopped it.
        ASSERT_TRUE(SavePrintFile(job, args)) << c.name << "\n" << AllLines(job);
        EXPECT_TRUE(HasLine(job, 6, c.message)) << c.name;
        EXPECT_EQ(args.worker->GetText(), "Saving print file");

        Brevik::Image::MultiLayerFile file(path.string());
        file.ReadGlobalHeader();
        ASSERT_TRUE(file.IsOpened()) << c.name;
        EXPECT_EQ(file.GetImageName(), "Layer & test");
        ZentroJobSettings back;
        ASSERT_TRUE(Image::ReadPrintSettingsExtra(file.GetHeaderText(), back)) << c.name;
        EXPECT_EQ(back.NumberOfCopies, 3u);
        EXPECT_EQ(back.BaseModel, "KT40");
        auto layers = file.ReadLayers();
        EXPECT_TRUE(file.GetLayerError().empty()) << c.name << ": " << file.GetLayerError();
        // Must stop here on a mismatch, because the loop below indexes c.layers by the layers
        // read.
        ASSERT_EQ(layers.size(), c.layers.size()) << c.name;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i]->GetColorMap().Colors(), c.layers[i]) << c.name << " layer " << i;
            EXPECT_EQ(layers[i]->GetBitsPerPixel(), 2) << c.name;
            // Each pixel written four times (600 over 150 dpi), two bits a dot.
            EXPECT_EQ(layers[i]->GetBytesPerLine(), (4 * w * 2 + 7) / 8) << c.name;
        }
        // The head-image reader of the program reads it too.
        Image::ImageAPI again;
        EXPECT_TRUE(again.ReadInfo(Image::WidenPath(path.string()))) << c.name;
    }
}

TEST_F(PrintFileWriterTest, UnwritableDestinationFails)
{
    PrintJob job;
    job.GetSettings().HalftoneDepth = 2;
    SavePrintFileArgs args;
    args.image = Document({Image::Part::Color});
    args.resolution = Dimension(600, 600, kDpi);
    args.path = Image::WidenPath((dir / "no such folder" / "x.qvp").string());
    args.layer = PrintJob::Color;
    EXPECT_FALSE(SavePrintFile(job, args));
    // The save has to fail without creating the missing parent folder, which the return value
    // alone would not show.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

} // namespace

} // namespace print_file_writer_test
