// The real program as a process under the X server: start-up with its
// window, missing data files, a second instance, a crash and its report,
// and the libraries the about box names. Boxes are closed with xdotool;
// screenshots are kept under build/artefacts/gui.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "gui/app/about_box.h"
#include "gui/app/crash_handler.h"
#include "gui/app/remote_command.h"
#include "widgets/single_instance.h"
#include "gui_test_support.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

std::string RunFolder(const Program& p)
{
    return p.runtime + "/Tintora";
}

// Waits until the program's main window is shown.
bool WaitForMainWindow(int seconds = 40)
{
    return WaitForWindow("Tintora", seconds);
}

// Starts the program without arguments and waits for its main window.
::testing::AssertionResult StartShown(const Program& program, const std::string& name, Process& process,
                                      const std::string& cwd = std::string())
{
    process = Start(program, {kTintora}, name, cwd);
    if (WaitForMainWindow())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no window: " << ReadFile(process.stderrPath);
}

// Whether a connection waits to be taken at the listening Unix socket
// `path`: the kernel lists such a connection under the socket's path, but
// without the flag of a listening socket (__SO_ACCEPTCON).
bool ConnectionWaitsAt(const std::string& path)
{
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    std::getline(sockets, line);   // the heading
    while (std::getline(sockets, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, rest;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode))
            continue;
        std::getline(fields, rest);
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string::npos || rest.compare(start, std::string::npos, path) != 0)
            continue;
        if ((std::stoul(flags, nullptr, 16) & 0x10000) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> found;
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        return found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().string().size() >= suffix.size() &&
            e.path().string().compare(e.path().string().size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(e.path().string());
    return found;
}

} // namespace

TEST(Program, StartsShowsTintoraAndTakesASecondInstance)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-start");
    const std::string elsewhere = program.home + "/elsewhere";
    fs::create_directories(elsewhere);
    Process first;
    ASSERT_TRUE(StartShown(program, "first", first, elsewhere));
    EXPECT_FALSE(Screenshot("tintora_main_window").empty());

    // A second start without arguments raises the first and ends with 0.
    Process second = Start(program, {kTintora}, "second");
    EXPECT_EQ(0, Wait(second, 60)) << ReadFile(second.stderrPath);

    // One with only an image raises the first too; the image is dropped.
    const std::string picture = program.home + "/picture.png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(wxImage(40, 30).SaveFile(picture, wxBITMAP_TYPE_PNG));
    Process withFile = Start(program, {kTintora, picture}, "with-file");
    EXPECT_EQ(0, Wait(withFile, 60)) << ReadFile(withFile.stderrPath);
    EXPECT_FALSE(WaitForWindow("Untitled - Tintora", 3));

    // With an image and settings that exist: the first takes the run request.
    const std::string image = program.home + "/a.png", settings = program.home + "/job.xml";
    WriteFile(image, "png");
    WriteFile(settings, "<x/>");
    Process run = Start(program, {kTintora, "-i", image, "-s", settings}, "run");
    EXPECT_EQ(0, Wait(run, 60)) << ReadFile(run.stderrPath);

    // Names the first instance cannot find (its own /proc/self/cwd is another
    // folder): refused ten times, then "Communication error".
    Process refused = Start(program, {kTintora, "-i", "/proc/self/cwd/a.png", "-s", "/proc/self/cwd/job.xml"},
                            "refused", program.home);
    EXPECT_TRUE(WaitForWindow("Communication error", 90));
    Screenshot("tintora_communication_error");
    PressKeyIn("Communication error", "Return", 60);
    EXPECT_EQ(255, Wait(refused, 30));
    EXPECT_NE(std::string::npos,
              ReadFile(refused.stderrPath).find("Error trying to send message to running program"));

    // The first instance's socket is private to the user.
    struct stat st {};
    ASSERT_EQ(0, ::stat(RunFolder(program).c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    Stop(first);
}

// The run folder's name is bytes too: with a Latin-1 byte in it the first
// start makes its state file and socket there, and a second start (plain,
// and with an image) hands over to it and ends with 0, leaving one design
// window. The program installs its own conversion of file names (this test
// program's is not the one the real program runs with).
TEST(Program, ASecondStartHandsOverWhateverTheBytesOfTheRunFolder)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-run-bytes");
    program.runtime = program.home + "/run\xe9";
    fs::create_directories(program.runtime);
    ::chmod(program.runtime.c_str(), 0700);
    Process first;
    ASSERT_TRUE(StartShown(program, "first", first));
    StopsAtEnd stopsFirst{first};
    EXPECT_TRUE(fs::exists(RunFolder(program) + "/Tintora.sock")) << ReadFile(first.stderrPath);
    EXPECT_EQ(FilesIn(RunFolder(program), ".state").size(), 1u) << ReadFile(first.stderrPath);

    const std::string picture = program.home + "/picture.png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(wxImage(40, 30).SaveFile(picture, wxBITMAP_TYPE_PNG));
    const std::vector<std::vector<std::string>> starts = {{kTintora}, {kTintora, picture}};
    for (const auto& args : starts) {
        SCOPED_TRACE(args.size() == 1 ? "plain" : "with an image");
        Process second = Start(program, args, "second");
        StopsAtEnd stopsSecond{second};
        EXPECT_EQ(0, Wait(second, 60)) << ReadFile(second.stderrPath);
    }
    const std::string shown = Capture({"xdotool", "search", "--onlyvisible", "--name", "^Tintora$"}, 30);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_EQ(-1, Wait(first, 0)) << ReadFile(first.stderrPath);
}

