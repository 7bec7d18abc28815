/*
 * Lets a grid cell be edited through the choice control that CreateControl supplies. Create has to
 * come first; BeginEdit then loads the cell text into m_value and selects the matching item.
 * EndEdit compares the selection with m_value and keeps a changed text there, and ApplyEdit writes
 * it to the table.
 */
#include "widgets/ink_set_cell_editor.h"

#include <wx/generic/grideditors.h>

namespace Velbrook {

IndexedClassGridCellChoiceEditorBase::IndexedClassGridCellChoiceEditorBase(int flags, const wxString& labelFormat)
    : wxGridCellChoiceEditor(wxArrayString(), false), m_nFlags(flags), m_labelFormat(labelFormat)
{
}

void IndexedClassGridCellChoiceEditorBase::Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler)
{
    m_pChoice = CreateControl(parent, id, kControlStyle);
    m_control = m_pChoice;
    Reset();
    // The grid editor's own creation (not the combo box of the choice
    // editor): hooks the grid's event handler onto the control.
    wxGridCellEditor::Create(parent, id, evtHandler);
}

void IndexedClassGridCellChoiceEditorBase::BeginEdit(int row, int col, wxGrid* grid)
{
    if (!m_control) {
        wxFAIL_MSG("The wxGridCellEditor must be created first!");
        return;
    }
    // The grid's handler class is not exported by the toolkit: recognised
    // by its class name.
    wxEvtHandler* pushed = m_control->GetEventHandler();
    wxGridCellEditorEvtHandler* handler = nullptr;
    if (pushed != m_control && pushed->GetClassInfo() &&
        wxString(pushed->GetClassInfo()->GetClassName()) == "wxGridCellEditorEvtHandler")
        handler = static_cast<wxGridCellEditorEvtHandler*>(pushed);
    // SetFocus raises focus events while the editor is still opening. The flag makes the grid's
    // handler ignore them; otherwise a lost focus could end the edit at once.
    if (handler)
        handler->SetInSetFocus(true);
    m_value = grid->GetTable()->GetValue(row, col);
    Reset();
    m_control->SetFocus();
    if (handler)
        handler->SetInSetFocus(false);
}

bool IndexedClassGridCellChoiceEditorBase::EndEdit(int, int, const wxGrid*, const wxString&, wxString* newval)
{
    const wxString value = GetValue();
    if (value == m_value)
        return false;
    // ApplyEdit is given no text, so the new value has to be kept here until the grid calls it
    // after a true result.
    m_value = value;
    if (newval)
        *newval = value;
    return true;
}

void IndexedClassGridCellChoiceEditorBase::ApplyEdit(int row, int col, wxGrid* grid)
{
    grid->GetTable()->SetValue(row, col, m_value);
}

// Matches without regard to case and falls back to the first item, so a cell text that is not in
// the list shows as item 0. An empty control gets wxNOT_FOUND, which means no selection.
void IndexedClassGridCellChoiceEditorBase::Reset()
{
    if (!m_pChoice)
        return;
    int found = wxNOT_FOUND;
    const unsigned count = m_pChoice->GetCount();
    for (unsigned i = 0; i < count && found == wxNOT_FOUND; ++i) {
        if (m_pChoice->GetString(i).IsSameAs(m_value, false))
            found = static_cast<int>(i);
    }
    if (found == wxNOT_FOUND && count > 0)
        found = 0;
    m_pChoice->SetSelection(found);
}

wxString IndexedClassGridCellChoiceEditorBase::GetValue() const
{
    return m_pChoice ? m_pChoice->GetStringSelection() : wxString();
}

} // namespace Velbrook
