/*
 * Edits and measures the grid cell in which an ink set is chosen to fit its row's type. When
 * editing begins, the type is read from the same row, a filter for it is set, and the choice is
 * refilled from the registered ink sets that pass. Only then does the base class take over. The
 * renderer sizes the cell from the names of the registered ink sets, whatever the row's type.
 */
#include "gui/configdialogs/inkset_grid_cell.h"

#include <algorithm>

#include <wx/dc.h>

#include "gui/configdialogs/printer_config_presenter.h"

namespace Velbrook {

InkSetGridCellChoiceEditor::ModelFilter::~ModelFilter() = default;

bool InkSetGridCellChoiceEditor::ModelFilter::Test(const IndexedClassPtr& object) const
{
    const auto inkSet = std::dynamic_pointer_cast<Printer::InkSet>(object);
    return inkSet && InkSetFitsType(inkSet->GetModel(), m_model, m_models);
}

std::shared_ptr<IndexedClassBase::FilterBase> InkSetGridCellChoiceEditor::ModelFilter::Clone() const
{
    return std::make_shared<ModelFilter>(*this);
}

void InkSetGridCellChoiceEditor::Refill(const std::string& type)
{
    SetFilter(ModelFilter(type, m_models));
    // The filter stays set even without a control, and Clone passes it on.
    if (!m_pChoice)
        return;
    m_pChoice->Clear();
    IndexedClassBase::Instances copy;
    IndexedClassBase::CopyInstances(copy, Printer::InkSet::TypeKey());
    for (const auto& entry : copy.names)
        if (!entry.first.empty() && Filtered::Accepts(m_filters, entry.second))
            m_pChoice->Append(wxString::FromUTF8(entry.first.c_str()), entry.second);
}

void InkSetGridCellChoiceEditor::BeginEdit(int row, int col, wxGrid* grid)
{
    // Has to precede the base class call, which would otherwise start on the list left from an
    // earlier row.
    if (grid)
        Refill(grid->GetCellValue(row, kTypeColumn).utf8_string());
    IndexedClassGridCellChoiceEditorBase::BeginEdit(row, col, grid);
}

wxGridCellEditor* InkSetGridCellChoiceEditor::Clone() const
{
    auto* copy = new InkSetGridCellChoiceEditor(m_models);
    copy->m_filters = m_filters;
    return copy;
}

wxSize InkSetGridCellChoiceRenderer::GetBestSize(wxGrid&, wxGridCellAttr& attr, wxDC& dc, int, int)
{
    dc.SetFont(attr.GetFont());
    wxCoord width = 0, height = 0;
    bool any = false;
    {
        IndexedClassBase::ReadableMaps maps;
        if (IndexedClassBase::GetReadableMaps(maps, Printer::InkSet::TypeKey())) {
            for (const auto& entry : maps.Names()) {
                wxCoord w = 0, h = 0;
                dc.GetTextExtent(wxString::FromUTF8(entry.first.c_str()), &w, &h);
                width = std::max(width, w);
                height = std::max(height, h);
                any = true;
            }
        }
    }
    // A widest name of 130 by 14 pixels gives 150 by 20; without names, a short sample text is
    // measured instead.
    if (!any)
        dc.GetTextExtent("My", &width, &height);
    return wxSize(width + 20, std::max<wxCoord>(height, 20));
}

} // namespace Velbrook
