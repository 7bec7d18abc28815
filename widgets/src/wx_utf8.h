#pragma once
// The UTF-8 bytes of a toolkit string (file names, configuration keys).

#include <string>

#include <wx/string.h>

namespace Velbrook {

inline std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

} // namespace Velbrook
