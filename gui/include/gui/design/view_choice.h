#pragma once
// The design window's view logic without a display: the labels of the
// view keys, which entry the view choice selects after it is refilled, the
// labels of the background modes, the notebook rule, and the search of the
// eye dropper's border colour.
//
// Threads: main thread (the window's handlers).

#include <cstdint>
#include <string>
#include <vector>

#include "gui/design/design_files.h"
#include "widgets/viewer_params.h"

namespace Velbrook {

// The untranslated label of a view key ("Color layer", "Vistane", ...);
// empty (and a failed internal check) for a key not in the table.
std::string ViewLabel(const Viewer::Key& key);
// "combined" and "white (screen blend)".
bool IsCombinedView(const Viewer::Key& key);
// "Opaque", "Transparency", "Select color", "Select border color"; empty
// for other values.
std::string BackgroundModeLabel(int mode);

// The refilled view choice: its entries (keys with a label, in the item's
// order) and the entry to select (-1: none).
struct ViewChoiceFill {
    std::vector<Viewer::Key> entries;
    int selection = -1;
};
// `reselect`: the placement state's view to reselect (may be empty);
// `selected`: the key of the choice's selected entry (empty when none).
ViewChoiceFill FillViewChoice(const std::vector<Viewer::Key>& itemViews, const Viewer::Key& reselect,
                              const Viewer::Key& selected);

// The notebook rule: changing to page 0 or 1 with an image placed while
// "backing white" is shown selects "combined".
bool NotebookSelectsCombined(int page, bool hasItem, const Viewer::Key& shown);

// Searches the outer ring of an RGB image for the colour: top row left to
// right, right column top to bottom, bottom row right to left, left column
// bottom to top. False when the colour is not there.
bool FindBorderColour(const unsigned char* rgb, int width, int height, const Rgb& colour, int& x, int& y);

} // namespace Velbrook
