#pragma once
// ProfilePagePresenter: the "Profiles" page of the colour settings without
// its window.
//
// The page lists the profiles of the application's profile library that
// came from a file (an absolute "_source"; the built-in sRGB profile never
// shows) in the order they were registered, as name, description (both
// translated for display) and colour space. Each row is tied to its
// profile here, not by the text shown in it, so a translated name still
// edits and removes its own profile.
//
// Every command acts on the library and the registry at once: renames
// (refused with "Profile name already used" when another profile has the
// name), descriptions, imports of a file (copied into the library folder
// "data/Profiles" of the user data folder; a file known already is listed
// again when it was removed earlier, else reported "already loaded as"),
// the import of the system's usable profiles (kept where they are, no
// message), and removal from the list unless a registered ink set uses the
// profile. Without a library the page works on the registered profiles.
//
// Threads: main thread only.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/profile.h"
#include "gui/configdialogs/library_page_view.h"

namespace Velbrook {

class ProfilePagePresenter {
public:
    explicit ProfilePagePresenter(LibraryPageView& view);

    void SetLibrary(Color::ProfileLibrary* library) { m_library = library; }
    Color::ProfileLibrary* GetLibrary() const { return m_library; }
    // Where imports copy their files ("<folder>/data/Profiles").
    void SetUserDataFolder(const boost::filesystem::path& folder) { m_userDataFolder = folder; }

    // The listed profiles and their rows.
    std::vector<Color::ProfilePtr> ListedProfiles() const;
    static LibraryPageRow RowOf(const Color::ProfilePtr& profile);
    // Fills the grid (the page's TransferDataToWindow).
    void Refill();
    // The profile of a row as last shown; empty outside the rows.
    Color::ProfilePtr ProfileAtRow(int row) const;
    int RowCount() const { return static_cast<int>(m_rows.size()); }

    // A cell edit before it is taken: false vetoes it.
    bool OnCellChanging(int row, int column, const std::string& text);
    void OnImport();
    void OnImportSystem();
    void OnRemove();
    bool CanRemove() const { return !m_view.GetSelectedRows().empty(); }

    // What the system import keeps.
    static bool IsSystemProfileWanted(const Color::ProfilePtr& profile);

private:
    // An error text, or "" when the file was imported.
    std::string ImportFile(const std::string& path);

    LibraryPageView& m_view;
    Color::ProfileLibrary* m_library = nullptr;
    boost::filesystem::path m_userDataFolder;
    std::vector<Color::ProfilePtr> m_rows;
};

} // namespace Velbrook
