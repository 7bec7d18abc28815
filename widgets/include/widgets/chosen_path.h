#pragma once
// The files and folders an operator picks in the toolkit's dialogs and path
// controls, as the bytes of their names.
//
// The toolkit's GTK dialogs hand their choice over as text decoded from
// UTF-8: a name that is not UTF-8 (a Latin-1 name copied from another
// system) comes back as an empty text, before the program's file-name
// conversion (wx_text.h) could keep its bytes. These helpers take the names
// from the native chooser itself (GTK's file chooser holds the bytes of the
// file system's names) and, where there is no native chooser or its name is
// not the one the control holds (a path typed into a path control), the
// toolkit's text through FileNameBytes. The bytes are those FileNameBytes
// gives of the name as the program's conversion holds it (FileNameString):
// every road that takes a file name from a dialog meets one form.
//
// The dialogs' filters are left as they are: GTK matches their patterns
// against the name it shows, which for such a name ends in
// " (invalid encoding)", so such a file is listed under "All files" only.
//
// Threads: main thread only.

#include <string>
#include <vector>

#include <wx/string.h>

class wxDirDialog;
class wxFileDialog;
class wxFileDirPickerCtrlBase;

namespace Velbrook {

// After ShowModal answered wxID_OK: the chosen file (the first of several).
std::string ChosenPath(const wxFileDialog& dialog);
// After ShowModal answered wxID_OK: every chosen file (wxFD_MULTIPLE).
std::vector<std::string> ChosenPaths(const wxFileDialog& dialog);
// After ShowModal answered wxID_OK: the chosen folder.
std::string ChosenPath(const wxDirDialog& dialog);
// A file or folder path control's path: the one picked in its chooser, or
// the one typed into its text field.
std::string PickedPath(const wxFileDirPickerCtrlBase& picker);

// A path control with a text field (wxDIRP_USE_TEXTCTRL, wxFLP_USE_TEXTCTRL)
// has a plain button, which opens the toolkit's folder or file dialog, and
// the toolkit keeps the name chosen there as its UTF-8 decoding: nothing of
// a name that is not UTF-8. Once KeepPickedNames has been called on such a
// control, the name picked through its button is taken from that dialog's
// native chooser (ChosenPath) and kept beside the text field, which shows
// it as text to show (ShownText: invalid bytes replaced). SetPickedPath
// sets a path the same way (an edited record's folder). PickedPath gives
// the kept bytes while the field shows the text it was given for them, and
// the text typed once the operator has edited it (the toolkit hands that
// text on to the button). A control without a text field needs neither:
// its button is the native chooser.
void KeepPickedNames(wxFileDirPickerCtrlBase& picker);
// Sets a path control's path by the bytes of its name (KeepPickedNames
// first when the control has a text field).
void SetPickedPath(wxFileDirPickerCtrlBase& picker, const std::string& path);

// The rule of the helpers above, without a display: the native chooser's
// name (`native`, its bytes; null when it has none) where the toolkit's
// text (`toolkit`) is what the toolkit makes of it (its UTF-8 decoding,
// empty for a name that is not UTF-8, or the program's conversion of it);
// else the bytes of the toolkit's text (FileNameBytes).
std::string ChosenName(const std::string* native, const wxString& toolkit);

} // namespace Velbrook
