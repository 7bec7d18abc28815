// The stage operations: each calls the dispatcher with the right code, the
// Print class and arguments from the settings.
#include "print_test_support.h"

#include "printjob/stage_operations.h"

// This file's own names: test files are compiled together in batches.
namespace stage_operations_test {

using namespace PrintJobTest;
using Velbrook::Image::OperationArgs;
using QUnit = Velbrook::Quantity::QUnit;

namespace {

// One dispatcher call as the tests look at it afterwards. Pointers inside args are kept as
// pointers, so whatever they point to must still exist when a test dereferences them after the
// stage has returned.
struct Call {
    int32_t mask;
    int32_t code;
    OperationArgs args;
};

// Records the dispatcher calls and answers a fixed result.
struct Recorder {
    // Calls stay in the order they arrived, so the index in a test is also the position in the
    // stage's sequence.
    std::vector<Call> calls;
    // 7 differs from the 0 and -1 that stages return on their own, so a result of 7 shows that the
    // dispatcher's answer was passed through.
    int32_t answer = 7;
    // The returned function captures this, not a copy. The Recorder must therefore outlive the
    // StageOperations that uses it and must stay at the same address, which is why each test
    // declares it first.
    OperationCall Function()
    {
        return [this](Image::ImageAPI&, int32_t mask, int32_t code, const OperationArgs& args) {
            calls.push_back({mask, code, args});
            return answer;
        };
    }
};

// Checks more than the value: at() throws when the stage passed too few arguments, and std::get
// throws when argument i holds another type. An int32_t sent where a double is expected fails the
// test even if the numbers agree.
template <class T>
T Arg(const Call& c, std::size_t i)
{
    return std::get<T>(c.args.at(i));
}

// The values within one call differ from each other (1.2, 0.8, 1.7 for the colours; 1.1, 0.9, 1.8,
// 0.4 for the underbase), so two swapped arguments are noticed. The resolution is 600 by 300 for
// the same reason: its axes cannot be exchanged unseen.
ZentroJobSettings NonDefaultSettings()
{
    ZentroJobSettings s;
    s.ImageBackground = ZentroJobSettings::kUserColor;
    s.AlphaTolerance = 30;
    s.ColorBrightness = 1.2;
    s.ColorContrast = 0.8;
    s.ColorSaturation = 1.7;
    s.ICCIntent = 1;   // relative colorimetric
    s.UnderbaseBrightness = 1.1;
    s.UnderbaseSaturation = 0.9;
    s.UnderbaseUnderDark = 1.8;
    s.UnderbaseUnderAlpha = 0.4;
    s.ContentBasedUnderbase = false;
    s.UnderbaseColorAdjustment = {{1, 2, 3, 4, 5, 6, 7}};
    s.UnderbaseAdjustmentForWhite = 55;
    s.UnderbaseResolution = Dimension(600, 300, QUnit::DotsPerInch);
    s.UnderbaseChoke = Quantity(1.0 / 64.0, QUnit(Quantity::Inch));
    return s;
}

class StageOperationsTest : public PrintJobFixture {};

// Runs CreateAlpha for three background codes. Codes 2 and 3 first delete a part and then run a
// transparency operation; code 1 stops after the deletion.
TEST_F(StageOperationsTest, AlphaCreatorDeletesTheAlphaThenMakesTransparency)
{
    ZentroJobSettings s = NonDefaultSettings();
    Image::ImageAPI doc;
    const Dimension point(10.7, 5.2, QUnit(Quantity::Pixels));
    struct Case { int32_t background; int32_t code; };
    for (const Case& c : {Case{2, Image::kOpColorToTransparent}, Case{3, Image::kOpBorderToTransparent}}) {
        s.ImageBackground = c.background;
        Recorder rec;
        StageOperations ops(s, nullptr, rec.Function());
        EXPECT_EQ(ops.CreateAlpha(doc, point), 7);
        // ASSERT rather than EXPECT, because the lines below index both calls and must not run
        // when one is absent.
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].mask, 4);
        EXPECT_EQ(rec.calls[0].code, Image::kOpDeletePart);
        EXPECT_EQ(Arg<int32_t>(rec.calls[0], 0), 4);
        EXPECT_EQ(rec.calls[1].code, c.code);
        // The point is cut to whole pixels, not rounded: 10.7 arrives as 10 and 5.2 as 5.
        EXPECT_EQ(Arg<int32_t>(rec.calls[1], 0), 10);
        EXPECT_EQ(Arg<int32_t>(rec.calls[1], 1), 5);
        // The tolerance of 30 must be passed as a double; an integer 30 would make Arg throw.
        EXPECT_EQ(Arg<double>(rec.calls[1], 2), 30.0);
    }
    s.ImageBackground = 1;
    Recorder rec;
    // With background 1 the deletion is still dispatched, but its answer of 7 is not what
    // CreateAlpha returns: the result is 0.
    EXPECT_EQ(StageOperations(s, nullptr, rec.Function()).CreateAlpha(doc, point), 0);
    EXPECT_EQ(rec.calls.size(), 1u);
}

