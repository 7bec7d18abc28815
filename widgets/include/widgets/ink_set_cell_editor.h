#pragma once
// A grid cell editor that picks a configuration object from a list of the
// objects of one class (an IndexedClassChoice), and the renderer of such
// cells; instantiated for ink sets.
//
// The cell holds the label of the chosen object. Editing starts on the
// entry whose label equals the cell text ignoring case (the first entry when
// none does); ending it gives the grid the chosen entry's label when that
// differs from the cell's text. The editor owns its filter list and label
// format and hands them to the list it creates.
//
// Threads: main thread only.

#include <wx/grid.h>

#include "config/inkset.h"
#include "widgets/class_choice.h"

namespace Velbrook {

class IndexedClassGridCellChoiceEditorBase : public wxGridCellChoiceEditor, public Filtered {
public:
    // Flag: give the created list the editor's label format.
    enum { kUseLabelFormat = 2 };
    // Window style of the list: no border, plus the style bit 64.
    static constexpr long kControlStyle = wxBORDER_NONE | 64;

    explicit IndexedClassGridCellChoiceEditorBase(int flags = 0, const wxString& labelFormat = wxString());

    void Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler) override;
    void BeginEdit(int row, int col, wxGrid* grid) override;
    bool EndEdit(int row, int col, const wxGrid* grid, const wxString& oldval, wxString* newval) override;
    void ApplyEdit(int row, int col, wxGrid* grid) override;
    void Reset() override;
    wxString GetValue() const override;

    IndexedClassChoiceBase* GetChoice() const { return m_pChoice; }
    int GetFlags() const { return m_nFlags; }
    const wxString& GetLabelFormat() const { return m_labelFormat; }
    // The cell text when editing started (after EndEdit: the accepted text).
    const wxString& GetStartValue() const { return m_value; }

protected:
    virtual IndexedClassChoiceBase* CreateControl(wxWindow* parent, wxWindowID id, long style) = 0;
    void FiltersChanged() override { Reset(); }

    int m_nFlags;
    wxString m_labelFormat;
    IndexedClassChoiceBase* m_pChoice = nullptr;
};

template <class T>
class IndexedClassGridCellChoiceEditor : public IndexedClassGridCellChoiceEditorBase {
public:
    explicit IndexedClassGridCellChoiceEditor(int flags = 0, const wxString& labelFormat = wxString())
        : IndexedClassGridCellChoiceEditorBase(flags, labelFormat)
    {
    }

    // The objects the created list offers (the library is kept for lists
    // created later).
    void SetInstanceMaps(const std::shared_ptr<IndexedClassLibrary<T>>& library)
    {
        m_library = library;
        if (auto* choice = dynamic_cast<IndexedClassChoice<T>*>(m_pChoice))
            choice->SetInstanceMaps(library);
        Reset();
    }

    wxGridCellEditor* Clone() const override
    {
        auto* copy = new IndexedClassGridCellChoiceEditor<T>(m_nFlags, m_labelFormat);
        copy->m_library = m_library;
        copy->m_filters = m_filters;
        return copy;
    }

protected:
    IndexedClassChoiceBase* CreateControl(wxWindow* parent, wxWindowID id, long style) override
    {
        auto* choice = new IndexedClassChoice<T>(parent, id, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                                                 style);
        if (m_nFlags & kUseLabelFormat) {
            choice->SetLabelFormat(m_labelFormat);
            choice->UpdateChoices();
        }
        if (!m_filters.empty())
            choice->Filtered::SetFilters(m_filters);
        if (m_library)
            choice->SetInstanceMaps(m_library);
        return choice;
    }

private:
    std::shared_ptr<IndexedClassLibrary<T>> m_library;
};

// Draws the cells the editor edits (their text).
template <class T>
class IndexedClassGridCellChoiceRenderer : public wxGridCellStringRenderer {
public:
    wxGridCellRenderer* Clone() const override { return new IndexedClassGridCellChoiceRenderer<T>(); }
};

typedef IndexedClassGridCellChoiceEditor<Printer::InkSet> InkSetCellEditor;
typedef IndexedClassGridCellChoiceRenderer<Printer::InkSet> InkSetCellRenderer;

} // namespace Velbrook
