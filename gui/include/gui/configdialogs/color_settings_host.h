#pragma once
// What a page of the colour settings dialog asks of the dialog that hosts
// it: to lay itself out again after the page refilled its grid (the page's
// best size changed). The colour settings dialog implements it; a page
// finds its host as the parent of the list book it sits in.
//
// Threads: main thread only.

#include <functional>
#include <string>

class wxGrid;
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

// Refills a page's grid with `count` rows of `columns` cells (`cell` gives
// a cell's UTF-8 text), sizes rows and columns to their texts when there
// are rows, and lays out the page and its host again.
void ShowPageRows(wxWindow* page, wxGrid* grid, int count, int columns,
                  const std::function<const std::string&(int row, int column)>& cell);

} // namespace Velbrook
