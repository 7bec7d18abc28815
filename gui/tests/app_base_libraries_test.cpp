// The application base's libraries: built-in profiles and curves, their
// names and attributes, the default ink sets and the library files kept
// when they cannot be read. (ctest runs every test in a process of its
// own: the registry of configuration objects is process-wide.)

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"
#include "gui/app/app_base.h"
#include "gui_test_support.h"
#include "recording_app_base.h"
#include "widgets/settings.h"

// This file's own names: test files are compiled together in batches.
namespace app_base_libraries_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {


std::string Attribute(const IndexedClassBase& object, const char* key)
{
    std::string value;
    object.GetProperty(RegisteredString<char>(key), value);
    return value;
}

struct Folders {
    std::string dir, data, user;
    explicit Folders(const std::string& name)
    {
        dir = CopyDataFolder(name);
        data = dir + "/data";
        user = dir + "/user";
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    }
};

} // namespace

TEST(AppBaseLibraries, FirstStartMakesBuiltInObjectsAndDefaultInkSets)
{
    Folders f("libs-first");
    RecordingAppBase base;
    ASSERT_TRUE(StartBase(base, f.data, f.user));

    Color::ProfilePtr lumafil;
    ASSERT_TRUE(Color::Profile::FindByName("Lumafil", lumafil));
    EXPECT_EQ("Lumafil", Attribute(*lumafil, "english_name"));
    EXPECT_EQ("Lumafil color output", lumafil->GetDescription());
    EXPECT_EQ("true", Attribute(*lumafil, "distribution_profile"));
    Color::ProfilePtr swop;
    ASSERT_TRUE(Color::Profile::FindByName("SWOP", swop));
    EXPECT_EQ("true", Attribute(*swop, "built_in_profile"));

    CurveInfoPtr white;
    ASSERT_TRUE(CurveInfo::FindByName("White", white));
    EXPECT_EQ("Lumafil white linearization", white->GetDescription());

    for (const char* name : {"Halvern Type K5", "Lumafil", "LumafilPlus", "Halvern Zu 7400"}) {
        Printer::InkSetPtr set;
        EXPECT_TRUE(Printer::InkSet::FindByName(name, set)) << name;
    }
    Printer::InkSetPtr set;
    ASSERT_TRUE(Printer::InkSet::FindByName("Lumafil", set));
    Printer::InkSet::CurveAndProfile pair;
    ASSERT_TRUE(set->GetOwnProfileAndCurve(Printer::InkSet::kLight, pair, Printer::InkSet::Selector()));
    EXPECT_EQ(lumafil, pair.second);
    ASSERT_TRUE(pair.first);
    EXPECT_EQ("Lumafil", pair.first->GetName());

    ASSERT_TRUE(Printer::InkSet::FindByName("Halvern Zu 7400", set));
    EXPECT_EQ("Zu 7400", set->GetModel());
    Printer::InkSet::Selector superFine;
    superFine.quality = "Super Fine";
    ASSERT_TRUE(set->GetOwnProfileAndCurve(Printer::InkSet::kDark, pair, superFine));
    ASSERT_TRUE(pair.second);
    EXPECT_EQ("Halvern Zu 7400 Super Fine", pair.second->GetDescription());
    EXPECT_TRUE(base.BaseOnExit());
}

// A new ink set starts with the built-in Halvern Type K5 light-shirt and
// dark-shirt profiles; before the libraries are loaded there are none.
TEST(AppBaseLibraries, DefaultLightAndDarkProfiles)
{
    Folders f("libs-defaults");
    RecordingAppBase base;
    EXPECT_FALSE(base.GetDefaultLightProfile());
    EXPECT_FALSE(base.GetDefaultDarkProfile());
    ASSERT_TRUE(StartBase(base, f.data, f.user));
    const Color::ProfilePtr light = base.GetDefaultLightProfile();
    const Color::ProfilePtr dark = base.GetDefaultDarkProfile();
    ASSERT_TRUE(light && dark);
    EXPECT_EQ(f.data + "/profiles/HalvernTypeK5LightShirt-180809.icc", light->GetSource());
    EXPECT_EQ(f.data + "/profiles/HalvernTypeK5DarkShirt-180820.icc", dark->GetSource());
    EXPECT_GT(light->GetIndex(), 0);
    EXPECT_TRUE(Color::IsCMYKDeviceProfile(light));
    EXPECT_TRUE(Color::IsCMYKDeviceProfile(dark));
}

