// The application's libraries across two starts (two processes).

#include <cstdlib>

#include <lcms2.h>
#include <unistd.h>

#include "config/import_object.h"
#include "config/libraries.h"
#include "config_test_support.h"
#include "profile_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace libraries_test {

using namespace Velbrook;
using namespace VelbrookTest;

namespace {

// Gives the text of a curve file with 256 values. Integer division makes them climb from 0 to 180:
// i = 128 gives 128 * 180 / 255 = 90, and i = 255 gives 180. The Name header is what the first
// phase later passes to FindByName.
std::string CurveText()
{
    std::string text = "%% Velbrook Color Transfer file\n%% Version 1.0\n%% Name Program curve\n/Wtransarray [";
    for (int i = 0; i < 256; ++i)
        text += (i ? " " : "") + std::to_string(i * 180 / 255);
    return text + "] def\n";
}

// Builds a gray profile in memory and returns its bytes. The description matters to the callers:
// the profile is later looked up by it as its name.
std::string GrayProfile(const char* description)
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // Little CMS stores its own copy of the curve in the profile, so the curve can be freed before
    // the profile is saved.
    cmsFreeToneCurve(gamma);
    DescribeProfile(h, description);
    return SaveProfile(h);
}

} // namespace

// "InkSets" holds what the registry holds: an ink set registered without
// the library (added in the colour settings) is written, one unregistered
// since (deleted there) is not, even though the library still has it.
TEST(ConfigLibraries, SaveWritesTheRegisteredInkSets)
{
    ScratchFolder folder;
    ConfigLibraries libraries;
    auto kept = Printer::InkSet::Create();
    kept->SetName("Library and registry");
    ASSERT_TRUE(libraries.inkSets.Add(kept));
    auto added = Printer::InkSet::Create();
    added->SetName("Registry only");
    ASSERT_TRUE(Printer::InkSet::RegisterObject(added));
    auto deleted = Printer::InkSet::Create();
    deleted->SetName("Deleted in the dialog");
    ASSERT_TRUE(libraries.inkSets.Add(deleted));
    IndexedClassPtr gone = deleted;
    ASSERT_TRUE(IndexedClassBase::Unregister(gone, Printer::InkSet::TypeKey()));

    ASSERT_TRUE(libraries.Save(folder.Path()));
    const std::string text = ReadText(folder / "InkSets");
    // The two expected names are searched with their tags, the unwanted one as bare text, so that
    // it is caught wherever it might be written.
    EXPECT_NE(std::string::npos, text.find("<Name>Library and registry</Name>"));
    EXPECT_NE(std::string::npos, text.find("<Name>Registry only</Name>"));
    EXPECT_EQ(std::string::npos, text.find("Deleted in the dialog"));
    // The registry belongs to the process and not to `libraries`, so the two ink sets still
    // registered are taken out for the tests that follow. A failed ASSERT above returns before
    // this point.
    IndexedClassPtr drop = added;
    IndexedClassBase::Unregister(drop, Printer::InkSet::TypeKey());
    drop = kept;
    IndexedClassBase::Unregister(drop, Printer::InkSet::TypeKey());
}

// The scratch folder is all that passes from one child to the other; names held in memory end with
// the first process. The order of the phases therefore matters: "second" looks for what "first"
// saved.
TEST(ConfigLibraries, ASecondStartFindsNamesImportsAndInkSets)
{
    ScratchFolder folder;
    WriteText(folder / "program/profiles/white.lin", CurveText());
    WriteText(folder / "program/profiles/gray.icc", GrayProfile("Program gray"));
    for (const char* phase : {"first", "second"}) {
        const fs::path log = folder / (std::string(phase) + ".log");
        EXPECT_EQ(0, RunTestInChild({{"VELBROOK_LIBRARIES_PHASE", phase},
                                     {"VELBROOK_LIBRARIES_DIR", folder.Path().string()}},
                                    "ConfigLibrariesChildProcess.Phase", log))
            << phase << ":\n"
            << ReadText(log);
    }
}

