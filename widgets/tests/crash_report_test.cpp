/*
 * Checks that crash reports survive the way to disk and back, and that an index can't lead a
 * report to files outside the crash folder. The first tests work on the index text alone; the
 * others drive whole reports in a temporary folder and need a display. Saving writes a folder with
 * the files and an XML index, loading copies the listed files into a new report's scratch folder,
 * and processing turns the saved folder's content into a zip.
 */
#include <fstream>
#include <memory>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/utils.h>

#include "gui_support.h"
#include "widgets/crash_index.h"
#include "widgets/crash_report.h"

// This file's own names: test files are compiled together in batches.
namespace crash_report_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

using WidgetsTest::ReadAll;
using WidgetsTest::WriteAll;

TEST(CrashIndex, WritesAndReadsBack)
{
    CrashIndex::Index index;
    index.dir = "/x/crash reports/A_dbgrpt-1-20200301T120500";
    index.timestamp = "2020-03-01T12:05:00";
    index.files = {{"context.xml", "dump of the process state"}, {"log.txt", "log.txt"}, {"empty.txt", ""}};
    const std::string xml = CrashIndex::Write(index);
    EXPECT_NE(xml.find("\n  <file filename=\"context.xml\" description=\"dump of the process state\"/>"),
              std::string::npos)
        << xml;
    // A description equal to the file name isn't written, and a missing one is read back as the
    // file name. An empty description therefore returns as "empty.txt" below.
    EXPECT_NE(xml.find("<file filename=\"log.txt\"/>"), std::string::npos) << xml;
    CrashIndex::Index back;
    ASSERT_TRUE(CrashIndex::Parse(xml, back));
    EXPECT_EQ(back.dir, index.dir);
    ASSERT_EQ(back.files.size(), 3u);
    EXPECT_EQ(back.files[1].description, "log.txt");
    EXPECT_EQ(back.files[2].description, "empty.txt");
}

TEST(CrashIndex, RefusesForeignAndDamagedIndexes)
{
    // In turn: a foreign root element, an unknown child, a file name with a path in it, a file
    // without a name, text cut off in the middle, and no text. One bad entry makes the whole index
    // fail, even after a good one.
    const char* bad[] = {
        "<other dir=\"/tmp\"/>",
        "<crash-report dir=\"/tmp\"><file filename=\"a\"/><note/></crash-report>",
        "<crash-report dir=\"/tmp\"><file filename=\"../../etc/passwd\"/></crash-report>",
        "<crash-report dir=\"/tmp\"><file/></crash-report>",
        "<crash-report",
        "",
    };
    for (const char* text : bad) {
        CrashIndex::Index out;
        EXPECT_FALSE(CrashIndex::Parse(text, out)) << text;
    }
    // Nested 100000 levels deep and never closed: Parse has to return false here, where recursion
    // for each level could exhaust the stack.
    std::string deep = "<crash-report dir=\"/tmp\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<file filename=\"a\">";
    CrashIndex::Index out;
    EXPECT_FALSE(CrashIndex::Parse(deep, out));
}

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        m_root = WidgetsTest::MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only the path is set here. The folder itself is left for the report's constructor to
        // create, which the first test relies on.
        m_crash = m_root + "/crash reports";
    }
    std::string m_root, m_crash;
};

