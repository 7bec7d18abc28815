// Ink sets, printer groups and the ink-set exchange file.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lcms2.h>
#include <unistd.h>

#include "config/import_object.h"
#include "config/inkset.h"
#include "config/inkset_exchange.h"
#include "jobs/job_file.h"
#include "config_test_support.h"
#include "profile_test_support.h"
#include "stored_zip.h"

// This file's own names: test files are compiled together in batches.
namespace inkset_test {

using namespace Velbrook;
using namespace Velbrook::Printer;
using namespace VelbrookTest;

namespace {

// The two opening comment lines of a curve file. CurveText starts its text with them, and the
// bound tests put filler directly after them, so that an oversized file still opens like a curve
// file.
const char kHead[] = "%% Velbrook Color Transfer file\n%% Version 1.0\n";

// Writes a transfer array of 256 values in which value i is i * (150 + seed) / 255 in integer
// arithmetic. Seed 4 therefore ends in 154 and seed 99 in 249, so with the seeds used here the
// values stay within 0 to 255. Two seeds differ at least in the last value, which gives each test
// curves of its own content.
std::string CurveText(int seed)
{
    std::ostringstream out;
    out << kHead << "%% Color Cyan\n/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        out << (i ? " " : "") << (i * (150 + seed) / 255);
    out << "] def\n";
    return out.str();
}

// Builds an sRGB profile with Little CMS and stores the description in it before saving it to
// bytes. The description is the sole input, so tests that need a profile with new content pass a
// text not used elsewhere.
std::string ProfileBytes(const std::string& description)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    DescribeProfile(h, description.c_str());
    return SaveProfile(h);
}

// Curves and profiles in files of a scratch folder, loaded and registered.
struct Fixture {
    ScratchFolder folder;
    // Writes name.lin and loads it through the ordinary loader, which has to report the curve as
    // new. A test must therefore pick a name and seed that nothing in the process has loaded
    // before. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    CurveInfoPtr Curve(const std::string& name, int seed)
    {
        const fs::path file = folder / (name + ".lin");
        WriteText(file, CurveText(seed));
        CurveInfoPtr curve;
        EXPECT_EQ(kLoadedNew, CurveInfo::LoadFile(file, curve)) << name;
        return curve;
    }
    // The name serves twice, as the file name and as the description inside the profile. Tests
    // rely on both: they read the file back as name.icc to compare bytes, and expect the loaded
    // profile to carry the description.
    Color::ProfilePtr Profile(const std::string& name)
    {
        const fs::path file = folder / (name + ".icc");
        WriteText(file, ProfileBytes(name));
        Color::ProfilePtr profile;
        EXPECT_EQ(kLoadedNew, Color::Profile::LoadFile(file, profile)) << name;
        return profile;
    }
};

// Gives a selector whose name differs from its quality: "1440" yields the name "1440 name". The
// round-trip test can thus tell whether both parts were kept.
InkSet::Selector Quality(const std::string& q) { return InkSet::Selector(q + " name", q); }

std::size_t FilesBelow(const fs::path& folder)
{
    std::size_t n = 0;
    // A folder that was not created counts as holding no files, because the recursive iterator
    // would throw on a missing path. Tests can then ask about a data folder whether or not an
    // import made anything in it.
    if (!fs::exists(folder))
        return 0;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        n += fs::is_regular_file(it->path());
    return n;
}

} // namespace

TEST(InkSet, SelectorsAddressEntriesByQualityAlone)
{
    auto inkSet = InkSet::Create();
    inkSet->GetSet(InkSet::Selector("First", "720"));
    // The second selector has another name but the same quality, so GetSet hands back the entry
    // made by the first call. That entry keeps the name "First", and the number of entries stays
    // at one.
    InkSet::Set& again = inkSet->GetSet(InkSet::Selector("Second", "720"));
    EXPECT_EQ("First", again.GetName());
    EXPECT_EQ(1u, inkSet->GetSets().size());
    // With role 3 and neither a profile nor a curve to store, the call has to report false.
    EXPECT_FALSE(again.SetProfileAndCurve(3, nullptr, nullptr));
}

TEST(InkSet, LookupsFallBackToTheDefaultEntryAndLighterRoles)
{
    Fixture f;
    auto light = f.Curve("ink-light", 1);
    auto dark = f.Curve("ink-dark", 2);
    auto under = f.Curve("ink-under", 3);
    auto profile = f.Profile("ink-light profile");
    auto inkSet = InkSet::Create();
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, light, profile);
    // The curve called dark is put into the light role of the "1440" entry here; the variable
    // names the curve, not the role. The ink set now has two entries with different light curves,
    // so the look-ups below show which entry answered.
    inkSet->SetProfileAndCurve(Quality("1440"), InkSet::kLight, dark, nullptr);

    // A quality without an entry uses the first (the default entry).
    auto pair = inkSet->GetProfileAndCurve(Quality("360"), InkSet::kLight, false);
    EXPECT_EQ(light, pair.first);
    EXPECT_EQ(profile, pair.second);
    EXPECT_EQ(dark, inkSet->GetProfileAndCurve(Quality("1440"), InkSet::kLight, false).first);

    // The light curve is set in each case, and the two flags add the dark and underbase curves.
    // The role and darkShirt are what is asked for, and expected is the curve that has to come
    // back.
    struct Case {
        bool withDark, withUnder;
        int role;
        bool darkShirt;
        CurveInfoPtr expected;
    };
    // On a dark shirt the underbase falls back to the dark curve and then to the light one. On
    // another shirt the dark curve is passed over: with light and dark set, the underbase gives
    // light. The dark role itself gives the light curve unless the shirt is dark, even when a dark
    // curve is set. Role 7 gives null rather than a fallback.
    const Case cases[] = {
        {false, false, InkSet::kUnderbase, true, light},
        {true, false, InkSet::kUnderbase, true, dark},
        {true, true, InkSet::kUnderbase, true, under},
        {true, true, InkSet::kUnderbase, false, under},
        {true, false, InkSet::kUnderbase, false, light},
        {true, true, InkSet::kDark, false, light},
        {true, true, InkSet::kDark, true, dark},
        {true, true, 7, true, nullptr},
    };
    for (const Case& c : cases) {
        // A new ink set for each case keeps the curves of one case from answering the look-up of
        // the next.
        auto set = InkSet::Create();
        set->SetDefaultCurveAndProfile(InkSet::kLight, light, nullptr);
        if (c.withDark)
            set->SetDefaultCurveAndProfile(InkSet::kDark, dark, nullptr);
        if (c.withUnder)
            set->SetDefaultCurveAndProfile(InkSet::kUnderbase, under, nullptr);
        EXPECT_EQ(c.expected, set->GetProfileAndCurve(InkSet::Selector(), c.role, c.darkShirt).first)
            << c.withDark << c.withUnder << c.role << c.darkShirt;
    }
    // These ask about the first ink set, not those of the loop. It holds the light and dark
    // curves; the underbase curve is loaded and registered but was put only into the sets of the
    // loop.
    EXPECT_TRUE(inkSet->UsesCurve(dark));
    EXPECT_FALSE(inkSet->UsesCurve(under));
    EXPECT_TRUE(inkSet->UsesProfile(profile));
    // A new ink set to which nothing was added must give a null curve, so a look-up needs no check
    // for entries beforehand.
    auto empty = InkSet::Create();
    EXPECT_FALSE(empty->GetProfileAndCurve(InkSet::Selector(), InkSet::kLight, false).first);
}

