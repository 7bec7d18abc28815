/*
 * Gives the GUI tests their shared tools: toolkit start and event pumping, window capture,
 * temporary and configuration folders, log capture and running a child program. Screenshots go
 * from a repaint through a grab of the X root window to a PNG in the artefact folder. The active
 * log target, the environment and the global configuration are process-wide state, so tests that
 * change them affect whatever runs later in the same process.
 */
#include "gui_support.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "platform/child_process.h"
#include "widgets/settings.h"
#include "test_paths.h"
#include "toolkit_test_support.h"

namespace WidgetsTest {

namespace {

// Turns a toolkit assertion into a non-fatal test failure, so the test runs on and can report
// more.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE() << "toolkit assertion at " << file.utf8_str().data() << ":" << line << " ("
                  << func.utf8_str().data() << "): " << cond.utf8_str().data() << " " << msg.utf8_str().data();
}

} // namespace

bool HaveDisplay()
{
    return TestToolkit::Start(
        "widgets_tests", [] { wxSetAssertHandler(FailOnAssert); },
        [] {
            wxSetAssertHandler(FailOnAssert);
            // Loading and saving PNG files in the capture functions depends on this handler;
            // wxImage takes ownership of it.
            wxImage::AddHandler(new wxPNGHandler);
        });
}

void Pump(int ms)
{
    TestToolkit::Pump(ms);
}

std::string ArtefactDir()
{
    const std::string dir = std::string(VELBROOK_BINARY_DIR) + "/artefacts/widgets";
    boost::filesystem::create_directories(dir);
    return dir;
}

wxImage CaptureWindow(wxWindow* window)
{
    // The repaint is forced and then given 300 ms to reach the screen, because the grab below
    // reads what is displayed and not what the widget would draw.
    window->Refresh(false);
    window->Update();
    Pump(300);
    const wxRect rect = window->GetScreenRect();
    // The X server's own pixels: under GTK 3 a screen device context can
    // give stale contents.
    const std::string file = ArtefactDir() + "/.root-" + std::to_string(::getpid()) + ".png";
    wxImage root;
    // A synchronous wxExecute answers the exit code, so a missing or failing `gm` gives a non-zero
    // value and control falls through to the screen copy below.
    if (wxExecute(wxString::FromUTF8("gm import -window root \"" + file + "\""), wxEXEC_SYNC) == 0 &&
        root.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG)) {
        ::unlink(file.c_str());
        // Clipped to the root image, since GetSubImage needs a rectangle inside it: a window at x
        // = -10 that is 100 wide yields 90 columns.
        return root.GetSubImage(rect.Intersect(wxRect(0, 0, root.GetWidth(), root.GetHeight())));
    }
    wxScreenDC screen;
    wxBitmap bitmap(rect.width, rect.height, 24);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    // The bitmap has to be released from the device context before its pixels are converted.
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

std::string Screenshot(wxWindow* window, const std::string& name)
{
    const std::string path = ArtefactDir() + "/" + name + ".png";
    CaptureWindow(window).SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    return path;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string MakeTempDir(const std::string& name)
{
    // The process id keeps parallel test runs apart; a second call with the same name in one
    // process empties the first folder.
    const std::string dir = std::string(VELBROOK_BINARY_DIR) + "/testtmp/widgets-" + std::to_string(::getpid()) +
                            "/" + name;
    boost::filesystem::remove_all(dir);
    boost::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string UsePrivateConfig(const std::string& name)
{
    const std::string dir = MakeTempDir(name);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // Reset only after the variable is set, so that a configuration object created later meets the
    // new folder.
    Velbrook::ResetGlobalConfig();
    return dir;
}

LogCapture::LogCapture()
{
    // SetActiveTarget hands back the old target without deleting it, so nested captures must end
    // in reverse order.
    m_previous = wxLog::SetActiveTarget(this);
}

LogCapture::~LogCapture()
{
    wxLog::SetActiveTarget(m_previous);
}

void LogCapture::DoLogTextAtLevel(wxLogLevel level, const wxString& msg)
{
    // Lower levels are more severe: errors, warnings and plain messages are kept, while status,
    // info and debug text is dropped.
    if (level <= wxLOG_Message)
        text += std::string(msg.utf8_str().data()) + "\n";
}

// Appends to `output` without clearing it and passes the child's standard error through to the
// test's own. Answers -1 when the program cannot be started.
int RunProgram(const std::string& exe, const std::vector<std::string>& args, std::string& output, int timeoutMs)
{
    Velbrook::Platform::ChildProcess child;
    Velbrook::Platform::ChildProcess::Options options;
    options.executable = exe;
    options.arguments = args;
    int error = 0;
    if (!child.Start(options, error))
        return -1;
    // A child that reads its standard input sees end of file at once instead of waiting.
    child.CloseInput();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Reads in slices of 100 ms so that the deadline is looked at again even while the child
        // is silent.
        auto status = child.ReadOutput(std::chrono::milliseconds(100),
                                       [&](Velbrook::Platform::ChildProcess::Stream stream, const char* data,
                                           std::size_t size) {
                                           if (stream == Velbrook::Platform::ChildProcess::Output)
                                               output.append(data, size);
                                           else
                                               std::fwrite(data, 1, size, stderr);
                                           return size;
                                       },
                                       error);
        if (status == Velbrook::Platform::ChildProcess::ReadClosed ||
            status == Velbrook::Platform::ChildProcess::ReadFailed)
            break;
    }
    uint32_t code = 0;
    // The timeout limits only the reading; the child then has up to 60 s more to exit before it is
    // terminated.
    if (!child.Wait(std::chrono::seconds(60), code))
        return static_cast<int>(child.Terminate());
    return static_cast<int>(code);
}

} // namespace WidgetsTest
