#include "pipeline/profile_lookup.h"

#include <gtest/gtest.h>

#include "config/profile.h"
#include "image/image.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace profile_lookup_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;

class ProfileLookupTest : public ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        cmyk = File("press.icc", CmykProfileBytes()).string();
        swop = File("swop.icc", SwopProfileBytes()).string();
        srgb = File("srgb.icc", SrgbProfileBytes()).string();
        curve = File("curve.lin", CurveText()).string();
        notIcc = File("text.icc", "this is no profile").string();
        missing = (dir / "missing.icc").string();
    }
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
        EXPECT_EQ(p.layers, LayersFromSettings(s));
        EXPECT_EQ(p.colorPrinted, c.color);
        EXPECT_EQ(p.underbaseOwnLayer, c.ownWhite);
        EXPECT_EQ(p.underbaseRidesWithColor, c.rides);
        EXPECT_EQ(p.highlightPrinted, c.highPrinted);
        EXPECT_EQ(p.highlightOwnLayer, c.ownHigh);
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
             s.GenerateUnderbase = true;
             s.UnderbaseLinearization = curve;
         },
         "RGB", true, true, true, false, nullptr},
        {"underbase apart, one profile file",
         [&](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.UnderbaseICCProfile = s.ColorICCProfile;
         },
         "RGB", true, true, false, true, nullptr},
        {"only the underbase",
         [&](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.OnlyPrintUnderbase = true;
             s.ColorICCProfile = missing;
         },
         "RGB", true, true, false, true, nullptr},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s = Settings();
        c.change(s);
        PrintJob job;
        ColorProfiles out;
        const bool ok = LookUpOutputProfiles(&job, s, MakeLayerPlan(s), c.colorspace, out);
        EXPECT_EQ(ok, c.ok) << c.name << "\n" << AllLines(job);
        if (!ok) {
            EXPECT_TRUE(HasLine(job, 3, c.line)) << c.name << "\n" << AllLines(job);
            continue;
        }
        EXPECT_EQ(out.iccOn, c.iccOn) << c.name;
        EXPECT_EQ(out.profilesDiffer, c.differ) << c.name;
        EXPECT_EQ(bool(out.sharedIcc), c.shared) << c.name;
        if (!c.iccOn) {
            EXPECT_TRUE(Lines(job).empty()) << c.name;
        }
    }
}

TEST_F(ProfileLookupTest, IccObjectsCarryNameSourceAndBytes)
{
    ZentroJobSettings s = Settings();
    s.ColorLinearization = curve;
    s.GenerateUnderbase = true;
    s.OnlyPrintUnderbase = true;
    s.UnderbaseLinearization = curve;
    PrintJob job;
    ColorProfiles out;
    ASSERT_TRUE(LookUpOutputProfiles(&job, s, MakeLayerPlan(s), "RGB", out));
    ASSERT_TRUE(out.sharedIcc);
    EXPECT_EQ(out.sharedIcc, out.underbaseIcc);
    EXPECT_EQ(out.sharedIcc->GetString("source"), swop);
    EXPECT_EQ(out.sharedIcc->GetString("name"), out.underbaseProfile->GetName());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.sharedIcc->GetData()), out.sharedIcc->GetSize()),
              SwopProfileBytes());
    EXPECT_TRUE(HasLine(job, 6, "Using ICC profile from %[source] for underbase"));
    EXPECT_TRUE(HasLine(job, 6, "Using curve from %[source] for underbase"));
    EXPECT_EQ(Image::NarrowPath(job.GetJobImpl().pipelinePath2), curve);
    EXPECT_TRUE(job.GetJobImpl().pipelinePath1.empty());
}

TEST_F(ProfileLookupTest, InputProfileByIccHandling)
{
    const auto makeDoc = [] {
        auto doc = std::make_shared<Image::ImageAPI>();
        auto cls = std::make_shared<Image::Class>(Image::Class::Print);
        auto part = std::make_shared<Image::Part>(Image::Part::Color, 3, 8, 4, 4);
        part->SetICC(Image::BuiltinSRGB());
        cls->SetPart(Image::Part::Color, part, 0);
        doc->PushClass(cls);
        return doc;
    };
    const auto icc = [](Image::ImageAPI& doc) {
        return doc.GetImage(Image::kLastState)->GetClass(Image::Class::Print)->GetPart(Image::Part::Color)->GetICC();
    };
    ZentroJobSettings s = Settings();
    PrintJob job;
    s.ICCHandling = 0;
    auto doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    EXPECT_FALSE(icc(*doc));

    s.ICCHandling = 1;
    doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    EXPECT_EQ(icc(*doc), Image::BuiltinSRGB());

    s.ICCHandling = 2;
    s.ICCProfilePath = srgb;
    doc = makeDoc();
    ASSERT_TRUE(ApplyInputProfile(&job, s, *doc));
    ASSERT_TRUE(icc(*doc));
    EXPECT_EQ(icc(*doc)->GetString("source"), srgb);
    EXPECT_TRUE(HasLine(job, 6, "Using ICC profile from %[source] for input"));

    s.ICCProfilePath = missing;
    EXPECT_FALSE(ApplyInputProfile(&job, s, *doc));
    EXPECT_TRUE(HasLine(job, 3, "Unable to find ICC profile from %[source].  Please check your settings"));
}

} // namespace

} // namespace profile_lookup_test
