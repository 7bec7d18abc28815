#pragma once
// What the print settings panel asks of the window that holds it (the
// design window): to show the program's display settings again after the
// "Preferences" page applied them, and to tell the operator the panel's
// messages. The design window implements it; the panel finds its host as
// its top-level window, so the panel knows nothing else of that window.
//
// Threads: main thread only.

#include <wx/string.h>

class wxWindow;

namespace Velbrook {

class PrintSettingsHost {
public:
    virtual ~PrintSettingsHost();
    // The program settings changed: grid, rulers, display unit and ink
    // prices follow them.
    virtual void ApplyDisplaySettings() = 0;
    // Shows a message of the panel to the operator (an OK box).
    virtual void ShowPanelMessage(const wxString& text, const wxString& caption) = 0;
};

// The host of a panel: its top-level window, when that is a
// PrintSettingsHost; null otherwise.
PrintSettingsHost* FindPrintSettingsHost(wxWindow* panel);

} // namespace Velbrook
