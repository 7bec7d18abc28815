#pragma once
// Enabling or disabling a whole window tree: every window below a window,
// reached through its child windows and through the items of their sizers,
// except labels (static texts) and the windows named to be left alone. The
// design window and the print settings panel enable their group boxes and
// the placement fields this way.
//
// Threads: main thread only.

#include <vector>

class wxSizer;
class wxWindow;

namespace Velbrook {

// Enables or disables one window, leaving static texts and the excluded
// windows alone.
struct WindowEnabler {
    bool enable = true;
    std::vector<wxWindow*> exclude;
    void operator()(wxWindow* window) const;
};
// The enabler on every window below `window` (not on `window` itself).
void EnableWindowTree(wxWindow* window, const WindowEnabler& enabler);
// The enabler on the windows of `sizer`'s items and every window below them.
void EnableSizerItems(wxSizer* sizer, const WindowEnabler& enabler);

} // namespace Velbrook
