#pragma once
// CurvePagePresenter: the "Curves" page of the colour settings without its
// window.
//
// The page lists the curves of the application's curve library in the
// order they were registered, as name, description and source file. Each
// row is tied to its curve here, not by the text shown in it.
//
// Every command acts on the library and the registry at once: renames
// (refused with "Linearization curve name already used" when another curve
// has the name), descriptions, imports of a ".lin" file (copied into the
// library folder "data/Profiles" of the user data folder unless it lies
// there already, CopyIntoLibraryFolder; a file known already is listed
// again when it was removed earlier, else reported "already loaded as"),
// and removal from the list unless a registered ink set uses the curve.
// Without a library the page works on the registered curves.
//
// Threads: main thread only.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "gui/configdialogs/library_page_view.h"

namespace Velbrook {

class CurvePagePresenter {
public:
    explicit CurvePagePresenter(LibraryPageView& view);

    void SetLibrary(CurveLibrary* library) { m_library = library; }
    CurveLibrary* GetLibrary() const { return m_library; }
    // Where imports copy their files ("<folder>/data/Profiles").
    void SetUserDataFolder(const boost::filesystem::path& folder) { m_userDataFolder = folder; }

    std::vector<CurveInfoPtr> ListedCurves() const;
    static LibraryPageRow RowOf(const CurveInfoPtr& curve);
    // Fills the grid (the page's TransferDataToWindow).
    void Refill();
    // The curve of a row as last shown; empty outside the rows.
    CurveInfoPtr CurveAtRow(int row) const;
    int RowCount() const { return static_cast<int>(m_rows.size()); }

    // A cell edit before it is taken: false vetoes it.
    bool OnCellChanging(int row, int column, const std::string& text);
    void OnImport();
    void OnRemove();
    bool CanRemove() const { return !m_view.GetSelectedRows().empty(); }

private:
    // An error text, or "" when the file was imported.
    std::string ImportFile(const std::string& path);

    LibraryPageView& m_view;
    CurveLibrary* m_library = nullptr;
    boost::filesystem::path m_userDataFolder;
    std::vector<CurveInfoPtr> m_rows;
};

} // namespace Velbrook
