// Start-up and exit steps of the application's libraries.

#include "config/libraries.h"

#include <boost/filesystem/operations.hpp>

#include "core/blob.h"
#include "core/paths.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// Registers every matching file of a folder; with a library, also adds
// what was found to it.
template <class Library, class T>
void RegisterFolder(Library* library, const fs::path& folder, bool recurse)
{
    // The error_code overloads make a missing or unreadable folder count as no folder instead of
    // throwing. An empty path, as from an option left unset, is turned away before the file system
    // is asked.
    boost::system::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return;
    SourceDirectory request;
    request.directory = folder;
    request.recurse = recurse;
    // The prototype object supplies the file patterns of its class; for profiles these are "*.icc"
    // and "*.icm".
    T::Prototype().AddDefaultPatterns(request);
    if (library)
        library->LoadDirectory(request);
    else
        IndexedClassBase::LoadDirectory(T::Prototype(), request);
}

// Tells two failures apart: a file that does not exist returns false and leaves `unread` alone,
// while one that exists but cannot be read is also noted there by its bare name. Save relies on
// that difference to decide which files it may replace.
template <class Library>
bool ReadLibraryFile(Library& library, const fs::path& file, std::vector<std::string>* unread = nullptr)
{
    boost::system::error_code ec;
    if (!fs::exists(file, ec))
        return false;
    // Something other than a regular file under this name, such as a folder, is not opened and
    // counts as unread.
    const bool read = fs::is_regular_file(file, ec) && library.ReadFile(file, true);
    if (!read && unread)
        unread->push_back(file.filename().string());
    return read;
}

// The English name and description of a built-in row kept as attributes,
// the object named and described in the user's language.
template <class Row>
void NameBuiltIn(IndexedClassBase& object, const Row& row, const std::function<std::string(const std::string&)>& translate)
{
    // An empty text in the row leaves the object's own name as it is. The attribute holds the
    // untranslated text, so the English name stays available whatever the language.
    if (!row.englishName.empty()) {
        object.SetProperty(RegisteredString<char>("english_name"), row.englishName);
        object.SetName(translate(row.englishName));
    }
    if (!row.englishDescription.empty()) {
        object.SetProperty(RegisteredString<char>("english_description"), row.englishDescription);
        object.SetDescription(translate(row.englishDescription));
    }
}

// Stands in when no translation function is given, since calling an empty std::function throws.
std::string Identity(const std::string& text)
{
    return text;
}

// Fills empty slots from the registered objects of the class, by the text
// `key` answers for each object, walking indexes from 1 until one is not
// found or no slot is empty.
template <class T, class Row, class KeyOf>
void FillSlotsFromRegistry(std::vector<std::shared_ptr<T>>& slots, const std::vector<Row>& rows,
                           const std::string Row::*wanted, KeyOf key)
{
    // Asked again before each index, so when all slots are already filled the registry is not
    // searched at all.
    auto missing = [&] {
        for (const auto& slot : slots)
            if (!slot)
                return true;
        return false;
    };
    for (int index = 1; missing(); ++index) {
        std::shared_ptr<T> object;
        if (!T::FindByIndex(index, object) || !object)
            break;
        const std::string text = key(*object);
        // An object fills one slot at most. If two rows want the same text and both slots are
        // empty, the first matching object goes to the lower slot and the next matching one to the
        // other.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!slots[i] && rows[i].*wanted == text) {
                slots[i] = object;
                break;
            }
    }
}

void SetAttribute(IndexedClassBase& object, const char* key, const std::string& value)
{
    object.SetProperty(RegisteredString<char>(key), value);
}

} // namespace

