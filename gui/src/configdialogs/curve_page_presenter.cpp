// The "Curves" page of the colour settings without its window.

#include "gui/configdialogs/curve_page_presenter.h"

#include "config/import_object.h"
#include "config/indexed_class.h"

namespace Velbrook {

namespace {
const LibraryPageCommands::Texts kCurveTexts = {
    "Linearization curve name already used",
    "Error reading linearization curve file \"%1$s\"",
    "Error importing linearization curve file \"%1$s\":\nalready loaded as \"%2$s\".",
    "Unable to import linearization curve",
    "The \"%1$s\" curve is in use in an inkset.  Change the inkset before deleting the curve",
    "CurveInfo in use",
};
} // namespace

CurvePagePresenter::CurvePagePresenter(LibraryPageView& view) : LibraryPagePresenter(view, kCurveTexts) {}

LibraryPageRow CurvePagePresenter::RowOf(const CurveInfoPtr& curve)
{
    LibraryPageRow row;
    row.cells[0] = curve->GetName();
    curve->GetProperty(Attr::Description(), row.cells[1]);
    row.cells[2] = curve->GetSource();
    return row;
}

bool CurvePagePresenter::IsUsedBy(const Printer::InkSet& inkSet, const CurveInfoPtr& curve) const
{
    return inkSet.UsesCurve(curve);
}

void CurvePagePresenter::StoreImported(const CurveInfoPtr& curve, const boost::filesystem::path& chosen)
{
    // A copy that cannot be written is logged; the curve keeps the chosen
    // file as its source.
    CopyIntoLibraryFolder(curve, chosen, "Profiles", m_userDataFolder);
}

} // namespace Velbrook
