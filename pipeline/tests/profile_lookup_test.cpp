/*
 * Checks how a job chooses its colour profiles and curves: the layer plan made from the settings,
 * the output profiles looked up for that plan and the input profile put on the image. The fixture
 * writes usable and broken files to the scratch folder, and Settings gives a base that the tests
 * alter. The plan from MakeLayerPlan goes into LookUpOutputProfiles. On the input side
 * FitInputProfileToImage may rewrite the settings that ApplyInputProfile then acts on, so the fit
 * has to run first. Results are read from the filled structures, the job's log and the Color part
 * of the document's last state.
 */
#include "pipeline/profile_lookup.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include "config/profile.h"
#include "image/image.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace profile_lookup_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;

// A document of one Print class whose Color part has `samples` samples of 8
// bits, the "Colorspace" `space` (none when empty) and the profile `icc`.
std::shared_ptr<Image::ImageAPI> OnePartDocument(int samples, const char* space, const std::shared_ptr<Image::ICC>& icc)
{
    auto doc = std::make_shared<Image::ImageAPI>();
    auto cls = std::make_shared<Image::Class>(Image::Class::Print);
    auto part = std::make_shared<Image::Part>(Image::Part::Color, samples, 8, 4, 4);
    if (*space)
        SetMetadataString(*part, "Colorspace", space);
    // A null profile is allowed and stands for an image without an embedded one.
    part->SetICC(icc);
    cls->SetPart(Image::Part::Color, part, 0);
    doc->PushClass(cls);
    return doc;
}

// The profile of the document's latest Color part.
std::shared_ptr<Image::ICC> ColorIcc(Image::ImageAPI& doc)
{
    return doc.GetImage(Image::kLastState)->GetClass(Image::Class::Print)->GetPart(Image::Part::Color)->GetICC();
}

class ProfileLookupTest : public ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        cmyk = File("press.icc", CmykProfileBytes()).string();
        swop = File("swop.icc", SwopProfileBytes()).string();
        srgb = File("srgb.icc", SrgbProfileBytes()).string();
        curve = File("curve.lin", CurveText()).string();
        // This file exists but cannot be read as a profile, a different failure from the path
        // below, where nothing is ever written.
        notIcc = File("text.icc", "this is no profile").string();
        missing = (dir / "missing.icc").string();
    }
    // Colour and underbase name different files, so a test can tell from the source which of the
    // two was picked.
    ZentroJobSettings Settings() const
    {
        ZentroJobSettings s;
        s.ICCHandling = ZentroJobSettings::kICCFromImage;
        s.ColorICCProfile = cmyk;
        s.UnderbaseICCProfile = swop;
        return s;
    }
    std::string cmyk, swop, srgb, curve, notIcc, missing;
};

TEST_F(ProfileLookupTest, LayerPlanFollowsTheJobsLayerSet)
{
    struct Case {
        // The first row of flags is the input, the rest is the expected plan. "only" drops colour
        // and highlight, and "with" lets the underbase ride with the colour instead of taking a
        // layer.
        bool under, only, with, high;
        bool color, ownWhite, rides, highPrinted, ownHigh;
        int count;
    } cases[] = {
        {false, false, false, false, true, false, false, false, false, 1},
        {false, false, false, true, true, false, false, true, true, 2},
        {true, false, false, true, true, true, false, true, false, 2},
        {true, true, false, true, false, true, false, false, false, 1},
        {true, false, true, false, true, false, true, false, false, 1},
        {true, false, true, true, true, false, true, true, true, 2},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s;
        s.GenerateUnderbase = c.under;
        s.OnlyPrintUnderbase = c.only;
        s.PrintUnderbaseWithColor = c.with;
        s.GenerateHighlight = c.high;
        const LayerPlan p = MakeLayerPlan(s);
        // The plan must carry the same layer set that LayersFromSettings gives on its own, or two
        // parts of a job could disagree on what is printed.
        EXPECT_EQ(p.layers, LayersFromSettings(s));
        EXPECT_EQ(p.colorPrinted, c.color);
        EXPECT_EQ(p.underbaseOwnLayer, c.ownWhite);
        EXPECT_EQ(p.underbaseRidesWithColor, c.rides);
        EXPECT_EQ(p.highlightPrinted, c.highPrinted);
        EXPECT_EQ(p.highlightOwnLayer, c.ownHigh);
        // The count is the sum of colour, own white and own highlight. With underbase and
        // highlight both on it is 1 + 1 + 0 = 2, since the highlight has no layer of its own
        // beside an own white; when the white rides along it is 1 + 0 + 1 = 2.
        EXPECT_EQ(p.LayerCount(), c.count);
    }
}

