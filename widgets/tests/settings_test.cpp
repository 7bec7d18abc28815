/*
 * Checks how typed settings become text and are read back, first through SettingsText alone and
 * then through Settings objects that use a real configuration file. A setting's default fixes the
 * kind its stored text is parsed as, so tests with defaults assign them before Init and only then
 * call Load or Save. The fixture gives each store test its own directory and resets the global
 * configuration afterwards, which keeps entries from leaking between tests. To prove that values
 * come from the file and not from memory, the tests read back in a second process or after such a
 * reset.
 */
#include <cmath>
#include <cstdint>
#include <fstream>
#include <locale>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/blob.h"
#include "core/dimension.h"
#include "core/quantity.h"
#include "gui_support.h"
#include "widgets/settings.h"
#include "widgets/settings_text.h"
#include "test_paths.h"

// This file's own names: test files are compiled together in batches.
namespace settings_test {

using namespace Velbrook;
using Kind = LogInfo::Item::Kind;

using WidgetsTest::ReadAll;
using WidgetsTest::WriteAll;

TEST(SettingsText, WritesEachKind)
{
    struct Case {
        LogInfo::Item item;
        const char* text;  // null: cannot be written
    };
    // The size must match the indices filled below. A null text marks a value that ToText has to
    // refuse.
    std::vector<Case> cases(9);
    cases[0].item = true, cases[0].text = "1";
    cases[1].item = static_cast<std::int64_t>(INT32_MIN), cases[1].text = "-2147483648";
    // 2^31 is 2147483648, one above the largest signed 32-bit integer; it is refused rather than
    // cut down. The unsigned case below has the same limit.
    cases[2].item = static_cast<std::int64_t>(1LL << 31), cases[2].text = nullptr;
    cases[3].item = static_cast<std::uint64_t>(1ULL << 31), cases[3].text = nullptr;
    cases[4].item = static_cast<std::uint64_t>(7), cases[4].text = "7";
    cases[5].item = 60.0, cases[5].text = "60";
    // Reals are rounded to six digits and drop trailing zeros, so 60.0 above gives "60".
    cases[6].item = 0.1234567, cases[6].text = "0.123457";
    cases[7].item = Blob(3, "abc"), cases[7].text = nullptr;
    cases[8].item.SetString("hello world"), cases[8].text = "hello world";
    for (const Case& c : cases) {
        // The marker text shows that a failed conversion leaves the output string alone.
        std::string out = "untouched";
        const bool ok = SettingsText::ToText(c.item, out);
        if (c.text) {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(out, c.text);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(SettingsText, RealsUseTheCLocaleWhateverTheProcessLocale)
{
    // A default-constructed locale is a copy of the current global one, kept so that it can be put
    // back at the end.
    std::locale previous;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        // No German locale installed: the check below still holds.
    }
    LogInfo::Item item;
    item = 2.5;
    std::string text;
    ASSERT_TRUE(SettingsText::ToText(item, text));
    EXPECT_EQ(text, "2.5");
    LogInfo::Item back;
    // The real value gives the item its kind; without it FromText would have no default to go by.
    back = 1.0;
    EXPECT_TRUE(SettingsText::FromText(back, "2.5"));
    EXPECT_DOUBLE_EQ(*back.GetIf<double>(), 2.5);
    // A decimal comma fails as a whole instead of being read as 2 with the rest ignored.
    EXPECT_FALSE(SettingsText::FromText(back, "2,5"));
    std::locale::global(previous);
}

TEST(SettingsText, ReadsByTheDefaultsKind)
{
    struct Case {
        int kind;
        const char* text;
        bool taken;
    };
    // The refused rows cover numbers out of range (99999999999 for a 32-bit integer, 1e400 for a
    // double), trailing characters, empty text and a dimension with one side. "300 dpi" is taken
    // although the default is in inches, so the unit may change.
    const Case cases[] = {
        {Kind::kBool, "1", true},       {Kind::kBool, "false", true},   {Kind::kBool, "yes", false},
        {Kind::kInt, "-12", true},      {Kind::kInt, "99999999999", false}, {Kind::kInt, "12x", false},
        {Kind::kReal, "1e400", false},  {Kind::kReal, "nan", false},    {Kind::kReal, "3.25", true},
        {Kind::kReal, "", false},       {Kind::kQuantity, "5 mm", true}, {Kind::kQuantity, "3 in/mm", false},
        {Kind::kQuantity, "300 dpi", true}, {Kind::kQuantity, "bogus unit", false},
        {Kind::kDimension, "1 inx2 in", true}, {Kind::kDimension, "1 in", false},
    };
    for (const Case& c : cases) {
        LogInfo::Item item;
        switch (c.kind) {
        case Kind::kBool: item = false; break;
        case Kind::kInt: item = static_cast<std::int64_t>(5); break;
        case Kind::kReal: item = 7.0; break;
        case Kind::kQuantity: item.SetQuantity(Quantity(1.0, Quantity::QUnit(Quantity::Inch))); break;
        case Kind::kDimension: item.SetDimension(Dimension(1.0, 1.0, Quantity::QUnit(Quantity::Inch))); break;
        }
        // Kept to show that a refused text changes neither the kind nor the value; the two are
        // compared in their written form.
        const LogInfo::Item before = item;
        EXPECT_EQ(SettingsText::FromText(item, c.text), c.taken) << c.text;
        EXPECT_EQ(item.Which(), c.kind) << c.text;
        if (!c.taken) {
            std::string a, b;
            SettingsText::ToText(before, a);
            SettingsText::ToText(item, b);
            EXPECT_EQ(a, b) << c.text;
        }
    }
    // An item with no default has no kind to parse by, and here the text is stored as it stands.
    LogInfo::Item unknown;
    EXPECT_TRUE(SettingsText::FromText(unknown, "anything", false));
    EXPECT_EQ(unknown.Which(), Kind::kText);
}

class SettingsStore : public ::testing::Test {
protected:
    // The running test's name picks the directory, so names within the fixture must be distinct.
    void SetUp() override { m_dir = WidgetsTest::UsePrivateConfig(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override { ResetGlobalConfig(); }
    std::string File() const { return m_dir + "/Tintora/Tintora.conf"; }
    std::string m_dir;
};

TEST_F(SettingsStore, FirstStartKeepsDefaults)
{
    Settings settings;
    settings["display_grid"] = true;
    settings.Init();
    // With no file yet, Load returns false and the default survives.
    EXPECT_FALSE(settings.Load());
    EXPECT_TRUE(*settings["display_grid"].GetIf<bool>());
}

TEST_F(SettingsStore, SavedKindsComeBackInASecondProcess)
{
    {
        Settings settings;
        settings["display_grid"] = false;
        settings["color_ink_cost"] = 61.5;
        // The value is zero and only the unit matters, so "cm" must survive the trip even with
        // nothing to measure.
        settings["display_units"].SetQuantity(Quantity(0.0, Quantity::QUnit(Quantity::Centimetre)));
        settings["grid_size"].SetDimension(Dimension(2.0, 3.0, Quantity::QUnit(Quantity::Centimetre)));
        settings["copies"] = static_cast<std::int64_t>(-4);
        settings["unknown_entry"].SetString("kept as text");
        settings.Init();
        ASSERT_TRUE(settings.Save());
    }
    struct stat st;
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // The mask keeps just the permission bits: the owner may read and write, nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string output;
    const int code = WidgetsTest::RunProgram(std::string(VELBROOK_BINARY_DIR) + "/tests/widgets_instance_helper",
                                             {"settings"}, output);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("loaded 1"), std::string::npos) << output;
    // Each line has the name, a number that differs by kind, and the value: "copies 1 -4" is the
    // integer -4, while the real above it shows 3.
    EXPECT_NE(output.find("display_grid 0 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("color_ink_cost 3 61.5\n"), std::string::npos) << output;
    EXPECT_NE(output.find("display_units 5 0 cm\n"), std::string::npos) << output;
    EXPECT_NE(output.find("grid_size 6 2x3 cm\n"), std::string::npos) << output;
    EXPECT_NE(output.find("copies 1 -4\n"), std::string::npos) << output;
    EXPECT_NE(output.find("unknown_entry 4 kept as text\n"), std::string::npos) << output;
}

TEST_F(SettingsStore, BlobFailsWithTheMessageAndStops)
{
    Settings settings;
    settings["a_first"] = 1.0;
    settings["b_blob"] = Blob(2, "xy");
    settings["c_after"] = 2.0;
    settings.Init();
    std::string logged;
    {
        // The capture lasts only for the Save, and its text is copied out before it ends.
        WidgetsTest::LogCapture capture;
        EXPECT_FALSE(settings.Save());
        logged = capture.text;
    }
    EXPECT_NE(logged.find("Error saving value for \"b_blob\""), std::string::npos) << logged;
    // Entries before the Blob in the map's order were written, later ones not.
    const std::string file = ReadAll(File());
    bool afterBlob = false;
    // Walks the settings in their own order instead of assuming the alphabetical one, since that
    // order decides which entries Save reached before the blob. Keys ahead of it must be in the
    // file; keys behind it must not.
    for (const auto& entry : settings) {
        const std::string key = entry.first.c_str();
        if (key == "b_blob") {
            afterBlob = true;
            continue;
        }
        EXPECT_EQ(file.find(key + "="), afterBlob ? std::string::npos : file.find(key + "=")) << key << "\n" << file;
        if (!afterBlob) {
            EXPECT_NE(file.find(key + "="), std::string::npos) << key;
        }
    }
}

TEST_F(SettingsStore, RootAndGroupNeverSeeEachOther)
{
    {
        Settings root;
        root["root_only"] = true;
        root.Init();
        ASSERT_TRUE(root.Save());
        // A named Settings keeps its entries in a group of the same file, while the unnamed one
        // uses the top level.
        Settings autos(L"AutoSettings");
        autos["auto_only"] = 3.5;
        autos.Init();
        ASSERT_TRUE(autos.Save());
    }
    // Drops the configuration held in memory, so that both objects below have to read the file
    // again.
    ResetGlobalConfig();
    Settings root;
    root.Init();
    ASSERT_TRUE(root.Load());
    // No defaults were set here, so an entry can only be present because Load added it from the
    // file.
    EXPECT_TRUE(root.Has(RegisteredString<char>("root_only")));
    EXPECT_FALSE(root.Has(RegisteredString<char>("auto_only")));
    Settings autos(L"AutoSettings");
    autos.Init();
    ASSERT_TRUE(autos.Load());
    EXPECT_TRUE(autos.Has(RegisteredString<char>("auto_only")));
    EXPECT_FALSE(autos.Has(RegisteredString<char>("root_only")));
    EXPECT_NE(ReadAll(File()).find("[AutoSettings]"), std::string::npos);
}

TEST_F(SettingsStore, HostileFilesLoadWithoutHarm)
{
    ::mkdir((m_dir + "/Tintora").c_str(), 0700);
    // The lines mix an overlong value, invalid UTF-8, a number beyond the range of a double, a
    // word that is no boolean and broken group headings, followed by 20000 ordinary entries.
    std::string hostile = "huge=" + std::string(200000, 'x') + "\n";
    hostile += "badutf=\xff\xfe\xc3\x28\n";
    hostile += "number=1e99999\n";
    hostile += "display_grid=maybe\n";
    hostile += "[AutoSettings\n=novalue\n[[[\n";
    for (int i = 0; i < 20000; ++i)
        hostile += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    WriteAll(File(), hostile);
    Settings settings;
    settings["number"] = 5.0;
    settings["display_grid"] = true;
    settings.Init();
    // The result is left unchecked because either answer is acceptable; what counts is that the
    // unusable texts do not replace the defaults.
    settings.Load();
    EXPECT_DOUBLE_EQ(*settings["number"].GetIf<double>(), 5.0);
    EXPECT_TRUE(*settings["display_grid"].GetIf<bool>());
}

TEST_F(SettingsStore, OversizedFileIsNotReadAndKeptAside)
{
    ::mkdir((m_dir + "/Tintora").c_str(), 0700);
    {
        // The inner block closes the stream, so the whole file is on disk before Load looks at it.
        std::ofstream out(File(), std::ios::binary);
        const std::string line = "key=value\n";
        // Each line is 10 bytes and the loop writes limit / 10 + 2 of them, which is at least 11
        // bytes over the limit.
        for (std::size_t n = 0; n <= kMaxConfigFileSize / line.size() + 1; ++n)
            out << line;
    }
    Settings settings;
    settings["key"].SetString("default");
    settings.Init();
    EXPECT_FALSE(settings.Load());
    // Saving still works after the refused load, and the oversized file is found under the added
    // suffix instead of being lost.
    EXPECT_TRUE(settings.Save());
    struct stat st;
    EXPECT_EQ(::stat((File() + ".rejected").c_str(), &st), 0);
}

TEST_F(SettingsStore, LoadFromAnOlderInstallation)
{
    const std::string older = m_dir + "/Zentro";
    ::mkdir(older.c_str(), 0700);
    // The older file sits in a sibling directory under another file name, and LoadFrom is given
    // only the directory's name.
    WriteAll(older + "/Preferences", "color_ink_cost=42\n");
    Settings settings;
    settings["color_ink_cost"] = 60.0;
    settings.Init();
    EXPECT_TRUE(settings.LoadFrom("Zentro"));
    // "42" has no decimal point but is read as a real, because the default 60.0 is one.
    EXPECT_DOUBLE_EQ(*settings["color_ink_cost"].GetIf<double>(), 42.0);
    // A name that climbs out of the configuration directory is refused.
    EXPECT_FALSE(settings.LoadFrom("../escape"));
}

} // namespace settings_test
