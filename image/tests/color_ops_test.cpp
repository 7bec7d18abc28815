// Colour conversion, colour adjustment, transparency, highlight white,
// white underbase and underbase choke, on small images with known answers.

#include <gtest/gtest.h>

#include "image/operations.h"
#include "image/operation_target.h"
#include "op_fixture.h"

#include <lcms2.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace color_ops_test {

using namespace OpTest;

namespace {

// A document whose Print class holds the given parts (all w x h, 100 dpi).
struct Doc {
    // Each test runs its operations on this document. The constructor pushes the one class as
    // state 1, so the first operation that makes a state is expected to return id 2.
    ImageAPI doc;
    std::shared_ptr<Class> print;

    // The parts are put into the class as the very objects the test passed in, which lets tests
    // compare shared pointers afterwards to prove that an operation left a part shared rather than
    // copied. The vector may hold any mix of kinds, but each part has to be w x h, since all are
    // stamped alike.
    explicit Doc(std::vector<std::shared_ptr<Part>> parts, int w, int h)
    {
        print = std::make_shared<Class>(Class::Print);
        Stamp(*print, w, h, 100);
        for (auto& p : parts) {
            Stamp(*p, w, h, 100);
            print->SetPart(p->GetKind(), p, 0);
        }
        doc.PushClass(print);
    }
    // The current id is asked for on each call, so a call after an operation sees the new state. A
    // part fetched before the operation is still the part of the earlier state, which is how tests
    // check that the source was not changed.
    std::shared_ptr<Class> Current(std::int32_t kind = Class::Print)
    {
        return doc.GetImage(doc.GetCurrentId())->GetClass(kind);
    }
    std::shared_ptr<Part> CurrentPart(std::int32_t kind) { return Current()->GetPart(kind); }
    // The returned object works on this document through a pointer, so it must not outlive the
    // Doc. Tests use it as a temporary within one statement.
    ImageOperations Ops() { return ImageOperations(&doc); }
};

// The value list is indexed by channel, so it needs at least as many entries as the pixel type has
// channels: one for grey, three for RGB, four for CMYK. It is captured by value and so does not
// depend on the caller's list.
std::shared_ptr<Part> Uniform(std::int32_t kind, PixelType type, int w, int h, std::vector<int> value)
{
    return MakePart(kind, type, w, h, [value](int, int, int c) { return value[c]; });
}

// The count n is in bytes, not pixels: four CMYK pixels are 16, four RGB pixels 12. The bytes are
// read as one run, so callers pass images of a single row, where padding between rows cannot
// matter.
bool Within(const unsigned char* got, const unsigned char* want, int n, int tolerance)
{
    for (int c = 0; c < n; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > tolerance)
            return false;
    return true;
}

} // namespace

// Converts the same RGB state once per intent and compares each result with a transform built
// directly in Little CMS. Parts other than Color must come through as the same objects, and the
// result must carry a profile of the press profile's size.
TEST(ApplyICC, RgbToThePrinterProfileAgreesWithLittleCms)
{
    const unsigned char colours[][3] = {{255, 0, 0}, {20, 140, 230}, {128, 128, 128}, {250, 250, 250}};
    auto color = MakePart(Part::Color, kRgb8, 4, 1, [&](int x, int, int c) { return colours[x][c]; });
    auto alpha = Uniform(Part::Alpha, kGray8, 4, 1, {255});
    auto under = Uniform(Part::Underbase, kGray8, 4, 1, {200});
    Doc d({color, alpha, under}, 4, 1);
    const std::shared_ptr<ICC> press = BuiltinCMYK();
    // Intent 7 stands for a number outside the known range; it is expected to behave as
    // perceptual, like 1.
    for (std::int32_t intent : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(intent);
        // The last id is read anew in each pass, because the end of the pass selects state 1
        // again. The check below then holds whatever that selection does to the later states.
        const std::int32_t before = d.doc.GetLastId();
        const std::int32_t id = d.Ops().ApplyICC(Class::Print, nullptr, press, intent, true);
        EXPECT_EQ(id, before + 1);
        std::shared_ptr<Part> out = d.CurrentPart(Part::Color);
        ASSERT_EQ(out->GetPixelType(), kCmyk8);
        EXPECT_EQ(d.CurrentPart(Part::Alpha), alpha) << "untouched parts are shared";
        EXPECT_EQ(d.CurrentPart(Part::Underbase), under);
        ASSERT_TRUE(out->GetICC());
        EXPECT_EQ(out->GetICC()->GetSize(), press->GetSize());

        // The operation's intent numbers are not those of Little CMS and must be translated: 0 is
        // saturation, 1 perceptual, 2 absolute and 3 relative colorimetric, while Little CMS
        // counts perceptual as 0 and saturation as 2. Passing the number straight through would
        // compare different renderings.
        const cmsUInt32Number lcmsIntent = intent == 0   ? INTENT_SATURATION
                                           : intent == 2 ? INTENT_ABSOLUTE_COLORIMETRIC
                                           : intent == 3 ? INTENT_RELATIVE_COLORIMETRIC
                                                         : INTENT_PERCEPTUAL;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromMem(press->GetData(), cmsUInt32Number(press->GetSize()));
        bool allMatch = true;
        // The result may agree with the transform either without or with black point compensation;
        // the first match ends the loop. All 16 bytes must match the same variant within 2, so a
        // mixture of the two does not pass.
        for (cmsUInt32Number flags : {cmsUInt32Number(0), cmsUInt32Number(cmsFLAGS_BLACKPOINTCOMPENSATION)}) {
            cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, lcmsIntent, flags);
            unsigned char want[4 * 4];
            cmsDoTransform(t, &colours[0][0], want, 4);
            cmsDeleteTransform(t);
            allMatch = Within(PixelData(out->GetPixels()), want, 16, 2);
            if (allMatch)
                break;
        }
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
        EXPECT_TRUE(allMatch);
        d.doc.SelectImage(1, true); // back to the RGB state
    }
}