TEST(Program, ASecondStartWhoseFirstEndsWhileItWaitsBecomesTheFirst)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-takeover");
    Process first;
    ASSERT_TRUE(StartShown(program, "first", first));
    // The first stops answering; the second connects and waits for it.
    ::kill(first.pid, SIGSTOP);
    Process second = Start(program, {kTintora}, "second");
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            if (ConnectionWaitsAt(RunFolder(program) + "/Tintora.sock"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        60))
        << "the second start did not connect\n"
        << ReadFile(second.stderrPath);
    EXPECT_EQ(-1, Wait(second, 0));
    ::kill(first.pid, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, Wait(first, 10));
    // The second finds the first gone and starts as the first instance.
    const bool shown = TestWait::WaitUntil(
        [&] {
            if (!Capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(second.pid)}, 30).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return false;
        },
        60);
    EXPECT_TRUE(shown) << ReadFile(second.stderrPath);
    EXPECT_EQ(-1, Wait(second, 0)) << ReadFile(second.stderrPath);
    // And it takes the commands of a third start.
    Process third = Start(program, {kTintora}, "third");
    EXPECT_EQ(0, Wait(third, 60)) << ReadFile(third.stderrPath);
    Stop(second);
}

TEST(Program, AnotherInstanceThatIsStoppingIsWaitedForAndCancelEndsTheStart)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-stopping");
    Process first;
    ASSERT_TRUE(StartShown(program, "first", first));
    // The first says it is stopping (as while its window closes).
    const std::string state = RunFolder(program) + "/Tintora_5.2.state";
    ASSERT_TRUE(Velbrook::InstanceState::WriteFile(state, static_cast<unsigned long>(first.pid),
                                                   Velbrook::InstanceState::Stopping));
    Process second = Start(program, {kTintora}, "second");
    ASSERT_TRUE(WaitForWindow("Already Running", 60)) << ReadFile(second.stderrPath);
    Screenshot("tintora_already_running");
    PressKeyIn("Already Running", "Escape", 60);
    EXPECT_EQ(255, Wait(second, 30)) << ReadFile(second.stderrPath);
    Stop(first);
}