TEST(InkSet, LibraryFilesRoundTripTheReferences)
{
    Fixture f;
    auto curve = f.Curve("round-curve", 4);
    auto profile = f.Profile("round profile");
    auto inkSet = InkSet::Create();
    inkSet->SetName("Round trip set");
    inkSet->SetDescription("two entries");
    inkSet->SetModel("Z7400");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, curve, profile);
    // The second entry fills another role and has no profile, so the file has to carry an entry
    // with a curve alone beside the default entry with both.
    inkSet->SetProfileAndCurve(Quality("1440"), InkSet::kUnderbase, curve, nullptr);
    InkSetLibrary library;
    ASSERT_TRUE(library.Add(inkSet));
    std::ostringstream out;
    ASSERT_TRUE(library.WriteObjects(out));
    const std::string text = out.str();
    // These checks pin the element names and the object count in the text itself. Reading back
    // alone would not notice if writer and reader changed their names together, which would leave
    // existing library files unreadable.
    EXPECT_NE(std::string::npos, text.find("<Velbrook_Printer_InkSet_Objects>1<"));
    EXPECT_NE(std::string::npos, text.find("<IndexedClassBase class_id="));
    EXPECT_NE(std::string::npos, text.find("<UnderbaseCurve"));

    InkSetLibrary back;
    std::istringstream in(text);
    // This test reads with true and then finds the set in GetObjects with an index above 0. The
    // version-one test reads with false and takes its set from GetList.
    ASSERT_TRUE(back.ReadObjects(in, true));
    ASSERT_EQ(1u, back.GetObjects().size());
    InkSetPtr read = back.GetObjects().begin()->second;
    // Reading makes a new ink set, while its references lead back to the curve and profile objects
    // already registered in this process. That is why the set must differ from the original but
    // the curve and profile pointers compare equal below.
    EXPECT_NE(inkSet, read);
    EXPECT_GT(read->GetIndex(), 0);
    EXPECT_EQ("Round trip set", read->GetName());
    EXPECT_EQ("two entries", read->GetDescription());
    EXPECT_EQ("Z7400", read->GetModel());
    ASSERT_EQ(2u, read->GetSets().size());
    // The default entry stands before the one for "1440", so the last entry is the named one. Its
    // selector must come back with its name as well as its quality.
    EXPECT_EQ("1440 name", read->GetSets().rbegin()->first.name);
    auto pair = read->GetProfileAndCurve(InkSet::Selector(), InkSet::kLight, false);
    EXPECT_EQ(curve, pair.first);
    EXPECT_EQ(profile, pair.second);
    EXPECT_EQ(curve, read->GetProfileAndCurve(Quality("1440"), InkSet::kUnderbase, false).first);
}

TEST(InkSet, MissingFilesBecomePlaceholdersThatResolveLater)
{
    Fixture f;
    const fs::path later = f.folder / "later.lin";
    auto inkSet = InkSet::Create();
    {
        // A reference to a file that does not exist yet.
        auto placeholder = CurveInfo::Create();
        // The curve gets a source path but is never loaded, which makes it a placeholder: it
        // stands for a file that can be looked for later.
        placeholder->SetSource(later.string());
        inkSet->SetDefaultCurveAndProfile(InkSet::kLight, placeholder, nullptr);
    }
    // The look-up gives null instead of the placeholder, so callers do not receive a curve without
    // data.
    EXPECT_FALSE(inkSet->GetProfileAndCurve(InkSet::Selector(), InkSet::kLight, false).first);
    // Written without the unresolvable source.
    InkSetLibrary library;
    library.Add(inkSet);
    std::ostringstream out;
    ASSERT_TRUE(library.WriteObjects(out));
    EXPECT_EQ(std::string::npos, out.str().find("later.lin"));

    // The file now appears and is loaded as a curve object of its own. The ink set is not told
    // about it and still holds the placeholder.
    WriteText(later, CurveText(9));
    CurveInfoPtr loaded;
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(later, loaded));
    // The order of these three checks matters. UsesCurve compares what is stored and resolves
    // nothing, so it is false at first. GetProfileAndCurve then finds the loaded curve by the
    // placeholder's source and stores it in the entry, after which UsesCurve is true.
    EXPECT_FALSE(inkSet->UsesCurve(loaded));  // still the placeholder
    EXPECT_EQ(loaded, inkSet->GetProfileAndCurve(InkSet::Selector(), InkSet::kLight, false).first);
    EXPECT_TRUE(inkSet->UsesCurve(loaded));
}

TEST(InkSet, VersionOneArchivesLoadIntoTheDefaultEntry)
{
    Fixture f;
    auto curve = f.Curve("v1-curve", 5);
    // A version 1 item has six reference elements directly inside it, a profile and a curve for
    // each of the three roles, with no entries and no model. Here LightCurve alone holds
    // something: the "_source" property with the path of the registered curve. The elements are
    // read in sequence, and a class's class_id stands where the class first occurs, so neither
    // their order nor these attributes can be changed freely.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE boost_serialization>\n"
        "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
        "<Velbrook_Printer_InkSet_Objects>1</Velbrook_Printer_InkSet_Objects>\n"
        "<item class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
        "<IndexedClassBase class_id=\"1\" tracking_level=\"0\" version=\"1\"><Name>Old set</Name>"
        "<Values class_id=\"2\" tracking_level=\"0\" version=\"0\"><count>0</count><item_version>0</item_version>"
        "</Values></IndexedClassBase>\n"
        "<LightProfile class_id=\"3\" tracking_level=\"0\" version=\"0\"><count>0</count><item_version>0</item_version>"
        "</LightProfile>\n"
        "<LightCurve><count>1</count><item_version>0</item_version><item class_id=\"4\" tracking_level=\"0\" "
        "version=\"0\"><first>_source</first><second>" +
        curve->GetSource() +
        "</second></item></LightCurve>\n"
        "<DarkProfile><count>0</count><item_version>0</item_version></DarkProfile>\n"
        "<DarkCurve><count>0</count><item_version>0</item_version></DarkCurve>\n"
        "<UnderbaseProfile><count>0</count><item_version>0</item_version></UnderbaseProfile>\n"
        "<UnderbaseCurve><count>0</count><item_version>0</item_version></UnderbaseCurve>\n"
        "</item>\n</boost_serialization>\n";
    InkSetLibrary library;
    std::istringstream in(text);
    ASSERT_TRUE(library.ReadObjects(in, false));
    ASSERT_EQ(1u, library.GetList().size());
    InkSetPtr old = library.GetList()[0];
    EXPECT_EQ("Old set", old->GetName());
    // What version 1 did not store gets its empty value: the model is "", and the single entry
    // made for the old references has the empty quality of the default entry.
    EXPECT_EQ("", old->GetModel());
    ASSERT_EQ(1u, old->GetSets().size());
    EXPECT_EQ("", old->GetSets().begin()->first.quality);
    EXPECT_EQ(curve, old->GetProfileAndCurve(InkSet::Selector(), InkSet::kLight, false).first);
}