// Builds a device link in memory, applies it to an RGB part and compares with the same
// four-profile chain run directly. The link has RGB at both ends, so the pixel type must stay RGB
// although the colours pass through CMYK.
TEST(ApplyICC, DeviceLinkOnAnRgbPartAgreesWithLittleCms)
{
    // A link sRGB -> press -> sRGB, as the design preview's proof link.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const std::shared_ptr<ICC> press = BuiltinCMYK();
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(press->GetData(), cmsUInt32Number(press->GetSize()));
    // The press profile stands twice in the chain: first as the destination of sRGB, then as the
    // source for the way back.
    cmsHPROFILE chain[4] = {srgb, cmyk, cmyk, srgb};
    cmsHTRANSFORM proof = cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_16, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(proof);
    cmsHPROFILE link = cmsTransform2DeviceLink(proof, 4.0, 0);
    cmsDeleteTransform(proof);
    ASSERT_TRUE(link);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second writes the
    // profile into a buffer of that size.
    ASSERT_TRUE(cmsSaveProfileToMem(link, nullptr, &size));
    std::vector<unsigned char> bytes(size);
    ASSERT_TRUE(cmsSaveProfileToMem(link, bytes.data(), &size));
    cmsCloseProfile(link);
    auto linkIcc = std::make_shared<ICC>(bytes.data(), size);

    const unsigned char colours[][3] = {{255, 0, 0}, {20, 140, 230}, {0, 255, 0}, {250, 250, 250}};
    auto color = MakePart(Part::Color, kRgb8, 4, 1, [&](int x, int, int c) { return colours[x][c]; });
    // The part starts with a profile, so the later check for none shows that the operation removed
    // it, not merely that there never was one.
    color->SetICC(BuiltinSRGB());
    Doc d({color}, 4, 1);
    ASSERT_GT(d.Ops().ApplyICC(Class::Print, nullptr, linkIcc, 1, true), 1);
    std::shared_ptr<Part> out = d.CurrentPart(Part::Color);
    ASSERT_EQ(out->GetPixelType(), kRgb8);
    EXPECT_FALSE(out->GetICC()) << "no profile describes a link's output";

    // The reference runs the chain without the step through a saved link, in 8 bits instead of 16,
    // so small rounding differences are expected and a tolerance of 2 is allowed.
    cmsHTRANSFORM direct = cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    unsigned char want[4 * 3];
    cmsDoTransform(direct, &colours[0][0], want, 4);
    cmsDeleteTransform(direct);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    EXPECT_TRUE(Within(PixelData(out->GetPixels()), want, 12, 2));
    // Guards against a link that was silently ignored: at least one of the 12 bytes must differ
    // from its input by more than 4. The saturated red and green make that certain enough for a
    // press gamut.
    EXPECT_FALSE(Within(PixelData(out->GetPixels()), &colours[0][0], 12, 4)) << "the press gamut changes colours";
}

// The values 0, 100 and 200 must come back exactly, without the tolerance used for real
// conversions: a grey part without a source profile is only given the new profile, its pixels are
// not converted.
TEST(ApplyICC, GreyWithoutProfileKeepsItsValuesAndTakesTheProfile)
{
    auto color = MakePart(Part::Color, kGray8, 3, 1, [](int x, int, int) { return x * 100; });
    Doc d({color}, 3, 1);
    d.Ops().ApplyICC(Class::Print, nullptr, BuiltinSRGB(), 1, true);
    std::shared_ptr<Part> out = d.CurrentPart(Part::Color);
    ASSERT_EQ(out->GetPixelType(), kGray8);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Pixel(*out, x, 0, 0), x * 100);
    EXPECT_TRUE(out->GetICC());
}