TEST(Program, AFileThatDoesNotOpenIsReportedOnceAndTheWindowStays)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-bad-file");
    const std::string bad = program.home + "/bad.png";
    WriteFile(bad, "not an image");
    Process p = Start(program, {kTintora, bad}, "bad-file");
    // One message (its box runs idle processing: the file must not be
    // opened again from there), also on standard error.
    ASSERT_TRUE(WaitForWindow("Unable to open file", 60)) << ReadFile(p.stderrPath);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Screenshot("tintora_file_does_not_open");
    PressKeyIn("Unable to open file", "Return", 60);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(WaitForWindow("Unable to open file", 2));
    EXPECT_EQ(-1, Wait(p, 0)) << ReadFile(p.stderrPath);
    const std::string err = ReadFile(p.stderrPath);
    const std::string message = "Error opening file \"" + bad + "\"";
    const std::size_t at = err.find(message);
    EXPECT_NE(std::string::npos, at) << err;
    EXPECT_EQ(std::string::npos, err.find(message, at + 1)) << err;
    Stop(p);
}

TEST(Program, AClosedWindowEndsTheProgramCleanly)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-close");
    Process p;
    ASSERT_TRUE(StartShown(program, "closing", p));
    PressKeyIn("Tintora", "ctrl+q", 60);
    EXPECT_EQ(0, Wait(p, 60)) << ReadFile(p.stderrPath);
    // The printer list and the libraries are written, the instance's state
    // file and the crash record are gone.
    for (const char* name : {"PrinterInfo", "InkSets", "Profiles", "Curves"})
        EXPECT_TRUE(fs::is_regular_file(program.userData + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(RunFolder(program) + "/Tintora_5.2.state"));
    EXPECT_TRUE(FilesIn(program.userData + "/crash reports", ".record").empty());
    // The next start reads them back and starts as usual.
    Process next;
    ASSERT_TRUE(StartShown(program, "again", next));
    Stop(next);
}

// "Show queue manager" (Ctrl+2) in the design window opens the queue
// window "Queue"; the program still ends cleanly with it open.
TEST(Program, ShowQueueManagerOpensTheQueueWindow)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-queue");
    Process p;
    ASSERT_TRUE(StartShown(program, "queue", p));
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        // No window manager: focus the design window directly, then type.
        std::string id = Capture({"xdotool", "search", "--onlyvisible", "--name", "^Tintora$"}, 30);
        id = id.substr(0, id.find('\n'));
        if (!id.empty() && Succeeds({"xdotool", "windowfocus", "--sync", id}, 30))
            Capture({"xdotool", "key", "ctrl+2"}, 30);
        opened = WaitForWindow("Queue", 5);
    }
    ASSERT_TRUE(opened) << ReadFile(p.stderrPath);
    std::string queue = Capture({"xdotool", "search", "--onlyvisible", "--name", "^Queue$"}, 30);
    queue = queue.substr(0, queue.find('\n'));
    Capture({"gm", "import", "-window", queue, ArtefactDir() + "/program_queue_window.png"}, 30);
    PressKeyIn("Tintora", "ctrl+q", 60);
    EXPECT_EQ(0, Wait(p, 60)) << ReadFile(p.stderrPath);
}

TEST(Program, AnUnparsableCommandLineEndsTheStartWith255)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-bad-line");
    Process p = Start(program, {kTintora, "--bogus", "-i"}, "bad-line");
    EXPECT_EQ(255, Wait(p, 60));
    const std::string err = ReadFile(p.stderrPath);
    EXPECT_NE(std::string::npos, err.find("bogus")) << err;
    EXPECT_NE(std::string::npos, err.find("Usage:")) << err;
    // It ended before anything was made or shown.
    EXPECT_FALSE(fs::exists(program.userData + "/crash reports"));
}

