#pragma once
// Translated texts of the application's windows.

#include <wx/intl.h>
#include <wx/string.h>

namespace Velbrook {

// The translation of an English UTF-8 text.
inline wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

} // namespace Velbrook