TEST(ConvertToRGB, ByPixelType)
{
    {
        // Grey 77 must appear in the first and last channel alike, and the part's descriptive
        // values must follow the new pixel type, not just the pixels.
        Doc d({Uniform(Part::Color, kGray8, 2, 2, {77})}, 2, 2);
        EXPECT_EQ(d.Ops().ConvertToRGB(Class::Print, true), 2);
        std::shared_ptr<Part> out = d.CurrentPart(Part::Color);
        ASSERT_EQ(out->GetPixelType(), kRgb8);
        EXPECT_EQ(Pixel(*out, 1, 1, 0), 77);
        EXPECT_EQ(Pixel(*out, 1, 1, 2), 77);
        EXPECT_EQ(out->GetInt("SamplesPerPixel"), 3);
        EXPECT_EQ(out->GetString("Colorspace"), "RGB");
    }
    {
        Doc d({Uniform(Part::Color, kRgb8, 2, 2, {1, 2, 3})}, 2, 2);
        // The returned id is that of the existing state, so callers cannot take a returned id as
        // proof that a new state was made.
        EXPECT_EQ(d.Ops().ConvertToRGB(Class::Print, true), 1);
        EXPECT_EQ(d.doc.GetImages().size(), 1u) << "an RGB part makes no state";
    }
    {
        // A printer-class CMYK profile is not used as the source: the
        // built-in SWOP profile is, so the result equals the result of a part
        // without profile.
        auto withPrinterProfile = Uniform(Part::Color, kCmyk8, 2, 1, {0, 200, 200, 0});
        withPrinterProfile->SetICC(BuiltinCMYK());
        Doc a({withPrinterProfile}, 2, 1);
        Doc b({Uniform(Part::Color, kCmyk8, 2, 1, {0, 200, 200, 0})}, 2, 1);
        a.Ops().ConvertToRGB(Class::Print, true);
        b.Ops().ConvertToRGB(Class::Print, true);
        std::shared_ptr<Part> ra = a.CurrentPart(Part::Color), rb = b.CurrentPart(Part::Color);
        ASSERT_EQ(ra->GetPixelType(), kRgb8);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(*ra, 0, 0, c), Pixel(*rb, 0, 0, c));
        EXPECT_GT(Pixel(*ra, 0, 0, 0), 180) << "red-ish";
        EXPECT_LT(Pixel(*ra, 0, 0, 1), 120);
        // This compares pointers, so it relies on BuiltinCMYK() handing out the same object on
        // each call.
        EXPECT_EQ(withPrinterProfile->GetICC(), BuiltinCMYK()) << "the published part keeps its profile";
    }
    {
        // The 32-bit CMYK type is refused with an ImageError instead of being converted.
        Doc d({Uniform(Part::Color, kCmyk32, 2, 1, {1, 2, 3, 4})}, 2, 1);
        EXPECT_THROW(d.Ops().ConvertToRGB(Class::Print, true), ImageError);
    }
}

TEST(AdjustImage, NeutralSettingsKeepPixelsAndExtremesSaturate)
{
    // The pattern gives each channel its own value and wraps at 256, so swapped channels or
    // shifted columns would show up: in row 2, column 15 holds 246, 30 and 70.
    auto color = MakePart(Part::Color, kRgb8, 16, 4, [](int x, int y, int c) { return (x * 16 + y * 3 + c * 40) & 255; });
    Doc d({color}, 16, 4);
    const std::int32_t id = d.Ops().AdjustImage(Class::Print, Part::Color, 1.0, 1.0, 1.0, true);
    EXPECT_EQ(id, 2);
    std::shared_ptr<Part> same = d.CurrentPart(Part::Color);
    ASSERT_EQ(same->GetPixelType(), kRgb8);
    for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(*same, x, 2, c), Pixel(*color, x, 2, c));

    // The last factor at 0 takes the colour out, so the three channels end up within 1 of each
    // other. This runs on the state made just before, whose checked pixels equal the source.
    d.Ops().AdjustImage(Class::Print, Part::Color, 1.0, 1.0, 0.0, true);
    std::shared_ptr<Part> grey = d.CurrentPart(Part::Color);
    for (int x = 0; x < 16; ++x) {
        EXPECT_NEAR(Pixel(*grey, x, 1, 0), Pixel(*grey, x, 1, 1), 1);
        EXPECT_NEAR(Pixel(*grey, x, 1, 1), Pixel(*grey, x, 1, 2), 1);
    }

    // A channel of 250 times 1.5 is 375, which cut to eight bits would be 119. The result must
    // stay at 240 or more, so the arithmetic has to clamp.
    Doc bright({Uniform(Part::Color, kRgb8, 4, 4, {250, 240, 10})}, 4, 4);
    bright.Ops().AdjustImage(Class::Print, Part::Color, 1.5, 1.5, 2.0, true);
    std::shared_ptr<Part> b = bright.CurrentPart(Part::Color);
    EXPECT_GE(Pixel(*b, 0, 0, 0), 240) << "no wrap-around past 255";

    Doc cmyk({Uniform(Part::Color, kCmyk8, 4, 4, {20, 120, 200, 10})}, 4, 4);
    cmyk.Ops().AdjustImage(Class::Print, Part::Color, 1.2, 1.0, 1.0, true);
    EXPECT_EQ(cmyk.CurrentPart(Part::Color)->GetPixelType(), kCmyk8);
}