TEST(InkSet, AppliedCopiesCarryModelAndEntries)
{
    Fixture f;
    auto curve = f.Curve("copy-curve", 6);
    auto inkSet = InkSet::Create();
    inkSet->SetName("Applied set");
    // Registration gives the ink set its index and makes it part of what CopyInstances copies. The
    // edited copy is found by that same index below.
    InkSet::RegisterObject(inkSet);
    IndexedClassBase::Instances copy;
    ASSERT_TRUE(InkSet::CopyInstances(copy, InkSet::TypeKey()));
    // The square brackets add a null pointer when the index is missing, and the cast of null stays
    // null. The assertion after it therefore catches a copy that lacks this ink set.
    auto edited = std::dynamic_pointer_cast<InkSet>(copy.index[inkSet->GetIndex()]);
    ASSERT_TRUE(edited);
    edited->SetModel("Z9000");
    edited->SetDefaultCurveAndProfile(InkSet::kDark, curve, nullptr);
    // Applying writes the data of the copy into the registered object and does not replace that
    // object. The pointer held since before the copy therefore shows the new model and curve.
    ASSERT_TRUE(InkSet::ApplyInstances(copy, InkSet::TypeKey()));
    EXPECT_EQ("Z9000", inkSet->GetModel());
    // The look-up has to be for a dark shirt. For another shirt the dark role answers with the
    // light curve, which is not set here.
    EXPECT_EQ(curve, inkSet->GetProfileAndCurve(InkSet::Selector(), InkSet::kDark, true).first);
}

TEST(Group, SettersAndAssignmentCarryTheGroupData)
{
    auto inkSet = InkSet::Create();
    auto group = Group::Create();
    EXPECT_TRUE(group->SetModel("Z7400"));
    // The setters refuse an empty text or a null ink set with false and leave the value as it was:
    // after SetModel("") the model is still "Z7400".
    EXPECT_FALSE(group->SetModel(""));
    EXPECT_EQ("Z7400", group->GetModel());
    EXPECT_TRUE(group->SetPlaten("Adult"));
    EXPECT_FALSE(group->SetPlaten(""));
    EXPECT_EQ("Adult", group->GetPlaten());
    EXPECT_FALSE(group->SetInkSet(nullptr));
    EXPECT_TRUE(group->SetInkSet(inkSet));
    group->SetName("Shop floor");
    Group::RegisterObject(group);

    // An edited copy applied back keeps model, platen and ink set.
    IndexedClassBase::Instances copy;
    ASSERT_TRUE(Group::CopyInstances(copy, Group::TypeKey()));
    auto edited = std::dynamic_pointer_cast<Group>(copy.index[group->GetIndex()]);
    ASSERT_TRUE(edited);
    // The copied group points to the same ink set object as the original; the ink set is not
    // copied along with the group.
    EXPECT_EQ(inkSet, edited->GetInkSet());
    auto other = InkSet::Create();
    edited->SetModel("Z9000");
    edited->SetPlaten("Youth");
    // The new ink set was not registered. Applying the copy hands over the pointer as it is, and
    // the original group must end up with this very object.
    edited->SetInkSet(other);
    edited->SetDescription("moved");
    ASSERT_TRUE(Group::ApplyInstances(copy, Group::TypeKey()));
    EXPECT_EQ("Z9000", group->GetModel());
    EXPECT_EQ("Youth", group->GetPlaten());
    EXPECT_EQ(other, group->GetInkSet());
    EXPECT_EQ("moved", group->GetDescription());
}

TEST(Group, LooksUpAnUnregisteredInkSetBySourceThenByName)
{
    ScratchFolder scratch;
    const std::string dir = scratch.Path().string();
    auto bySource = InkSet::Create();
    bySource->SetName("Group look-up by source");
    InkSet::RegisterObject(bySource);
    // No file of this name is written in the test. The source serves purely as a text by which a
    // registered ink set can be found.
    ASSERT_TRUE(bySource->SetSource(dir + "/source.inkset"));
    auto byName = InkSet::Create();
    byName->SetName("Group look-up by name");
    InkSet::RegisterObject(byName);
    IndexedClassBase::Instances copies;
    ASSERT_TRUE(InkSet::CopyInstances(copies, InkSet::TypeKey()));
    // The copy has the index of the registered set but is another object, as in a window that
    // edits copies. With at(), a missing index throws instead of yielding a null pointer that
    // would weaken the case below.
    auto copyOfByName = std::dynamic_pointer_cast<InkSet>(copies.index.at(byName->GetIndex()));

    // A stand-in that is not registered, as a reference read back would be.
    auto standIn = [](const std::string& name, const std::string& source) {
        auto inkSet = InkSet::Create();
        inkSet->SetName(name);
        if (!source.empty())
            inkSet->SetSource(source);
        return inkSet;
    };
    struct Case {
        const char* what;
        InkSetPtr stored;
        InkSetPtr expected;
    };
    const Case cases[] = {
        {"none", nullptr, nullptr},
        {"registered, as stored", byName, byName},
        {"an editable copy, as stored", copyOfByName, copyOfByName},
        {"by source before name", standIn("Group look-up by name", dir + "/source.inkset"), bySource},
        {"by name when no source matches", standIn("Group look-up by name", dir + "/missing.inkset"), byName},
        {"by name without a source", standIn("Group look-up by name", ""), byName},
        {"neither: no ink set", standIn("Group look-up of nothing", dir + "/missing.inkset"), nullptr},
        {"an empty stand-in: no ink set", standIn("", ""), nullptr},
    };
    for (const Case& c : cases) {
        auto group = Group::Create();
        group->SetInkSet(c.stored);
        EXPECT_EQ(c.expected, group->LookUpInkSet()) << c.what;
        // LookUpInkSet leaves the group's reference untouched, unlike the curve look-up of an ink
        // set, which replaces a placeholder by what it finds.
        EXPECT_EQ(c.stored, group->GetInkSet()) << c.what << ": the stored reference stays";
    }
}

