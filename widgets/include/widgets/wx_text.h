#pragma once
// Texts between the program's byte strings and the toolkit's strings.
//
// File names are bytes and need not be UTF-8. The toolkit holds a file name
// in a wxString as the program's wide paths hold it
// (SerializationHelper::WidePath: a byte that is no UTF-8 carried as
// U+DC80..U+DCFF), once InstallFileNameConversion has made that the
// toolkit's file-name conversion: file dialogs, dropped files and path
// controls then give back the bytes of the names they show, whatever their
// encoding. Texts that are shown (a dialog's text, a table cell, a message,
// a title) come from ShownText: invalid bytes replaced, never an empty
// text for a text that holds one invalid byte (wxString::FromUTF8 gives an
// empty string then).
//
// Threads: any thread (InstallFileNameConversion: at start-up, before
// other threads use the toolkit).

#include <string>

#include <wx/string.h>

namespace Velbrook {

// `bytes` as a text to show (DisplayText: every byte outside a valid UTF-8
// character becomes U+FFFD).
wxString ShownText(const std::string& bytes);
inline wxString ShownText(const char* bytes) { return ShownText(std::string(bytes ? bytes : "")); }
// A toolkit string that may hold a file name (U+DC80..U+DCFF for its
// bytes) as a text to show.
wxString ShownText(const wxString& text);

// The bytes of a file name the toolkit gives (a file dialog's choice, a
// dropped file, a path control's path).
std::string FileNameBytes(const wxString& name);
// A file name for the toolkit's file controls (a dialog's starting folder,
// a path control's path, a file for the debug report).
wxString FileNameString(const std::string& bytes);

// Makes the conversion above the toolkit's conversion of file names
// (wxConvFileName). Called once by the program at start-up; again is
// harmless.
void InstallFileNameConversion();

} // namespace Velbrook
