// The "Profiles" page of the colour settings without its window.

#include "gui/configdialogs/profile_page_presenter.h"

#include <cstddef>

#include "config/import_object.h"
#include "config/indexed_class.h"
#include "configdialogs_text.h"

namespace fs = boost::filesystem;

namespace Velbrook {

using Color::ProfilePtr;

namespace {
const LibraryPageCommands::Texts kProfileTexts = {
    "Profile name already used",
    "Error reading ICC profile file \"%1$s\"",
    "Error importing ICC profile file \"%1$s\":\nalready loaded as \"%2$s\".",
    "Unable to import ICC profile",
    "The \"%1$s\" profile is in use in an inkset.  Change the inkset before deleting the profile",
    "Profile in use",
};
} // namespace

ProfilePagePresenter::ProfilePagePresenter(LibraryPageView& view) : LibraryPagePresenter(view, kProfileTexts) {}

bool ProfilePagePresenter::IsListed(const ProfilePtr& profile) const
{
    // Only profiles that came from a file (on this system an absolute path
    // has no root name, so the test is for a root directory).
    return fs::path(profile->GetSource()).is_absolute();
}

LibraryPageRow ProfilePagePresenter::RowOf(const ProfilePtr& profile)
{
    LibraryPageRow row;
    std::string description, space;
    profile->GetProperty(Attr::Description(), description);
    profile->GetProperty(RegisteredString<char>("colorspace"), space);
    row.cells[0] = TrUtf8(profile->GetName());
    row.cells[1] = description.empty() ? std::string() : TrUtf8(description);
    row.cells[2] = space;
    return row;
}

std::string ProfilePagePresenter::ShownName(const ProfilePtr& profile) const { return TrUtf8(profile->GetName()); }

bool ProfilePagePresenter::IsUsedBy(const Printer::InkSet& inkSet, const ProfilePtr& profile) const
{
    return inkSet.UsesProfile(profile);
}

void ProfilePagePresenter::StoreImported(const ProfilePtr& profile, const fs::path&)
{
    ImportObject(profile, "Profiles", "icc,icm", m_userDataFolder);
}

bool ProfilePagePresenter::IsSystemProfileWanted(const ProfilePtr& profile)
{
    // The cheap test of the attributes first.
    return Color::IsCMYKDeviceProfile(profile) || Color::IsUsableRGBProfile(profile) ||
           Color::IsUsableCMYKProfile(profile);
}

void ProfilePagePresenter::OnImportSystem()
{
    Color::ProfileLibrary found;
    if (found.LoadSystemProfiles(&ProfilePagePresenter::IsSystemProfileWanted) == 0)
        return;
    std::size_t taken = 0;
    for (const auto& entry : found.GetObjects()) {
        // The folder load tests only the profiles it parses; one known
        // already (registered earlier) is tested here.
        if (m_library && (m_library->FindByIndex(entry.first) || !IsSystemProfileWanted(entry.second)))
            continue;
        if (!m_library || m_library->Add(entry.second))
            ++taken;
    }
    if (taken > 0)
        Refill();
}

} // namespace Velbrook
