// CreateHalftone, EstimateInk and Linearize through the dispatcher.
#include "image/operations.h"
#include "image/halftone.h"

#include "image_test_util.h"
#include "op_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

// This file's own names: test files are compiled together in batches.
namespace halftone_ops_tests {

using namespace OpTest;

namespace {

// A printer data folder whose single array fires every ink value >= t.
struct DataFolder {
    // The threshold is written as two hex digits, so it must lie in 0 to 255: 1 gives "01" and 255
    // gives "FF". The buffer has room for those two digits and the terminating zero.
    explicit DataFolder(int threshold) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", threshold);
        dir.Write("halftones.data", std::string("/Width 1\n/Height 1\n/Thresholds [\n") + hex + "\n]\n");
    }
    // The folder is derived as the parent of a made-up entry "x", and is widened because
    // mDataFolder takes a wide string.
    std::wstring Path() const { return WidenPath(boost::filesystem::path(dir.File("x")).parent_path().string()); }
    ImageTest::TempDir dir;
};

// The result of the lookup is dropped, so a missing key and an empty list both come back as an
// empty vector. A test that must tell them apart asks IsDefined as well.
std::vector<std::int64_t> Coverage(const Part& part) {
    std::vector<std::int64_t> values;
    part.TryGetIntList("InkCoverage", values);
    return values;
}

// Dots are packed from the high bits down, and bits must be 1 or 2. For x = 5 at 2 bits the byte
// is 10 / 8 = 1 and the shift is 6 - 2 * 1 = 4, which picks bits 5 and 4.
int Level(const Gray8Image& plane, int x, int y, int bits) {
    const std::uint8_t byte = gil::const_view(plane)(x * bits / 8, y)[0];
    return bits == 1 ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
}

// The lookup starts from the current state at every call, so a part fetched after an operation can
// be compared with a pointer kept from before it.
std::shared_ptr<Part> PrintPart(ImageAPI& doc, std::int32_t kind) {
    return doc.GetImage(doc.GetCurrentId())->GetClass(Class::Print)->GetPart(kind);
}

// Writes whatever curve f describes, not just the identity: 'C' with i / 2 gives "/Ctransarray [0
// 0 1 1 ... 127 127] def". The line has 256 entries, one for each 8-bit input.
std::string IdentityLine(char letter, int (*f)(int)) {
    std::ostringstream s;
    s << "/" << letter << "transarray [";
    for (int i = 0; i < 256; ++i)
        s << (i ? " " : "") << f(i);
    s << "] def\n";
    return s.str();
}

} // namespace

// Checks that one run handles three parts with different channel counts, and that the results are
// stored in the existing state without a history entry.
TEST(CreateHalftone, ScreensEveryPartInPlaceWithItsOwnChannelCount) {
    DataFolder data(1);
    ImageAPI doc;
    doc.mDataFolder = data.Path();
    Fill(doc, kCmyk8, 10, 6, 100, Part::Color | Part::Underbase | Part::Alpha | Part::Highlight);
    const auto before = StateIds(doc);
    const std::int32_t id = doc.GetCurrentId();
    // The arguments are scale, dot depth and a mask of parts. 1, 2 and 32 are Color, Underbase and
    // Highlight; Alpha is filled in but left out of the mask.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpCreateHalftone, {2, 2, 1 | 2 | 32}), id);
    EXPECT_EQ(StateIds(doc), before);
    EXPECT_TRUE(doc.mHistory.empty());
    for (auto [kind, channels] : {std::pair<std::int32_t, std::size_t>{Part::Color, 4}, {Part::Underbase, 1},
                                  {Part::Highlight, 1}}) {
        const auto part = PrintPart(doc, kind);
        ASSERT_EQ(part->GetHalftonePlanes().size(), channels) << kind;
        EXPECT_EQ(part->GetScreeningScale(), 2);
        EXPECT_EQ(part->GetHalftoneDepth(), 2);
        // The plane's width counts bytes, not dots: 10 pixels at scale 2 are 20 dots, and 20 * 2 /
        // 8 = 5.
        EXPECT_EQ(part->GetHalftonePlanes()[0].width(), 5); // 20 pixels at 2 bits
        EXPECT_EQ(part->GetHalftonePlanes()[0].height(), 12);
        const auto coverage = Coverage(*part);
        ASSERT_EQ(coverage.size(), channels * 4);
        // Coverage holds four level counts per channel, level 0 included, so they add up to the
        // number of dots: 20 * 12 = 240.
        for (std::size_t c = 0; c < channels; ++c)
            EXPECT_EQ(coverage[4 * c] + coverage[4 * c + 1] + coverage[4 * c + 2] + coverage[4 * c + 3], 10 * 6 * 4);
    }
    EXPECT_TRUE(PrintPart(doc, Part::Alpha)->GetHalftonePlanes().empty());
    // A second run appends another set of planes.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 1, 1}), id);
    // Planes are added to those already there, so the four colour channels now hold 4 + 4.
    EXPECT_EQ(PrintPart(doc, Part::Color)->GetHalftonePlanes().size(), 8u);
}