TEST_F(ProfileLookupTest, OutputProfileCases)
{
    const char* noProfile = "Unable to find ICC profile from %[source].  Please check your settings";
    const char* noCurve = "Unable to find linearization curve from %[source].  Please check your settings";
    struct Case {
        const char* name;
        std::function<void(ZentroJobSettings&)> change;
        std::string colorspace;
        bool ok, iccOn, differ, shared;
        const char* line;   // level 3 line expected on failure
    } cases[] = {
        {"CMYK input, no ICC: nothing looked up",
         [&](ZentroJobSettings& s) {
             // Both paths lead nowhere, so success shows that neither was opened. The next row has
             // the same handling with RGB input, and there the lookup is on.
             s.ICCHandling = 0;
             s.ColorICCProfile = missing;
             s.ColorLinearization = missing;
         },
         "CMYK", true, false, false, false, nullptr},
        {"RGB input with ICCHandling 0", [&](ZentroJobSettings& s) { s.ICCHandling = 0; }, "RGB", true, true, false,
         true, nullptr},
        {"empty colour profile", [&](ZentroJobSettings& s) { s.ColorICCProfile.clear(); }, "RGB", false, true, false,
         false, noProfile},
        {"not an ICC profile", [&](ZentroJobSettings& s) { s.ColorICCProfile = notIcc; }, "RGB", false, true, false,
         false, noProfile},
        {"missing curve", [&](ZentroJobSettings& s) { s.ColorLinearization = missing; }, "RGB", false, true, false,
         false, noCurve},
        {"with curve", [&](ZentroJobSettings& s) { s.ColorLinearization = curve; }, "RGB", true, true, false, true,
         nullptr},
        {"underbase apart, two profiles",
         [&](ZentroJobSettings& s) {
             // White gets its own layer and its own profile file, so the two profiles differ and
             // no single one can serve the whole job.
             s.GenerateUnderbase = true;
             s.UnderbaseLinearization = curve;
         },
         "RGB", true, true, true, false, nullptr},
        {"underbase apart, one profile file",
         [&](ZentroJobSettings& s) {
             // Same layers as above but one file for both: the profiles count as equal and one
             // object is shared.
             s.GenerateUnderbase = true;
             s.UnderbaseICCProfile = s.ColorICCProfile;
         },
         "RGB", true, true, false, true, nullptr},
        {"only the underbase",
         [&](ZentroJobSettings& s) {
             // The colour layer is not printed, so its missing profile does no harm and the
             // underbase's profile serves as the shared one.
             s.GenerateUnderbase = true;
             s.OnlyPrintUnderbase = true;
             s.ColorICCProfile = missing;
         },
         "RGB", true, true, false, true, nullptr},
    };
    for (const Case& c : cases) {
        // Every row starts from a new copy of the base settings, so the changes of one row do not
        // pile up in the next.
        ZentroJobSettings s = Settings();
        c.change(s);
        PrintJob job;
        ColorProfiles out;
        const bool ok = LookUpOutputProfiles(&job, s, MakeLayerPlan(s), c.colorspace, out);
        EXPECT_EQ(ok, c.ok) << c.name << "\n" << AllLines(job);
        if (!ok) {
            EXPECT_TRUE(HasLine(job, 3, c.line)) << c.name << "\n" << AllLines(job);
            // A failed lookup promises nothing about the output, so the remaining columns of such
            // a row are not compared.
            continue;
        }
        EXPECT_EQ(out.iccOn, c.iccOn) << c.name;
        EXPECT_EQ(out.profilesDiffer, c.differ) << c.name;
        EXPECT_EQ(bool(out.sharedIcc), c.shared) << c.name;
        if (!c.iccOn) {
            // With ICC off the job's log stays empty: no line may claim that a profile or curve is
            // in use.
            EXPECT_TRUE(Lines(job).empty()) << c.name;
        }
    }
}

TEST_F(ProfileLookupTest, IccObjectsCarryNameSourceAndBytes)
{
    ZentroJobSettings s = Settings();
    s.ColorLinearization = curve;
    s.GenerateUnderbase = true;
    // Without a colour layer the shared profile has to be the underbase's, so the source checked
    // below is swop although a colour profile is also set.
    s.OnlyPrintUnderbase = true;
    s.UnderbaseLinearization = curve;
    PrintJob job;
    ColorProfiles out;
    ASSERT_TRUE(LookUpOutputProfiles(&job, s, MakeLayerPlan(s), "RGB", out));
    ASSERT_TRUE(out.sharedIcc);
    // Compares pointers: it is one object under two names, not two equal copies.
    EXPECT_EQ(out.sharedIcc, out.underbaseIcc);
    EXPECT_EQ(out.sharedIcc->GetString("source"), swop);
    EXPECT_EQ(out.sharedIcc->GetString("name"), out.underbaseProfile->GetName());
    // Built from pointer and size because profile data contains zero bytes, at which a plain C
    // string would stop.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.sharedIcc->GetData()), out.sharedIcc->GetSize()),
              SwopProfileBytes());
    EXPECT_TRUE(HasLine(job, 6, "Using ICC profile from %[source] for underbase"));
    EXPECT_TRUE(HasLine(job, 6, "Using curve from %[source] for underbase"));
    // The underbase's curve goes into the second path. The first stays empty although
    // ColorLinearization is set, because no colour is printed.
    EXPECT_EQ(Image::NarrowPath(job.GetJobImpl().pipelinePath2), curve);
    EXPECT_TRUE(job.GetJobImpl().pipelinePath1.empty());
}

