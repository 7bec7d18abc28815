// The application base without a display: required data files, folders,
// path normalisation, platen names and their repair, default ink sets.

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "app/app_base_internal.h"
#include "gui/app/app_base.h"
#include "gui_test_support.h"
#include "recording_app_base.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "widgets/settings.h"
#include <wx/string.h>

// This file's own names: test files are compiled together in batches.
namespace app_base_test {

using namespace Velbrook;
namespace fs = boost::filesystem;


TEST(AppBase, AllDataFilesPresent)
{
    const std::string dir = CopyDataFolder("base-all");
    RecordingAppBase base;
    base.SetDataFolder(dir + "/data");
    base.SetUserDataFolder(dir + "/user/Tintora");
    EXPECT_TRUE(base.BaseInit());
    EXPECT_TRUE(base.errors.empty());
    EXPECT_EQ(18u, TintoraAppBase::RequiredDataFiles().size());
    // The user data folder is made, private to the user.
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir + "/user/Tintora").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_FALSE(base.UserDataFolderExisted());
    EXPECT_EQ((std::set<std::string>{"KT20", "KT40", "Z7400"}), base.GetSupportedModels());
    EXPECT_FALSE(base.GetPlatenNames().empty());
}

TEST(AppBase, MissingDataFilesAreListedInTableOrder)
{
    const std::string dir = CopyDataFolder("base-missing");
    fs::remove(dir + "/data/6head/PrintModes.xml");
    fs::remove(dir + "/data/profiles/Lumafil.icc");
    // A folder where a file is expected counts as missing.
    fs::remove(dir + "/data/3head/halftones.data");
    fs::create_directory(dir + "/data/3head/halftones.data");
    RecordingAppBase base;
    base.SetDataFolder(dir + "/data/./3head/..");
    base.SetUserDataFolder(dir + "/user");
    EXPECT_FALSE(base.BaseInit());
    ASSERT_EQ(1u, base.errors.size());
    const std::string canonical = fs::canonical(dir + "/data").string();
    EXPECT_EQ("The following required data files were missing:\n"
              "\t" + canonical + "/3head/halftones.data\n"
              "\t" + canonical + "/6head/PrintModes.xml\n"
              "\t" + canonical + "/profiles/Lumafil.icc",
              base.errors[0]);
    EXPECT_FALSE(base.BaseOnInit());
}

TEST(AppBase, NormalisePathKeepsWhatDoesNotExist)
{
    const std::string dir = GuiTest::MakeTempDir("normalise");
    fs::create_directories(dir + "/a/b");
    ASSERT_EQ(0, ::symlink((dir + "/a").c_str(), (dir + "/link").c_str()));
    const std::string real = fs::canonical(dir).string();
    EXPECT_EQ(real + "/a/b/missing/x", TintoraAppBase::NormalisePath(dir + "/link/b/./missing/y/../x").string());
    EXPECT_EQ(real + "/a", TintoraAppBase::NormalisePath(dir + "/link").string());
}

TEST(AppBase, PlatenRepair)
{
    const std::map<std::string, std::wstring> names = {
        {"Adult", L"Adult (14 x 16 in)"},
        {"Youth", L"Youth (10 x 12 in)"},
    };
    struct Case {
        std::string stored, expected;
    };
    const std::vector<Case> cases = {
        {"Adult (14 x 16 in)", "Adult"},      // bare name before the blank
        {"Grown (10 x 12 in)", "Youth"},      // unknown name, size found in a display text
        {"Grown (99 x 99 in)", ""},           // nothing matches: unchanged
        {"Adult", ""},                        // no parenthesis: unchanged
        {"Adult(14 x 16 in)", "Adult"},       // no bare name: found by its size
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RepairedPlatenName(c.stored, names)) << c.stored;
}

TEST(AppBase, DefaultInkSetsByModelKey)
{
    EXPECT_EQ("Halvern Zu 7400", TintoraAppBase::DefaultInkSetName("Z7400"));
    EXPECT_EQ("Halvern Type K5", TintoraAppBase::DefaultInkSetName("KT40"));
    EXPECT_EQ("Halvern Type K5", TintoraAppBase::DefaultInkSetName("KT20"));
}