TEST(InkSetExchange, ExportWritesEachProfileOnceAndReimportAddsOnlyInkSets)
{
    Fixture f;
    auto shared = f.Profile("Exchange shared profile");
    auto curve = f.Curve("exchange-curve", 7);
    auto first = InkSet::Create();
    first->SetName("Exchange first");
    first->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, shared);
    InkSet::RegisterObject(first);
    auto second = InkSet::Create();
    second->SetName("Exchange second");
    second->SetDefaultCurveAndProfile(InkSet::kLight, curve, shared);
    // Together the two sets refer to the shared profile three times and to the curve twice. The
    // export must still hold one "profile1" and one "curve1".
    second->SetProfileAndCurve(Quality("1440"), InkSet::kDark, curve, shared);
    InkSet::RegisterObject(second);

    const fs::path file = f.folder / "out.inkset";
    ASSERT_TRUE(ExportInkSets(file, {first, second}));
    std::map<std::string, std::string> entries;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(file), entries, error)) << error;
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.first);
    // The map sorts its keys by character code, where capitals come before small letters. The
    // three library documents therefore precede the data entries, whatever their order in the
    // archive.
    EXPECT_EQ((std::vector<std::string>{"Curves", "InkSets", "Profiles", "curve1", "profile1"}), names);
    EXPECT_EQ(ReadText(f.folder / "Exchange shared profile.icc"), entries["profile1"]);
    // The export stores the name as the value of a property and not in the Name element. The
    // import later tries this preferred name and changes it if another ink set has it.
    EXPECT_NE(std::string::npos, entries["InkSets"].find("<second>Exchange first</second>"));
    EXPECT_EQ(std::string::npos, entries["InkSets"].find("<Name>Exchange first</Name>"));
    EXPECT_EQ("Exchange first", first->GetName());  // the export changed nothing

    // Back into the installation that exported it.
    ScratchFolder data;
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    ImportResult result;
    // The registry of this process still knows the profile, the curve and both ink sets. The
    // import therefore uses the registered profile and curve, while the ink sets become new
    // objects whose names need a number.
    ASSERT_TRUE(ImportInkSets(file, profiles, curves, data.Path(), result)) << result.error;
    ASSERT_EQ(2u, result.inkSets.size());
    EXPECT_EQ("Exchange first (1)", result.inkSets[0]->GetName());
    EXPECT_EQ("Exchange second (1)", result.inkSets[1]->GetName());
    std::string preferred;
    // The preferred name is of use during the import alone, so the property has to be gone from
    // the finished ink set.
    EXPECT_FALSE(result.inkSets[0]->GetProperty(Attr::PreferredName(), preferred));
    EXPECT_EQ(shared, result.inkSets[1]->GetProfileAndCurve(Quality("1440"), InkSet::kDark, true).second);
    EXPECT_EQ(curve, result.inkSets[1]->GetProfileAndCurve(Quality("1440"), InkSet::kDark, true).first);
    EXPECT_EQ(0u, FilesBelow(data.Path()));  // nothing new to store
    // By now "Exchange first" and "Exchange first (1)" are both registered, so the same file gives
    // "Exchange first (2)". Importing twice adds ink sets again and does not merge them.
    ImportResult again;
    ASSERT_TRUE(ImportInkSets(file, profiles, curves, data.Path(), again)) << again.error;
    EXPECT_EQ("Exchange first (2)", again.inkSets[0]->GetName());
}

// The other installation is a second process with a registry of its own.
TEST(InkSetExchange, AnotherInstallationGetsTheProfilesAndCurves)
{
    Fixture f;
    auto profile = f.Profile("Travelling profile");
    auto curve = f.Curve("travelling-curve", 8);
    // The curve's name is changed after loading and now differs from its file name,
    // "travelling-curve". The child can thus check that the stored file is called after the name.
    curve->SetName("Travelling curve");
    curve->SetDescription("for dark shirts");
    auto inkSet = InkSet::Create();
    inkSet->SetName("Travelling set");
    inkSet->SetDefaultCurveAndProfile(InkSet::kDark, curve, profile);
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "travel.inkset", {inkSet}));

    // An import in this process would find the profile and curve already registered and store
    // nothing, as the test before shows. The child starts with an empty registry and receives the
    // folder through the environment. It has to end with 0, and its log is shown if it does not.
    EXPECT_EQ(0, RunTestInChild({{"VELBROOK_EXCHANGE_DIR", f.folder.Path().string()}},
                                "InkSetExchangeChildProcess.Phase", f.folder / "child.log"))
        << ReadText(f.folder / "child.log");
}

TEST(InkSetExchangeChildProcess, Phase)
{
    // The variable is set by the parent test. In an ordinary run of all tests it is missing, and
    // this test skips itself because there is no exported file to read.
    const char* dir = std::getenv("VELBROOK_EXCHANGE_DIR");
    if (!dir)
        GTEST_SKIP() << "runs as the child of AnotherInstallationGetsTheProfilesAndCurves";
    const fs::path folder(dir);
    // This folder is not created here; the import has to make it along with the folders below it.
    const fs::path data = folder / "userdata";
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    ImportResult result;
    ASSERT_TRUE(ImportInkSets(folder / "travel.inkset", profiles, curves, data, result)) << result.error;
    ASSERT_EQ(1u, result.inkSets.size());
    EXPECT_EQ("Travelling set", result.inkSets[0]->GetName());
    auto pair = result.inkSets[0]->GetProfileAndCurve(InkSet::Selector(), InkSet::kDark, true);
    ASSERT_TRUE(pair.first && pair.second);
    EXPECT_EQ("Travelling profile (1)", pair.second->GetName());  // its data named it already
    EXPECT_EQ("Travelling curve", pair.first->GetName());
    EXPECT_EQ("for dark shirts", pair.first->GetDescription());
    // Profiles and curves are stored in the same folder, under the names they got in the import.
    // The profile's file name includes the "(1)", so name and file agree.
    EXPECT_EQ((data / "data/Profiles/Travelling profile (1).icc").string(), pair.second->GetSource());
    EXPECT_EQ((data / "data/Profiles/Travelling curve.lin").string(), pair.first->GetSource());
    // The profile must arrive byte for byte as it was in the sender's file, not saved anew from a
    // parsed profile.
    EXPECT_EQ(ReadText(folder / "Travelling profile.icc"), ReadText(pair.second->GetSource()));
    // The libraries passed in take up what was new, one object each.
    EXPECT_EQ(1u, profiles.GetObjects().size());
    EXPECT_EQ(1u, curves.GetObjects().size());
}

