#pragma once
// CurveConfiguration: the "Curves" page of the colour settings dialog, a
// grid of the curve library's curves (name and description editable, the
// source file read-only) with the commands "&Import..." and "Remove". The
// rules live in CurvePagePresenter; the page shows its rows and asks.
//
// The page's creator assigns the curve library (SetLibrary) before the page
// is shown; without one the page works on the registered curves.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include <wx/panel.h>

#include "config/curve.h"
#include "gui/configdialogs/curve_page_presenter.h"
#include "gui/configdialogs/library_page_window.h"

namespace Velbrook {

enum CurveConfigurationId : int {
    ID_CURVE_CONFIGURATION = 10075,
    ID_CURVE_GRID = 10076,
    ID_CURVE_IMPORT = 10084,
    ID_CURVE_REMOVE = 10085,
};

class CurveConfiguration : public LibraryPageWindow {
    wxDECLARE_DYNAMIC_CLASS(CurveConfiguration);

public:
    CurveConfiguration();
    CurveConfiguration(wxWindow* parent, wxWindowID id = ID_CURVE_CONFIGURATION, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~CurveConfiguration() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_CURVE_CONFIGURATION, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    // The application's curve library (null: the registered curves).
    void SetLibrary(CurveLibrary* library) { m_presenter->SetLibrary(library); }
    CurvePagePresenter& GetPresenter() { return *m_presenter; }

    // LibraryPageView
    bool ChooseFile(std::string& path) override;

protected:
    LibraryPageCommands& Commands() override { return *m_presenter; }
    void CreateControls() override;

private:
    std::unique_ptr<CurvePagePresenter> m_presenter;
};

} // namespace Velbrook
