/*
 * Enables or disables a tree of controls through two functions that call each other, one for child
 * windows and one for sizer items; a control reached both ways is simply set twice to the same
 * state.
 */
#include "widgets/window_enabler.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace Velbrook {

void WindowEnabler::operator()(wxWindow* window) const
{
    if (!window || dynamic_cast<wxStaticText*>(window))
        return;
    // Exclusion spares the window itself, while the walk still goes on to its children.
    for (wxWindow* w : exclude)
        if (w == window)
            return;
    window->Enable(enable);
}

void EnableWindowTree(wxWindow* window, const WindowEnabler& enabler)
{
    if (!window)
        return;
    for (wxWindow* child : window->GetChildren()) {
        enabler(child);
        EnableWindowTree(child, enabler);
        EnableSizerItems(child->GetSizer(), enabler);
    }
}

void EnableSizerItems(wxSizer* sizer, const WindowEnabler& enabler)
{
    if (!sizer)
        return;
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (item->IsSizer()) {
            EnableSizerItems(item->GetSizer(), enabler);
        } else if (item->IsWindow()) {
            enabler(item->GetWindow());
            EnableWindowTree(item->GetWindow(), enabler);
        }
    }
}

} // namespace Velbrook
