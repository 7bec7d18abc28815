/*
 * Checks the helpers behind design and template files without opening a window. Records are built
 * from job settings and a textile colour, changed one field at a time, and compared or written to
 * disk and read back. Tests that touch the disk work in a temporary folder of their own, which
 * goes when the test's scope ends. Reading and writing answer with a bool and put the reason for a
 * failure into an error string, so the wording of that string is checked as well as the refusal.
 */
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "design_of_size.h"
#include "gui/design/design_files.h"

// This file's own names: test files are compiled together in batches.
namespace design_files_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);

// Each % of the pattern becomes a random hexadecimal digit, so two runs at once get different
// folders. An ASSERT that fails returns from the test, which still destroys this object and so
// removes the folder with all it holds.
struct TempFolder {
    fs::path path;
    TempFolder() : path(fs::temp_directory_path() / fs::unique_path("design-files-%%%%-%%%%")) { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

} // namespace

TEST(DesignFiles, ColourTexts)
{
    EXPECT_EQ(HtmlColour({{255, 0, 16}}), "#ff0010");
    Rgb c{};
    EXPECT_TRUE(ParseHtmlColour("#FF0010", c));
    EXPECT_EQ(c, (Rgb{{255, 0, 16}}));
    // In the short form each digit is doubled, so f becomes ff, or 255. c still holds 255, 0, 16
    // from the parse before, so a parse that left it alone would show.
    EXPECT_TRUE(ParseHtmlColour("#fff", c));
    EXPECT_EQ(c, (Rgb{{255, 255, 255}}));
    for (const char* bad : {"", "white", "#12345", "#gg0000", "ff0000", "#ff00000"})
        EXPECT_FALSE(ParseHtmlColour(bad, c)) << bad;
}

TEST(DesignFiles, DesignAndTemplateRecords)
{
    ZentroJobSettings panel;
    panel.BaseModel = "Z7400";
    const Rgb navy{{0, 0, 128}};
    DesignSettings d = MakeDesignRecord(panel, navy, false, "/img/a.png");
    EXPECT_EQ(d.Background.Text, "#000080");
    EXPECT_TRUE(d.JobSettings.PreviewBackgroundColorSet);
    EXPECT_EQ(d.JobSettings.PreviewBackgroundColor, navy);
    EXPECT_FALSE(d.ScaleLocked);
    EXPECT_EQ(d.FilePath.string(), "/img/a.png");
    DesignSettings t = MakeTemplateRecord(panel, navy, true);
    EXPECT_TRUE(t.FilePath.empty());
    EXPECT_TRUE(t.JobSettings.PreviewBackgroundColorSet);
    EXPECT_FALSE(panel.PreviewBackgroundColorSet) << "the panel's own settings are not touched";
}

TEST(DesignFiles, TemplatesMatchThePrinterFamily)
{
    // Z7800 and Z7600 count as one family, Z7400 stands apart from Z7800 in both directions, and a
    // template without a model does not match.
    struct Case { const char* templ; const char* printer; bool ok; };
    for (const Case& c : {Case{"Z7400", "Z7400", true}, Case{"Z7400", "Z7800", false}, Case{"Z7800", "Z7400", false},
                          Case{"Z7800", "Z7600", true}, Case{"", "Z7800", false}}) {
        DesignSettings t;
        t.JobSettings.BaseModel = c.templ;
        EXPECT_EQ(TemplateMatchesPrinter(t, c.printer), c.ok) << c.templ << " on " << c.printer;
    }
}

TEST(DesignFiles, TemplateKeepsThePlacement)
{
    ZentroJobSettings templ, current;
    current.ImageBackground = 3;
    current.AlphaPoint = Dimension(0.5, 0.5, kInch);
    current.Rotation = 90;
    current.GenerateUnderbase = true;
    templ.Position = Dimension(9, 9, kInch);
    // The kept position and size are the two arguments, not fields of current, whose Position and
    // OutputSize are never set here. The 9 x 9 given to the template before must give way to 1 x
    // 2.
    EXPECT_TRUE(KeepCurrentPlacement(templ, current, Dimension(1, 2, kInch), Dimension(3, 4, kInch)));
    EXPECT_EQ(templ.ImageBackground, 3);
    EXPECT_EQ(templ.Rotation, 90);
    EXPECT_EQ(templ.Position, Dimension(1, 2, kInch));
    EXPECT_EQ(templ.OutputSize, Dimension(3, 4, kInch));
    EXPECT_EQ(templ.AlphaPoint, current.AlphaPoint);
}

TEST(DesignFiles, ModificationTest)
{
    DesignSettings loaded = MakeDesignRecord(ZentroJobSettings(), {{255, 255, 255}}, true, "/i.png");
    DesignSettings current = loaded;
    EXPECT_FALSE(IsDesignModified(loaded, current));
    // HtmlColour writes hexadecimal letters in lower case, so a plain comparison of the texts
    // would call this a change.
    current.Background.Text = "#FFFFFF";
    EXPECT_FALSE(IsDesignModified(loaded, current)) << "compared as colours";
    current.Background.Text = "#000000";
    EXPECT_TRUE(IsDesignModified(loaded, current)) << "the textile colour alone counts";
    // Each further change starts again from loaded, so that a true answer can only come from the
    // one field changed after it.
    current = loaded;
    current.ScaleLocked = false;
    EXPECT_TRUE(IsDesignModified(loaded, current));
    current = loaded;
    current.FilePath = "/j.png";
    EXPECT_TRUE(IsDesignModified(loaded, current));
    current = loaded;
    current.JobSettings.NumberOfCopies = 2;
    EXPECT_TRUE(IsDesignModified(loaded, current));
}

TEST(DesignFiles, Titles)
{
    // The numbers in the pattern pick the arguments: %1$s is the program and %2$s the file, so the
    // file comes out first although it is passed last.
    EXPECT_EQ(DesignTitle("%2$s - %1$s", "Tintora", "Shirt.qvd"), "Shirt.qvd - Tintora");
    EXPECT_EQ(FormatPositional("Error reading design file \"%1$s\":  %2$s", {"/a", "why"}),
              "Error reading design file \"/a\":  why");
    // A doubled percent sign gives one, and a plain %s takes the next argument in turn.
    EXPECT_EQ(FormatPositional("100%% %s", {"x"}), "100% x");
}

TEST(DesignFiles, SavedDesignReadsBackEqual)
{
    TempFolder dir;
    ZentroJobSettings panel;
    panel.BaseModel = "Z7800";
    panel.HalftoneDepth = 2;   // a stored 1 loads as 2
    panel.Position = Dimension(1.5, 2.25, kInch);
    panel.OutputSize = Dimension(10, 12, kInch);
    DesignSettings d = MakeDesignRecord(panel, {{12, 34, 56}}, false, "/img/a.png");
    const std::string path = (dir.path / "Shirt.qvd").string();
    std::string error;
    ASSERT_TRUE(WriteDesignFile(d, path, error)) << error;
    DesignSettings back;
    ASSERT_TRUE(ReadDesignFile(path, back, error)) << error;
    EXPECT_FALSE(IsDesignModified(d, back));
    EXPECT_EQ(back.JobSettings.Position, panel.Position);
    // 12, 34 and 56 are 0c, 22 and 38 in hexadecimal.
    EXPECT_EQ(back.Background.Text, "#0c2238");
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ZentroDesign"), std::string::npos) << "an XML archive";
}

TEST(DesignFiles, BadPathsGiveReasons)
{
    TempFolder dir;
    DesignSettings d;
    std::string error;
    // Saving into a missing folder names the file.
    const std::string missing = (dir.path / "no" / "such" / "x.qvd").string();
    EXPECT_FALSE(WriteDesignFile(d, missing, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;

    DesignSettings back;
    EXPECT_FALSE(ReadDesignFile(dir.path.string(), back, error));
    EXPECT_EQ(error, "it is a folder");
    const std::string fifo = (dir.path / "pipe.qvd").string();
    // A plain open of a FIFO for reading waits until somebody writes to it, so a reader that did
    // not look at the file's type first would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadDesignFile(fifo, back, error));
    EXPECT_EQ(error, "it is not a regular file");
    const std::string junk = (dir.path / "junk.qvd").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(junk) << "<?xml version=\"1.0\"?><nothing/>";
    EXPECT_FALSE(ReadDesignFile(junk, back, error));
    EXPECT_EQ(error, "it is not a design file");
    // One byte beyond the bound of design files.
    const std::string beyond = (dir.path / "beyond.qvd").string();
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(d, beyond, DesignSettings::kMaxFileSize + 1));
    EXPECT_FALSE(ReadDesignFile(beyond, back, error));
    EXPECT_EQ(error, "the file is larger than 256 KiB, the most a design or template file may hold");
    EXPECT_FALSE(ReadDesignFile((dir.path / "absent.qvd").string(), back, error));
    // For an absent file some reason must be given, but its wording is left open.
    EXPECT_FALSE(error.empty());
}

TEST(DesignFiles, SavedNamesTakeTheirFileTypesExtension)
{
    struct Case {
        const char* path;
        const char* pattern;
        const char* expected;
    };
    // Two things decide each result: whether the last part of the path already has an extension,
    // and what the first wildcard of the pattern offers. A name that has one keeps it even when it
    // is not the pattern's, as "/d/Shirt.v2" does under "*.qvt".
    const Case cases[] = {
        {"/d/Shirt", "*.qvd", "/d/Shirt.qvd"},
        {"/d/Shirt.qvd", "*.qvd", "/d/Shirt.qvd"},
        {"/d/Shirt.QVD", "*.qvd", "/d/Shirt.QVD"},           // has one: kept as typed
        {"/d/Shirt.v2", "*.qvt", "/d/Shirt.v2"},
        {"/d/Shirt.", "*.qvt", "/d/Shirt.qvt"},              // no second dot
        {"/d/.shirt", "*.qvd", "/d/.shirt.qvd"},             // a leading dot is no extension
        {"/d.v2/Shirt", "*.qvd", "/d.v2/Shirt.qvd"},         // a dot in a folder name is none
        {"Job 7", "*.prn", "Job 7.prn"},
        {"Job 7", "*.quorvan", "Job 7.quorvan"},
        {"/d/Art", "*.jpg;*.jpeg", "/d/Art.jpg"},            // the first wildcard
        {"/d/Art", "*.*", "/d/Art"},                         // no extension to give
        {"/d/Art", "*", "/d/Art"},
        {"/d/", "*.qvd", "/d/"},                             // no name
        {"", "*.qvd", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithFileTypeExtension(c.path, c.pattern), c.expected) << c.path << " " << c.pattern;
}

} // namespace design_files_test