TEST(AppBaseLibraries, MissingBuiltInFileIsFoundByItsDescription)
{
    Folders f("libs-moved");
    // The Super Fine profile moved into a sub-folder: registered from there.
    fs::create_directories(f.data + "/profiles/more");
    fs::rename(f.data + "/profiles/Halvern Zu 7400 Super Fine.icm", f.data + "/profiles/more/moved.icm");
    RecordingAppBase base;
    ASSERT_TRUE(StartBase(base, f.data, f.user));
    Printer::InkSetPtr set;
    ASSERT_TRUE(Printer::InkSet::FindByName("Halvern Zu 7400", set));
    Printer::InkSet::Selector superFine;
    superFine.quality = "Super Fine";
    Printer::InkSet::CurveAndProfile pair;
    ASSERT_TRUE(set->GetOwnProfileAndCurve(Printer::InkSet::kLight, pair, superFine));
    ASSERT_TRUE(pair.second);
    EXPECT_EQ(f.data + "/profiles/more/moved.icm", pair.second->GetSource());
}

TEST(AppBaseLibraries, AnUnreadableLibraryFileIsKeptAtClose)
{
    Folders f("libs-unreadable");
    fs::create_directories(f.user);
    GuiTest::WriteFile(f.user + "/Curves", "<not a library>");
    RecordingAppBase base;
    ASSERT_TRUE(StartBase(base, f.data, f.user));
    EXPECT_TRUE(base.GetLibraries().Save(f.user));
    EXPECT_EQ("<not a library>", GuiTest::ReadFile(f.user + "/Curves"));
    EXPECT_FALSE(GuiTest::ReadFile(f.user + "/InkSets").empty());
}

TEST(AppBaseLibraries, ExistingInkSetsAreCompletedNotReplaced)
{
    Folders f("libs-complete");
    {
        // A first run writes the libraries; the ink set "Lumafil" then loses
        // its light-shirt profile, and "Halvern Zu 7400" gets another model.
        RecordingAppBase base;
        ASSERT_TRUE(StartBase(base, f.data, f.user));
        Printer::InkSetPtr set;
        ASSERT_TRUE(Printer::InkSet::FindByName("Lumafil", set));
        Printer::InkSet::CurveAndProfile pair;
        set->GetOwnProfileAndCurve(Printer::InkSet::kLight, pair, Printer::InkSet::Selector());
        set->SetDefaultCurveAndProfile(Printer::InkSet::kLight, pair.first, Color::ProfilePtr());
        ASSERT_TRUE(Printer::InkSet::FindByName("Halvern Zu 7400", set));
        set->SetModel("Shop model");
        ASSERT_TRUE(base.GetLibraries().Save(f.user));
    }
    // The second start runs in this process too: the registry still holds
    // the objects, as a second start would after reading its files.
    RecordingAppBase again;
    ASSERT_TRUE(StartBase(again, f.data, f.user));
    Printer::InkSetPtr set;
    ASSERT_TRUE(Printer::InkSet::FindByName("Lumafil", set));
    Printer::InkSet::CurveAndProfile pair;
    set->GetOwnProfileAndCurve(Printer::InkSet::kLight, pair, Printer::InkSet::Selector());
    ASSERT_TRUE(pair.second);
    EXPECT_EQ("Lumafil", pair.second->GetName());
    ASSERT_TRUE(Printer::InkSet::FindByName("Halvern Zu 7400", set));
    EXPECT_EQ("Shop model", set->GetModel());
}

TEST(AppBaseLibraries, InkPricesComeFromTheSettingsInTheJobSettingsForm)
{
    Folders f("libs-prices");
    RecordingAppBase base;
    ASSERT_TRUE(StartBase(base, f.data, f.user));
    using InkUsage::Cost;
    auto price = [](const InkUsage::Prices& prices, const InkUsage::Key& key) {
        const auto it = prices.Amounts.find(key);
        return it == prices.Amounts.end() ? Cost{-1, -1} : it->second;
    };
    InkUsage::Prices prices = base.GetJobInkPrices();
    EXPECT_EQ(prices.Amounts.size(), 2u);
    EXPECT_EQ(price(prices, InkUsage::CMYKKey()), (Cost{60.0, 210.0})) << "the defaults of the settings";
    EXPECT_EQ(price(prices, InkUsage::WhiteKey()), (Cost{70.0, 210.0}));

    // The preferences change: read again; a setting that holds no number
    // leaves its field as it was.
    base.GetProgramSettings()["color_ink_cost"] = 55.5;
    base.GetProgramSettings()["white_ink_size"].SetString("a lot");
    base.ReadInkPrices();
    prices = base.GetJobInkPrices();
    EXPECT_EQ(price(prices, InkUsage::CMYKKey()), (Cost{55.5, 210.0}));
    EXPECT_EQ(price(prices, InkUsage::WhiteKey()), (Cost{70.0, 210.0}));
    EXPECT_EQ(base.GetInkPrices().at("CMYK").value, 55.5) << "the program's own map follows";
}

} // namespace app_base_libraries_test
