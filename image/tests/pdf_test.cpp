// The PDF reader over Poppler: PDFs written by hand in the test (with exact
// cross-reference offsets), rendered at given resolutions, colour modes,
// alpha, size limits, cancellation, threads and colour management.

#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image_io.h"
#include "image/pdf_loader.h"
#include "image_test_util.h"
#include "sanitizer_build.h"

#include <lcms2.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <map>
#include <thread>

// This file's own names: test files are compiled together in batches.
namespace pdf_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::TempDir;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;
const Quantity::QUnit kInch(Quantity::Inch);

// A PDF of one or more pages of `width` x `height` points, each painting
// `content`; `catalogExtra` is added to the catalog dictionary, `pageExtra`
// to each page's, and `extraObjects` are appended as objects 100, 101, ...
std::string MakePdf(double width, double height, const std::string& content, int pages = 1,
                    const std::string& catalogExtra = "", const std::vector<std::string>& extraObjects = {},
                    const std::string& pageExtra = "")
{
    // Objects 1 and 2 are the catalog and the page tree; page p uses 3 + 2p, and its content 4 +
    // 2p. Extra objects start at 100, so a file that has them can hold at most 48 pages before the
    // numbers collide.
    std::vector<std::pair<int, std::string>> objects;
    std::ostringstream kids;
    for (int p = 0; p < pages; ++p)
        kids << (3 + 2 * p) << " 0 R ";
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>"});
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids.str() + "] /Count " + std::to_string(pages) + " >>"});
    for (int p = 0; p < pages; ++p) {
        std::ostringstream page;
        page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << " " << height << "] /Contents "
             << (4 + 2 * p) << " 0 R " << pageExtra << ">>";
        objects.push_back({3 + 2 * p, page.str()});
        objects.push_back({4 + 2 * p, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                          "\nendstream"});
    }
    for (std::size_t i = 0; i < extraObjects.size(); ++i)
        objects.push_back({100 + int(i), extraObjects[i]});

    // The four bytes above 127 in the second comment are the customary sign that the file holds
    // binary data. They count towards the offsets like any others.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    int maxNumber = 0;
    std::map<int, std::size_t> offsets;
    for (const auto& o : objects) {
        // The offset is taken before the object is appended, so it points at the first digit of
        // its "N 0 obj" header, which is where the cross-reference table must lead.
        offsets[o.first] = out.size();
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
        maxNumber = std::max(maxNumber, o.first);
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(maxNumber + 1) + "\n0000000000 65535 f \n";
    // The table is one unbroken run, so unused numbers need entries too. With one page and an
    // object 100, numbers 5 to 99 are written as free.
    for (int n = 1; n <= maxNumber; ++n) {
        // An entry must be exactly 20 bytes, including the space before the newline, because
        // readers find entries by multiplying. The buffer has room for that and the terminator.
        char line[32];
        if (offsets.count(n))
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
        else
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        out += line;
    }
    // Size is one more than the highest object number, since entry 0 counts too, and startxref
    // gives the byte position of the table.
    out += "trailer\n<< /Size " + std::to_string(maxNumber + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A red square in the lower left quarter of a 1 x 1 inch page.
const char* kRedSquare = "1 0 0 rg 0 0 36 36 re f";

// Either part may be null when the loader did not get as far as setting it, so check ok or the
// pointer first.
struct Rendered {
    bool ok = false;
    std::shared_ptr<Part> color, alpha;
};

// Runs the loader directly, without the format registry. The parts are collected even when Load
// returns false, so a test can check that a failure left no pixels behind. Passing a document lets
// a test prepare it first, for example by cancelling its progress; otherwise a temporary one is
// used and the parts outlive it through their shared pointers.
Rendered Render(const std::string& path, const ValueList& options, ImageAPI* document = nullptr)
{
    ImageAPI local;
    ImageAPI& doc = document ? *document : local;
    PDFLoader loader;
    auto cls = std::make_shared<Class>(Class::Print);
    Rendered r;
    r.ok = loader.Load(WidenPath(path), "application/pdf", doc, cls, options);
    r.color = cls->GetPart(Part::Color);
    r.alpha = cls->GetPart(Part::Alpha);
    return r;
}

// Assumes packed rows and coordinates inside the image. The pointer stays valid only while the
// part keeps its pixels.
const unsigned char* PixelAt(const Part& part, int x, int y)
{
    return PixelData(part.GetPixels()) + (std::size_t(y) * part.GetWidth() + x) * BytesPerPixel(part.GetPixels());
}

} // namespace

// Without a resolution option the info describes the page at 300 dpi: 612 points are 8.5 inches
// and 2550 pixels, and 792 points are 11 inches and 3300 pixels. The parts are created with their
// metadata but get no pixels, so callers must not read PixelData after ReadInfo.
TEST(PDFLoader, ReadInfoGivesPagesAndSizeWithoutRendering)
{
    TempDir dir;
    const std::string path = dir.Write("letter.pdf", MakePdf(612, 792, kRedSquare, 2));
    PDFLoader loader;
    ImageAPI doc;
    auto cls = std::make_shared<Class>(Class::Print);
    ASSERT_TRUE(loader.ReadInfo(WidenPath(path), "application/pdf", doc, cls));
    std::shared_ptr<Part> color = cls->GetPart(Part::Color);
    ASSERT_TRUE(color);
    ASSERT_TRUE(cls->GetPart(Part::Alpha));
    EXPECT_EQ(color->GetInt("Pages"), 2);
    EXPECT_EQ(color->GetInt("PixWidth"), 2550);
    EXPECT_EQ(color->GetInt("PixHeight"), 3300);
    EXPECT_NEAR(color->GetDimension("Size").GetHorizontal().ValueIn(kInch), 8.5, 1e-9);
    EXPECT_NEAR(color->GetDimension("Size").GetVertical().ValueIn(kInch), 11.0, 1e-9);
    EXPECT_EQ(color->GetString("Colorspace"), "CMYK");
    EXPECT_EQ(color->GetInt("SamplesPerPixel"), 4);
    EXPECT_FALSE(color->HasPixels());
}

// At 100 dpi the one-inch page is 100 x 100 pixels, and the 36-point square covers columns 0 to 49
// and rows 50 to 99. Pixel (10, 90) is therefore well inside the paint and (90, 10) well outside,
// away from any edge blending.
TEST(PDFLoader, RendersThePageAtTheResolutionWithAlphaWhereItPaints)
{
    TempDir dir;
    const std::string path = dir.Write("square.pdf", MakePdf(72, 72, kRedSquare));
    Rendered r = Render(path, {std::string("-res"), Dimension(100.0, kDpi)});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.color->GetPixelType(), kCmyk8);
    EXPECT_EQ(r.color->GetWidth(), 100);
    EXPECT_EQ(r.color->GetHeight(), 100);
    EXPECT_EQ(r.color->GetString("Colorspace"), "CMYK");
    EXPECT_EQ(r.alpha->GetString("Colorspace"), "Gray");
    EXPECT_EQ(r.alpha->GetInt("SamplesPerPixel"), 1);
    // The square is at the bottom left (PDF y goes up, rows go down).
    const unsigned char* red = PixelAt(*r.color, 10, 90);
    // Pure red in CMYK is no cyan with full magenta and yellow. A small margin is left for
    // rounding in the conversion.
    EXPECT_LE(red[0], 5);
    EXPECT_GE(red[1], 250);
    EXPECT_GE(red[2], 250);
    EXPECT_EQ(*PixelAt(*r.alpha, 10, 90), 255);
    EXPECT_EQ(*PixelAt(*r.alpha, 90, 10), 0) << "the page shows its paper here";
    const unsigned char* paper = PixelAt(*r.color, 90, 10);
    // The samples are unsigned, so a sum of 0 means that all four are 0 and no ink is put on bare
    // paper.
    EXPECT_EQ(paper[0] + paper[1] + paper[2] + paper[3], 0);
}

