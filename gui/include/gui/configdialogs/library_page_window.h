#pragma once
// LibraryPageWindow: what the "Profiles" and "Curves" page windows share: a
// panel with a three-column grid over a button row, the grid filled from
// rows, the message boxes, and the grid's and buttons' events handed to the
// page's presenter. The file dialog goes through a chooser that tests may
// replace.
//
// Threads: main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/string.h>

#include "gui/configdialogs/library_page_presenter.h"
#include "gui/configdialogs/library_page_view.h"

class wxButton;
class wxCommandEvent;
class wxGrid;
class wxGridEvent;
class wxUpdateUIEvent;
class wxWindow;

namespace Velbrook {

class LibraryPageWindow : public wxPanel, public LibraryPageView {
public:
    // The file dialog of the pages: parent, file type description and
    // pattern; the chosen path. Null: the toolkit's dialog.
    typedef std::function<bool(wxWindow* parent, const wxString& description, const wxString& pattern,
                               std::string& path)>
        FileChooser;
    static void SetFileChooser(FileChooser chooser);

    struct ButtonText {
        int id;
        const char *label, *help, *tip;
    };

    wxGrid* GetGrid() const { return m_grid; }

    bool TransferDataToWindow() override;

    // LibraryPageView
    void ShowRows(const std::vector<LibraryPageRow>& rows) override;
    void DeleteRow(int row) override;
    std::vector<int> GetSelectedRows() const override;
    bool AskRetry(const std::string& message, const std::string& caption) override;
    void ShowMessage(const std::string& message, const std::string& caption) override;

protected:
    // The page's presenter (made by the page before Create).
    virtual LibraryPageCommands& Commands() = 0;
    // Builds the page's controls (BuildControls).
    virtual void CreateControls() = 0;

    // Creates the panel: the presenter's user data folder from the ink-set
    // services (else the user's), then the controls.
    bool CreatePage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    // Builds the grid (its three labels) and the button row, and ties the
    // buttons `importId` and `removeId` to the presenter; `removeId` starts
    // disabled.
    void BuildControls(int gridId, const char* const labels[3], const ButtonText* buttons, std::size_t count,
                       int importId, int removeId);
    bool ChooseFileOf(const wxString& description, const wxString& pattern, std::string& path);

private:
    void OnCellChanging(wxGridEvent& event);
    void OnCellChanged(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnRemoveUpdate(wxUpdateUIEvent& event);

    wxGrid* m_grid = nullptr;
    wxButton* m_remove = nullptr;
};

} // namespace Velbrook