// With a threshold of 1 any ink at all gives a drop, so the number of drops tells how many
// channels still had ink after inversion and masking.
TEST(CreateHalftone, TransparencyRemovesInkAndRgbIsInvertedUnderAlpha) {
    DataFolder data(1);
    struct Case {
        const char* name;
        bool alpha;
        int rgb, alphaValue, drops; // one pixel, three channels
    };
    // The transparent black pixel is the telling case: inversion alone would give full ink on
    // three channels, so 0 drops shows that alpha removes the ink as well.
    const Case cases[] = {
        {"white, opaque: inverted to no ink", true, 255, 255, 0},
        {"black, opaque: inverted to full ink", true, 0, 255, 3},
        {"black, transparent: no ink", true, 0, 0, 0},
        {"white without alpha: screened as it is", false, 255, 255, 3},
        {"black without alpha: no ink", false, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageAPI doc;
        doc.mDataFolder = data.Path();
        auto cls = MakeClass(Class::Print, kRgb8, 1, 1, 100, c.alpha ? Part::Color | Part::Alpha : Part::Color);
        // Three bytes are the whole image here: one pixel with three channels.
        std::fill(PixelData(cls->GetPart(Part::Color)->GetPixels()), PixelData(cls->GetPart(Part::Color)->GetPixels()) + 3, c.rgb);
        if (c.alpha)
            PixelData(cls->GetPart(Part::Alpha)->GetPixels())[0] = static_cast<unsigned char>(c.alphaValue);
        doc.PushClass(cls);
        // Success returns a state id, which is at least 1, while 0 means failure.
        ASSERT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 1, 1}), 1);
        const auto part = PrintPart(doc, Part::Color);
        int drops = 0;
        for (const auto& plane : part->GetHalftonePlanes())
            drops += Level(plane, 0, 0, 1);
        EXPECT_EQ(drops, c.drops);
        EXPECT_EQ(Pixel(*part, 0, 0, 0), c.rgb); // the part's own pixels stay
    }
}

// Unlike the colour part, whose pixels stay as they were, the underbase has the alpha mask applied
// to its own pixels. Both operations must leave that result behind, so the same checks run after
// each.
TEST(CreateHalftone, UnderbaseKeepsItsMaskedPixels) {
    DataFolder data(1);
    for (bool estimate : {false, true}) {
        ImageAPI doc;
        doc.mDataFolder = data.Path();
        Fill(doc, kCmyk8, 4, 2, 100, Part::Color | Part::Underbase | Part::Alpha);
        // Alpha alternates 255 / 0; the underbase is 200 - x.
        if (estimate)
            EXPECT_GE(DoOperation(doc, Class::Print, kOpEstimateInk, {0, 0, 2}), 1);
        else
            EXPECT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 1, 2}), 1);
        const auto underbase = PrintPart(doc, Part::Underbase);
        EXPECT_EQ(Pixel(*underbase, 0, 0, 0), 0);   // transparent
        EXPECT_EQ(Pixel(*underbase, 1, 0, 0), 199); // opaque
        if (!estimate) {
            // The masked 0 lies below the threshold of 1 and gives no drop, while 199 fires.
            EXPECT_EQ(Level(underbase->GetHalftonePlanes()[0], 0, 0, 1), 0);
            EXPECT_EQ(Level(underbase->GetHalftonePlanes()[0], 1, 0, 1), 1);
        }
    }
}

