#pragma once
// What the "Profiles" and "Curves" pages of the colour settings ask of
// their windows: a three-column grid, a file dialog and message boxes. The
// presenters (ProfilePagePresenter, CurvePagePresenter) hold the rules and
// tie each row to its object; the windows only show and ask.
//
// Threads: main thread only.

#include <array>
#include <string>
#include <vector>

namespace Velbrook {

// The texts of one grid row: name, description and the third column
// (a profile's colour space, a curve's source).
struct LibraryPageRow {
    std::array<std::string, 3> cells;
};

class LibraryPageView {
public:
    virtual ~LibraryPageView();

    // Refills the grid with the rows (and has the host lay out again).
    virtual void ShowRows(const std::vector<LibraryPageRow>& rows) = 0;
    // Deletes one row of the grid.
    virtual void DeleteRow(int row) = 0;
    // The selected rows (any order).
    virtual std::vector<int> GetSelectedRows() const = 0;
    // The file dialog: one existing file of the page's kind; false on
    // Cancel.
    virtual bool ChooseFile(std::string& path) = 0;
    // A message box without a parent with OK and Cancel; true on OK.
    virtual bool AskRetry(const std::string& message, const std::string& caption) = 0;
    // A message box without a parent with OK only.
    virtual void ShowMessage(const std::string& message, const std::string& caption) = 0;
};

} // namespace Velbrook