// One call for all classes yields a single new state: id 2, two states in all, and classes 1, 2
// and 4 each marked with state id 2. CreateForegroundWhite below behaves differently.
TEST(AdjustImage, AllClassesChangeInOneState)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 16, 12, 100, Part::Color, true);
    ImageOperations ops(&doc);
    EXPECT_EQ(ops.AdjustImage(Class::All, Part::Color, 1.1, 1.0, 1.0, true), 2);
    EXPECT_EQ(doc.GetImages().size(), 2u);
    auto state = doc.GetImage(2);
    for (std::int32_t k : {1, 2, 4})
        EXPECT_EQ(state->GetClass(k)->GetStateId(), 2);
}

// Without invert, only exact white (or CMYK without any ink) is picked, and one step off gives 0.
// With invert, neutral pixels give their darkness: grey 100 gives 255 - 100 = 155, black ink 40
// gives 255 - 40 = 215.
TEST(CreateForegroundWhite, PicksWhitePixelsAndHonoursAlpha)
{
    struct Case {
        const char* name;
        PixelType type;
        std::vector<int> pixel;
        bool invert;
        // Scales the white and truncates: 50 percent of 255 is 127.5 and gives 127, 80 percent
        // gives 204.
        int percentage;
        // Alpha limits the result: 0 gives no white at all, and 128 on a fully white pixel gives
        // 128.
        int alpha;
        int expected;
    } cases[] = {
        {"white 100", kRgb8, {255, 255, 255}, false, 100, 255, 255},
        {"almost white", kRgb8, {255, 255, 254}, false, 100, 255, 0},
        {"white 0", kRgb8, {255, 255, 255}, false, 0, 255, 0},
        {"white 50", kRgb8, {255, 255, 255}, false, 50, 255, 127},
        {"white 80", kRgb8, {255, 255, 255}, false, 80, 255, 204},
        {"cmyk no ink", kCmyk8, {0, 0, 0, 0}, false, 100, 255, 255},
        {"cmyk some black", kCmyk8, {0, 0, 0, 1}, false, 100, 255, 0},
        {"grey white", kGray8, {255}, false, 100, 255, 255},
        {"grey black", kGray8, {0}, false, 100, 255, 0},
        {"invert neutral", kRgb8, {100, 100, 100}, true, 100, 255, 155},
        {"invert not neutral", kRgb8, {100, 100, 101}, true, 100, 255, 0},
        {"invert cmyk", kCmyk8, {0, 0, 0, 40}, true, 100, 255, 215},
        {"invert grey", kGray8, {100}, true, 100, 255, 155},
        {"transparent white", kRgb8, {255, 255, 255}, false, 100, 0, 0},
        {"half transparent white", kRgb8, {255, 255, 255}, false, 100, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d({Uniform(Part::Color, c.type, 3, 2, c.pixel), Uniform(Part::Alpha, kGray8, 3, 2, {c.alpha})}, 3, 2);
        d.Ops().CreateForegroundWhite(Class::Print, false, c.invert, c.percentage, true);
        std::shared_ptr<Part> h = d.CurrentPart(Part::Highlight);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->GetPixelType(), kGray8);
        EXPECT_EQ(Pixel(*h, 2, 1, 0), c.expected);
        EXPECT_EQ(h->GetString("Colorspace"), "Gray");
        EXPECT_EQ(h->GetString("SamplesPerPixel"), "1");
    }
}

// Unlike AdjustImage, this makes one state per class: state 1 plus three gives a last id of 4. The
// last state still has the highlights of all three classes, so each state builds on the one
// before.
TEST(CreateForegroundWhite, AllClassesGetAStateEach)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 16, 12, 100, Part::Color, true);
    ImageOperations ops(&doc);
    const std::int32_t id = ops.CreateForegroundWhite(Class::All, false, false, 100, true);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(doc.GetImages().size(), 4u);
    auto last = doc.GetImage(4);
    for (std::int32_t k : {1, 2, 4})
        EXPECT_TRUE(last->GetClass(k)->GetPart(Part::Highlight)) << k;
}

