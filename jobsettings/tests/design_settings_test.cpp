/*
 * Checks how designs are saved and loaded: the defaults, a round trip through archive kinds 1 to
 * 3, the layout of the XML form, older and newer format versions, and the limit on file size. The
 * tests start from SampleDesign, and LargestDesign stretches that sample to the greatest length
 * its paths and numbers can take. Files a test writes go into its own TempFolder, while files of
 * other versions come from FixtureFolder. The size tests tie measured sizes to kMaxFileSize, so a
 * format change that makes designs grow shows up there.
 */
#include "jobsettings/design_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "design_of_size.h"
#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace design_settings_test {

using namespace SettingsTest;
using Velbrook::DesignSettings;

namespace {

// Moves each field away from its default, so one that is lost in saving or loading comes back as
// the default and fails the comparison. The two-byte UTF-8 character in the path and the mixed
// case of the colour show whether text survives unaltered.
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

// Writes the same design in each kind and reads it back into a default DesignSettings. Load is not
// told the kind: it reports the one it found through its second argument.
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
    // The vectors compare names and order alike, so moving, renaming or adding an element fails
    // here. ChildNames leaves out the version attribute read above.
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
    // Starting from non-default values gives the last check its meaning: after the refused load
    // the background must still be the sample's, neither reset nor replaced.
    DesignSettings d = SampleDesign();
    EXPECT_FALSE(d.Load((FixtureFolder() / "designs" / "v3_newer.qvd").string()));
    EXPECT_EQ(d.Background.Text, "#1a2B3c");
}

// The longest path a file can be opened by (4,095 bytes: PATH_MAX less its
// end), of components of 255 bytes, every one of them a character that the
// XML form writes as six ("&quot;").
std::string LongestPath()
{
    std::string path;
    while (path.size() < 4095) {
        path += '/';
        // The room left is computed after the slash is added. Fifteen rounds give 256 bytes each,
        // 3,840 in all; the sixteenth adds a slash and 254 quotes to reach 4,095. That is 4,079
        // quotes and 16 slashes, or 4,079 * 6 + 16 = 24,490 bytes once escaped in XML.
        path.append(std::min<std::size_t>(255, 4095 - path.size()), '"');
    }
    return path;
}

// Gives 0 when stat fails, so the lower limit on the largest design also catches a file that is
// not there.
std::uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// The largest design the program writes: every path at its longest, every
// real number at its longest text, the textile colour and the two ink prices
// of the program's preferences.
DesignSettings LargestDesign()
{
    using Velbrook::Quantity;
    DesignSettings d = SampleDesign();
    const std::string path = LongestPath();
    d.FilePath = path;
    d.Background.Text = "#ffffff";
    Velbrook::ZentroJobSettings& s = d.JobSettings;
    s.MediaType.clear();   // the program sets none: it only carries one read
    // Together with FilePath this makes six long paths, 6 * 24,490 = 146,940 bytes of XML, which
    // is nearly the whole size of the file.
    s.ICCProfilePath = s.ColorICCProfile = s.UnderbaseICCProfile = s.ColorLinearization =
        s.UnderbaseLinearization = path;
    const double longest = -2.2250738585072014e-300;   // 23 characters
    const Quantity::QUnit mm(Quantity::Millimetre);
    for (Velbrook::Dimension* dim : {&s.PlatenOffset, &s.PlatenSize, &s.AlphaPoint, &s.Position, &s.OutputSize})
        dim->Set(longest, longest, mm);
    for (double* real : {&s.AlphaTolerance, &s.ColorBrightness, &s.ColorContrast, &s.ColorSaturation,
                         &s.UnderbaseBrightness, &s.UnderbaseSaturation, &s.UnderbaseUnderAlpha,
                         &s.UnderbaseUnderDark})
        *real = longest;
    s.UnderbaseChoke = Quantity(longest, mm);
    for (auto& price : s.InkPrices.Amounts)
        price.second = {longest, longest};
    return d;
}