TEST(InkSetExchange, HostileFilesFailCleanly)
{
    Fixture f;
    auto profile = f.Profile("Hostile base profile");
    auto inkSet = InkSet::Create();
    inkSet->SetName("Hostile base");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, profile);
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "good.inkset", {inkSet}));
    std::map<std::string, std::string> good;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(f.folder / "good.inkset"), good, error));
    // Builds an archive from a list and not from a map, since a list can hold the same name twice.
    // The case "twice" needs that: it adds a second "profile1" behind the good one. With keepGood
    // false the archive holds just the extra entries.
    auto withEntries = [&](std::vector<std::pair<std::string, std::string>> extra, bool keepGood = true) {
        std::vector<std::pair<std::string, std::string>> all;
        if (keepGood)
            all.assign(good.begin(), good.end());
        all.insert(all.end(), extra.begin(), extra.end());
        return StoredZip::Archive(all);
    };
    const std::string goodZip = withEntries({});
    std::string truncated = ReadText(f.folder / "good.inkset");
    // A zip file has its directory at the end, so half a file has lost the list of its entries.
    truncated.resize(truncated.size() / 2);
    std::string corruptCrc = goodZip;
    // A local zip header takes 30 bytes and is followed by the name. A first name of six or seven
    // letters, such as "Curves", puts the start of the data at 36 or 37, before offset 40. The xor
    // changes that byte while the recorded checksum stays the same.
    corruptCrc[40] ^= 0x55;  // a byte of the first entry's data

    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // Each error text is looked for inside the message, so a case names just the part it depends
    // on. Several cases add one bad entry to an otherwise good file: the whole file must be
    // refused, not merely the bad entry.
    const Case cases[] = {
        {"not a zip", "hello", "File does not appear to be a Tintora inkset: The file is not a readable archive"},
        {"empty", "", "File does not appear to be a Tintora inkset: The file is not a readable archive"},
        {"truncated", truncated, "File does not appear to be a Tintora inkset"},
        {"damaged data", corruptCrc, "File does not appear to be a Tintora inkset"},
        {"parent folder", withEntries({{"../profile9", "x"}}), "unsafe name"},
        {"absolute name", withEntries({{"/tmp/profile9", "x"}}), "unsafe name"},
        {"nested traversal", withEntries({{"profile9/../../x", "x"}}), "unsafe name"},
        {"backslash", withEntries({{"..\\..\\profile9", "x"}}), "unsafe name"},
        {"twice", withEntries({{"profile1", good["profile1"]}}), "twice"},
        {"corrupt profile", withEntries({{"profile2", "not an ICC profile at all"}}), "Error reading object \"profile2\""},
        {"corrupt curve", withEntries({{"curve1", "%% nothing"}}), "Error reading object \"curve1\""},
        {"no ink sets", withEntries({{"profile1", good["profile1"]}}, false), "File does not appear to be a Tintora inkset"},
        {"broken ink sets", withEntries({{"InkSets", "<xml"}, {"profile1", good["profile1"]}}, false),
         "File does not appear to be a Tintora inkset"},
    };
    // One data folder serves all the cases, so the single count after the loop covers them
    // together. It has to be taken before the successful import further down, which stores a file
    // in the same folder.
    ScratchFolder data;
    for (const Case& c : cases) {
        Color::ProfileLibrary profiles;
        CurveLibrary curves;
        ImportResult result;
        IndexedClassBase::ReadableMaps view;
        // Counts the registered ink sets, so that the same count afterwards shows that a refused
        // file left none behind. The view is released before the import, which works on the same
        // registry.
        std::size_t inkSetsBefore = 0;
        if (IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()))
            inkSetsBefore = view.Index().size();
        view.Release();
        EXPECT_FALSE(ImportInkSetsFromBytes(c.bytes, profiles, curves, data.Path(), result)) << c.what;
        EXPECT_NE(std::string::npos, result.error.find(c.error)) << c.what << ": " << result.error;
        EXPECT_TRUE(result.inkSets.empty()) << c.what;
        ASSERT_TRUE(IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()));
        EXPECT_EQ(inkSetsBefore, view.Index().size()) << c.what;
        view.Release();
    }
    EXPECT_EQ(0u, FilesBelow(data.Path()));

    // An entry beyond the size cap is refused while it is read; the library
    // documents have a cap of their own (an XML archive of blanks costs
    // seconds and hundreds of MB per ten MB to read), and one within it is
    // read.
    std::map<std::string, std::string> entries;
    // Pairs at the cap and one byte above it show that the cap itself is still allowed. An entry
    // of unknown name such as "other" has the cap of a curve. Blanks will do as content, because
    // ReadExchangeEntries takes the entries out without parsing them.
    const struct {
        const char* name;
        std::uint64_t size;
        bool read;
    } sizes[] = {
        {"profile1", kMaxExchangeProfileSize + 1, false},
        {"profile1", kMaxExchangeProfileSize, true},
        {"curve1", kMaxExchangeCurveSize + 1, false},
        {"curve1", kMaxExchangeCurveSize, true},
        {"other", kMaxExchangeCurveSize + 1, false},
        {"InkSets", kMaxExchangeDocumentSize + 1, false},
        {"Profiles", kMaxExchangeDocumentSize + 1, false},
        {"Curves", kMaxExchangeDocumentSize + 1, false},
        {"InkSets", kMaxExchangeDocumentSize, true},
    };
    for (const auto& c : sizes) {
        const std::string bytes = StoredZip::Archive({{c.name, std::string(c.size, ' ')}});
        EXPECT_EQ(c.read, ReadExchangeEntries(bytes, entries, error)) << c.name << " " << c.size;
        if (!c.read) {
            EXPECT_NE(std::string::npos, error.find("is larger than")) << error;
        }
    }
    EXPECT_LT(kMaxExchangeDocumentSize, kMaxExchangeProfileSize);

    // Hostile display names stay inside the library folder.
    std::string hostileDoc = good["Profiles"];
    // The inner search finds the "_preferred_name" key, and the outer one starts there, so the
    // value replaced is that of this property and not an earlier use of the same text. If the key
    // is missing, the outer search fails as well and the assertion stops the test.
    const std::size_t at =
        hostileDoc.find("<second>Hostile base profile</second>", hostileDoc.find("_preferred_name"));
    ASSERT_NE(std::string::npos, at);
    hostileDoc.replace(at, std::string("<second>Hostile base profile</second>").size(),
                       "<second>../../../escaped</second>");
    // The entry gets the bytes of a profile not yet registered. With the original bytes the import
    // could use the registered profile and would write no file, so the changed name would not be
    // put to the test.
    std::string otherProfile = ProfileBytes("Hostile other profile");
    auto hostile = good;
    hostile["Profiles"] = hostileDoc;
    hostile["profile1"] = otherProfile;
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    ImportResult result;
    ASSERT_TRUE(ImportInkSetsFromBytes(StoredZip::Archive(hostile), profiles, curves, data.Path(), result))
        << result.error;
    ASSERT_EQ(1u, result.profiles.size());
    // Of the name "../../../escaped" just the last part becomes the file name.
    EXPECT_EQ((data / "data/Profiles/escaped.icc").string(), result.profiles[0]->GetSource());
    EXPECT_EQ(1u, FilesBelow(data.Path()));
    // From data/Profiles inside the data folder, three steps up lead to the parent of the data
    // folder. That is where the file would be if the name were used as it stands.
    EXPECT_FALSE(fs::exists(data.Path().parent_path() / "escaped.icc"));
}

