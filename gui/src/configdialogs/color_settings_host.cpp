// The host of the colour settings pages.

#include "gui/configdialogs/color_settings_host.h"
#include "widgets/wx_text.h"

#include <wx/grid.h>
#include <wx/window.h>

namespace Velbrook {

ColorSettingsHost::~ColorSettingsHost() = default;

// Expects the nesting page, book, dialog, so the host is the page's grandparent. Returns null if a
// parent is missing or the grandparent is no host.
ColorSettingsHost* FindColorSettingsHost(wxWindow* page)
{
    wxWindow* book = page ? page->GetParent() : nullptr;
    return book ? dynamic_cast<ColorSettingsHost*>(book->GetParent()) : nullptr;
}

void ShowPageRows(wxWindow* page, wxGrid* grid, int count, int columns,
                  const std::function<const std::string&(int row, int column)>& cell)
{
    for (int row = 0; row < count; ++row) {
        // Existing rows are overwritten and missing ones added; surplus rows are deleted after the
        // loop.
        if (grid->GetNumberRows() < row + 1)
            grid->AppendRows(1);
        for (int column = 0; column < columns; ++column)
            grid->SetCellValue(row, column, ShownText(cell(row, column)));
    }
    if (grid->GetNumberRows() > count)
        grid->DeleteRows(count, grid->GetNumberRows() - count);
    // An empty list keeps the previous column and row sizes.
    if (count > 0) {
        grid->AutoSizeColumns(true);
        grid->AutoSizeRows(true);
    }
    // Sizes are renewed from the inside out: grid, page, then the host dialog, which measures its
    // pages.
    grid->InvalidateBestSize();
    page->Layout();
    page->Fit();
    if (ColorSettingsHost* host = FindColorSettingsHost(page))
        host->Relayout();
}

} // namespace Velbrook