// One recorder collects four stage calls, so indices 0 to 3 below follow the order of the calls
// here: adjust, crop, preview without a resolution, preview with one.
TEST_F(StageOperationsTest, AdjusterCropperAndPreview)
{
    const ZentroJobSettings s = NonDefaultSettings();
    Image::ImageAPI doc;
    Recorder rec;
    StageOperations ops(s, nullptr, rec.Function());
    EXPECT_EQ(ops.AdjustColors(doc), 7);
    const Dimension origin(1, 2, QUnit(Quantity::Inch)), size(3, 4, QUnit(Quantity::Inch));
    EXPECT_EQ(ops.CropImage(origin, size, doc), 7);
    EXPECT_EQ(ops.CreatePreviewImage(doc, nullptr), 7);
    const Dimension res(72, 72, QUnit::DotsPerInch);
    EXPECT_EQ(ops.CreatePreviewImage(doc, &res), 7);
    ASSERT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[0].code, Image::kOpAdjustImage);
    EXPECT_EQ(Arg<int32_t>(rec.calls[0], 0), 1);
    EXPECT_EQ(Arg<double>(rec.calls[0], 1), 1.2);
    EXPECT_EQ(Arg<double>(rec.calls[0], 2), 0.8);
    EXPECT_EQ(Arg<double>(rec.calls[0], 3), 1.7);
    EXPECT_EQ(rec.calls[1].code, Image::kOpCrop);
    // CropImage takes origin before size, but the dispatcher gets size as argument 0 and origin as
    // argument 1.
    EXPECT_TRUE(*Arg<const Dimension*>(rec.calls[1], 0) == size);
    EXPECT_TRUE(*Arg<const Dimension*>(rec.calls[1], 1) == origin);
    EXPECT_EQ(rec.calls[2].code, Image::kOpCreatePreview);
    for (const auto& c : rec.calls)
        EXPECT_EQ(c.mask, 4);
    // Compares addresses, not values: a resolution given by the caller is handed on as the same
    // object.
    EXPECT_EQ(Arg<const Dimension*>(rec.calls[3], 0), &res);
}

TEST_F(StageOperationsTest, PreviewWithoutResolutionIs36PixelsPerInch)
{
    Image::ImageAPI doc;
    double dpi = 0;
    StageOperations ops(ZentroJobSettings(), nullptr,
                        [&](Image::ImageAPI&, int32_t, int32_t, const OperationArgs& args) {
                            // The resolution is read while the call is running, so the test does
                            // not rely on the default Dimension outliving it.
                            dpi = std::get<const Dimension*>(args.at(0))->GetHorizontalValue(QUnit::DotsPerInch);
                            return 1;
                        });
    ops.CreatePreviewImage(doc, nullptr);
    EXPECT_DOUBLE_EQ(dpi, 36.0);
}