// An imported ink set never takes a name another ink set has: neither a
// registered one's nor one in the unsaved copy of a window (`takenNames`),
// whether the file gave it a preferred name or not.
TEST(InkSetExchange, ImportedInkSetsTakeNamesNoOtherInkSetHas)
{
    Fixture f;
    // The names in registered belong to ink sets in the registry, while those in taken are merely
    // passed to the import. The case "both taken" needs the two together: "Cotton" is registered
    // and "Cotton (1)" is in taken, so "Cotton (2)" is the first free name.
    struct Case {
        const char* what;
        std::vector<std::string> registered;
        std::set<std::string> taken;
        std::string name;        // the name it was exported with
        bool preferred;          // the file keeps it as "_preferred_name"
        std::string expected;
    };
    const Case cases[] = {
        {"a free preferred name", {}, {}, "Fresh", true, "Fresh"},
        {"a registered preferred name", {"House"}, {}, "House", true, "House (1)"},
        {"a preferred name of the window's copy", {"Shirts"}, {"Cotton"}, "Cotton", true, "Cotton (1)"},
        {"both taken", {"Cotton"}, {"Cotton (1)"}, "Cotton", true, "Cotton (2)"},
        {"a registered name read without a preferred one", {"House"}, {}, "House", false, "House (1)"},
        {"a name of the copy read without a preferred one", {}, {"House"}, "House", false, "House (1)"},
        {"a free name read without a preferred one", {}, {}, "Lone", false, "Lone"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<InkSetPtr> registered;
        for (const std::string& name : c.registered) {
            auto inkSet = InkSet::Create();
            inkSet->SetName(name);
            ASSERT_TRUE(InkSet::RegisterObject(inkSet));
            registered.push_back(inkSet);
        }
        // The exported set is not registered, so its own name does not count as taken. That is why
        // "Fresh" and "Lone" can come back without a number.
        auto exported = InkSet::Create();
        exported->SetName(c.name);
        const fs::path file = f.folder / ("names" + std::to_string(++n) + ".inkset");
        ASSERT_TRUE(ExportInkSets(file, {exported}));
        std::map<std::string, std::string> entries;
        std::string error;
        ASSERT_TRUE(ReadExchangeEntries(ReadText(file), entries, error)) << error;
        // Renaming the key hides the preferred name from the import, and the real name is then
        // written into the Name element. The opening tag has 6 characters, so the text between the
        // tags starts at open + 6 and is close - open - 6 long. The document is a reference into
        // the map, so the archive built below contains the change.
        if (!c.preferred) {
            // The file names the set itself, as a hand-made file may.
            std::string& document = entries["InkSets"];
            const std::string key = "<String>_preferred_name</String>";
            const std::size_t at = document.find(key);
            ASSERT_NE(std::string::npos, at) << document;
            document.replace(at, key.size(), "<String>_note</String>");
            const std::size_t open = document.find("<Name>");
            const std::size_t close = document.find("</Name>", open);
            ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
            document.replace(open + 6, close - open - 6, c.name);
        }
        Color::ProfileLibrary profiles;
        CurveLibrary curves;
        ScratchFolder data;
        ImportResult result;
        ASSERT_TRUE(ImportInkSetsFromBytes(StoredZip::Archive(entries),
                                           profiles, curves, data.Path(), result, c.taken))
            << result.error;
        ASSERT_EQ(1u, result.inkSets.size());
        const InkSetPtr imported = result.inkSets[0];
        EXPECT_EQ(c.expected, imported->GetName());
        InkSetPtr found;
        // The new name must lead to the imported set, and the names of the earlier sets must still
        // lead to those sets. An import that took over a name would pass the check of the name
        // itself but fail here.
        ASSERT_TRUE(InkSet::FindByName(c.expected, found));
        EXPECT_EQ(imported, found);
        for (const InkSetPtr& earlier : registered) {
            ASSERT_TRUE(InkSet::FindByName(earlier->GetName(), found));
            EXPECT_EQ(earlier, found) << earlier->GetName();
        }
        registered.push_back(imported);
        // The cases use "House" and "Cotton" more than once and expect given numbers, so each case
        // has to take its ink sets out of the registry again. A set left behind would shift the
        // numbers of the next case.
        for (InkSetPtr& inkSet : registered) {
            IndexedClassPtr object = inkSet;
            inkSet.reset();
            IndexedClassBase::Unregister(object, InkSet::TypeKey());
        }
    }
}

// The "InkSets" document is read without resolving: a reference naming a
// local file (absolute, or relative with "..") is a placeholder holding its
// text, and nothing is looked up, loaded or registered for it.
TEST(InkSetExchange, TheInkSetsDocumentIsReadWithoutResolving)
{
    Fixture f;
    const fs::path outside = f.folder / "outside.icc";
    // The file exists and holds a valid profile, so a read that resolved references could load it.
    // That makes the failed searches below tell something; with a missing file they would fail in
    // either case.
    WriteText(outside, ProfileBytes("Never to be loaded"));
    auto profile = f.Profile("Unresolved read profile");
    auto inkSet = InkSet::Create();
    inkSet->SetName("Unresolved read");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, profile);
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "read.inkset", {inkSet}));
    std::map<std::string, std::string> entries;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(f.folder / "read.inkset"), entries, error)) << error;
    for (const std::string& reference : {outside.string(), std::string("../outside.icc")}) {
        // A copy for each reference, since the replacement would otherwise remove the text that
        // the next round looks for. In an exchange file a reference holds an entry name such as
        // "profile1" where a library file has a path.
        std::string document = entries["InkSets"];
        const std::size_t at = document.find("<second>profile1</second>");
        ASSERT_NE(std::string::npos, at);
        document.replace(at, std::string("<second>profile1</second>").size(), "<second>" + reference + "</second>");
        InkSetLibrary library;
        ASSERT_TRUE(ReadExchangeInkSets(document, library)) << reference;
        ASSERT_EQ(1u, library.GetList().size());
        // StoredProfile shows what the entry holds. GetProfileAndCurve would not do here, because
        // it tries to resolve a placeholder and so would change what is being checked.
        const Color::ProfilePtr stored = library.GetList()[0]->GetSets().begin()->second.StoredProfile(InkSet::kLight);
        ASSERT_TRUE(stored) << reference;
        // Registered objects have an index above 0, so 0 shows that the placeholder did not enter
        // the registry.
        EXPECT_EQ(0, stored->GetIndex()) << reference;
        EXPECT_EQ(reference, stored->GetSource());
        EXPECT_FALSE(stored->IsLoaded()) << reference;
        Color::ProfilePtr found;
        EXPECT_FALSE(Color::Profile::FindBySource(outside.string(), found)) << reference;
        EXPECT_FALSE(Color::Profile::FindByName("Never to be loaded", found)) << reference;
    }
    // Outside such a read, a library file's references are resolved as before.
    EXPECT_FALSE(Printer::Detail::UnresolvedReads::Active());
}

// An exchange file whose references name files outside it imports with
// those roles empty: a role keeps what it found in the file and nothing of a
// reference that found nothing, also when its other reference found nothing.
TEST(InkSetExchange, ReferencesOutsideTheFileLeaveTheirRolesEmpty)
{
    Fixture f;
    const fs::path outside = f.folder / "local.icc";
    WriteText(outside, ProfileBytes("Local profile outside the file"));
    auto profile = f.Profile("Outside test profile");
    auto curve = f.Curve("outside-test-curve", 11);
    auto inkSet = InkSet::Create();
    inkSet->SetName("Outside references");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, curve, profile);
    // Dark refers to the same profile as light but has no curve. The document thus names
    // "profile1" twice, and each mention is redirected differently below.
    inkSet->SetDefaultCurveAndProfile(InkSet::kDark, nullptr, profile);
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "outside.inkset", {inkSet}));
    std::map<std::string, std::string> entries;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(f.folder / "outside.inkset"), entries, error)) << error;
    // Light: the profile names a local file, the curve its entry. Dark: the
    // only reference names "../local.icc".
    std::string& document = entries["InkSets"];
    // The first replacement removes one mention, so the same search then finds the next. This
    // relies on the light role being written before the dark one. The last assertion makes sure
    // that no third mention is left which could still resolve.
    std::size_t at = document.find("<second>profile1</second>");
    ASSERT_NE(std::string::npos, at);
    document.replace(at, std::string("<second>profile1</second>").size(), "<second>" + outside.string() + "</second>");
    at = document.find("<second>profile1</second>");
    ASSERT_NE(std::string::npos, at);
    document.replace(at, std::string("<second>profile1</second>").size(), "<second>../local.icc</second>");
    ASSERT_EQ(std::string::npos, document.find("<second>profile1</second>"));

    ScratchFolder data;
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    ImportResult result;
    ASSERT_TRUE(ImportInkSetsFromBytes(StoredZip::Archive(entries),
                                       profiles, curves, data.Path(), result))
        << result.error;
    ASSERT_EQ(1u, result.inkSets.size());
    const InkSet::Set& entry = result.inkSets[0]->GetSets().begin()->second;
    // The roles have to be null and not hold a placeholder with the outside path, since a
    // placeholder would be resolved by a later look-up. The curve of the light role remains
    // although the profile beside it was not found.
    EXPECT_EQ(curve, entry.StoredCurve(InkSet::kLight));
    EXPECT_FALSE(entry.StoredProfile(InkSet::kLight));
    EXPECT_FALSE(entry.StoredProfile(InkSet::kDark));
    EXPECT_FALSE(entry.StoredCurve(InkSet::kDark));
    Color::ProfilePtr found;
    EXPECT_FALSE(Color::Profile::FindBySource(outside.string(), found));
    EXPECT_FALSE(Color::Profile::FindByName("Local profile outside the file", found));
    // A reference that finds nothing does not count as a failure: the import succeeds and reports
    // no kind.
    EXPECT_EQ(ImportFailure::kNone, result.failure);
}

