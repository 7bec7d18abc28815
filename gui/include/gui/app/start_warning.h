#pragma once
// A warning of the start that does not stop the program: a window titled
// "<application> Warning" with the text and an OK button, shown beside the
// design window without holding it (run requests, Feedwell folders and the
// operator's work go on); OK or closing it destroys it.
//
// Threads: main thread.

#include <string>

class wxWindow;

namespace Velbrook {

// Shows the warning (`text` in bytes; a byte that is not UTF-8 shows as
// U+FFFD) over `parent` (may be null).
void ShowStartWarning(wxWindow* parent, const std::string& text);

} // namespace Velbrook