namespace {

// A 9 x 7 logo: white background touching all edges, a red ring, a white
// hole inside the ring.
std::shared_ptr<Part> Logo()
{
    // Background and hole have the same white and differ only in being connected to the seed at
    // the corner or not, which is what separates the two kinds of fill. The ring is 5 x 5 pixels
    // and the hole the single pixel (4, 3).
    return MakePart(Part::Color, kRgb8, 9, 7, [](int x, int y, int c) {
        const bool ring = x >= 2 && x <= 6 && y >= 1 && y <= 5;
        const bool hole = x >= 4 && x <= 4 && y >= 3 && y <= 3;
        if (ring && !hole)
            return c == 0 ? 200 : 20;
        return 255;
    });
}

} // namespace

TEST(Transparency, BorderFillKeepsEnclosedAreasAndColourFillTakesAll)
{
    Doc border({Logo(), Uniform(Part::Underbase, kGray8, 9, 7, {255})}, 9, 7);
    // Held from before the operation, so that the check further down can tell an underbase edited
    // in place from one edited in a copy.
    auto sourceUnder = border.CurrentPart(Part::Underbase);
    border.Ops().BorderToTransparent(Class::Print, 0, 0, 0.0, true);
    std::shared_ptr<Part> a = border.CurrentPart(Part::Alpha);
    ASSERT_TRUE(a);
    EXPECT_EQ(Pixel(*a, 0, 0, 0), 0) << "background";
    EXPECT_EQ(Pixel(*a, 8, 6, 0), 0) << "background, far corner";
    EXPECT_EQ(Pixel(*a, 2, 1, 0), 255) << "ring";
    EXPECT_EQ(Pixel(*a, 4, 3, 0), 255) << "enclosed white stays";
    std::shared_ptr<Part> u = border.CurrentPart(Part::Underbase);
    EXPECT_EQ(Pixel(*u, 0, 0, 0), 0) << "no white where transparent";
    EXPECT_EQ(Pixel(*u, 2, 1, 0), 255);
    EXPECT_EQ(Pixel(*sourceUnder, 0, 0, 0), 255) << "the source state is untouched";
    EXPECT_EQ(border.CurrentPart(Part::Color), border.doc.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Color));

    // The same seed and tolerance as above, so the one difference is that matching pixels need not
    // be connected to the seed.
    Doc colour({Logo()}, 9, 7);
    colour.Ops().ColorToTransparent(Class::Print, 0, 0, 0.0, true);
    a = colour.CurrentPart(Part::Alpha);
    EXPECT_EQ(Pixel(*a, 4, 3, 0), 0) << "the enclosed white goes too";
    EXPECT_EQ(Pixel(*a, 2, 1, 0), 255);
}

// All three channels differ by the same amount, which tells a Euclidean distance from other
// measures. A difference of 5 is sqrt(75), about 8.7, within the tolerance of 10; 6 is sqrt(108),
// about 10.4, outside it. A per-channel maximum would accept both, a sum (15 and 18) neither.
TEST(Transparency, ToleranceIsADistanceInRgb)
{
    for (int diff : {5, 6}) {
        SCOPED_TRACE(diff);
        auto color = MakePart(Part::Color, kRgb8, 3, 1, [diff](int x, int, int) { return x == 2 ? 100 + diff : 100; });
        Doc d({color}, 3, 1);
        d.Ops().ColorToTransparent(Class::Print, 0, 0, 10.0, true);
        EXPECT_EQ(Pixel(*d.CurrentPart(Part::Alpha), 2, 0, 0), diff == 5 ? 0 : 255);
    }
}

TEST(Transparency, ExistingTransparencyIsKeptAndATransparentSeedChangesNothing)
{
    auto color = Uniform(Part::Color, kRgb8, 4, 1, {255, 255, 255});
    // Opacity is 0, 255, 255, 128 over one uniform white, so colour alone cannot stop a fill; only
    // the alpha values can. The first call starts on the transparent pixel and must change
    // nothing, the second on an opaque one.
    auto alpha = MakePart(Part::Alpha, kGray8, 4, 1, [](int x, int, int) { return x == 0 ? 0 : x == 3 ? 128 : 255; });
    Doc d({color, alpha}, 4, 1);
    d.Ops().BorderToTransparent(Class::Print, 0, 0, 0.0, true);
    std::shared_ptr<Part> a = d.CurrentPart(Part::Alpha);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel(*a, x, 0, 0), Pixel(*alpha, x, 0, 0));
    d.Ops().BorderToTransparent(Class::Print, 1, 0, 0.0, true);
    a = d.CurrentPart(Part::Alpha);
    EXPECT_EQ(Pixel(*a, 1, 0, 0), 0);
    EXPECT_EQ(Pixel(*a, 2, 0, 0), 0);
    EXPECT_EQ(Pixel(*a, 3, 0, 0), 128) << "a different opacity is not filled";
}

