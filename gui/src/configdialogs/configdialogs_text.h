#pragma once
// Translated texts of the configuration dialogs as UTF-8 strings, for the
// presenters (which hold plain strings).

#include <string>

#include "gui_text.h"

namespace Velbrook {

inline std::string TrUtf8(const std::string& text) { return Tr(text.c_str()).utf8_string(); }

} // namespace Velbrook
