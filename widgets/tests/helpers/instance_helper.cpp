// A test program started by the widgets tests as a separate process.
//
//   instance_helper hold <folder> <version> <ms>
//       takes the instance lock (state Starting), prints "ready <pid>",
//       switches to Running after <ms> milliseconds (never when negative)
//       and stays until its standard input closes.
//   instance_helper dialog <folder> <version> [kill <screenshot.png>]
//       shows the "Already Running" dialog and prints "result <n>"; with
//       "kill" it clicks "Kill process" once the button shows.
//   instance_helper settings
//       loads the program settings with typed defaults and prints
//       "<key> <kind> <text>" per entry.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "core/dimension.h"
#include "core/quantity.h"
#include "widgets/already_running_dialog.h"
#include "widgets/settings.h"
#include "widgets/settings_text.h"
#include "widgets/single_instance.h"

using namespace Velbrook;

namespace {

// Runs entirely on one thread, so a closed standard input is noticed only after the delay of `ms`
// has passed. A negative `ms` leaves the state as Init set it.
int Hold(const std::string& folder, const std::string& version, int ms)
{
    SingleInstanceHelper helper;
    helper.SetFolder(folder);
    if (!helper.Init("Tintora", version)) {
        std::printf("init failed\n");
        return 2;
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    // Standard output is fully buffered when it is a pipe; without the flush a parent waiting for
    // the "ready" line would not see it while this process stays alive.
    std::fflush(stdout);
    std::thread running;
    if (ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        helper.SetState(InstanceState::Running);
    }
    char c;
    // The bytes are thrown away; end of file (0) or an error (-1) ends the wait.
    while (::read(0, &c, 1) > 0) {
    }
    helper.SetState(InstanceState::NotRunning);
    return 0;
}

int DumpSettings()
{
    // The assignments come before Init and Load because they give each entry its type as well as
    // its default.
    Settings settings;
    settings["display_grid"] = true;
    settings["color_ink_cost"] = 60.0;
    settings["display_units"].SetQuantity(Quantity(0.0, Quantity::QUnit(Quantity::Millimetre)));
    settings["grid_size"].SetDimension(Dimension(1.0, 1.0, Quantity::QUnit(Quantity::Inch)));
    // The cast selects the 64-bit integer kind; a bare 1 would be an int.
    settings["copies"] = static_cast<std::int64_t>(1);
    settings.Init();
    const bool loaded = settings.Load();
    std::printf("loaded %d\n", loaded ? 1 : 0);
    for (const auto& entry : settings) {
        // A new string for each entry, so no text carries over from the one before.
        std::string text;
        SettingsText::ToText(entry.second, text);
        std::printf("%s %d %s\n", entry.first.c_str(), entry.second.Which(), text.c_str());
    }
    return 0;
}

// Runs the whole dialog inside OnInit. main fills the public fields before wxEntry, and the
// outcome leaves the process as printed text, not as an exit code.
class HelperApp : public wxApp {
public:
    std::string folder, version, screenshot;
    bool kill = false;
    int result = -1;

    bool OnInit() override
    {
        wxImage::AddHandler(new wxPNGHandler);
        SingleInstanceHelper helper;
        helper.SetFolder(folder);
        helper.Init("Tintora", version);
        AlreadyRunningDlg dialog(&helper);
        // Declared after the dialog and so destroyed before it: no tick can reach a dialog that is
        // gone. The ticks arrive through the event loop that ShowModal runs.
        wxTimer clicker;
        bool clicked = false;
        if (kill) {
            clicker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                wxButton* button = dialog.GetKillButton();
                // Ticks pass without effect until the button is visible and carries the kill
                // label, and again after the one click.
                if (clicked || !button->IsShown() || button->GetLabel() != dialog.GetKillLabel())
                    return;
                // Set before wxYield below, which can dispatch the next tick and enter this
                // handler a second time.
                clicked = true;
                if (!screenshot.empty()) {
                    const wxRect rect = dialog.GetScreenRect();
                    wxScreenDC screen;
                    wxBitmap bitmap(rect.width, rect.height);
                    wxMemoryDC memory(bitmap);
                    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
                    memory.SelectObject(wxNullBitmap);
                    bitmap.SaveFile(wxString::FromUTF8(screenshot), wxBITMAP_TYPE_PNG);
                }
                wxUIActionSimulator sim;
                const wxRect r = button->GetScreenRect();
                // Aims at the centre of the button: x = 100 and width = 80 give 140.
                sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
                // Lets the pointer movement be handled before the click follows.
                wxYield();
                sim.MouseClick();
            });
            clicker.Start(300);
        }
        result = dialog.ShowModal();
        std::printf("result %d clicked %d\n", result, clicked ? 1 : 0);
        std::fflush(stdout);
        // False makes wxEntry return without starting a main loop, as the dialog has already run
        // its own.
        return false;
    }
};

} // namespace

// Picks the mode from the first argument and checks the argument count before touching the later
// ones. Too few arguments or an unknown mode print the usage and give 2, the same code as a failed
// lock in Hold.
int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], argv[3], std::atoi(argv[4]));
    if (argc >= 2 && std::strcmp(argv[1], "settings") == 0)
        return DumpSettings();
    if (argc >= 4 && std::strcmp(argv[1], "dialog") == 0) {
        auto* app = new HelperApp;
        app->folder = argv[2];
        app->version = argv[3];
        app->kill = argc >= 5 && std::strcmp(argv[4], "kill") == 0;
        if (argc >= 6)
            app->screenshot = argv[5];
        // Must come before wxEntry, which then uses this object and deletes it when it cleans up.
        wxApp::SetInstance(app);
        int one = 1;
        // The toolkit is given only the program name, so it does not try to interpret the helper's
        // own arguments.
        char* args[] = {argv[0], nullptr};
        wxEntry(one, args);
        return 0;
    }
    std::fprintf(stderr, "usage: instance_helper hold|dialog|settings ...\n");
    return 2;
}