TEST_F(ProfileLookupTest, InputProfileByIccHandling)
{
    // ApplyInputProfile changes the Color part, so the successful cases each start from a new
    // document with the built-in sRGB profile embedded.
    const auto makeDoc = [] { return OnePartDocument(3, "RGB", Image::BuiltinSRGB()); };
    ZentroJobSettings s = Settings();
    PrintJob job;
    s.ICCHandling = 0;
    auto doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    // Handling 0 removes the embedded profile from the image; it does not just ignore it.
    EXPECT_FALSE(ColorIcc(*doc));

    s.ICCHandling = 1;
    doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    // The same object as before the call: handling 1 leaves the image's own profile in place.
    EXPECT_EQ(ColorIcc(*doc), Image::BuiltinSRGB());

    s.ICCHandling = 2;
    s.ICCProfilePath = srgb;
    doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    ASSERT_TRUE(ColorIcc(*doc));
    // The "source" string tells the profile loaded from the file from the embedded one, which may
    // describe the same colours.
    EXPECT_EQ(ColorIcc(*doc)->GetString("source"), srgb);
    EXPECT_TRUE(HasLine(job, 6, "Using ICC profile from %[source] for input"));

    // The document is reused here, because only the return value and the log line count.
    s.ICCProfilePath = missing;
    EXPECT_FALSE(ApplyInputProfile(&job, s, *doc));
    EXPECT_TRUE(HasLine(job, 3, "Unable to find ICC profile from %[source].  Please check your settings"));
}

