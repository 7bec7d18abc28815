#pragma once
// The common making of the program's dialogs: the extra style set before the
// window exists, the toolkit's dialog made, the controls added, the dialog
// sized to its sizer's needs and centred on its parent.
// Threads: main thread only.

#include <functional>

#include <wx/dialog.h>

namespace Velbrook {

// False (nothing added) when the toolkit could not make the dialog.
bool CreateLaidOutDialog(wxDialog& dialog, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style, long extraStyle,
                         const std::function<void()>& createControls);

} // namespace Velbrook
