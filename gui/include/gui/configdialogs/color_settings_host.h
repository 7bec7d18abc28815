#pragma once
// What a page of the colour settings dialog asks of the dialog that hosts
// it: to lay itself out again after the page refilled its grid (the page's
// best size changed). The colour settings dialog implements it; a page
// finds its host as the parent of the list book it sits in.
//
// Threads: main thread only.

class wxWindow;

namespace Velbrook {

class ColorSettingsHost {
public:
    virtual ~ColorSettingsHost();
    // Forgets the book's cached best size and fits the dialog to its
    // contents.
    virtual void Relayout() = 0;
};

// The host of a page: its grandparent, when that is a ColorSettingsHost.
ColorSettingsHost* FindColorSettingsHost(wxWindow* page);

} // namespace Velbrook