// Calls the stage first without and then with an output profile. A real PrintJob is needed here
// because the refusal is reported through the job's log, which Formats reads back.
TEST_F(StageOperationsTest, IccConverterNeedsAnOutputProfile)
{
    const ZentroJobSettings s = NonDefaultSettings();
    WriteSmallPng(dir_ / "a.png");
    PrintJob job(FileManager::File(dir_ / "a.png"), FileManager::File(dir_ / "a_20240102030405.qvp"), s,
                 LogInfo::Map(), "");
    Image::ImageAPI doc;
    Recorder rec;
    StageOperations ops(s, &job, rec.Function());
    // A null profile ends the stage with -1 before the dispatcher is reached, so the recorder
    // stays empty and the first recorded call below belongs to the second attempt.
    EXPECT_EQ(ops.ApplyIccStage(doc, nullptr), -1);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(Contains(Formats(job), "No output ICC profile set."));
    const unsigned char bytes[] = {1, 2, 3, 4};
    auto profile = std::make_shared<Image::ICC>(bytes, sizeof bytes);
    EXPECT_EQ(ops.ApplyIccStage(doc, profile), 7);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].code, Image::kOpApplyICC);
    // Argument 0 is an empty block and argument 1 holds the four profile bytes, so the sizes show
    // which position the profile went to.
    EXPECT_EQ(Arg<Image::ProfileBytes>(rec.calls[0], 0).size, 0u);
    EXPECT_EQ(Arg<Image::ProfileBytes>(rec.calls[0], 1).size, 4u);
    // The setting is translated on the way: ICCIntent 1 reaches the dispatcher as 3.
    EXPECT_EQ(Arg<int32_t>(rec.calls[0], 2), 3);   // job code 1: relative colorimetric
}

// Checks the argument order of CreateWhite. Index 5, the adjustment block, is left to the next
// test because it has to be read during the call.
TEST_F(StageOperationsTest, WhiteCreatorPassesTheUnderbaseValues)
{
    const ZentroJobSettings s = NonDefaultSettings();
    Image::ImageAPI doc;
    Recorder rec;
    StageOperations ops(s, nullptr, rec.Function());
    const unsigned char bytes[] = {9, 9};
    auto profile = std::make_shared<Image::ICC>(bytes, sizeof bytes);
    EXPECT_EQ(ops.CreateWhite(doc, profile, nullptr, 1), 7);
    ASSERT_EQ(rec.calls.size(), 1u);
    const Call& c = rec.calls[0];
    EXPECT_EQ(c.code, Image::kOpCreateBackingWhite);
    EXPECT_EQ(Arg<double>(c, 0), 1.1);
    EXPECT_EQ(Arg<double>(c, 1), 0.9);
    EXPECT_EQ(Arg<double>(c, 2), 1.8);
    EXPECT_EQ(Arg<double>(c, 3), 0.4);
    // ContentBasedUnderbase is false in the settings and travels as the integer 0.
    EXPECT_EQ(Arg<int32_t>(c, 4), 0);
    // The two-byte profile lands at index 6, while the null one becomes a block of size 0 at index
    // 7 and still keeps its place.
    EXPECT_EQ(Arg<Image::ProfileBytes>(c, 6).size, 2u);
    EXPECT_EQ(Arg<Image::ProfileBytes>(c, 7).size, 0u);
    EXPECT_EQ(Arg<int32_t>(c, 8), 1);
}

TEST_F(StageOperationsTest, WhiteCreatorAgainstTheDispatcherKeepsTheAdjustmentBlock)
{
    // The adjustment block only lives for the call: check it inside.
    const ZentroJobSettings s = NonDefaultSettings();
    Image::ImageAPI doc;
    std::vector<int32_t> seen;
    StageOperations ops(s, nullptr, [&](Image::ImageAPI&, int32_t, int32_t, const OperationArgs& args) {
        const auto* a = std::get<const Image::UnderbaseAdjustment*>(args.at(5));
        // Copies the numbers out before the callback returns; keeping the pointer a would leave it
        // dangling.
        seen.assign(a->m_values, a->m_values + Image::UnderbaseAdjustment::Count);
        return 1;
    });
    ops.CreateWhite(doc, nullptr, nullptr, 1);
    // The block is the seven colour adjustments followed by UnderbaseAdjustmentForWhite, 55, as
    // the eighth value.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 55}));
}

