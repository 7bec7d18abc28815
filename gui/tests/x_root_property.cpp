/*
 * Writes, deletes and looks up properties on the default screen's root window. Each call opens its
 * own connection to the display named by the environment and closes it again, so the calls share
 * no state but the server's. The two that change something sync before closing, and their true
 * means the display was opened, not that the server accepted the request.
 */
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

bool RootHasProperty(const std::string& name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name.c_str(), True);
    // A missing property still makes the call return Success, with the type left at None, so both
    // are tested. The atom is only looked up, not created: an unknown name gives None.
    const bool found = atom != None &&
                       XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data) == Success &&
                       type != None;
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return found;
}

} // namespace GuiTest