TEST_F(CrashReport, SaveWritesFilesAndIndexInTheCrashFolder)
{
    // The toolkit names a report's scratch folder by process and second:
    // one report at a time.
    auto report_ = std::make_unique<wxVelbrookCrashReport>(m_crash);
    wxVelbrookCrashReport& report = *report_;
    struct stat st;
    ASSERT_EQ(::stat(m_crash.c_str(), &st), 0);
    // Only the owner may enter the folder; the mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string source = m_root + "/log.txt";
    WriteAll(source, "the log");
    report.AddFile(wxString::FromUTF8(source), "log.txt");
    report.AddText("notes.txt", "some notes", "Notes of the user");
    wxString index;
    ASSERT_TRUE(report.Save(&index));
    const std::string folder = report.GetReportFolder();
    EXPECT_EQ(fs::path(folder).parent_path().string(), m_crash);
    EXPECT_NE(fs::path(folder).filename().string().find("_dbgrpt-"), std::string::npos);
    EXPECT_EQ(std::string(index.utf8_str().data()), folder + "/" + fs::path(folder).filename().string() + ".xml");
    EXPECT_EQ(ReadAll(folder + "/log.txt"), "the log");
    const std::string xml = ReadAll(std::string(index.utf8_str().data()));
    EXPECT_NE(xml.find("<file filename=\"log.txt\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("description=\"Notes of the user\""), std::string::npos) << xml;

    // The saved folder must outlive the report that wrote it, since the index is loaded from there
    // next.
    report_.reset();
    // Load from an empty working folder of our own (the shared build folder
    // may hold other tests' "log.txt"), so a copy into the working folder
    // would show.
    const fs::path cwd = fs::current_path();
    const fs::path work = fs::path(m_root) / "work";
    fs::create_directories(work);
    fs::current_path(work);
    wxVelbrookCrashReport again(m_crash);
    const bool loaded = again.Load(index);
    // Restored before the assertion, which would otherwise leave the test early and keep the whole
    // process in the temporary folder.
    fs::current_path(cwd);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(again.GetFilesCount(), 2u);
    // The listed files were copied into the report's scratch folder, nowhere
    // else.
    EXPECT_TRUE(fs::exists(std::string(again.GetDirectory().utf8_str().data()) + "/log.txt"));
    EXPECT_FALSE(fs::exists(work / "log.txt"));
    EXPECT_EQ(again.GetReportFolder(), folder);

    ASSERT_TRUE(again.Process());
    // Processing removes the loaded index and leaves a zip next to the report folder, named after
    // it.
    EXPECT_FALSE(fs::exists(std::string(index.utf8_str().data())));
    EXPECT_TRUE(fs::exists(m_crash + "/" + fs::path(folder).filename().string() + ".zip"));
}

TEST_F(CrashReport, IndexPointingOutsideTheCrashFolderDoesNotLoad)
{
    const std::string outside = m_root + "/home";
    fs::create_directories(outside);
    WriteAll(outside + "/canary.txt", "alive");
    fs::create_directories(m_crash);
    // The second path begins with the crash folder's own text, so comparing prefixes isn't enough;
    // it has to be resolved first. The crash folder itself is refused as well: a report must be in
    // a folder below it.
    const std::string cases[] = {outside, m_crash + "/../home", m_crash, "/", m_root};
    for (const std::string& dir : cases) {
        const std::string indexFile = m_root + "/index.xml";
        WriteAll(indexFile, "<crash-report dir=\"" + dir + "\"><file filename=\"canary.txt\"/></crash-report>");
        {
            wxVelbrookCrashReport report(m_crash);
            EXPECT_FALSE(report.Load(wxString::FromUTF8(indexFile))) << dir;
        }
        // One report per second and process: the toolkit names its scratch
        // folder by them.
        wxSleep(1);
        // Refusing isn't enough: the file must also be neither removed nor changed, including by
        // the report's destructor, which has run by now.
        EXPECT_EQ(ReadAll(outside + "/canary.txt"), "alive") << dir;
    }
    // A link inside the crash folder that leads outside is refused too.
    fs::create_symlink(outside, m_crash + "/link");
    WriteAll(m_root + "/index.xml", "<crash-report dir=\"" + m_crash + "/link\"><file filename=\"canary.txt\"/></crash-report>");
    {
        wxVelbrookCrashReport report(m_crash);
        EXPECT_FALSE(report.Load(wxString::FromUTF8(m_root + "/index.xml")));
    }
    EXPECT_EQ(ReadAll(outside + "/canary.txt"), "alive");
}

} // namespace crash_report_test