// The order of steps matters. Slots are filled from the registry after the built-in folder has
// been registered, so a row whose own file did not load can still find its object there. Naming,
// adding to the libraries and the two callbacks come later and see the filled slots.
ConfigLibraries::StartResult ConfigLibraries::Start(const StartOptions& o)
{
    StartResult r;
    const std::function<std::string(const std::string&)> translate =
        o.translate ? o.translate : std::function<std::string(const std::string&)>(Identity);

    // Built-in profiles, the sRGB and SWOP profiles.
    r.profileSlots.resize(o.builtInProfiles.size());
    // Slot i belongs to row i throughout. A failed load leaves the slot null for
    // FillSlotsFromRegistry to try again by description.
    for (std::size_t i = 0; i < o.builtInProfiles.size(); ++i) {
        Color::ProfilePtr profile;
        if (Color::Profile::LoadFile(o.builtInFolder / o.builtInProfiles[i].file, profile) != kLoadFailed)
            r.profileSlots[i] = profile;
    }
    if (Color::ProfilePtr srgb = Color::GetBuiltInSRGB())
        SetAttribute(*srgb, "built_in_profile", "true");
    if (o.withSwop) {
        std::size_t size = 0;
        const unsigned char* data = GetSwopProfileData(size);
        Color::ProfilePtr swop;
        // The result's `swop` is set after a successful load and otherwise stays null, which is
        // what the later Add tests.
        if (data && Color::Profile::LoadFromData(Blob(size, data, "internal SWOP"), swop) != kLoadFailed && swop) {
            swop->SetName("SWOP");
            swop->SetSource("internal SWOP");
            SetAttribute(*swop, "built_in_profile", "true");
            r.swop = swop;
        }
    }
    RegisterFolder<Color::ProfileLibrary, Color::Profile>(nullptr, o.builtInFolder, true);
    r.profilesRead = ReadLibraryFile(profiles, o.sourceFolder / "Profiles", &unreadFiles);
    FillSlotsFromRegistry(r.profileSlots, o.builtInProfiles, &BuiltInProfile::description,
                          [](const Color::Profile& p) { return p.GetDescription(); });
    // A slot can still be null here. Its row is then passed over, and the null stays in the
    // result, so users of the slots must test them.
    for (std::size_t i = 0; i < o.builtInProfiles.size(); ++i) {
        if (!r.profileSlots[i])
            continue;
        NameBuiltIn(*r.profileSlots[i], o.builtInProfiles[i], translate);
        SetAttribute(*r.profileSlots[i], "distribution_profile", "true");
        profiles.Add(r.profileSlots[i]);
    }
    profiles.AddSRGB();
    if (r.swop)
        profiles.Add(r.swop);

    // Built-in curves.
    r.curveSlots.resize(o.builtInCurves.size());
    for (std::size_t i = 0; i < o.builtInCurves.size(); ++i) {
        CurveInfoPtr curve;
        if (CurveInfo::LoadFile(o.builtInFolder / o.builtInCurves[i].file, curve) != kLoadFailed)
            r.curveSlots[i] = curve;
    }
    RegisterFolder<CurveLibrary, CurveInfo>(nullptr, o.builtInFolder, true);
    r.curvesRead = ReadLibraryFile(curves, o.sourceFolder / "Curves", &unreadFiles);
    FillSlotsFromRegistry(r.curveSlots, o.builtInCurves, &BuiltInCurve::nameInFile,
                          [](const CurveInfo& c) { return c.GetName(); });
    for (std::size_t i = 0; i < o.builtInCurves.size(); ++i) {
        if (!r.curveSlots[i])
            continue;
        NameBuiltIn(*r.curveSlots[i], o.builtInCurves[i], translate);
        curves.Add(r.curveSlots[i]);
    }

    // Ink sets; the factory files on a first start.
    r.inkSetsRead = ReadLibraryFile(inkSets, o.sourceFolder / "InkSets", &unreadFiles);
    // Each of the three files is replaced on its own: if profiles and ink sets were read but
    // curves were not, just the factory "Curves" is read. These calls pass no `unread` list, so a
    // bad factory file does not stop Save, while a user file already noted stays protected even
    // when the factory one takes its place.
    if (o.firstStart && !o.factoryFolder.empty() && !(r.profilesRead && r.curvesRead && r.inkSetsRead)) {
        if (!r.profilesRead)
            r.profilesRead = ReadLibraryFile(profiles, o.factoryFolder / "Profiles");
        if (!r.curvesRead)
            r.curvesRead = ReadLibraryFile(curves, o.factoryFolder / "Curves");
        if (!r.inkSetsRead)
            r.inkSetsRead = ReadLibraryFile(inkSets, o.factoryFolder / "InkSets");
    }
    IndexedClassBase::NameUnnamedInstances(Color::Profile::TypeKey());
    IndexedClassBase::NameUnnamedInstances(CurveInfo::TypeKey());

    // Runs with the three libraries read and the slots filled, but before relinking and before the
    // loose files are added.
    if (o.completeInkSets)
        o.completeInkSets(*this, r);
    if (o.relink)
        o.relink();

    // Loose files: the built-in folder (curves, then profiles), then the
    // user's library folder (profiles, then curves).
    RegisterFolder<CurveLibrary, CurveInfo>(&curves, o.builtInFolder, false);
    RegisterFolder<Color::ProfileLibrary, Color::Profile>(&profiles, o.builtInFolder, false);
    const fs::path imported = o.userDataFolder / "data" / "Profiles";
    RegisterFolder<Color::ProfileLibrary, Color::Profile>(&profiles, imported, false);
    RegisterFolder<CurveLibrary, CurveInfo>(&curves, imported, false);
    return r;
}

// Reads the library files from the same folder that is passed as user data, so that what Save
// wrote to a folder is found again when Load is given it.
void ConfigLibraries::Load(const fs::path& userDataFolder, const fs::path& programProfiles)
{
    StartOptions options;
    options.builtInFolder = programProfiles;
    options.sourceFolder = userDataFolder;
    options.userDataFolder = userDataFolder;
    Start(options);
}

std::unique_ptr<Printer::InkSetLibrary> ConfigLibraries::RegisteredInkSets()
{
    // The references are taken under the registry's lock and the library is
    // filled after it is given up (adding takes no lock of the registry for
    // registered objects, but nothing may be dropped under the view).
    std::vector<Printer::InkSetPtr> registered;
    {
        IndexedClassBase::ReadableMaps view;
        if (IndexedClassBase::GetReadableMaps(view, Printer::InkSet::TypeKey()))
            for (const auto& entry : view.Index())
                registered.push_back(std::dynamic_pointer_cast<Printer::InkSet>(entry.second));
    }
    auto library = std::make_unique<Printer::InkSetLibrary>();
    for (const Printer::InkSetPtr& inkSet : registered)
        library->Add(inkSet);
    return library;
}

bool ConfigLibraries::Save(const fs::path& userDataFolder) const
{
    boost::system::error_code ec;
    fs::create_directories(userDataFolder, ec);
    // Compares bare names such as "Curves", the form in which ReadLibraryFile stores them. A kept
    // file counts as a success in the result.
    auto keep = [this](const char* name) {
        for (const std::string& unread : unreadFiles)
            if (unread == name) {
                LibraryDetail::LogLibraryProblem(std::string("Library file \"") + name + "\" kept",
                                                 "it could not be read at start, so it is not replaced");
                return true;
            }
        return false;
    };
    // Three separate results, combined at the end, let the later files be written even if an
    // earlier one fails; one chained && would skip them.
    const bool a = keep("InkSets") || RegisteredInkSets()->WriteFile(userDataFolder / "InkSets");
    const bool b = keep("Profiles") || profiles.WriteFile(userDataFolder / "Profiles");
    const bool c = keep("Curves") || curves.WriteFile(userDataFolder / "Curves");
    return a && b && c;
}

} // namespace Velbrook
