/*
 * Creates a dialog or a panel in a fixed order: extra style, window, controls, size hints,
 * centring. The callback runs only once the window exists, as the controls need it for their
 * parent; a sizer it sets then supplies the minimum size.
 */
#include "widgets/dialog_layout.h"

#include <wx/sizer.h>

namespace Velbrook {

bool CreateLaidOutDialog(wxDialog& dialog, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style, long extraStyle,
                         const std::function<void()>& createControls)
{
    dialog.SetExtraStyle(extraStyle);
    if (!dialog.wxDialog::Create(parent, id, title, pos, size, style, "dialog"))
        return false;
    createControls();
    if (dialog.GetSizer())
        dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.Centre(wxBOTH);
    return true;
}

bool CreateLaidOutPage(wxPanel& page, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const std::function<void()>& createControls)
{
    // This flag keeps command events of the page's controls from travelling up to its parent.
    page.SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!page.wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    createControls();
    if (page.GetSizer())
        page.GetSizer()->SetSizeHints(&page);
    page.Centre();
    return true;
}

} // namespace Velbrook