// Parts are screened in turn, and the first failure ends the operation. The two halves of the test
// fail at the colour part and then at the underbase, to show what is left behind in each case.
TEST(CreateHalftone, MissingThresholdFileFailsTheColorPartAndStopsThere) {
    ImageTest::TempDir empty;
    ImageTest::LogCapture log;
    ImageAPI doc;
    // The folder exists but has no halftones.data in it, which leads to the system error expected
    // in the log.
    doc.mDataFolder = WidenPath(boost::filesystem::path(empty.File("x")).parent_path().string());
    Fill(doc, kCmyk8, 4, 2, 100, Part::Color | Part::Underbase | Part::Highlight);
    // The part's "Filename" entry is what the error message quotes.
    doc.GetImage(doc.GetCurrentId())->GetClass(Class::Print)->GetPart(Part::Color)->operator[]("Filename").SetString("design.png");
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 1, 1 | 2 | 32}), 0);
    EXPECT_TRUE(log.Contains("Error: File design.png failed to halftone: No such file or directory")) << log.All();
    EXPECT_TRUE(log.Contains("Failed")) << log.All();
    // Underbase and Highlight were in the mask too; their empty planes show that they were not
    // screened after the colour part failed.
    for (std::int32_t kind : {Part::Color, Part::Underbase, Part::Highlight}) {
        EXPECT_TRUE(PrintPart(doc, kind)->GetHalftonePlanes().empty());
        EXPECT_TRUE(Coverage(*PrintPart(doc, kind)).empty());
    }
    // A failing backing white is named so; the parts before it stay screened.
    DataFolder data(1);
    ImageAPI doc2;
    doc2.mDataFolder = data.Path();
    Fill(doc2, kCmyk8, 4, 2, 100, Part::Color | Part::Underbase | Part::Alpha);
    PrintPart(doc2, Part::Underbase)->GetPixels() = MakeImage<Gray8Image>(3, 2); // not the alpha's size
    EXPECT_EQ(DoOperation(doc2, Class::Print, kOpCreateHalftone, {1, 1, 1 | 2}), 0);
    EXPECT_TRUE(log.Contains("backing white failed to halftone")) << log.All();
    // The failure returns 0 but takes nothing back: the four colour planes finished before it
    // remain.
    EXPECT_EQ(PrintPart(doc2, Part::Color)->GetHalftonePlanes().size(), 4u);
    EXPECT_TRUE(PrintPart(doc2, Part::Underbase)->GetHalftonePlanes().empty());
}

TEST(CreateHalftone, UnsupportedScaleIsALoggedFailure) {
    DataFolder data(1);
    ImageTest::LogCapture log;
    ImageAPI doc;
    doc.mDataFolder = data.Path();
    Fill(doc, kCmyk8, 4, 2, 100);
    // A scale outside the list ends in a return of 0 and a log entry, not in an exception.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpCreateHalftone, {3, 1, 1}), 0);
    EXPECT_TRUE(log.Contains("Screening scale must be 1, 2, 4 or 8")) << log.All();
    EXPECT_TRUE(PrintPart(doc, Part::Color)->GetHalftonePlanes().empty());
    // 0 means 1.
    EXPECT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {0, 1, 1}), 1);
    // Two rows of dots for an image two pixels high confirm a scale of 1.
    EXPECT_EQ(PrintPart(doc, Part::Color)->GetHalftonePlanes()[0].height(), 2);
}

// The sequence sparse, dense, sparse would expose arrays kept from an earlier document, since the
// outcome has to switch in both directions.
TEST(CreateHalftone, EachDocumentScreensWithItsPrinterModelsArrays) {
    DataFolder sparse(255), dense(1);
    std::vector<std::int64_t> drops;
    for (const DataFolder* data : {&sparse, &dense, &sparse}) {
        ImageAPI doc;
        doc.mDataFolder = data->Path();
        Fill(doc, kGray8, 8, 8, 100);
        // 64 bytes are 8 x 8 pixels of one grey channel. The value 128 lies below the threshold of
        // 255 and above that of 1, so either no dot fires or all 64 do.
        std::fill(PixelData(PrintPart(doc, Part::Color)->GetPixels()), PixelData(PrintPart(doc, Part::Color)->GetPixels()) + 64, 128);
        ASSERT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 1, 1}), 1);
        // Entry 1 counts the dots at level 1, the only drop size at a depth of 1 bit.
        drops.push_back(Coverage(*PrintPart(doc, Part::Color))[1]);
    }
    EXPECT_EQ(drops, (std::vector<std::int64_t>{0, 64, 0}));
}

TEST(EstimateInk, ClearsTheCoverageOfScreenedParts) {
    DataFolder data(1);
    ImageAPI doc;
    doc.mDataFolder = data.Path();
    Fill(doc, kCmyk8, 4, 2, 100, Part::Color | Part::Underbase);
    ASSERT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 2, 1 | 2}), 1);
    EXPECT_EQ(Coverage(*PrintPart(doc, Part::Color)).size(), 16u);
    // Scale 7 is one CreateHalftone would refuse; success here shows that the estimate does not
    // depend on it.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpEstimateInk, {7, 9, 1 | 2}), doc.GetCurrentId());
    // The key must still be there with an empty list, which Coverage alone cannot show because it
    // also returns an empty list for a missing key.
    EXPECT_TRUE(PrintPart(doc, Part::Color)->IsDefined("InkCoverage"));
    EXPECT_TRUE(Coverage(*PrintPart(doc, Part::Color)).empty());
    EXPECT_TRUE(Coverage(*PrintPart(doc, Part::Underbase)).empty());
    EXPECT_EQ(DoOperation(doc, Class::Preview, kOpEstimateInk, {0, 0, 1}), 0); // no such class
}