// A child that skips its test, or whose filter names no test, exits with 0
// but has not passed: the helper says so.
TEST(ConfigLibraries, ChildHelperCountsOnlyAPassedTest)
{
    ScratchFolder folder;
    // With no variables passed, Phase takes its skip branch.
    EXPECT_NE(0, RunTestInChild({}, "ConfigLibrariesChildProcess.Phase", folder / "skipped.log"))
        << ReadText(folder / "skipped.log");
    EXPECT_NE(0, RunTestInChild({}, "NoSuchSuite.NoSuchTest", folder / "none.log")) << ReadText(folder / "none.log");
}

// Plays both starts, chosen by the phase variable. Both load the same folders. The first then
// changes and saves, and the second checks what came back.
TEST(ConfigLibrariesChildProcess, Phase)
{
    const char* phase = std::getenv("VELBROOK_LIBRARIES_PHASE");
    const char* dir = std::getenv("VELBROOK_LIBRARIES_DIR");
    if (!phase || !dir)
        GTEST_SKIP() << "runs as the child of ASecondStartFindsNamesImportsAndInkSets";
    const fs::path folder(dir);
    const fs::path user = folder / "user";
    ConfigLibraries libraries;
    // In the first phase the user folder does not exist yet, so the curve and the gray profile
    // come from the program's folder.
    libraries.Load(user, folder / "program/profiles");
    CurveInfoPtr curve;
    Color::ProfilePtr gray;
    if (std::string(phase) == "first") {
        ASSERT_TRUE(CurveInfo::FindByName("Program curve", curve));
        ASSERT_TRUE(Color::Profile::FindByName("Program gray", gray));
        EXPECT_EQ(2u, libraries.profiles.GetObjects().size());  // sRGB and gray
        // The header in white.lin says "Program curve", so finding "White ink" in the second phase
        // shows that the name came back through the saved library.
        ASSERT_TRUE(curve->SetName("White ink"));
        curve->SetDescription("Underbase, 2026");
        // A profile from outside is imported into the user's folder.
        const std::string bytes = GrayProfile("Imported gray");
        Color::ProfilePtr imported;
        ASSERT_EQ(kLoadedNew, Color::Profile::LoadFromData(Blob(bytes.size(), bytes.data(), "profile1"), imported));
        // The profile was loaded from memory and has no file of its own. Importing it before Save
        // gives it one that the next start can load: the second phase expects "Imported gray.icc",
        // the profile's name with the first of the listed extensions.
        ASSERT_TRUE(ImportObject(imported, "Profiles", "icc,icm", user));
        libraries.profiles.Add(imported);
        auto inkSet = Printer::InkSet::Create();
        inkSet->SetName("Shop ink set");
        inkSet->SetDefaultCurveAndProfile(Printer::InkSet::kUnderbase, curve, imported);
        ASSERT_TRUE(libraries.inkSets.Add(inkSet));
        ASSERT_TRUE(libraries.Save(user));
    } else {
        ASSERT_TRUE(CurveInfo::FindByName("White ink", curve));
        EXPECT_EQ("Underbase, 2026", curve->GetDescription());
        Color::ProfilePtr imported;
        ASSERT_TRUE(Color::Profile::FindByName("Imported gray", imported));
        EXPECT_EQ((user / "data/Profiles/Imported gray.icc").string(), imported->GetSource());
        Printer::InkSetPtr inkSet;
        ASSERT_TRUE(Printer::InkSet::FindByName("Shop ink set", inkSet));
        auto pair = inkSet->GetProfileAndCurve(Printer::InkSet::Selector(), Printer::InkSet::kUnderbase, true);
        // These compare pointers: the loaded ink set must refer to the very objects found by name,
        // not to equal copies.
        EXPECT_EQ(curve, pair.first);
        EXPECT_EQ(imported, pair.second);
        EXPECT_EQ(1u, libraries.inkSets.GetObjects().size());
    }
}

} // namespace libraries_test
