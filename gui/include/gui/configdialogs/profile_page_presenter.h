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

#include <boost/filesystem/path.hpp>

#include "config/inkset.h"
#include "config/profile.h"
#include "gui/configdialogs/library_page_presenter.h"
#include "gui/configdialogs/library_page_view.h"

namespace Velbrook {

class ProfilePagePresenter : public LibraryPagePresenter<Color::Profile> {
public:
    explicit ProfilePagePresenter(LibraryPageView& view);

    static LibraryPageRow RowOf(const Color::ProfilePtr& profile);
    void OnImportSystem();

    // What the system import keeps.
    static bool IsSystemProfileWanted(const Color::ProfilePtr& profile);

protected:
    bool IsListed(const Color::ProfilePtr& profile) const override;
    LibraryPageRow RowFor(const Color::ProfilePtr& profile) const override { return RowOf(profile); }
    std::string ShownName(const Color::ProfilePtr& profile) const override;
    bool IsUsedBy(const Printer::InkSet& inkSet, const Color::ProfilePtr& profile) const override;
    void StoreImported(const Color::ProfilePtr& profile, const boost::filesystem::path& chosen) override;
};

} // namespace Velbrook
