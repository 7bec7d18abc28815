#pragma once
// The common making of the program's dialogs (and of the pages of the
// colour settings dialog): the extra style set before the window exists,
// the toolkit's window made, the controls added, the window sized to its
// sizer's needs and centred on its parent.
// Threads: main thread only.

#include <functional>

#include <wx/dialog.h>
#include <wx/panel.h>

namespace Velbrook {

// False (nothing added) when the toolkit could not make the dialog.
bool CreateLaidOutDialog(wxDialog& dialog, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style, long extraStyle,
                         const std::function<void()>& createControls);

// The same for a page ("panel") that blocks its events from its parent.
bool CreateLaidOutPage(wxPanel& page, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const std::function<void()>& createControls);

} // namespace Velbrook
