// The "Curves" page of the colour settings without its window.

#include "gui/configdialogs/curve_page_presenter.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "config/import_object.h"
#include "configdialogs_text.h"
#include "library_page_shared.h"
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

CurvePagePresenter::CurvePagePresenter(LibraryPageView& view) : m_view(view) {}

std::vector<CurveInfoPtr> CurvePagePresenter::ListedCurves() const
{
    std::vector<CurveInfoPtr> curves;
    if (m_library) {
        for (const auto& entry : m_library->GetObjects())
            if (entry.second)
                curves.push_back(entry.second);
    } else {
        curves = LibraryPage::RegisteredObjects<CurveInfo>();
    }
    return curves;
}

LibraryPageRow CurvePagePresenter::RowOf(const CurveInfoPtr& curve)
{
    LibraryPageRow row;
    row.cells[0] = curve->GetName();
    curve->GetProperty(Attr::Description(), row.cells[1]);
    row.cells[2] = curve->GetSource();
    return row;
}

void CurvePagePresenter::Refill()
{
    m_rows = ListedCurves();
    std::vector<LibraryPageRow> rows;
    for (const CurveInfoPtr& curve : m_rows)
        rows.push_back(RowOf(curve));
    m_view.ShowRows(rows);
}

CurveInfoPtr CurvePagePresenter::CurveAtRow(int row) const
{
    return row >= 0 && row < RowCount() ? m_rows[std::size_t(row)] : CurveInfoPtr();
}

bool CurvePagePresenter::OnCellChanging(int row, int column, const std::string& text)
{
    if (column != 0 && column != 1)
        return true;
    const CurveInfoPtr curve = CurveAtRow(row);
    if (!curve)
        return true;
    if (column == 1) {
        curve->SetDescription(text);
        return true;
    }
    if (curve->SetName(text))
        return true;
    m_view.ShowMessage(TrUtf8("Linearization curve name already used"), TrUtf8("Already used"));
    return false;
}

std::string CurvePagePresenter::ImportFile(const std::string& path)
{
    const boost::filesystem::path chosen = boost::filesystem::absolute(boost::filesystem::path(path));
    CurveInfoPtr curve;
    const int result = CurveInfo::LoadFile(chosen, curve);
    if (result == kLoadFailed || !curve)
        return FillLabelFormat(TrUtf8("Error reading linearization curve file \"%1$s\""), path, std::string());
    if (result == kLoadedKnown) {
        // A curve removed from the list earlier comes back without a copy.
        if (m_library && m_library->Add(curve))
            return std::string();
        return FillLabelFormat(
            TrUtf8("Error importing linearization curve file \"%1$s\":\nalready loaded as \"%2$s\"."), path,
            curve->GetName());
    }
    // A copy that cannot be written is logged; the curve keeps the chosen
    // file as its source.
    if (m_library && m_library->Add(curve))
        CopyIntoLibraryFolder(curve, chosen, "Profiles", m_userDataFolder);
    return std::string();
}

void CurvePagePresenter::OnImport()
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
        if (!m_view.AskRetry(error, TrUtf8("Unable to import linearization curve")) || !m_view.ChooseFile(path))
            return;
    }
}

void CurvePagePresenter::OnRemove()
{
    std::vector<int> selected = m_view.GetSelectedRows();
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int row = *it;
        CurveInfoPtr curve = CurveAtRow(row);
        if (!curve)
            continue;
        if (m_library && !m_library->FindByIndex(curve->GetIndex()))
            continue;   // not in the library (any more)
        const int inUse = LibraryPage::InUse([&](const Printer::InkSet& s) { return s.UsesCurve(curve); });
        if (inUse < 0)
            continue;
        if (inUse > 0) {
            m_view.ShowMessage(FillLabelFormat(TrUtf8("The \"%1$s\" curve is in use in an inkset.  Change the "
                                                      "inkset before deleting the curve"),
                                               curve->GetName(), std::string()),
                               TrUtf8("CurveInfo in use"));
            continue;
        }
        m_rows.erase(m_rows.begin() + row);
        if (m_library) {
            m_library->Remove(curve);
        } else {
            IndexedClassPtr registered = std::move(curve);
            IndexedClassBase::Unregister(registered, CurveInfo::TypeKey());
        }
        m_view.DeleteRow(row);
    }
}

} // namespace Velbrook
