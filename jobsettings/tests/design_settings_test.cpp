#include "jobsettings/design_settings.h"

#include <gtest/gtest.h>

#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace design_settings_test {

using namespace SettingsTest;
using Velbrook::DesignSettings;

namespace {

DesignSettings SampleDesign()
{
    DesignSettings d;
    d.ScaleLocked = false;
    d.Background.Text = "#1a2B3c";
    d.FilePath = "/designs/caf\xc3\xa9 shirt.png";
    d.JobSettings = NonDefaultSettings();
    return d;
}

TEST(DesignSettings, Defaults)
{
    const DesignSettings d;
    EXPECT_EQ(d.GetRootName(), "ZentroDesign");
    EXPECT_TRUE(d.ScaleLocked);
    EXPECT_TRUE(d.Background.Text.empty());
    EXPECT_TRUE(d.FilePath.empty());
    EXPECT_TRUE(d.JobSettings == Velbrook::ZentroJobSettings());
    EXPECT_FALSE(d.HasPlacementBox());
}

TEST(DesignSettings, RoundTripsThroughEachArchiveKind)
{
    TempFolder tmp;
    DesignSettings original = SampleDesign();
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const std::string file = tmp.file("design" + std::to_string(kind) + DesignSettings::kDesignExtension);
        ASSERT_TRUE(original.Save(file, kind));
        DesignSettings back;
        int loaded = 0;
        ASSERT_TRUE(back.Load(file, &loaded));
        EXPECT_EQ(loaded, kind);
        EXPECT_EQ(back.ScaleLocked, false);
        EXPECT_EQ(back.Background.Text, "#1a2B3c");
        EXPECT_EQ(back.FilePath, original.FilePath);
        ExpectSameFields(back.JobSettings, original.JobSettings, false);
        EXPECT_TRUE(back.HasPlacementBox());
    }
}

TEST(DesignSettings, XmlFormNestsTheJobSettings)
{
    TempFolder tmp;
    DesignSettings d = SampleDesign();
    ASSERT_TRUE(d.Save(tmp.file("d.qvt"), 2));
    const auto root = ReadXml(tmp.file("d.qvt")).get_child("boost_serialization.ZentroDesign");
    EXPECT_EQ(root.get<std::string>("<xmlattr>.version"), "2");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"ScaleLocked", "Background", "FilePath", "JobSettings"}));
    EXPECT_EQ(root.get<std::string>("Background.color"), "#1a2B3c");
    EXPECT_EQ(root.get<std::string>("FilePath.path"), d.FilePath.string());
    const auto& job = root.get_child("JobSettings");
    EXPECT_EQ(job.get<std::string>("<xmlattr>.version"), "30");
    EXPECT_EQ(ChildNames(job).size(), 51u);
    EXPECT_EQ(job.get<std::string>("BaseModel"), "Z7400");
}

TEST(DesignSettings, OldVersionsLoad)
{
    for (const char* file : {"v1_design.qvd", "v2_template.qvt"}) {
        SCOPED_TRACE(file);
        DesignSettings d;
        ASSERT_TRUE(d.Load((FixtureFolder() / "designs" / file).string()));
        EXPECT_EQ(d.FilePath, "/images/shirt \xc3\xa9.png");
        EXPECT_FALSE(d.ScaleLocked);
        EXPECT_EQ(d.Background.Text, "#FF8000");
        EXPECT_EQ(d.JobSettings.Rotation, -90);
        EXPECT_EQ(d.JobSettings.BaseModel, "KT40");
        EXPECT_TRUE(d.HasPlacementBox());
    }
}

TEST(DesignSettings, ANewerVersionDoesNotLoad)
{
    DesignSettings d = SampleDesign();
    EXPECT_FALSE(d.Load((FixtureFolder() / "designs" / "v3_newer.qvd").string()));
    EXPECT_EQ(d.Background.Text, "#1a2B3c");
}

} // namespace

} // namespace design_settings_test