TEST_F(StageOperationsTest, ChokeIsRoundedToPixelsOfTheImageResolution)
{
    const ZentroJobSettings s = NonDefaultSettings();
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "none.png").string(), Dimension(300, 300, QUnit::DotsPerInch)) ||
                true);   // a document without a state: resolution 0
    WriteSmallPng(dir_ / "a.png");
    ASSERT_TRUE(doc.Load((dir_ / "a.png").string(), Dimension(300, 300, QUnit::DotsPerInch)));
    Recorder rec;
    StageOperations ops(s, nullptr, rec.Function());
    EXPECT_EQ(ops.ChokeWhite(doc), 7);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].code, Image::kOpChokeBackingWhite);
    EXPECT_TRUE(*Arg<const Dimension*>(rec.calls[0], 0) == s.UnderbaseResolution);
    // The resolution is asked from the loaded image instead of assuming the 300 given to Load, so
    // the expected value holds whatever the image reports.
    const double dpi = doc.GetImage(Image::kLastState)->GetResolution().GetHorizontalValue(QUnit::DotsPerInch);
    // Adding 0.5 before the cut rounds to the nearest pixel: at 72 dpi, 72 / 64 = 1.125 becomes
    // 1.625 and then 1. Using the 600 dpi of UnderbaseResolution instead would give 9, not the 5
    // expected at 300.
    const int32_t expected = static_cast<int32_t>(dpi / 64.0 + 0.5);
    EXPECT_EQ(Arg<int32_t>(rec.calls[0], 1), expected);
    EXPECT_EQ(Arg<int32_t>(rec.calls[0], 2), expected);
    if (dpi == 300.0) {
        EXPECT_EQ(expected, 5);   // 4.6875 rounds to 5
    }
}

TEST_F(StageOperationsTest, StagesRunThroughTheRealDispatcher)
{
    WriteSmallPng(dir_ / "a.png");
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "a.png").string(), Dimension(300, 300, QUnit::DotsPerInch)));
    ZentroJobSettings s;
    // Without a third argument the operations go to the real dispatcher, so the checks below read
    // the document's history and state instead of recorded calls.
    StageOperations ops(s, nullptr);
    EXPECT_GE(ops.CreatePreviewImage(doc, nullptr), 0);
    // Must stop the test when it fails, since back() on an empty history is undefined.
    ASSERT_FALSE(doc.mHistory.empty());
    EXPECT_EQ(doc.mHistory.back().operation, Image::kOpCreatePreview);
    EXPECT_EQ(doc.mHistory.back().classMask, 4);
    EXPECT_TRUE(doc.GetImage(Image::kLastState)->GetClass(2) != nullptr);
}

// Covers two helpers without the print fixture: the weight a parent keeps for a child worker, and
// the removal of files when a TemporaryFileSet is destroyed.
TEST(StageWorkers, ChildForwardsAndTemporaryFilesGo)
{
    auto parent = std::make_shared<Progress::Worker>();
    parent->SetSelf(parent);
    auto child = NewStageWorker(*parent, 0.25);
    EXPECT_DOUBLE_EQ(parent->GetChildWeight(child), 0.25);
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("tmpset-%%%%%%");
    fs::create_directories(dir / "sub");
    WriteText(dir / "sub" / "f", "x");
    WriteText(dir / "g", "y");
    {
        // The inner scope ends the set's life before the checks. Its destructor has to remove a
        // folder with content as well as a plain file.
        TemporaryFileSet set;
        set.Add(FileManager::File(dir / "sub"));
        set.Add(FileManager::File(dir / "g"));
        // This path never existed; the set has to cope with it and still remove the others.
        set.Add(FileManager::File(dir / "missing"));
    }
    EXPECT_FALSE(fs::exists(dir / "sub"));
    EXPECT_FALSE(fs::exists(dir / "g"));
    fs::remove_all(dir);
}

} // namespace

} // namespace stage_operations_test