TEST(InkSetExchange, FailuresTellTheirKind)
{
    Fixture f;
    auto profile = f.Profile("Failure kind profile");
    auto inkSet = InkSet::Create();
    inkSet->SetName("Failure kinds");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, nullptr, profile);
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "kinds.inkset", {inkSet}));
    std::map<std::string, std::string> entries;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(f.folder / "kinds.inkset"), entries, error)) << error;
    // Both variants start from a good file and change one thing, so the kind reported can be put
    // down to that change.
    auto corrupt = entries;
    corrupt["profile1"] = "not a profile";
    auto noInkSets = entries;
    noInkSets.erase("InkSets");
    struct Case {
        const char* what;
        std::string bytes;
        ImportFailure failure;
    };
    // An archive without the ink-set document counts as the same kind as text that is no archive.
    // A damaged entry in an otherwise proper file has a kind of its own.
    const Case cases[] = {
        {"not a zip", "plain text", ImportFailure::kNotAnInkSetFile},
        {"no ink sets", StoredZip::Archive(noInkSets),
         ImportFailure::kNotAnInkSetFile},
        {"corrupt profile", StoredZip::Archive(corrupt),
         ImportFailure::kUnreadableObject},
    };
    ScratchFolder data;
    for (const Case& c : cases) {
        Color::ProfileLibrary profiles;
        CurveLibrary curves;
        ImportResult result;
        EXPECT_FALSE(ImportInkSetsFromBytes(c.bytes, profiles, curves, data.Path(), result)) << c.what;
        EXPECT_EQ(c.failure, result.failure) << c.what;
    }
    Color::ProfileLibrary profiles;
    CurveLibrary curves;
    ImportResult result;
    // This case goes through the import that opens the file itself, as the one from bytes has no
    // file to miss. A missing file must be told apart from a file of the wrong format.
    EXPECT_FALSE(ImportInkSets(f.folder / "missing.inkset", profiles, curves, data.Path(), result));
    EXPECT_EQ(ImportFailure::kUnreadableFile, result.failure);
}

// Small files that carry much: each is refused by the bound it passes,
// naming the file and the bound, before anything is parsed, registered or
// written; a file at the entry bound imports.
TEST(InkSetExchange, SmallHostileFilesAreRefusedByTheirBounds)
{
    Fixture f;
    auto inkSet = InkSet::Create();
    inkSet->SetName("Bounds base");
    inkSet->SetDefaultCurveAndProfile(InkSet::kLight, f.Curve("bounds curve", 12), f.Profile("Bounds profile"));
    InkSet::RegisterObject(inkSet);
    ASSERT_TRUE(ExportInkSets(f.folder / "good.inkset", {inkSet}));
    std::map<std::string, std::string> good;
    std::string error;
    ASSERT_TRUE(ReadExchangeEntries(ReadText(f.folder / "good.inkset"), good, error)) << error;
    // The data entries first, then the library documents, deflated by the
    // exporter's own archive writer.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Takes the list by value and adds the three library documents at its end, so a file has three
    // entries more than the data passed in. The entry-bound cases below count on that.
    auto withData = [&](Entries data) {
        for (const char* document : {"InkSets", "Profiles", "Curves"})
            data.emplace_back(document, good[document]);
        return data;
    };
    // The seeds repeat after 100 curves, so curve 1 and curve 101 have the same values. The
    // numbered comment line at the end keeps the texts different.
    auto curves = [&](int count) {
        Entries data;
        for (int i = 1; i <= count; ++i)
            data.emplace_back("curve" + std::to_string(i), CurveText(i % 100) + "%% " + std::to_string(i) + "\n");
        return data;
    };

    // With an empty function the loop makes a file of sparse bytes and builds no archive. The
    // limit maxFileSize makes sure that the file on disk really is small, so that the refusal
    // comes from what it holds.
    struct Case {
        const char* what;
        std::function<Entries()> entries;   // none: a sparse file of `sparse` bytes
        std::uint64_t sparse;
        std::uint64_t maxFileSize;  // the file is at most this small
        std::string bound;          // in the refusal; empty: it imports
    };
    // With the bound of 256 entries, 254 curves and 3 documents make 257 and are refused, while
    // 253 curves make 256 and import. Deflate shrinks data at most about 1,032 times, so
    // 60,000,000 blanks still take some 58,000 bytes, just within the 65,536 allowed for that
    // file.
    const Case cases[] = {
        {"a curve of 60 MB of blanks",
         [&] { return withData({{"curve1", std::string(kHead) + std::string(60000000, ' ')}}); }, 0, 64 << 10,
         "The entry \"curve1\" is larger than 64 KiB"},
        {"1,000 curve entries", [&] { return withData(curves(1000)); }, 0, 1 << 20,
         "The file holds more than 256 entries"},
        {"one entry beyond the entry bound", [&] { return withData(curves(int(kMaxExchangeEntries) - 2)); }, 0,
         256 << 10, "The file holds more than 256 entries"},
        {"a profile beyond its bound",
         [&] { return withData({{"profile1", std::string(kMaxExchangeProfileSize + 1, '\0')}}); }, 0, 64 << 10,
         "The entry \"profile1\" is larger than 16 MiB"},
        {"an ink-set document of blanks",
         [] { return Entries{{"InkSets", std::string(kMaxExchangeDocumentSize + 1, ' ')}}; }, 0, 4 << 10,
         "The entry \"InkSets\" is larger than 512 KiB"},
        {"profiles within their bound beyond the data bound",
         [&] {
             // Each profile has exactly the size allowed for one entry, 16 MiB, so none is refused
             // by itself. Three of them make 48 MiB, beyond the 32 MiB for all entries together.
             Entries data;
             for (int i = 1; i <= 3; ++i)
                 data.emplace_back("profile" + std::to_string(i), std::string(kMaxExchangeProfileSize, char(i)));
             return withData(data);
         },
         0, 512 << 10, "The entries hold more than 32 MiB in all"},
        {"a file beyond the file bound", nullptr, kMaxExchangeFileSize + 1, kMaxExchangeFileSize + 1,
         "The file is larger than 32 MiB"},
        {"curves at the entry bound", [&] { return withData(curves(int(kMaxExchangeEntries) - 3)); }, 0, 256 << 10,
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = f.folder / ("bounds" + std::to_string(++n) + ".inkset");
        if (!c.entries) {
            WriteText(file, "");
            // Extending an empty file sets its size without writing content, so a file beyond 32
            // MiB costs little where the file system supports holes.
            fs::resize_file(file, c.sparse);
        } else {
            // The archive is written with the job file writer because it deflates. An archive with
            // stored entries would be as large as its content and would miss the point of a small
            // file.
            Queue::JobFile::Writer zip(file);
            for (const auto& entry : c.entries())
                zip.AddBytes(entry.first, entry.second);
            ASSERT_TRUE(zip.Commit());
        }
        EXPECT_LE(fs::file_size(file), c.maxFileSize);

        ScratchFolder data;
        Color::ProfileLibrary profiles;
        CurveLibrary curveLibrary;
        ImportResult result;
        IndexedClassBase::ReadableMaps view;
        ASSERT_TRUE(IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()));
        const std::size_t inkSetsBefore = view.Index().size();
        view.Release();
        const bool imported = ImportInkSets(file, profiles, curveLibrary, data.Path(), result);
        if (c.bound.empty()) {
            EXPECT_TRUE(imported) << result.error;
            // The ink set refers to one curve, yet all 253 curve entries have to be counted as
            // imported: the result follows the entries of the file, not the references.
            EXPECT_EQ(kMaxExchangeEntries - 3, result.curves.size());
            for (const InkSetPtr& set : result.inkSets) {
                // Takes the imported set out of the registry again, so that it does not remain for
                // tests that run later in the same process.
                IndexedClassPtr object = set;
                IndexedClassBase::Unregister(object, InkSet::TypeKey());
            }
            continue;
        }
        EXPECT_FALSE(imported);
        EXPECT_EQ(ImportFailure::kBeyondBounds, result.failure);
        // The whole message is compared, with the path and the final full stop, so a change of its
        // wording has to be made here as well.
        EXPECT_EQ("The ink-set file \"" + file.string() + "\" is refused. " + c.bound + ".", result.error);
        EXPECT_TRUE(result.inkSets.empty() && result.profiles.empty() && result.curves.empty());
        EXPECT_EQ(0u, FilesBelow(data.Path()));
        ASSERT_TRUE(IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()));
        EXPECT_EQ(inkSetsBefore, view.Index().size());
        view.Release();
    }
}

