#pragma once
// The one way the application makes its main window, the design window.
//
// The application object creates the design window only through
// CreateDesignWindow and talks to it only through the DesignWindow
// interface below; it never names the window's class. The design window's
// own source defines CreateDesignWindow (gui/src/design/design_frame.cpp).
//
// Threads: main thread only, except where a member says otherwise.
// Ownership: the window is a top-level wxFrame owned by the toolkit; it is
// destroyed with Destroy() (the application does that when it re-creates
// the window), never deleted. The DesignWindow pointer lives as long as
// the frame.
// Errors: the operations answer false (with a text where one is given) and
// show their own messages where the design window's Parts say so.

#include <string>

#include <wx/defs.h>

class wxFrame;
class wxString;

namespace Velbrook {

// What a run request submitted to the design window came to; the values
// are the "Status" texts answered to a requesting instance.
enum class RunRequestResult {
    Submitted = 0, // the print job was queued
    Failed = 1,    // not printed; the error text says why
    Cancelled = 2, // the user cancelled in the design window
};

class DesignWindow {
public:
    virtual ~DesignWindow();

    // The top-level frame itself.
    virtual wxFrame* GetFrame() = 0;

    // Whether an image is shown (a design worth keeping when the window is
    // re-created).
    virtual bool HasImage() const = 0;
    // The design file the window saves to ("" for a new design).
    virtual std::string GetDesignPath() const = 0;
    virtual void SetDesignPath(const std::string& path) = 0;
    // Saves the design to its design path without asking for a name.
    virtual bool SaveDesign() = 0;
    // Loads a design (or settings) file; with `setName` it becomes the
    // window's design file. False with the reason in `error`.
    virtual bool LoadDesign(const std::string& path, bool setName, std::string& error) = 0;
    // Opens a design or an image named by the user (command line, idle
    // time); shows its own messages.
    virtual bool OpenFile(const std::string& path) = 0;
    // Carries out a run request: print `imagePath` with the job settings of
    // `settingsPath`. `error` receives the reason of a failure.
    virtual RunRequestResult SubmitRunRequest(const std::string& imagePath, const std::string& settingsPath,
                                              std::string& error) = 0;
    // Opens (or raises) the queue window. Any thread may call this.
    virtual void ShowQueueWindow() = 0;
    // Whether a queue window is open.
    virtual bool HasQueueWindow() const = 0;
};

// Creates the design window: no parent, window id 10010, the given
// (translated) title, default position and size, a captioned, resizable
// top-level window with system menu, close, minimise and maximise boxes.
// Not shown yet.
DesignWindow* CreateDesignWindow(wxWindowID id, const wxString& title);

// The design window that `frame` is, or null.
DesignWindow* AsDesignWindow(wxFrame* frame);

} // namespace Velbrook
