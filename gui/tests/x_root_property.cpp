#include "x_root_property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace GuiTest {

bool SetRootProperty(const std::string& name, const std::vector<unsigned char>& bytes)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom atom = XInternAtom(display, name.c_str(), False);
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                    static_cast<int>(bytes.size()));
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool DeleteRootProperty(const std::string& name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, name.c_str(), False));
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

} // namespace GuiTest