// The export never writes a file that the import refuses: a curve whose
// file is larger than a curve entry may be (a long comment), or ink sets of
// more entries than a file may hold, are refused with the entry or the
// bound, and nothing is left; ink sets of as many entries as a file may
// hold are written whole.
TEST(InkSetExchange, AnExportBeyondTheBoundsIsRefusedAndLeavesNothing)
{
    Fixture f;
    const fs::path commented = f.folder / "commented.lin";
    // The long comment goes between the header and the array; substr cuts the header off the
    // second text so that it does not appear twice. The result is a valid curve that loads, but
    // its file is larger than the 64 KiB a curve entry may have.
    WriteText(commented, std::string(kHead) + "%% " + std::string(kMaxExchangeCurveSize, 'x') + "\n" +
                         CurveText(7).substr(std::string(kHead).size()));
    CurveInfoPtr commentedCurve;
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(commented, commentedCurve));
    // Curves of their own, each the curve of a quality: one entry each,
    // beside the three library documents.
    std::vector<CurveInfoPtr> curves;
    // The many curve files get a folder of their own. The list made by filesMade covers the top
    // level alone, so they show up in it as a single name.
    fs::create_directories(f.folder / "curves");
    // Makes 254 curves, as many as the largest case needs. With the three library documents that
    // gives 257 entries, one more than a file may hold.
    for (std::size_t i = 1; i <= kMaxExchangeEntries - 2; ++i) {
        const fs::path file = f.folder / "curves" / ("curve" + std::to_string(i) + ".lin");
        WriteText(file, CurveText(i % 100) + "%% export " + std::to_string(i) + "\n");
        curves.emplace_back();
        ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(file, curves.back())) << i;
    }
    // Lists the names directly in the folder. They are sorted because a directory iterator gives
    // them in no fixed order, and the lists from before and after an export are compared as a
    // whole.
    const auto filesMade = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(f.folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    struct Case {
        const char* what;
        std::function<void(InkSet&)> fill;
        std::string why;   // empty: written
    };
    // Returns a function that fills an ink set with count entries, each with a quality and a curve
    // of its own so that no two share a file entry. The count is captured by value because the
    // parameter is gone by the time the function runs. It must not exceed the number of curves.
    const auto qualities = [&](std::size_t count) {
        return [&curves, count](InkSet& inkSet) {
            for (std::size_t i = 0; i < count; ++i)
                inkSet.SetProfileAndCurve(Quality("q" + std::to_string(i)), InkSet::kLight, curves[i], nullptr);
        };
    };
    const Case cases[] = {
        {"a curve larger than a curve entry",
         [&](InkSet& inkSet) {
             inkSet.SetDefaultCurveAndProfile(InkSet::kLight, commentedCurve, f.Profile("Commented profile"));
         },
         "The entry \"curve1\" is larger than 64 KiB"},
        {"one entry beyond the entry bound", qualities(kMaxExchangeEntries - 2),
         "The file holds more than 256 entries"},
        {"as many entries as the bound", qualities(kMaxExchangeEntries - 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto inkSet = InkSet::Create();
        inkSet->SetName(c.what);
        // Filling comes before the list of files is taken, because the first case writes a profile
        // file into the same folder while it fills. Taken earlier, the list would lack that file
        // and the comparison at the end would fail.
        c.fill(*inkSet);
        InkSet::RegisterObject(inkSet);
        const std::vector<std::string> before = filesMade();
        const fs::path out = f.folder / "out.inkset";
        std::string why;
        const bool written = ExportInkSets(out, {inkSet}, &why);
        IndexedClassPtr object = inkSet;
        // The set is taken out of the registry before the checks, so that both the written and the
        // refused cases leave it clean.
        IndexedClassBase::Unregister(object, InkSet::TypeKey());
        if (c.why.empty()) {
            EXPECT_TRUE(written) << why;
            std::map<std::string, std::string> entries;
            std::string error;
            EXPECT_TRUE(ReadExchangeEntries(ReadText(out), entries, error)) << error;
            // The 253 curves and the three documents make exactly 256 entries. The profile
            // document is among them although this set has no profile.
            EXPECT_EQ(kMaxExchangeEntries, entries.size());
            fs::remove(out);
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(c.why, why);
        // Equal lists show that neither the output file nor a temporary file beside it is left
        // after a refusal.
        EXPECT_EQ(before, filesMade());
    }
}

} // namespace inkset_test