TEST(PDFLoader, ResolutionPerAxisAndColourModeOptions)
{
    TempDir dir;
    const std::string path = dir.Write("letter.pdf", MakePdf(612, 792, kRedSquare));
    // Each axis uses its own resolution: 8.5 inches at 150 give 1275 columns, and 11 inches at 300
    // give 3300 rows. Mixing up the axes would give 2550 x 1650.
    Rendered r = Render(path, {std::string("-res"), Dimension(150.0, 300.0, kDpi)});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.color->GetWidth(), 1275);
    EXPECT_EQ(r.color->GetHeight(), 3300);
    EXPECT_EQ(r.alpha->GetWidth(), 1275);
    EXPECT_NEAR(r.color->GetDimension("Resolution").GetHorizontal().ValueIn(kDpi), 150, 1e-9);
    EXPECT_NEAR(r.color->GetDimension("Resolution").GetVertical().ValueIn(kDpi), 300, 1e-9);

    const std::string small = dir.Write("small.pdf", MakePdf(72, 72, kRedSquare));
    // Only the spellings "rgb" and "RGB" select three channels. The mixed-case "Rgb" falls back to
    // CMYK without an error, as an explicit "cmyk" does.
    struct Case {
        const char* value;
        int samples;
        const char* space;
    } cases[] = {{"rgb", 3, "RGB"}, {"RGB", 3, "RGB"}, {"Rgb", 4, "CMYK"}, {"cmyk", 4, "CMYK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Rendered m = Render(small, {std::string("-res"), Dimension(50.0, kDpi), std::string("-colorspace"),
                                    std::string(c.value)});
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.color->GetInt("SamplesPerPixel"), c.samples);
        EXPECT_EQ(m.color->GetString("Colorspace"), c.space);
        EXPECT_EQ(ChannelCount(m.color->GetPixels()), c.samples);
    }
    // Default resolution: 300 dpi.
    Rendered d = Render(small, {});
    EXPECT_EQ(d.color->GetWidth(), 300);
}

