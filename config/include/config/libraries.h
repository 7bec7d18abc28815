#pragma once
// The application's libraries of curves, profiles and ink sets, with their
// start-up and exit steps.
//
// Start-up (Start, one loader for every caller): the built-in sRGB profile
// (and, when asked, the embedded SWOP profile); the built-in profiles and
// curves of the program's own folder, each found by its file or, failing
// that, among the registered objects by the description (profiles) or name
// (curves) it must carry, then named and described in the user's language
// with the English texts kept as attributes; every file of that folder
// registered (with sub-folders); the library files "Profiles", "Curves" and
// "InkSets" of the source folder, which give the objects the names and
// descriptions the user chose; on a first start the factory library files
// of the data folder for those that were not read; names for objects still
// unnamed; the caller's ink-set step; the caller's re-link step; and last
// the loose files of the built-in folder and of the user's library folder
// "data/Profiles" (where imports place their files: names are
// case-sensitive here) added to the libraries.
//
// Exit: the three library files are written (each replaced only when
// complete); a file that existed but could not be read at start is kept.
// "InkSets" holds the registered ink sets (the colour settings add, edit
// and remove ink sets in the registry), "Profiles" and "Curves" the
// libraries' objects.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"

namespace Velbrook {

struct ConfigLibraries {
    CurveLibrary curves;
    Color::ProfileLibrary profiles;
    Printer::InkSetLibrary inkSets;

    // A built-in profile: its file in the built-in folder, the description
    // the file must carry, and the English name and output description it
    // gets ("" for none).
    struct BuiltInProfile {
        std::string file, description, englishName, englishDescription;
    };
    // A built-in curve: its file, the name in the file, English name and
    // description.
    struct BuiltInCurve {
        std::string file, nameInFile, englishName, englishDescription;
    };

    struct StartResult {
        // One slot per built-in row (null: neither loaded nor found).
        std::vector<Color::ProfilePtr> profileSlots;
        std::vector<CurveInfoPtr> curveSlots;
        Color::ProfilePtr swop;
        bool profilesRead = false, curvesRead = false, inkSetsRead = false;
    };

    struct StartOptions {
        boost::filesystem::path builtInFolder;  // the program's profiles and curves (may be empty)
        boost::filesystem::path sourceFolder;   // where the library files are read
        boost::filesystem::path factoryFolder;  // factory library files for a first start (may be empty)
        boost::filesystem::path userDataFolder; // holds "data/Profiles"
        bool firstStart = false;                // the user data folder did not exist before
        bool withSwop = false;
        std::vector<BuiltInProfile> builtInProfiles;
        std::vector<BuiltInCurve> builtInCurves;
        // The user's language (identity when empty).
        std::function<std::string(const std::string&)> translate;
        // After the objects are named: make or complete ink sets.
        std::function<void(ConfigLibraries&, StartResult&)> completeInkSets;
        // Then: re-link what refers to ink sets (the printers).
        std::function<void()> relink;
    };

    StartResult Start(const StartOptions& options);

    // Library files ("Profiles", "Curves", "InkSets") of the source folder
    // that exist but could not be read: Save leaves them as they are (with
    // a warning) instead of replacing them by what little was loaded.
    std::vector<std::string> unreadFiles;

    // The plain start of tools and tests: no built-in rows, the library
    // files of the user data folder, a first start's factory files not used.
    // `programProfiles` may be empty (no built-in folder).
    void Load(const boost::filesystem::path& userDataFolder, const boost::filesystem::path& programProfiles);
    // False when a library file could not be written.
    bool Save(const boost::filesystem::path& userDataFolder) const;
    // A library of the registered ink sets, in index order (what Save
    // writes as "InkSets").
    static std::unique_ptr<Printer::InkSetLibrary> RegisteredInkSets();
};

} // namespace Velbrook
