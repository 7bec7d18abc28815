#pragma once
// The bytes of a toolkit string (file names, configuration keys): UTF-8,
// and a file name's own bytes where it holds a name that is no UTF-8
// (FileNameBytes).

#include <string>

#include <wx/string.h>

#include "widgets/wx_text.h"

namespace Velbrook {

inline std::string Utf8(const wxString& text)
{
    return FileNameBytes(text);
}

} // namespace Velbrook