TEST(DesignSettings, TheLargestDesignTheProgramWritesIsWithinTheBound)
{
    TempFolder tmp;
    DesignSettings largest = LargestDesign();
    const std::string xml = tmp.file("largest.qvd");
    // Kind 2, the XML form, is the one measured because escaping lengthens the paths; the loop at
    // the end checks that no kind exceeds it.
    ASSERT_TRUE(largest.Save(xml, 2));
    const std::uint64_t size = FileSize(xml);
    ::testing::Test::RecordProperty("largest_design_bytes", std::to_string(size));
    // 152 KB (the bound's comment): a change that makes designs larger
    // revisits the bound.
    EXPECT_GT(size, 150000u);
    EXPECT_LT(size, 154000u);
    // The product is formed before the division, since 3 / 2 alone would be 1 in integers. At the
    // upper limit of 154,000 bytes the result is 231,000, below the 262,144 bytes of 256 KiB.
    EXPECT_LT(size * 3 / 2, DesignSettings::kMaxFileSize) << "the bound keeps a margin of half the largest design";
    // Its job settings alone, as a run request's settings file holds them.
    const std::string settings = tmp.file("largest.qvs");
    ASSERT_TRUE(largest.JobSettings.Save(settings, 2));
    ::testing::Test::RecordProperty("largest_job_settings_bytes", std::to_string(FileSize(settings)));
    EXPECT_LT(FileSize(settings), 130000u);
    EXPECT_LT(FileSize(settings) * 3 / 2, Velbrook::ZentroJobSettings::kMaxFileSize);
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const std::string file = tmp.file("largest" + std::to_string(kind));
        ASSERT_TRUE(largest.Save(file, kind));
        EXPECT_LE(FileSize(file), size);
        DesignSettings back;
        std::string error = "untouched";
        ASSERT_TRUE(back.Load(file, error));
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(back.FilePath, largest.FilePath);
        EXPECT_EQ(back.JobSettings.UnderbaseLinearization, LongestPath());
    }
}

TEST(DesignSettings, AFileBeyondTheBoundIsRefusedAndSaysSo)
{
    TempFolder tmp;
    const std::uint64_t bound = DesignSettings::kMaxFileSize;
    EXPECT_EQ(DesignSettings::BeyondBoundText(),
              "the file is larger than 256 KiB, the most a design or template file may hold");
    const std::string atBound = tmp.file("at.qvd");
    // The two files differ by a single byte, 262,144 against 262,145, so a limit that is off by
    // one fails one of the two cases.
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(SampleDesign(), atBound, bound));
    const std::string beyond = tmp.file("beyond.qvt");
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(SampleDesign(), beyond, bound + 1));
    const std::string fifo = tmp.file("fifo.qvd");
    // Opening a FIFO for reading normally blocks until a writer opens it, and no writer comes
    // here. A load that waited would hang the test instead of returning false.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Each way of loading: by a wide path, by a narrow one, with the reason.
    using Loader = std::function<bool(DesignSettings&, const std::string&, std::string&)>;
    // The order matters: only the loader at index 2 passes the error text on, and the loop checks
    // the text for that index alone.
    const Loader loaders[] = {
        [](DesignSettings& d, const std::string& path, std::string&) {
            return d.Load(Velbrook::SerializationHelper::WidePath(path));
        },
        [](DesignSettings& d, const std::string& path, std::string&) { return d.Load(path); },
        [](DesignSettings& d, const std::string& path, std::string& error) { return d.Load(path, error); },
    };
    struct Case {
        const char* what;
        std::string path;
        bool loads;
        // The FIFO expects an empty text: it is refused without a reason, unlike the file that is
        // too large.
        std::string error;   // with the reason
    };
    const Case cases[] = {
        {"a design at the bound", atBound, true, ""},
        {"one byte beyond it", beyond, false, DesignSettings::BeyondBoundText()},
        {"a FIFO (no wait for a writer)", fifo, false, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::string(c.what) + ", way " + std::to_string(way));
            DesignSettings d;
            std::string error = "untouched";
            EXPECT_EQ(loaders[way](d, c.path, error), c.loads);
            if (way == 2) {
                EXPECT_EQ(error, c.error);
            }
            // A refused file changes nothing.
            EXPECT_EQ(d.FilePath, c.loads ? SampleDesign().FilePath : DesignSettings().FilePath);
        }
    }
}

} // namespace

} // namespace design_settings_test