// Failures come in two forms: unreadable files and cancelled loads return false, while a page over
// the size limit throws ImageError. Callers need to handle both.
TEST(PDFLoader, BadFilesHugePagesAndCancellationFail)
{
    TempDir dir;
    // The header is right, but there is no page tree, cross-reference table or trailer, so the
    // file gets past a check of its first bytes and fails later.
    const std::string damaged = dir.Write("damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n");
    EXPECT_FALSE(Render(damaged, {}).ok);
    const std::string notPdf = dir.Write("text.pdf", "hello, world\n");
    EXPECT_FALSE(Render(notPdf, {}).ok);

    // 200 x 200 inch at 10,000 dpi: refused before anything is allocated.
    const std::string huge = dir.Write("huge.pdf", MakePdf(14400, 14400, kRedSquare));
    // 200 inches at 10,000 dpi are 2,000,000 pixels a side, or 4 * 10^12 in all, which no machine
    // running this test could allocate.
    EXPECT_THROW(Render(huge, {std::string("-res"), Dimension(10000.0, kDpi)}), ImageError);

    const std::string path = dir.Write("square.pdf", MakePdf(72, 72, kRedSquare));
    ImageAPI doc;
    // Progress is cancelled before the load starts, so the outcome does not depend on timing.
    doc.mProgress->Cancel();
    Rendered r = Render(path, {std::string("-res"), Dimension(100.0, kDpi)}, &doc);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(!r.color || !r.color->HasPixels()) << "nothing half-rendered is kept";
}

// A few hundred bytes describing a 150 x 150 inch page: at 300 dpi it is
// over the image limit, at 150 dpi within it but more than the process may
// allocate when its address space is limited.  Both are refused before
// rendering, quickly and small, through the document as an ImageError with
// a log line.
TEST(PDFLoader, PagesTooLargeToRenderAreRefusedBeforeRendering)
{
    // This test goes through the document, which looks the loader up by type, so the formats must
    // be registered first. The other tests here mostly call PDFLoader directly.
    RegisterImageFormats();
    TempDir dir;
    // 10800 points are 150 inches. At 300 dpi that makes 45,000 pixels a side, about 2.0 * 10^9 in
    // all. At 150 dpi it is 22,500 a side, about 506 million, and CMYK with alpha needs 5 bytes
    // for each, some 2.5 GB.
    const std::string path = dir.Write("large-page.pdf", MakePdf(10800, 10800, kRedSquare));
    ASSERT_LT(ImageTest::ReadFile(path).size(), 700u);
    // True only if the load threw ImageError, the log names the file and no state was added. A
    // load that succeeds, or one that fails silently, counts as not refused.
    auto refused = [&path](double dpi) {
        ImageTest::LogCapture log;
        ImageAPI doc;
        try {
            doc.Load(path, Dimension(dpi, kDpi));
        } catch (const ImageError&) {
            return log.Contains("Error: File " + path + " failed to load: ") && doc.GetImages().empty();
        }
        return false;
    };
    ImageTest::ExpectRefusedWithin(2.0, 300, [&] { return refused(300.0); });
    // The 300 dpi case above has already run by now, so a sanitizer build skips just the part with
    // the memory limit.
    if (kSanitizedBuild)
        GTEST_SKIP() << "the address-space limit leaves a sanitizer's runtime no room";
    ImageTest::ExpectRefusedWithin(2.0, 300, [&] {
        // Lowers the soft and the hard limit to 2 GiB just before the load. An unprivileged
        // process cannot raise the hard limit again, so whichever process runs this callable stays
        // limited.
        rlimit limit{2048ull << 20, 2048ull << 20};
        return ::setrlimit(RLIMIT_AS, &limit) == 0 && refused(150.0);
    });
}

