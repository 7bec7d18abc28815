#pragma once
// Support for the widgets tests: a toolkit application for the tests that
// need a display (skipped with a message when DISPLAY is unset), window
// screenshots kept under build/artefacts/widgets, a private configuration
// folder, and log capture.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

class wxWindow;

namespace WidgetsTest {

// Initialises the toolkit once; false when there is no display.
bool HaveDisplay();

#define REQUIRE_DISPLAY()                                                        \
    do {                                                                         \
        if (!WidgetsTest::HaveDisplay())                                         \
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";                      \
    } while (0)

// Runs pending events for about `ms` milliseconds.
void Pump(int ms = 50);

// The artefact folder (created).
std::string ArtefactDir();
// The window's pixels as the X server shows them.
wxImage CaptureWindow(wxWindow* window);
// Saves the window's screen area as a PNG artefact; answers the path.
std::string Screenshot(wxWindow* window, const std::string& name);

// A whole file's bytes ("" when it cannot be read), and writing them.
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// A fresh folder under the build's temporary test area.
std::string MakeTempDir(const std::string& name);

// Points XDG_CONFIG_HOME at a fresh folder and forgets the global
// configuration object; answers the folder.
std::string UsePrivateConfig(const std::string& name);

// Collects error-log messages while alive.
class LogCapture : public wxLog {
public:
    LogCapture();
    ~LogCapture() override;
    std::string text;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override;

private:
    wxLog* m_previous;
};

// Runs a program and collects its standard output; answers its exit code.
int RunProgram(const std::string& exe, const std::vector<std::string>& args, std::string& output,
               int timeoutMs = 60000);

} // namespace WidgetsTest
