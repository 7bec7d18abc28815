// File names between the program's bytes and the toolkit's strings: the
// toolkit's file-name conversion, once installed, gives back the bytes of
// any name (so a name from a file dialog or a drop opens that file), and
// texts to show replace invalid bytes instead of coming out empty. No
// display is needed.

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/strconv.h>

#include "core/display_text.h"
#include "byte_names.h"
#include "widgets/chosen_path.h"
#include "widgets/wx_text.h"

// This file's own names: test files are compiled together in batches.
namespace wx_text_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

using Case = TestNames::ByteName;
using TestNames::ByteNames;

// Puts the toolkit's own file-name conversion back at the end.
struct KeepsConversion {
    wxMBConv* previous = wxConvFileName;
    ~KeepsConversion() { wxConvFileName = previous; }
};

} // namespace

TEST(ToolkitFileNames, TheToolkitsFileNamesGiveBackTheBytesOfEveryName)
{
    KeepsConversion keeps;
    InstallFileNameConversion();
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("wx-text-%%%%%%%%");
    fs::create_directories(dir);
    for (const Case& c : ByteNames()) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / c.name).string();
        EXPECT_EQ(FileNameBytes(FileNameString(path)), path);
        // As the toolkit makes and gives file names (dialogs, drops).
        const wxString made(path.c_str(), *wxConvFileName);
        EXPECT_EQ(made, FileNameString(path));
        EXPECT_EQ(std::string(made.fn_str()), path);
        EXPECT_EQ(FileNameBytes(made), path);
        // The toolkit's own file checks find the file by those bytes.
        { std::ofstream(path, std::ios::binary) << "x"; }
        EXPECT_TRUE(wxFileName::FileExists(made));
        EXPECT_EQ(wxFileName(made).GetFullName(), FileNameString(c.name));
    }
    fs::remove_all(dir);
}

// The name a file dialog or path control hands over: the native chooser's
// bytes, which the toolkit's own text loses for a name that is not UTF-8
// (its dialogs decode the chooser's name as UTF-8: an empty text).
TEST(ToolkitFileNames, ChosenNamesAreTheNativeChoosersBytes)
{
    KeepsConversion keeps;
    InstallFileNameConversion();
    for (const Case& c : ByteNames()) {
        SCOPED_TRACE(c.what);
        const std::string path = "/in/" + c.name;
        const wxString decoded = wxString::FromUTF8(path.data(), path.size());
        // As the toolkit's GTK dialog gives the chooser's name, and as a
        // path control holds a name set through the program's conversion.
        EXPECT_EQ(ChosenName(&path, decoded), path);
        EXPECT_EQ(ChosenName(&path, FileNameString(path)), path);
        // Without a native chooser: the toolkit's text, by the program's
        // conversion.
        EXPECT_EQ(ChosenName(nullptr, FileNameString(path)), path);
        // A path typed into a path control's field after a pick wins over
        // the chooser's older name.
        EXPECT_EQ(ChosenName(&path, FileNameString("/typed/" + c.name)), "/typed/" + c.name);
        EXPECT_EQ(ChosenName(&path, wxString()), decoded.empty() ? path : std::string())
            << "an empty field is the chooser's name only when that is what the toolkit made of it";
    }
    const std::string latin1 = "/in/caf\xe9.png";
    EXPECT_EQ(FileNameBytes(wxString::FromUTF8(latin1.c_str())), "") << "the toolkit's text alone";
}

TEST(ToolkitFileNames, TextsToShowReplaceInvalidBytesAndAreNeverEmpty)
{
    for (const Case& c : ByteNames()) {
        SCOPED_TRACE(c.what);
        const wxString shown = ShownText(c.name);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.utf8_string(), DisplayText(c.name));
        // A file name the toolkit holds shows the same.
        EXPECT_EQ(ShownText(FileNameString(c.name)), shown);
    }
    // The log dialog's text of a log naming a Latin-1 file: one line more
    // than nothing.
    const std::string log = "File /in/caf\xe9.png is not a valid image file\nJob did not finish\n";
    EXPECT_TRUE(wxString::FromUTF8(log.data(), log.size()).empty()) << "the toolkit's own conversion";
    EXPECT_EQ(ShownText(log).utf8_string(), "File /in/caf\xef\xbf\xbd.png is not a valid image file\nJob did not finish\n");
    EXPECT_EQ(ShownText(std::string("a\0b", 3)).length(), 3u) << "a NUL byte is kept";
}

} // namespace wx_text_test
