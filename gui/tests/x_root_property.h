#pragma once
// Sets and removes a property of the X root window (8-bit data), as a
// colour-management tool sets "_ICC_PROFILE". False without a display.
#include <string>
#include <vector>

namespace GuiTest {
bool SetRootProperty(const std::string& name, const std::vector<unsigned char>& bytes);
bool DeleteRootProperty(const std::string& name);
// Whether the root window has the property (a window manager sets
// "_NET_SUPPORTING_WM_CHECK" once it manages the screen).
bool RootHasProperty(const std::string& name);
} // namespace GuiTest