TEST(Program, MissingDataFilesEndStartUpWith255)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-missing");
    fs::remove(program.data + "/3head/PrintModes.xml");
    fs::remove(program.data + "/profiles/underbase.lin");
    Process p = Start(program, {kTintora}, "missing");
    // With a display the list is shown in an error box as well: close it.
    const bool shown = WaitForWindow("Tintora Error", 60);
    EXPECT_TRUE(shown) << ReadFile(p.stderrPath);
    if (shown) {
        Screenshot("tintora_missing_data_files");
        EXPECT_TRUE(PressKeyIn("Tintora Error", "Return", 60));
    }
    const int rc = Wait(p, 60);
    if (rc == -1)
        Stop(p);
    EXPECT_EQ(255, rc);
    const std::string err = ReadFile(p.stderrPath);
    const std::string header = "The following required data files were missing:";
    EXPECT_NE(std::string::npos, err.find(header)) << err;
    EXPECT_EQ(err.find(header), err.rfind(header)) << "written once to standard error:\n" << err;
    const std::string data = fs::canonical(program.data).string();
    EXPECT_NE(std::string::npos, err.find("\t" + data + "/3head/PrintModes.xml")) << err;
    EXPECT_NE(std::string::npos, err.find("\t" + data + "/profiles/underbase.lin")) << err;
}

TEST(Program, AFileArgumentWhoseNameHoldsALineBreakIsOpened)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-line-break");
    const std::string picture = program.home + "/two\nlines.png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage red(200, 150);
    red.SetRGB(wxRect(0, 0, 200, 150), 230, 10, 10);
    ASSERT_TRUE(red.SaveFile(wxString::FromUTF8(picture.c_str()), wxBITMAP_TYPE_PNG));
    Process p = Start(program, {kTintora, picture}, "line-break");
    // Placed: the untitled design's title; rendered: red on the platen.
    ASSERT_TRUE(WaitForWindow("Untitled - Tintora", 60)) << ReadFile(p.stderrPath);
    bool redShown = false;
    std::string shot;
    for (int i = 0; i < 60 && !redShown; ++i) {
        shot = Screenshot("tintora_file_with_line_break");
        wxImage screen;
        if (!shot.empty() && screen.LoadFile(shot, wxBITMAP_TYPE_PNG))
            for (int y = 0; y < screen.GetHeight() && !redShown; y += 4)
                for (int x = 0; x < screen.GetWidth() && !redShown; x += 4)
                    redShown = screen.GetRed(x, y) > 200 && screen.GetGreen(x, y) < 40 && screen.GetBlue(x, y) < 40;
        if (!redShown)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_TRUE(redShown) << shot << "\n" << ReadFile(p.stderrPath);
    EXPECT_TRUE(WaitForWindow("Untitled - Tintora", 1)) << "the image is still placed";
    Stop(p);
}

