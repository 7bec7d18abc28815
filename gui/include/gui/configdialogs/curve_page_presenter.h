#pragma once
// CurvePagePresenter: the "Curves" page of the colour settings without its
// window.
//
// The page lists the curves of the application's curve library in the
// order they were registered, as name, description and source file. Each
// row is tied to its curve here, not by the text shown in it.
//
// Every command acts on the library and the registry at once: renames
// (refused with "Linearization curve name already used" when another curve
// has the name), descriptions, imports of a ".lin" file (copied into the
// library folder "data/Profiles" of the user data folder unless it lies
// there already, CopyIntoLibraryFolder; a file known already is listed
// again when it was removed earlier, else reported "already loaded as"),
// and removal from the list unless a registered ink set uses the curve.
// Without a library the page works on the registered curves.
//
// Threads: main thread only.

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "config/inkset.h"
#include "gui/configdialogs/library_page_presenter.h"
#include "gui/configdialogs/library_page_view.h"

namespace Velbrook {

class CurvePagePresenter : public LibraryPagePresenter<CurveInfo> {
public:
    explicit CurvePagePresenter(LibraryPageView& view);

    static LibraryPageRow RowOf(const CurveInfoPtr& curve);

protected:
    LibraryPageRow RowFor(const CurveInfoPtr& curve) const override { return RowOf(curve); }
    bool IsUsedBy(const Printer::InkSet& inkSet, const CurveInfoPtr& curve) const override;
    void StoreImported(const CurveInfoPtr& curve, const boost::filesystem::path& chosen) override;
};

} // namespace Velbrook
