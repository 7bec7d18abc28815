#pragma once
// What the "Profiles" and "Curves" page windows share: a three-column grid
// over a button row, the grid filled from rows, and the message boxes. The
// file dialog goes through a chooser that tests may replace.
//
// Threads: main thread only.

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "gui/configdialogs/library_page_view.h"

class wxButton;
class wxGrid;
class wxPanel;
class wxWindow;

namespace Velbrook {

class LibraryPageWindow : public LibraryPageView {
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

    // LibraryPageView
    void ShowRows(const std::vector<LibraryPageRow>& rows) override;
    void DeleteRow(int row) override;
    std::vector<int> GetSelectedRows() const override;
    bool AskRetry(const std::string& message, const std::string& caption) override;
    void ShowMessage(const std::string& message, const std::string& caption) override;

protected:
    // Builds the grid (its three labels) and the button row; the button
    // `removeId` starts disabled.
    void BuildControls(wxPanel* panel, int gridId, const char* const labels[3], const ButtonText* buttons,
                       std::size_t count, int removeId);
    bool ChooseFileOf(const wxString& description, const wxString& pattern, std::string& path);
    // The changed column sized to its text (not re-entered).
    void AutoSizeChangedColumn(int column);

    wxPanel* m_panel = nullptr;
    wxGrid* m_grid = nullptr;
    wxButton* m_remove = nullptr;
};

} // namespace Velbrook
