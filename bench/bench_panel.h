// What the benchmarks of the print settings panel share (they need DISPLAY,
// Xvfb): the toolkit started as the program starts it, an application base
// over the build's data folder with a user data folder and settings of its
// own in a temporary folder (removed at the end), and a shown frame holding
// the panel.
//
//   PanelBench bench("bench_preferences", "bench-preferences-%%%%%%");
//   if (!bench.Started())
//       return 1;                        // said why on standard error
//   PrintSettings* panel = bench.ShowPanel();
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include "gui/app/app_base.h"
#include "gui/printsettings/print_settings.h"
#include "widgets/main_thread.h"

// Runs the toolkit's pending events.
inline void Drain()
{
    while (wxTheApp->HasPendingEvents())
        wxTheApp->ProcessPendingEvents();
}

class PanelBench {
public:
    // `name`: the program's name in its messages; `folder`: the temporary
    // folder's name pattern.
    PanelBench(const char* name, const char* folder) : m_name(name)
    {
        if (!std::getenv("DISPLAY")) {
            std::fprintf(stderr, "%s: needs DISPLAY (run it under Xvfb)\n", name);
            return;
        }
        m_dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(folder);
        boost::filesystem::create_directories(m_dir / "user");
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        ::setenv("TINTORA_LOOPBACK_SEARCH", "1", 1);

        wxApp::SetInstance(new wxApp);
        int wxArgc = 1;
        m_argv0 = name;
        char* wxArgv[] = {&m_argv0[0], nullptr};
        if (!wxEntryStart(wxArgc, wxArgv)) {
            std::fprintf(stderr, "%s: the toolkit does not start\n", name);
            return;
        }
        wxInitAllImageHandlers();
        Velbrook::MainThread::Install(Velbrook::MainThread::MakeToolkitPoster());
        m_base.reset(new Velbrook::TintoraAppBase);
        m_base->SetDataFolder(TINTORA_BENCH_DATA_DIR);
        m_base->SetUserDataFolder(m_dir / "user");
        m_base->BaseInit();
        m_base->BaseOnInit();
    }
    ~PanelBench()
    {
        if (m_frame) {
            m_frame->Destroy();
            Drain();
        }
        if (m_base) {
            m_base.reset();
            wxEntryCleanup();
        }
        if (!m_dir.empty())
            boost::filesystem::remove_all(m_dir);
    }
    PanelBench(const PanelBench&) = delete;
    PanelBench& operator=(const PanelBench&) = delete;

    bool Started() const { return m_base != nullptr; }
    const char* Name() const { return m_name; }
    Velbrook::TintoraAppBase& Base() { return *m_base; }

    // A new panel in a shown frame of its own; its stores of the chosen
    // printer's ID (a settings file written per change) are left out, so
    // that the panel's own work is measured.
    PrintSettings* ShowPanel()
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "panel");
        auto* panel = new PrintSettings(m_frame, wxID_ANY);
        panel->GetModel().GetServices().savePrinterID = [](const std::string&) {};
        m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_frame->GetSizer()->Add(panel);
        m_frame->Fit();
        m_frame->Show();
        return panel;
    }

private:
    const char* m_name;
    std::string m_argv0;
    boost::filesystem::path m_dir;
    std::unique_ptr<Velbrook::TintoraAppBase> m_base;
    wxFrame* m_frame = nullptr;
};
