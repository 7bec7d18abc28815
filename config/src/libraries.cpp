// Start-up and exit steps of the application's libraries.

#include "config/libraries.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

template <class Library, class T>
void LoadFolder(Library& library, const fs::path& folder)
{
    boost::system::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return;
    SourceDirectory request;
    request.directory = folder;
    request.recurse = true;
    T::Prototype().AddDefaultPatterns(request);
    library.LoadDirectory(request);
}

} // namespace

void ConfigLibraries::Load(const fs::path& userDataFolder, const fs::path& programProfiles)
{
    profiles.AddSRGB();
    LoadFolder<Color::ProfileLibrary, Color::Profile>(profiles, programProfiles);
    LoadFolder<CurveLibrary, CurveInfo>(curves, programProfiles);
    profiles.ReadFile(userDataFolder / "Profiles", true);
    curves.ReadFile(userDataFolder / "Curves", true);
    inkSets.ReadFile(userDataFolder / "InkSets", true);
    IndexedClassBase::NameUnnamedInstances(Color::Profile::TypeKey());
    IndexedClassBase::NameUnnamedInstances(CurveInfo::TypeKey());
    const fs::path imported = userDataFolder / "data" / "Profiles";
    LoadFolder<Color::ProfileLibrary, Color::Profile>(profiles, imported);
    LoadFolder<CurveLibrary, CurveInfo>(curves, imported);
}

bool ConfigLibraries::Save(const fs::path& userDataFolder) const
{
    boost::system::error_code ec;
    fs::create_directories(userDataFolder, ec);
    const bool a = inkSets.WriteFile(userDataFolder / "InkSets");
    const bool b = profiles.WriteFile(userDataFolder / "Profiles");
    const bool c = curves.WriteFile(userDataFolder / "Curves");
    return a && b && c;
}

} // namespace Velbrook