TEST(CreateBackingWhite, FullModeFollowsAlphaAndWhiteLevel)
{
    auto color = Uniform(Part::Color, kRgb8, 3, 1, {10, 20, 30});
    auto alpha = MakePart(Part::Alpha, kGray8, 3, 1, [](int x, int, int) { return x == 0 ? 0 : x == 1 ? 128 : 255; });
    struct Case {
        int level;
        // Expected white for the opaque pixel. The values are not a plain share of 255: level 80
        // gives 203 and not 204, and level 0 gives 128, more than the 114 of level 50. They cannot
        // be replaced by a simple formula.
        int opaque;
    } cases[] = {{100, 255}, {80, 203}, {50, 114}, {0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Doc d({color, alpha}, 3, 1);
        UnderbaseAdjustment adj;
        adj.m_values[UnderbaseAdjustment::White] = c.level;
        d.Ops().CreateBackingWhite(Class::Print, 1, 1, 1, 1, false, true, &adj, nullptr, nullptr, 1);
        std::shared_ptr<Part> w = d.CurrentPart(Part::Underbase);
        ASSERT_TRUE(w);
        EXPECT_EQ(Pixel(*w, 0, 0, 0), 0) << "no white where alpha is 0";
        EXPECT_EQ(Pixel(*w, 2, 0, 0), c.opaque);
        // The half transparent pixel is checked only at full white, where the result is the alpha
        // value itself.
        if (c.level == 100) {
            EXPECT_EQ(Pixel(*w, 1, 0, 0), 128);
        }
        EXPECT_EQ(w->GetString("Colorspace"), "Gray");
        EXPECT_EQ(w->GetInt("SamplesPerPixel"), 1);
        EXPECT_EQ(d.CurrentPart(Part::Color), color) << "the Color part is shared without profiles";
        EXPECT_EQ(d.CurrentPart(Part::Alpha), alpha);
    }
    Doc noAlpha({color}, 3, 1);
    noAlpha.Ops().CreateBackingWhite(Class::Print, 1, 1, 1, 1, false, true, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(Pixel(*noAlpha.CurrentPart(Part::Underbase), 1, 0, 0), 255);
}

TEST(CreateBackingWhite, ContentModeAndColourCorrections)
{
    struct Case {
        const char* name;
        std::vector<int> pixel;
        int index;
        int adjustment;
        int whiteLevel;
        // The colour after the corrections but before it is turned to grey. Reds 30 raises the
        // empty channels of pure red to 76 (30 percent of 255, truncated), and cyans 10 raises red
        // to 25. In the near-white case each channel loses 125 instead of being halved.
        std::vector<int> corrected;
    } cases[] = {
        {"neutral", {200, 100, 50}, -1, 0, 100, {200, 100, 50}},
        {"reds 30", {255, 0, 0}, UnderbaseAdjustment::Reds, 30, 100, {255, 76, 76}},
        {"cyans 10", {0, 255, 255}, UnderbaseAdjustment::Cyans, 10, 100, {25, 255, 255}},
        {"near white at level 50", {250, 248, 246}, -1, 0, 50, {125, 123, 121}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d({Uniform(Part::Color, kRgb8, 2, 2, c.pixel), Uniform(Part::Alpha, kGray8, 2, 2, {255})}, 2, 2);
        UnderbaseAdjustment adj;
        // An index of -1 leaves the colour corrections at their defaults, so only the white level
        // is set.
        if (c.index >= 0)
            adj.m_values[c.index] = c.adjustment;
        adj.m_values[UnderbaseAdjustment::White] = c.whiteLevel;
        d.Ops().CreateBackingWhite(Class::Print, 1, 1, 1, 1, true, true, &adj, nullptr, nullptr, 1);
        const auto& p = c.corrected;
        // Fixed-point luma with 15 fraction bits: the weights add up to 32768, so white stays 255,
        // and 16384 rounds to nearest. For the reds case 255, 76, 76 the sum is 4260594, which
        // shifted gives 130.
        const int grey = (9798 * p[0] + 19235 * p[1] + 3735 * p[2] + 16384) >> 15;
        EXPECT_EQ(Pixel(*d.CurrentPart(Part::Underbase), 1, 1, 0), grey);
    }
    // Transparent pixels get no white.
    auto alpha = MakePart(Part::Alpha, kGray8, 2, 1, [](int x, int, int) { return x ? 255 : 0; });
    Doc d({Uniform(Part::Color, kRgb8, 2, 1, {255, 255, 255}), alpha}, 2, 1);
    d.Ops().CreateBackingWhite(Class::Print, 1, 1, 1, 1, true, true, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(Pixel(*d.CurrentPart(Part::Underbase), 0, 0, 0), 0);
    EXPECT_EQ(Pixel(*d.CurrentPart(Part::Underbase), 1, 0, 0), 255);
}

TEST(CreateBackingWhite, ColourProfileConvertsTheStartingColoursEvenWhenIdsAreNotConsecutive)
{
    // States 1 (blue) and 2 (red); state 1 is made current again, so the
    // state before the underbase-profile state is not the starting one.
    Doc d({Uniform(Part::Color, kRgb8, 2, 2, {0, 0, 255}), Uniform(Part::Alpha, kGray8, 2, 2, {255})}, 2, 2);
    auto red = std::make_shared<Class>(*d.Current(), true);
    // The pixels are overwritten in place, so the copied class must have a Color part of its own;
    // a part shared with state 1 would turn the blue starting colour red as well.
    red->GetPart(Part::Color)->GetPixels() = std::get<Rgb8Image>(Uniform(Part::Color, kRgb8, 2, 2, {255, 0, 0})->GetPixels());
    d.doc.PushClass(red);
    ASSERT_EQ(d.doc.SelectImage(1, false), 1);
    d.Ops().CreateBackingWhite(Class::Print, 1, 1, 1, 1, true, true, nullptr, BuiltinCMYK(), BuiltinCMYK(), 1);
    std::shared_ptr<Part> out = d.CurrentPart(Part::Color);
    ASSERT_EQ(out->GetPixelType(), kCmyk8);
    // Blue (the starting state), not red (the state before the underbase
    // rendering by id): cyan and no yellow.
    EXPECT_GT(Pixel(*out, 0, 0, 0), 30);
    EXPECT_LT(Pixel(*out, 0, 0, 2), 60);
}

// The cleared margin is twice the choke plus one on each side: 0 clears 1 pixel, 2 clears 5 and 3
// clears 7. Across and down are independent, and the image is large enough for the middle row and
// column to keep their 200.
TEST(ChokeBackingWhite, PullsTheUnderbackBackFromEdgesAndTransparency)
{
    struct Case {
        const char* name;
        int h, v;
        int left, top; // cleared columns at each side, rows at top and bottom
    } cases[] = {{"no choke", 0, 0, 1, 1}, {"2 across", 2, 0, 5, 1}, {"3 and 3", 3, 3, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 30, h = 24;
        Doc d({Uniform(Part::Color, kRgb8, w, h, {0, 0, 0}), Uniform(Part::Underbase, kGray8, w, h, {200})}, w, h);
        d.Ops().ChokeBackingWhite(Class::Print, nullptr, c.h, c.v, true);
        std::shared_ptr<Part> u = d.CurrentPart(Part::Underbase);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(Pixel(*u, x, h / 2, 0), (x < c.left || x >= w - c.left) ? 0 : 200) << x;
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(Pixel(*u, w / 2, y, 0), (y < c.top || y >= h - c.top) ? 0 : 200) << y;
    }
}

TEST(ChokeBackingWhite, AgreesWithTheBrickDilationOfTheTransparency)
{
    // Scattered transparent pixels and small holes; the answer worked out
    // with Leptonica's own brick dilation of the transparency framed by the
    // outside.
    const int w = 70, h = 50;
    // A fixed hash, so the pattern is the same on every run. A top byte below 6 makes about 6 in
    // 256 pixels transparent, and a hole of 3 x 2 pixels is added at (41, 21). The others get 1 to
    // 255, never 0, so no further pixel counts as transparent.
    auto alphaAt = [](int x, int y) {
        const unsigned v = unsigned(x * 7919 + y * 104729) * 2654435761u;
        return ((v >> 24) < 6 || (x > 40 && x < 44 && y > 20 && y < 23)) ? 0 : 1 + int((v >> 8) % 255);
    };
    // The values run from 1 to 255 and never reach 0, so a cleared pixel cannot be mistaken for a
    // kept one.
    auto underAt = [](int x, int y) { return 1 + (x * 3 + y * 5) % 255; };
    struct Case {
        int h, v;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {3, 1}, {7, 7}, {20, 2}, {40, 0}};
    // The last two cases have margins of 41 and 81 pixels on an image 70 wide, so nothing is left;
    // they cover a choke that reaches across the whole image.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " x " << c.v);
        Doc d({MakePart(Part::Underbase, kGray8, w, h, [&](int x, int y, int) { return underAt(x, y); }),
               MakePart(Part::Alpha, kGray8, w, h, [&](int x, int y, int) { return alphaAt(x, y); })},
              w, h);
        d.Ops().ChokeBackingWhite(Class::Print, nullptr, c.h, c.v, true);
        std::shared_ptr<Part> u = d.CurrentPart(Part::Underbase);

        // X and Y are the reach in pixels, and a brick of 2 * X + 1 spreads that far to either
        // side: a choke of 3 reaches 7 with a brick of 15. The border is as wide as the larger
        // reach.
        const int X = 2 * c.h + 1, Y = 2 * c.v + 1, border = std::max(X, Y);
        PIX* clear = pixCreate(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (alphaAt(x, y) == 0)
                    pixSetPixel(clear, x, y, 1);
        // The border pixels are set, so the outside counts as transparent and the image edges are
        // choked like any hole.
        PIX* framed = pixAddBorder(clear, border, 1);
        PIX* spread = pixDilateBrick(nullptr, framed, 2 * X + 1, 2 * Y + 1);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                l_uint32 on = 0;
                // The spread image still has its border, so image coordinates are shifted by it.
                pixGetPixel(spread, x + border, y + border, &on);
                // Mismatches are counted, giving one failure per case instead of up to 3500. A
                // kept pixel must have its exact former value, not merely be nonzero.
                wrong += Pixel(*u, x, y, 0) != (on ? 0 : underAt(x, y));
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Pixel(*d.CurrentPart(Part::Alpha), 5, 7, 0), alphaAt(5, 7));
        pixDestroy(&clear);
        pixDestroy(&framed);
        pixDestroy(&spread);
    }
}

TEST(ChokeBackingWhite, TransparencyHighlightAndResolution)
{
    const int w = 20, h = 20;
    // One transparent pixel among pixels of alpha 1, the smallest value that is not transparent.
    // With a choke of 0 it clears the 3 x 3 block around it, diagonals included, and leaves the
    // pixel two steps away.
    auto alpha = MakePart(Part::Alpha, kGray8, w, h, [](int x, int y, int) { return (x == 10 && y == 10) ? 0 : 1; });
    // The bits 0x0F do not overlap the underbase's 0xF0, so joining them gives 0xFF, whereas
    // taking the larger value would give 0xF0.
    auto highlight = MakePart(Part::Highlight, kGray8, w, h, [](int x, int, int) { return x == 15 ? 0x0F : 0; });
    Doc d({Uniform(Part::Color, kRgb8, w, h, {0, 0, 0}), Uniform(Part::Underbase, kGray8, w, h, {0xF0}), alpha,
           highlight},
          w, h);
    d.Ops().ChokeBackingWhite(Class::Print, nullptr, 0, 0, true);
    std::shared_ptr<Part> u = d.CurrentPart(Part::Underbase);
    EXPECT_EQ(Pixel(*u, 10, 10, 0), 0);
    EXPECT_EQ(Pixel(*u, 9, 9, 0), 0) << "one pixel around a transparent pixel";
    EXPECT_EQ(Pixel(*u, 8, 10, 0), 0xF0) << "alpha 1 is not transparent";
    EXPECT_EQ(Pixel(*u, 15, 5, 0), 0xFF) << "highlight laid in by OR";

    // The parts are stamped at 100 dpi, so 200 doubles the pixel size. Underbase and Alpha are
    // both scaled and stay aligned, while Color keeps its own size.
    Dimension twice = Dpi(200, 200);
    d.Ops().ChokeBackingWhite(Class::Print, &twice, 0, 0, true);
    u = d.CurrentPart(Part::Underbase);
    EXPECT_EQ(u->GetWidth(), 2 * w);
    EXPECT_EQ(d.CurrentPart(Part::Alpha)->GetWidth(), 2 * w);
    EXPECT_EQ(d.CurrentPart(Part::Color)->GetWidth(), w) << "colour untouched";
}

TEST(ChokeBackingWhite, MakesTheUnderbaseFirstWhenMissing)
{
    // With no Alpha and no Underbase, the white is made first and then choked within the same
    // state, so the caller sees one new state and not two. The edge pixel at 0 shows that the
    // choke did run.
    Doc d({Uniform(Part::Color, kRgb8, 10, 10, {255, 255, 255})}, 10, 10);
    const std::int32_t id = d.Ops().ChokeBackingWhite(Class::Print, nullptr, 0, 0, true);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(d.doc.GetImages().size(), 2u) << "the underbase state, replaced by the choked class";
    EXPECT_EQ(Pixel(*d.CurrentPart(Part::Underbase), 5, 5, 0), 255);
    EXPECT_EQ(Pixel(*d.CurrentPart(Part::Underbase), 0, 5, 0), 0);
}

} // namespace color_ops_test