// The pixels of a page with anti-aliased edges, half-transparent paint and
// paper showing through, in both colour modes, stay what they were when the
// parts were filled by copying the whole bitmap and then painting the paper
// pixel by pixel (digests recorded from that version; vector paint only, so
// no font on the machine changes them).
TEST(PDFLoader, PixelsStayAsRecorded)
{
    TempDir dir;
    // The fractional coordinates and the slanted lines make partly covered pixels, and the /GS1
    // state makes everything after it half transparent. Any change to this string, the page size
    // or the resolution makes the recorded digests useless.
    const std::string content =
        "0.2 0.5 0.9 rg 10.3 10.7 100.4 60.2 re f "
        "1 0 0 RG 2.5 w 5 5 m 200 140 l 30 150 l S "
        "/GS1 gs 0 0.8 0.1 rg 60.5 40.25 120 70 re f "
        "0.9 0.9 0 rg 150 20 m 200 40 l 180 90 l h f";
    // The page's resources: a half-transparent graphics state (object 100).
    const std::string pdf = MakePdf(216, 162, content, 1, "", {"<< /Type /ExtGState /ca 0.5 /CA 0.5 >>"},
                                    "/Resources << /ExtGState << /GS1 100 0 R >> >>");
    const std::string path = dir.Write("mixed.pdf", pdf);
    // Folds in the bytes one by one with an exclusive or followed by a multiplication, so their
    // order matters as well as their values. The product wraps in unsigned 64-bit arithmetic,
    // which is well defined. The constants belong to the recorded digests and cannot change
    // without them.
    auto digest = [](const Part& part) {
        std::uint64_t h = 1469598103934665603ull;
        const unsigned char* p = PixelData(part.GetPixels());
        const std::size_t n = RowBytes(part.GetPixels()) * std::size_t(part.GetHeight());
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return h;
    };
    struct Case {
        const char* space;
        // Both rows hold the same alpha digest: coverage comes from what the page paints and must
        // not depend on the colour mode.
        std::uint64_t color, alpha;
    } cases[] = {{"RGB", 0xf6f94d4977be94c6ull, 0xd792920507427b7cull},
                 {"CMYK", 0x0cd3038a75b0bc95ull, 0xd792920507427b7cull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        Rendered r = Render(path, {std::string("-res"), Dimension(150.0, kDpi), std::string("-colorspace"),
                                   std::string(c.space)});
        ASSERT_TRUE(r.ok);
        // On a mismatch the new digest is also printed in hexadecimal, the form used in the table.
        EXPECT_EQ(digest(*r.color), c.color) << std::hex << digest(*r.color);
        EXPECT_EQ(digest(*r.alpha), c.alpha) << std::hex << digest(*r.alpha);
    }
}

TEST(PDFLoader, TwoThreadsRenderAtOnce)
{
    TempDir dir;
    const std::string a = dir.Write("a.pdf", MakePdf(144, 144, kRedSquare));
    const std::string b = dir.Write("b.pdf", MakePdf(72, 144, "0 0 1 rg 0 0 72 72 re f"));
    // Each thread writes just its own result, and the main thread reads them after both joins, so
    // no lock is needed. Loaders and documents are created inside Render and are not shared
    // either.
    Rendered ra, rb;
    std::thread t1([&] {
        for (int i = 0; i < 3; ++i)
            ra = Render(a, {std::string("-res"), Dimension(150.0, kDpi)});
    });
    std::thread t2([&] {
        for (int i = 0; i < 3; ++i)
            rb = Render(b, {std::string("-res"), Dimension(150.0, kDpi), std::string("-colorspace"),
                            std::string("rgb")});
    });
    t1.join();
    t2.join();
    ASSERT_TRUE(ra.ok);
    ASSERT_TRUE(rb.ok);
    EXPECT_EQ(ra.color->GetWidth(), 300);
    EXPECT_EQ(rb.color->GetWidth(), 150);
    // Page b is 150 x 300 pixels at 150 dpi, and its blue square fills the lower half, rows 150 to
    // 299. Row 290 lies safely within it.
    const unsigned char* blue = PixelAt(*rb.color, 10, 290);
    EXPECT_LE(blue[0], 5);
    EXPECT_GE(blue[2], 250);
}

TEST(PDFLoader, ColourManagementConvertsDeviceRgbThroughTheConfiguredProfiles)
{
    TempDir dir;
    const std::shared_ptr<ICC> cmyk = BuiltinCMYK();
    // The configuration refers to the output profile by path, so the built-in CMYK profile is
    // written to disk first. Little CMS opens the same file below, which gives both sides
    // identical data.
    const std::string cmykPath = dir.Write(
        "press.icc", std::string(reinterpret_cast<const char*>(cmyk->GetData()), cmyk->GetSize()));
    const std::string config = dir.Write("pdfkit.conf", "# colour management of the PDF renderer\n"
                                                        "enableColorManagement yes\n"
                                                        "defaultRGBInputProfile sRGB\n"
                                                        "cmykOutputProfile \"" +
                                                            cmykPath + "\"\n");
    const std::string path = dir.Write("orange.pdf", MakePdf(72, 72, "1 0.5 0.25 rg 0 0 72 72 re f"));

    // What Little CMS makes of that colour with these profiles.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE press = cmsOpenProfileFromFile(cmykPath.c_str(), "r");
    ASSERT_TRUE(press);
    // The page's 1, 0.5, 0.25 scaled to bytes: 0.5 * 255 = 127.5 rounds to 128, and 0.25 * 255 =
    // 63.75 rounds to 64.
    const unsigned char in[3] = {255, 128, 64};
    // The expected colour is computed without and with black point compensation, since either is a
    // valid relative colorimetric result and the test does not fix which one the renderer uses.
    unsigned char plain[4], bpc[4];
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(t, in, plain, 1);
    cmsDeleteTransform(t);
    t = cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsDoTransform(t, in, bpc, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(press);

    // Settings are per thread and read on the thread's first PDF call: use
    // fresh threads, one with the configuration and one without.
    Rendered managed, unmanaged;
    // The variable is set before the thread starts and changed only after it was joined, because
    // changing the environment while another thread reads it is a data race.
    setenv("TINTORA_PDF_CONFIG", config.c_str(), 1);
    std::thread([&] { managed = Render(path, {std::string("-res"), Dimension(20.0, kDpi)}); }).join();
    // Pointing at a file that does not exist gives the run without colour management and keeps a
    // configuration on the machine from influencing it.
    setenv("TINTORA_PDF_CONFIG", dir.File("missing.conf").c_str(), 1);
    std::thread([&] { unmanaged = Render(path, {std::string("-res"), Dimension(20.0, kDpi)}); }).join();
    unsetenv("TINTORA_PDF_CONFIG");
    ASSERT_TRUE(managed.ok);
    ASSERT_TRUE(unmanaged.ok);
    const unsigned char* got = PixelAt(*managed.color, 10, 10);
    bool matches = true, matchesBpc = true;
    // Two flags are kept so that all four channels must agree with the same variant, within 2
    // steps. Accepting either variant per channel would let a mixture pass.
    for (int c = 0; c < 4; ++c) {
        matches = matches && std::abs(int(got[c]) - int(plain[c])) <= 2;
        matchesBpc = matchesBpc && std::abs(int(got[c]) - int(bpc[c])) <= 2;
    }
    EXPECT_TRUE(matches || matchesBpc) << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " "
                                       << int(got[3]) << " against " << int(plain[0]) << " " << int(plain[1])
                                       << " " << int(plain[2]) << " " << int(plain[3]);
    // Without colour management the renderer's own formula: C = 1 - R etc.
    const unsigned char* own = PixelAt(*unmanaged.color, 10, 10);
    // Of 1, 0.5, 0.25 the complements are 0, 0.5 and 0.75, so magenta should be near 127 and
    // yellow near 191.
    EXPECT_LE(own[0], 2);
    EXPECT_NEAR(own[1], 127, 2);
    EXPECT_NEAR(own[2], 191, 2);
}

TEST(PDFLoader, ColourManagementUsesThePdfxOutputIntentWhenNoCmykProfileIsSet)
{
    TempDir dir;
    const std::shared_ptr<ICC> cmyk = BuiltinCMYK();
    const std::string profile(reinterpret_cast<const char*>(cmyk->GetData()), cmyk->GetSize());
    // Unlike the previous test, this configuration names no CMYK output profile, so the one
    // embedded in the PDF has to supply it.
    const std::string config = dir.Write("pdfkit.conf", "enableColorManagement yes\ndefaultRGBInputProfile sRGB\n");
    // The reference 100 0 R leads to the first extra object, which carries the profile stream. Its
    // /N 4 states that the profile has four channels.
    const std::string intent =
        "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (Press) /DestOutputProfile 100 0 R >>";
    // The profile is binary and may contain zero bytes. It is held in a std::string and its length
    // taken from size(), so the stream is embedded whole.
    const std::string path = dir.Write(
        "pdfx.pdf", MakePdf(72, 72, "0.2 0.6 0.9 rg 0 0 72 72 re f", 1, "/OutputIntents [" + intent + "] ",
                            {"<< /N 4 /Length " + std::to_string(profile.size()) + " >>\nstream\n" + profile +
                             "\nendstream"}));
    Rendered managed, plainRender;
    setenv("TINTORA_PDF_CONFIG", config.c_str(), 1);
    std::thread([&] { managed = Render(path, {std::string("-res"), Dimension(20.0, kDpi)}); }).join();
    unsetenv("TINTORA_PDF_CONFIG");
    setenv("TINTORA_PDF_CONFIG", dir.File("missing.conf").c_str(), 1);
    std::thread([&] { plainRender = Render(path, {std::string("-res"), Dimension(20.0, kDpi)}); }).join();
    unsetenv("TINTORA_PDF_CONFIG");
    ASSERT_TRUE(managed.ok);
    ASSERT_TRUE(plainRender.ok);
    const unsigned char* a = PixelAt(*managed.color, 5, 5);
    const unsigned char* b = PixelAt(*plainRender.color, 5, 5);
    // What Little CMS makes of the colour with the embedded profile.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Opens the very bytes that were embedded, so the expected colour does not depend on any file.
    cmsHPROFILE press = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    // The page's 0.2, 0.6, 0.9 as bytes are 51, 153 and 229.5, the last rounded up to 230.
    const unsigned char in[3] = {51, 153, 230};
    bool matched = false;
    // As in the previous test, either treatment of the black point is accepted, but all four
    // channels must match within the same round.
    for (cmsUInt32Number flags : {cmsUInt32Number(0), cmsUInt32Number(cmsFLAGS_BLACKPOINTCOMPENSATION)}) {
        unsigned char expected[4];
        cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, flags);
        cmsDoTransform(t, in, expected, 1);
        cmsDeleteTransform(t);
        bool all = true;
        for (int c = 0; c < 4; ++c)
            all = all && std::abs(int(a[c]) - int(expected[c])) <= 2;
        matched = matched || all;
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(press);
    EXPECT_TRUE(matched) << int(a[0]) << " " << int(a[1]) << " " << int(a[2]) << " " << int(a[3]);
    // Guards against a match by chance: if the profile had been ignored, both renderings would be
    // equal. The vectors compare the four values, where comparing the pointers would always
    // differ.
    EXPECT_NE(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4)) << "not the renderer's own formula";
}

TEST(PDFLoader, RegisteredForItsType)
{
    RegisterImageFormats();
    // A type without a loader and a type served by another class both end as null in the cast, so
    // the one check covers both.
    EXPECT_NE(dynamic_cast<PDFLoader*>(ImageIO::Find("application/pdf")), nullptr);
}

} // namespace pdf_test
