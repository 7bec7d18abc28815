#pragma once
// The about box: the program's name, "5.2.3  (14541)", the project's
// notice and web address, and a collapsible list of the open-source
// libraries the program is linked with (the list is made when the build
// is configured, from the libraries the program links).
//
// Threads: main thread.

#include <string>
#include <utility>
#include <vector>

class wxDialog;
class wxIcon;
class wxWindow;

namespace Velbrook {

// (label, link) of every library in the list, in order.
const std::vector<std::pair<std::string, std::string>>& AboutLibraries();
// "5.2.3  (14541)": the version, an empty edition text and the build.
std::string AboutVersionText();
// Makes the about box (not shown yet); the caller shows it and destroys it.
wxDialog* CreateAboutBox(wxWindow* parent);
// Shows the about box modally.
void ShowAboutBox(wxWindow* parent);

} // namespace Velbrook
