#pragma once
// wxVelbrookFileDialog: the program's file-open dialog, a wxFileDialog whose
// wildcard lists every file type, a combined entry for all of them and an
// entry for all files ("All files|*": GTK's "*.*" would hide names without
// a dot). BuildWildcard is the plain part.
//
// Threads: main thread only.

#include <string>
#include <utility>
#include <vector>

#include <wx/filedlg.h>

namespace Velbrook {

// A description and one or more wildcards separated by ";".
using FileType = std::pair<wxString, wxString>;

// "All supported files (p1;p2)|p1;p2|" (only for more than one type), then
// "D (p)|p" per type joined by "|", then "|All files|*". Texts of the
// program pass through the translation catalog.
wxString BuildWildcard(const FileType* types, size_t count);

class wxVelbrookFileDialog : public wxFileDialog {
public:
    wxVelbrookFileDialog(wxWindow* parent, const FileType& type, long style = wxFD_DEFAULT_STYLE,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         const wxString& name = wxFileDialogNameStr);
    wxVelbrookFileDialog(wxWindow* parent, const FileType* types, size_t count, long style = wxFD_DEFAULT_STYLE,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         const wxString& name = wxFileDialogNameStr);

    void SetFileTypes(const FileType* types, size_t count);
};

} // namespace Velbrook