TEST(Program, CrashIsOfferedAsReportAtTheNextStart)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-crash");
    Process first;
    ASSERT_TRUE(StartShown(program, "crashing", first));
    ::kill(first.pid, SIGSEGV);
    EXPECT_EQ(128 + SIGSEGV, Wait(first, 30));
    const std::string crashFolder = program.userData + "/crash reports";
    const std::vector<std::string> records = FilesIn(crashFolder, ".record");
    ASSERT_EQ(1u, records.size());
    // Let the record name a job whose saved file lies where jobs are saved:
    // the report takes that file.
    {
        std::string text;
        Velbrook::CrashRecord record;
        ASSERT_TRUE(Velbrook::ReadCrashRecordFile(records[0], text));
        ASSERT_TRUE(Velbrook::ParseCrashRecord(text, record));
        record.job = 7;
        WriteFile(records[0], Velbrook::FormatCrashRecord(record));
        fs::create_directories(program.userData + "/print jobs");
        WriteFile(program.userData + "/print jobs/7.job", "the crashed job's saved file");
    }

    Process next = Start(program, {kTintora}, "after-crash");
    ASSERT_TRUE(WaitForWindow("Create crash report\\?", 60)) << ReadFile(next.stderrPath);
    Screenshot("tintora_crash_question");
    PressKeyIn("Create crash report\\?", "Return", 60);
    // The report's preview: accept it.
    EXPECT_TRUE(AcceptReportPreview("tintora_crash_preview", 60)) << ReadFile(next.stderrPath);
    // Then the program starts normally (a box "Report generated in ...",
    // when one shows, is closed first).
    bool started = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !started && std::chrono::steady_clock::now() < end;) {
        if (!Capture({"xdotool", "search", "--onlyvisible", "--name", "^Tintora Information$"}, 30).empty())
            PressKeyIn("Tintora Information", "Return", 60);
        started = WaitForWindow("Tintora", 1);
    }
    EXPECT_TRUE(started) << ReadFile(next.stderrPath);
    const std::vector<std::string> zips = FilesIn(crashFolder, ".zip");
    EXPECT_EQ(1u, zips.size()) << ReadFile(next.stderrPath);
    if (!zips.empty()) {
        std::vector<std::string> entries;
        wxFFileInputStream file(wxString::FromUTF8(zips[0].c_str()));
        wxZipInputStream zip(file);
        while (std::unique_ptr<wxZipEntry> entry{zip.GetNextEntry()})
            entries.push_back(entry->GetName().utf8_str().data());
        EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "7.job")) << ::testing::PrintToString(entries);
    }
    EXPECT_TRUE(FilesIn(crashFolder, ".record").size() <= 1u); // only the running one's
    const std::string err = ReadFile(next.stderrPath);
    EXPECT_NE(std::string::npos, err.find("There was a crash in Tintora.  Do you want to create a crash report?"));
    Stop(next);
}

TEST(Program, AReportIndexNamedOnTheCommandLineIsShownInsteadOfTheWindow)
{
    REQUIRE_GUI_DISPLAY();
    Program program("program-report");
    const std::string crashFolder = program.userData + "/crash reports";
    const std::string xml = WriteCrashReportIndex(program);

    // Upper-case "XML" is no report: the design window opens as usual.
    const std::string upper = program.home + "/notes.XML";
    WriteFile(upper, "<x/>");
    Process plain = Start(program, {kTintora, upper}, "upper");
    EXPECT_TRUE(WaitForMainWindow()) << ReadFile(plain.stderrPath);
    Stop(plain);

    // The index: its preview is shown, no design window, and the program
    // ends after the report was compressed.
    Process p = Start(program, {kTintora, xml}, "report");
    ASSERT_TRUE(WaitForWindow("Debug report.*", 60)) << ReadFile(p.stderrPath);
    EXPECT_TRUE(Capture({"xdotool", "search", "--onlyvisible", "--name", "^Tintora$"}, 30).empty());
    Screenshot("tintora_report_from_command_line");
    PressKeyIn("Debug report.*", "Return", 60);
    PressKeyIn("Tintora Information", "Return", 60);
    EXPECT_EQ(0, Wait(p, 60)) << ReadFile(p.stderrPath);
    EXPECT_EQ(1u, FilesIn(crashFolder, ".zip").size()) << ReadFile(p.stderrPath);
    EXPECT_NE(std::string::npos, ReadFile(p.stderrPath).find("Report generated in"));
}

TEST(Program, AboutBoxLibrariesAreLinked)
{
    const std::string ldd = Capture({"ldd", kTintora});
    ASSERT_FALSE(ldd.empty());
    std::istringstream patterns(TINTORA_ABOUT_PATTERNS);
    std::string pattern;
    int count = 0;
    while (patterns >> pattern) {
        ++count;
        EXPECT_NE(std::string::npos, ldd.find(pattern + ".so") == std::string::npos ? ldd.find(pattern + "-")
                                                                                     : ldd.find(pattern + ".so"))
            << pattern;
    }
    EXPECT_EQ(count, int(Velbrook::AboutLibraries().size()));
    EXPECT_GE(count, 14);
    EXPECT_EQ("5.2.3  (14541)", Velbrook::AboutVersionText());
}

} // namespace program_test
