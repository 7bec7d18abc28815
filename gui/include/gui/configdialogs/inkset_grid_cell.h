#pragma once
// The ink-set column of the printer management dialog: a cell editor that
// offers, for each row, the ink sets of the row's printer model and those
// without a model, and the renderer of that column.
//
// Each edit refills the list from a fresh copy of the registered ink sets,
// in name order, through a ModelFilter holding the row's Type (column 2);
// the cell then takes the chosen ink set's name. The renderer draws the
// text; its best size fits the widest ink-set name (+20 pixels).
//
// Threads: main thread only.

#include <memory>
#include <string>

#include <wx/grid.h>

#include "config/inkset.h"
#include "printers/model_table.h"
#include "widgets/ink_set_cell_editor.h"

namespace Velbrook {

class InkSetGridCellChoiceEditor : public IndexedClassGridCellChoiceEditor<Printer::InkSet> {
public:
    // The column of the row's printer type.
    static constexpr int kTypeColumn = 2;

    // Passes ink sets whose Model is empty or fits the held printer type
    // (InkSetFitsType).
    class ModelFilter : public IndexedClassBase::FilterBase {
    public:
        ModelFilter(std::string model, const ModelTable* models) : m_model(std::move(model)), m_models(models) {}
        ~ModelFilter() override;
        bool Test(const IndexedClassPtr& object) const override;
        std::shared_ptr<FilterBase> Clone() const override;
        const std::string& GetModel() const { return m_model; }

    private:
        std::string m_model;
        const ModelTable* m_models;
    };

    // `models`: the table the filter reads; it outlives the editor.
    explicit InkSetGridCellChoiceEditor(const ModelTable* models) : m_models(models) {}

    void BeginEdit(int row, int col, wxGrid* grid) override;
    wxGridCellEditor* Clone() const override;

    // Refills the list for a printer of `type` (what BeginEdit does).
    void Refill(const std::string& type);

private:
    const ModelTable* m_models;
};

class InkSetGridCellChoiceRenderer : public IndexedClassGridCellChoiceRenderer<Printer::InkSet> {
public:
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new InkSetGridCellChoiceRenderer(); }
};

} // namespace Velbrook
