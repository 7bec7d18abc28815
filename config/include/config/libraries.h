#pragma once
// The application's libraries of curves, profiles and ink sets, with their
// start-up and exit steps.
//
// Start-up: the built-in sRGB profile; the program's own profile folder
// (profiles and curves, with sub-folders); the library files "Profiles",
// "Curves" and "InkSets" of the user data folder, which give the objects the
// names and descriptions the user chose; names for objects still unnamed;
// and last the user's library folder "data/Profiles", where imports place
// their files (the folder name as the import writes it: names are
// case-sensitive here).
//
// Exit: the three library files are written (each replaced only when
// complete).

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"

namespace Velbrook {

struct ConfigLibraries {
    CurveLibrary curves;
    Color::ProfileLibrary profiles;
    Printer::InkSetLibrary inkSets;

    // `programProfiles` may be empty (no built-in folder).
    void Load(const boost::filesystem::path& userDataFolder, const boost::filesystem::path& programProfiles);
    // False when a library file could not be written.
    bool Save(const boost::filesystem::path& userDataFolder) const;
};

} // namespace Velbrook
