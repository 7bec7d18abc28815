/*
 * Supplies the choices of the preview window: labels for views and background modes, the list of
 * views with its preselected entry, and the search for a colour along an image's border.
 * FillViewChoice relies on ViewLabel to decide which views can be listed. The functions keep no
 * state between calls apart from the constant label table.
 */
#include "gui/design/view_choice.h"

#include "gui/design/design_assert.h"
#include "gui/design/zentro_image_params.h"

namespace Velbrook {

// Labels are not unique: Combined and WhiteScreen share one, so a label cannot be turned back into
// a key.
std::string ViewLabel(const Viewer::Key& key)
{
    using namespace DesignViews;
    struct Entry { const Viewer::Key& key; const char* label; };
    static const Entry table[] = {
        {Main(), "Color layer"},
        {BackingWhite(), "Underbase layer"},
        {Highlight(), "Highlight layer"},
        {Combined(), "Vistane"},
        {ColorUnderbase(), "Color and underbase"},
        {ColorCombined(), "Color and Vistane"},
        {UnderbaseCombined(), "Underbase and Vistane"},
        {ColorUnderbaseCombined(), "Color, underbase, and Vistane"},
        {WhiteScreen(), "Vistane"},
        {UnderbaseWhiteScreen(), "Underbase and Vistane"},
    };
    for (const Entry& e : table)
        if (e.key == key)
            return e.label;
    DESIGN_ASSERT(false, "unknown view key");
    return std::string();
}

bool IsCombinedView(const Viewer::Key& key)
{
    return key == DesignViews::Combined() || key == DesignViews::WhiteScreen();
}

std::string BackgroundModeLabel(int mode)
{
    switch (mode) {
    case 0: return "Opaque";
    case 1: return "Transparency";
    case 2: return "Select color";
    case 3: return "Select border color";
    default: return std::string();
    }
}

// Lists the views that have a label and picks one by priority: reselect, then selected, then a
// combined view, then the first. For BackingWhite, WhiteScreen and UnderbaseWhiteScreen with both
// keys empty, wanted changes from Combined to WhiteScreen and the selection is 1.
ViewChoiceFill FillViewChoice(const std::vector<Viewer::Key>& itemViews, const Viewer::Key& reselect,
                              const Viewer::Key& selected)
{
    ViewChoiceFill fill;
    Viewer::Key wanted = reselect.empty() ? DesignViews::Combined() : reselect;
    if (!selected.empty())
        wanted = selected;
    bool hasCombined = false;
    for (const auto& key : itemViews)
        hasCombined |= key == DesignViews::Combined();
    if (wanted == DesignViews::Combined() && !hasCombined)
        wanted = DesignViews::WhiteScreen();

    int reselectIndex = -1, wantedIndex = -1, combinedIndex = -1;
    for (const auto& key : itemViews) {
        if (ViewLabel(key).empty())
            continue;
        // Counts the entries kept so far and not the item's views, since skipped views would shift
        // the index.
        const int index = static_cast<int>(fill.entries.size());
        fill.entries.push_back(key);
        if (!reselect.empty() && key == reselect && reselectIndex < 0)
            reselectIndex = index;
        if (key == wanted && wantedIndex < 0)
            wantedIndex = index;
        if (IsCombinedView(key) && combinedIndex < 0)
            combinedIndex = index;
    }
    for (int candidate : {reselectIndex, wantedIndex, combinedIndex, 0})
        if (candidate >= 0) {
            fill.selection = candidate;
            break;
        }
    // The candidate 0 is accepted even for an empty list, so that case is set to -1 here.
    if (fill.entries.empty())
        fill.selection = -1;
    return fill;
}

bool NotebookSelectsCombined(int page, bool hasItem, const Viewer::Key& shown)
{
    return (page == 0 || page == 1) && hasItem && shown == DesignViews::BackingWhite();
}

// Walks the border clockwise from the top left corner and reports the first pixel of exactly this
// colour. Interior pixels are not examined, and x and y are written only on a match.
bool FindBorderColour(const unsigned char* rgb, int width, int height, const Rgb& colour, int& x, int& y)
{
    if (!rgb || width <= 0 || height <= 0)
        return false;
    auto match = [&](int px, int py) {
        // Rows are packed with three bytes per pixel: in a width of 4, pixel (1, 2) starts at byte
        // (2 * 4 + 1) * 3 = 27. The cast keeps large images from overflowing int.
        const unsigned char* p = rgb + (static_cast<std::size_t>(py) * width + px) * 3;
        if (p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) {
            x = px;
            y = py;
            return true;
        }
        return false;
    };
    for (int i = 0; i < width; ++i)
        if (match(i, 0))
            return true;
    for (int j = 0; j < height; ++j)
        if (match(width - 1, j))
            return true;
    for (int i = width - 1; i >= 0; --i)
        if (match(i, height - 1))
            return true;
    for (int j = height - 1; j >= 0; --j)
        if (match(0, j))
            return true;
    return false;
}

} // namespace Velbrook