TEST(AppBase, ProgramSettingsDefaults)
{
    Settings settings;
    BuildProgramSettingsDefaults(settings);
    EXPECT_EQ(60.0, *settings["color_ink_cost"].GetIf<double>());
    EXPECT_EQ(210.0, *settings["white_ink_size"].GetIf<double>());
    EXPECT_EQ(70.0, *settings["white_ink_cost"].GetIf<double>());
    EXPECT_TRUE(*settings["display_grid"].GetIf<bool>());
    EXPECT_FALSE(*settings["no_ICC"].GetIf<bool>());
    EXPECT_STREQ("white", settings.GetString("background_color"));
}

namespace {

// A saved network printer on the loopback address (never reached: start-up
// asks for no discovery).
std::shared_ptr<Printer::Info> LoopbackPrinter(const std::string& platen)
{
    Printer::InfoBase entry("Press", "MAC:00:11:22:33:44:55", "KT40", Printer::kEthernet, -1);
    entry.SetConnection(Printer::kEthernet, "127.0.0.1");
    entry.SetPlaten(platen);
    return std::make_shared<Printer::Info>(entry);
}

// A platen name without blanks and the text an older version stored for it.
std::pair<std::string, std::string> OldPlatenText(const TintoraAppBase& base)
{
    for (const auto& entry : base.GetPlatenNames())
        if (entry.first.find(' ') == std::string::npos)
            return {entry.first, wxString(entry.second).utf8_string()};
    return {};
}

class MigratingAppBase : public RecordingAppBase {
public:
    bool migrated = false;
    void MigrateSettings() override { migrated = true; }
};

} // namespace

TEST(AppBase, SavedPrintersGetTheirPlatenRepairedAndTheirModelsInkSet)
{
    const std::string dir = CopyDataFolder("base-printers");
    const std::string user = dir + "/user/Tintora";
    std::pair<std::string, std::string> platen;
    {
        // An older version stored the platen's display text.
        RecordingAppBase first;
        ASSERT_TRUE(StartBase(first, dir + "/data", user));
        platen = OldPlatenText(first);
        ASSERT_FALSE(platen.first.empty());
        ASSERT_NE(platen.first, platen.second);
        Printer::Info::AddToList(LoopbackPrinter(platen.second));
        EXPECT_TRUE(first.BaseOnExit()); // writes the list and stops its discovery
        EXPECT_TRUE(fs::is_regular_file(user + "/PrinterInfo"));
    }
    RecordingAppBase second;
    ASSERT_TRUE(StartBase(second, dir + "/data", user));
    EXPECT_TRUE(second.GetOlderFolder().empty()); // the folder existed: no import
    const Printer::Info::Map list = Printer::Info::GetList(0);
    const auto it = list.find("MAC:00:11:22:33:44:55");
    ASSERT_NE(it, list.end());
    EXPECT_EQ(platen.first, it->second->GetPlaten());
    EXPECT_EQ("Halvern Type K5", it->second->GetInkSetName());
    EXPECT_TRUE(second.errors.empty()) << second.errors.front();
    EXPECT_TRUE(second.BaseOnExit());
}

TEST(AppBase, AnOlderInstallationIsTakenOverOnTheFirstStartOnly)
{
    const std::string dir = CopyDataFolder("base-older");
    const std::string older = dir + "/user/Tintora for Stellan/Stellan";
    {
        RecordingAppBase old;
        ASSERT_TRUE(StartBase(old, dir + "/data", older));
        Printer::Info::AddToList(LoopbackPrinter("Adult"));
        EXPECT_TRUE(old.BaseOnExit());
        ASSERT_TRUE(fs::is_regular_file(older + "/PrinterInfo"));
    }
    {
        MigratingAppBase first;
        ASSERT_TRUE(StartBase(first, dir + "/data", dir + "/user/Tintora"));
        EXPECT_EQ(fs::path(older), first.GetOlderFolder());
        EXPECT_TRUE(first.migrated);
        EXPECT_TRUE(first.BaseOnExit());
    }
    // The next start finds its own folder: nothing is taken over again.
    MigratingAppBase next;
    ASSERT_TRUE(StartBase(next, dir + "/data", dir + "/user/Tintora"));
    EXPECT_TRUE(next.GetOlderFolder().empty());
    EXPECT_FALSE(next.migrated);
    EXPECT_TRUE(next.BaseOnExit());
}

} // namespace app_base_test