// A Feedwell job's template names an input profile (ICCHandling 2). It
// stays when it is of the colour space of the job's image; otherwise the
// job takes the image's own embedded profile (1), or none (0) when the
// image has none. The last column is the profile the image then carries
// into the conversion.
TEST_F(ProfileLookupTest, TheTemplatesInputProfileGivesWayToTheImagesOwnWhenItDoesNotFit)
{
    const std::string gray = File("gray.icc", GrayProfileBytes()).string();
    const std::string srgbBytes = SrgbProfileBytes(), swopBytes = SwopProfileBytes(),
                      cmykBytes = CmykProfileBytes(), grayBytes = GrayProfileBytes();
    const char* const noFit = "ICC profile from %[source] does not fit the image's colors: not used for input";
    // Where the image's final profile comes from: the template's file, the image itself or
    // nowhere. Reported means that ApplyInputProfile fails and logs the path.
    enum Input { Template, Own, None, Reported };
    struct Case {
        const char* name;
        int handling;          // the template's ICCHandling
        std::string path;      // and its ICCProfilePath
        const char* space;     // the image's colour space ("": unknown)
        std::string embedded;  // the image's own profile; empty: none
        bool changed;
        int handlingAfter;
        Input input;
    } cases[] = {
        {"RGB profile, RGB image with its own", 2, srgb, "RGB", srgbBytes, false, 2, Template},
        {"RGB profile, RGB image without", 2, srgb, "RGB", "", false, 2, Template},
        {"RGB profile, CMYK image with its own", 2, srgb, "CMYK", swopBytes, true, 1, Own},
        {"RGB profile, CMYK image without", 2, srgb, "CMYK", "", true, 0, None},
        {"RGB profile, grey image with its own", 2, srgb, "Gray", grayBytes, true, 1, Own},
        {"RGB profile, grey image without", 2, srgb, "Gray", "", true, 0, None},
        {"CMYK profile, RGB image with its own", 2, cmyk, "RGB", srgbBytes, true, 1, Own},
        {"CMYK profile, RGB image without", 2, cmyk, "RGB", "", true, 0, None},
        {"CMYK profile, CMYK image with another", 2, swop, "CMYK", cmykBytes, false, 2, Template},
        {"grey profile, grey image without", 2, gray, "Gray", "", false, 2, Template},
        {"grey profile, CMYK image with its own", 2, gray, "CMYK", swopBytes, true, 1, Own},
        {"the image's own profile", 1, cmyk, "RGB", srgbBytes, false, 1, Own},
        {"no input profile", 0, cmyk, "RGB", srgbBytes, false, 0, None},
        {"no profile path", 2, "", "CMYK", swopBytes, false, 2, Own},
        {"a missing profile is left for the road to report", 2, missing, "RGB", "", false, 2, Reported},
        {"not an ICC profile", 2, notIcc, "CMYK", swopBytes, false, 2, Reported},
        {"image of unknown colour space", 2, srgb, "", swopBytes, false, 2, Template},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string space(c.space);
        // An unknown space gets 4 samples like CMYK, yet its row expects no change. The fit must
        // not guess the colour space from the number of samples.
        const int samples = space == "RGB" ? 3 : space == "Gray" ? 1 : 4;
        // Kept in a variable so that later checks can compare addresses and tell the image's own
        // profile from an equal copy.
        const auto own =
            c.embedded.empty() ? nullptr : std::make_shared<Image::ICC>(c.embedded.data(), c.embedded.size());
        const auto doc = OnePartDocument(samples, c.space, own);
        ZentroJobSettings s = Settings();
        s.ICCHandling = c.handling;
        s.ICCProfilePath = c.path;
        PrintJob job;

        EXPECT_EQ(FitInputProfileToImage(&job, s, *doc), c.changed);
        EXPECT_EQ(s.ICCHandling, c.handlingAfter);
        // A change also clears the path, so the settings no longer name a profile that the job
        // does not use.
        EXPECT_EQ(s.ICCProfilePath, c.changed ? std::string() : c.path);
        EXPECT_EQ(HasLine(job, 6, noFit), c.changed) << AllLines(job);
        EXPECT_EQ(ColorIcc(*doc).get(), own.get()) << "the image is not changed here";

        // Runs on the settings as the fit left them. For an RGB profile and a CMYK image with its
        // own, handling has gone from 2 to 1 and the embedded profile stays.
        const bool applied = ApplyInputProfile(&job, s, *doc);
        EXPECT_EQ(applied, c.input != Reported) << AllLines(job);
        const auto input = ColorIcc(*doc);
        switch (c.input) {
        case Template:
            ASSERT_TRUE(input);
            EXPECT_EQ(input->GetString("source"), c.path);
            break;
        case Own:
            // This also covers handling 2 with an empty path: there is no file to load, so the
            // embedded profile is neither replaced nor removed.
            EXPECT_EQ(input.get(), own.get());
            break;
        case None:
            // Holds for an image that had a profile too: the row with handling 0 embeds one, and
            // it must be gone afterwards.
            EXPECT_FALSE(input);
            break;
        case Reported:
            // The fit left a missing or unreadable profile in the settings, so that this step can
            // name it in an error instead of the job quietly printing with another.
            EXPECT_TRUE(HasLine(job, 3, "Unable to find ICC profile from %[source].  Please check your settings"))
                << AllLines(job);
            break;
        }
    }
}

// The same choice on images as the road reads them (ReadInfo): CMYK JPEG
// files with and without an embedded profile, under a template made
// around an RGB image.
TEST_F(ProfileLookupTest, AnImageFilesEmbeddedProfileIsFoundByTheFit)
{
    const std::string swopBytes = SwopProfileBytes();
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "with a profile" : "without a profile");
        Magick::Image picture(Magick::Geometry(16, 8), Magick::Color("orange"));
        // Turns the RGB picture into CMYK before it is written, so the JPEG has four channels; the
        // check of InputColorspace below confirms it.
        picture.type(Magick::ColorSeparationType);
        if (embedded)
            picture.iccColorProfile(Magick::Blob(swopBytes.data(), swopBytes.size()));
        const fs::path path = dir / (embedded ? "with.jpg" : "without.jpg");
        picture.write(path.string());

        Image::ImageAPI doc;
        ASSERT_TRUE(doc.ReadInfo(path.wstring()));
        ASSERT_EQ(InputColorspace(doc), "CMYK");
        ZentroJobSettings s = Settings();
        s.ICCHandling = ZentroJobSettings::kICCUserSpecified;
        s.ICCProfilePath = srgb;
        PrintJob job;
        // True for both files, since an sRGB profile does not fit CMYK. Whether a profile is
        // embedded decides only what replaces it.
        EXPECT_TRUE(FitInputProfileToImage(&job, s, doc));
        EXPECT_EQ(s.ICCHandling, embedded ? ZentroJobSettings::kICCFromImage : ZentroJobSettings::kICCNone);
        EXPECT_TRUE(s.ICCProfilePath.empty());
        // Fetched after the fit, to show that the fit changed the settings and left the image's
        // profile where it was.
        const auto own = ColorIcc(doc);
        ASSERT_EQ(bool(own), embedded);
        if (own) {
            // The embedded bytes must come back whole from the JPEG, or the job would convert with
            // a damaged profile.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(own->GetData()), own->GetSize()), swopBytes);
        }
    }
}

} // namespace

} // namespace profile_lookup_test