TEST(Linearize, AppliesTheFileToOnePartInPlace) {
    ImageTest::TempDir dir;
    const auto half = [](int i) { return i / 2; };
    const auto third = [](int i) { return i / 3; };
    const auto same = [](int i) { return i; };
    std::string full;
    for (char c : std::string("CMYV"))
        full += IdentityLine(c, same);
    const std::string identity = dir.Write("identity.lin", full + IdentityLine('W', same));
    // V and W get different curves so that the pixel values reveal which array was applied.
    const std::string white = dir.Write("white.lin", IdentityLine('V', half) + IdentityLine('W', third));
    const std::string noBlack = dir.Write("noblack.lin", IdentityLine('C', half) + IdentityLine('M', half) + IdentityLine('Y', half));
    const std::string negative = dir.Write("negative.lin", IdentityLine('C', [](int i) { return i == 5 ? -1 : i; }));
    // The identity arrays change nothing, so a lowered sum can come only from the limit line.
    const std::string limited = dir.Write("limited.lin", full + "%% TAC 300\n");

    ImageTest::LogCapture log;
    ImageAPI doc;
    Fill(doc, kCmyk8, 4, 2, 100, Part::Color | Part::Underbase | Part::Highlight);
    const std::int32_t id = doc.GetCurrentId();
    auto color = PrintPart(doc, Part::Color);
    // Taken before the first operation, as the reference for the comparisons below. The 32 bytes
    // compared are 4 x 2 pixels with four channels.
    const PixelImage original = color->GetPixels();
    auto same_pixels = [&](const PixelImage& a) {
        return std::equal(PixelData(a), PixelData(a) + 32, PixelData(original));
    };

    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {identity.c_str(), 1}), id);
    EXPECT_TRUE(same_pixels(color->GetPixels()));
    // Unlike screening, this operation is recorded in the history, with the file path as its first
    // argument.
    ASSERT_EQ(doc.mHistory.size(), 1u);
    EXPECT_EQ(std::get<std::string>(doc.mHistory[0].arguments[0]), identity);

    // White parts take W when the file holds it, whatever the count.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {white.c_str(), 2}), id);
    // The pixel was 200: W gives 66, where V would have given 100.
    EXPECT_EQ(Pixel(*PrintPart(doc, Part::Underbase), 0, 0, 0), 200 / 3);
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {white.c_str(), 32}), id);
    EXPECT_EQ(Pixel(*PrintPart(doc, Part::Highlight), 0, 1, 0), 11 / 3);

    // A channel without its array stays as it was, with a warning.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {noBlack.c_str(), 1}), id);
    EXPECT_EQ(Pixel(*color, 1, 1, 0), Pixel(*PrintPart(doc, Part::Color), 1, 1, 0));
    for (int x = 0; x < 4; ++x) {
        // Row 1 starts at pixel 4, so the byte index is (4 + x) * 4 + channel. Channel 3 has no
        // array in this file and keeps its value, while channel 0 is halved.
        EXPECT_EQ(Pixel(*color, x, 1, 3), PixelData(original)[(4 + x) * 4 + 3]);
        EXPECT_EQ(Pixel(*color, x, 1, 0), PixelData(original)[(4 + x) * 4 + 0] / 2);
    }
    EXPECT_TRUE(log.Contains("Vtransarray")) << log.All();

    // Negative values are invalid input: an error, pixels untouched.
    const PixelImage before = color->GetPixels();
    // Caught by hand because the message is checked too. One bad entry, -1 at index 5, is enough
    // to refuse the file.
    try {
        DoOperation(doc, Class::Print, kOpLinearize, {negative.c_str(), 1});
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), "Invalid color transfer value");
    }
    EXPECT_TRUE(std::equal(PixelData(before), PixelData(before) + 32, PixelData(color->GetPixels())));

    // The ink limit caps the sum.
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {limited.c_str(), 1}), id);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            int sum = 0;
            for (int c = 0; c < 4; ++c)
                sum += Pixel(*color, x, y, c);
            EXPECT_LE(sum, 302);
        }

    // Missing class or part: 0, nothing done; missing file: the system error.
    EXPECT_EQ(DoOperation(doc, Class::Preview, kOpLinearize, {identity.c_str(), 1}), 0);
    EXPECT_EQ(DoOperation(doc, Class::Print, kOpLinearize, {identity.c_str(), 4}), 0);
    // The temporary path string lives until the end of the full expression, so the pointer stays
    // valid during the call.
    EXPECT_THROW(DoOperation(doc, Class::Print, kOpLinearize, {dir.File("none.lin").c_str(), 1}), ImageError);
}

} // namespace halftone_ops_tests
