// The "Profiles" page of the colour settings without its window.

#include "gui/configdialogs/profile_page_presenter.h"

#include <algorithm>
#include <functional>

#include <boost/filesystem/operations.hpp>

#include "config/import_object.h"
#include "configdialogs_text.h"
#include "library_page_shared.h"
#include "widgets/indexed_class_listing.h"

namespace fs = boost::filesystem;

namespace Velbrook {

using Color::Profile;
using Color::ProfilePtr;

LibraryPageView::~LibraryPageView() = default;

namespace LibraryPage {

int InUse(const std::function<bool(const Printer::InkSet&)>& uses)
{
    IndexedClassBase::Instances copy;
    if (!IndexedClassBase::CopyInstances(copy, Printer::InkSet::TypeKey()))
        return -1;
    for (const auto& entry : copy.index) {
        const auto* inkSet = dynamic_cast<const Printer::InkSet*>(entry.second.get());
        if (inkSet && uses(*inkSet))
            return 1;
    }
    return 0;
}

} // namespace LibraryPage

ProfilePagePresenter::ProfilePagePresenter(LibraryPageView& view) : m_view(view) {}

std::vector<ProfilePtr> ProfilePagePresenter::ListedProfiles() const
{
    std::vector<ProfilePtr> profiles;
    if (m_library) {
        for (const auto& entry : m_library->GetObjects())
            profiles.push_back(entry.second);
    } else {
        profiles = LibraryPage::RegisteredObjects<Profile>();
    }
    // Only profiles that came from a file (on this system an absolute path
    // has no root name, so the test is for a root directory).
    profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                  [](const ProfilePtr& p) { return !p || !fs::path(p->GetSource()).is_absolute(); }),
                   profiles.end());
    return profiles;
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

void ProfilePagePresenter::Refill()
{
    m_rows = ListedProfiles();
    std::vector<LibraryPageRow> rows;
    for (const ProfilePtr& profile : m_rows)
        rows.push_back(RowOf(profile));
    m_view.ShowRows(rows);
}

ProfilePtr ProfilePagePresenter::ProfileAtRow(int row) const
{
    return row >= 0 && row < RowCount() ? m_rows[std::size_t(row)] : ProfilePtr();
}

bool ProfilePagePresenter::OnCellChanging(int row, int column, const std::string& text)
{
    if (column != 0 && column != 1)
        return true;
    const ProfilePtr profile = ProfileAtRow(row);
    if (!profile)
        return true;
    if (column == 1) {
        profile->SetDescription(text);
        return true;
    }
    if (profile->SetName(text))
        return true;
    m_view.ShowMessage(TrUtf8("Profile name already used"), TrUtf8("Already used"));
    return false;
}

std::string ProfilePagePresenter::ImportFile(const std::string& path)
{
    ProfilePtr profile;
    const int result = Profile::LoadFile(fs::absolute(fs::path(path)), profile);
    if (result == kLoadFailed || !profile)
        return FillLabelFormat(TrUtf8("Error reading ICC profile file \"%1$s\""), path, std::string());
    if (result == kLoadedKnown) {
        // A profile removed from the list earlier comes back without a copy.
        if (m_library && m_library->Add(profile))
            return std::string();
        return FillLabelFormat(TrUtf8("Error importing ICC profile file \"%1$s\":\nalready loaded as \"%2$s\"."),
                               path, profile->GetName());
    }
    if (m_library && m_library->Add(profile))
        ImportObject(profile, "Profiles", "icc,icm", m_userDataFolder);
    return std::string();
}

void ProfilePagePresenter::OnImport()
{
    std::string path;
    if (!m_view.ChooseFile(path))
        return;
    for (;;) {
        const std::string error = ImportFile(path);
        if (error.empty()) {
            Refill();
            return;
        }
        if (!m_view.AskRetry(error, TrUtf8("Unable to import ICC profile")) || !m_view.ChooseFile(path))
            return;
    }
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

void ProfilePagePresenter::OnRemove()
{
    std::vector<int> selected = m_view.GetSelectedRows();
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int row = *it;
        ProfilePtr profile = ProfileAtRow(row);
        if (!profile)
            continue;
        if (m_library && !m_library->FindByIndex(profile->GetIndex()))
            continue;   // not in the library (any more)
        const int inUse = LibraryPage::InUse([&](const Printer::InkSet& s) { return s.UsesProfile(profile); });
        if (inUse < 0)
            continue;
        if (inUse > 0) {
            m_view.ShowMessage(FillLabelFormat(TrUtf8("The \"%1$s\" profile is in use in an inkset.  Change the "
                                                      "inkset before deleting the profile"),
                                               TrUtf8(profile->GetName()), std::string()),
                               TrUtf8("Profile in use"));
            continue;
        }
        m_rows.erase(m_rows.begin() + row);
        if (m_library) {
            m_library->Remove(profile);
        } else {
            IndexedClassPtr registered = std::move(profile);
            IndexedClassBase::Unregister(registered, Profile::TypeKey());
        }
        m_view.DeleteRow(row);
    }
}

} // namespace Velbrook
