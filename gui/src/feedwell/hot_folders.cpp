/*
 * Lists the hot folders with a tick box each and lets the operator add, edit and delete them. The
 * dialog is only the view: button and list events go to the presenter, which answers through the
 * small list methods further down and through EditFolder, AskDelete and LogError. Each row carries
 * its folder's id as client data, so rows can be matched to folders without relying on their
 * position or text.
 */
#include "gui/feedwell/hot_folders.h"

#include <cstdint>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "gui/app/idle_state.h"
#include "gui/feedwell/feedwell_loader.h"
#include "gui/feedwell/hot_folder_editor.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

using namespace Velbrook;

wxIMPLEMENT_DYNAMIC_CLASS(HotFolders, wxDialog);

// Two kinds of list events share ID_LIST: a double click edits, while a click on the tick box
// toggles.
wxBEGIN_EVENT_TABLE(HotFolders, wxDialog)
    EVT_LISTBOX_DCLICK(HotFolders::ID_LIST, HotFolders::OnListboxDClick)
    EVT_CHECKLISTBOX(HotFolders::ID_LIST, HotFolders::OnListboxToggled)
    EVT_BUTTON(wxID_NEW, HotFolders::OnNewClick)
    EVT_BUTTON(HotFolders::ID_EDIT, HotFolders::OnEditClick)
    EVT_UPDATE_UI(HotFolders::ID_EDIT, HotFolders::OnEditUpdate)
    EVT_BUTTON(wxID_DELETE, HotFolders::OnDeleteClick)
    EVT_UPDATE_UI(wxID_DELETE, HotFolders::OnDeleteUpdate)
wxEND_EVENT_TABLE()

namespace {

std::string ListText(const std::string& text)
{
    return wxGetTranslation(wxString::FromUTF8(text.c_str())).utf8_string();
}

} // namespace

HotFolders::HotFolders()
{
    Init();
}

HotFolders::HotFolders(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

HotFolders::~HotFolders() = default;

void HotFolders::Init()
{
    m_pList = nullptr;
    // The presenter gets the dialog through its view interface. It is made before Create, so it
    // already exists when CreateControls fills the list.
    HotFoldersView& view = *this;
    m_presenter = std::make_unique<HotFoldersPresenter>(view, ListText);
}

bool HotFolders::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, title, pos, size, style, wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

void HotFolders::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_pList = new wxCheckListBox(this, ID_LIST, wxDefaultPosition, wxSize(-1, 300), wxArrayString(), wxLB_SINGLE,
                                 wxDefaultValidator, "listBox");
    top->Add(m_pList, 0, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    row->Add(new wxButton(this, wxID_NEW, _("&New")), 0, wxALL, 5);
    row->Add(new wxButton(this, ID_EDIT, _("Edit")), 0, wxALL, 5);
    row->Add(new wxButton(this, wxID_DELETE, _("&Delete")), 0, wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Comes last because the methods that add rows write straight to m_pList.
    FillList();
}

bool HotFolders::AddHotFolder(const QVHFConfig& record, bool save)
{
    return m_presenter->AddHotFolder(record, save);
}

void HotFolders::FillList()
{
    m_presenter->FillList();
}

std::string HotFolders::FormatItem(const QVHFConfig& record) const
{
    return m_presenter->FormatItem(record);
}

void HotFolders::LoadHotFolders()
{
    LoadFeedwellFolders();
}

void HotFolders::OnListboxDClick(wxCommandEvent& event)
{
    // A negative index means the double click hit no row.
    if (event.GetInt() >= 0)
        m_presenter->OnEdit();
}

void HotFolders::OnListboxToggled(wxCommandEvent& event)
{
    const int index = event.GetInt();
    // The box has already changed when this event arrives, so IsChecked gives the new state.
    if (index >= 0 && index < static_cast<int>(m_pList->GetCount()))
        m_presenter->OnToggled(index, m_pList->IsChecked(static_cast<unsigned>(index)));
}

void HotFolders::OnNewClick(wxCommandEvent&)
{
    m_presenter->OnNew();
}

void HotFolders::OnEditClick(wxCommandEvent&)
{
    m_presenter->OnEdit();
}

// wxWidgets sends update events repeatedly while idle, so the button follows the selection without
// being set by hand. The delete button works the same way.
void HotFolders::OnEditUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter->CanEdit());
}

void HotFolders::OnDeleteClick(wxCommandEvent&)
{
    m_presenter->OnDelete();
}

void HotFolders::OnDeleteUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter->CanDelete());
}

void HotFolders::AppendItem(const std::string& text, std::uint32_t id, bool ticked)
{
    // The id is stored in the pointer itself and GetItemId casts it back, so nothing is allocated
    // or freed per row.
    const int index =
        m_pList->Append(ShownText(text), reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    m_pList->Check(static_cast<unsigned>(index), ticked);
}

void HotFolders::SetItemText(int index, const std::string& text)
{
    m_pList->SetString(static_cast<unsigned>(index), ShownText(text));
}

void HotFolders::SetItemTicked(int index, bool ticked)
{
    // Check sends no toggle event, so a tick set by the presenter does not come back through
    // OnListboxToggled.
    m_pList->Check(static_cast<unsigned>(index), ticked);
}

void HotFolders::DeleteItem(int index)
{
    m_pList->Delete(static_cast<unsigned>(index));
}

void HotFolders::SelectItem(int index)
{
    m_pList->SetSelection(index);
}

std::vector<int> HotFolders::GetSelectedItems() const
{
    wxArrayInt selections;
    m_pList->GetSelections(selections);
    // The list was made with wxLB_SINGLE, so this holds one index at most, and is empty without a
    // selection.
    return std::vector<int>(selections.begin(), selections.end());
}

std::uint32_t HotFolders::GetItemId(int index) const
{
    return static_cast<std::uint32_t>(
        reinterpret_cast<std::uintptr_t>(m_pList->GetClientData(static_cast<unsigned>(index))));
}

bool HotFolders::AskDelete()
{
    // No is the default button, so pressing Enter by habit deletes nothing.
    return wxMessageBox(_("Do you want to delete the selected Feedwell Folders?"), _("Delete Feedwell Folder?"),
                        wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) == wxYES;
}

void HotFolders::LogError(const std::string& text)
{
    // The text goes in as an argument, so a percent sign in a folder name is not read as a format.
    wxLogError("%s", ShownText(text));
}

// Changes the record only if the operator confirms; after Cancel it is as it was. The original
// goes along by address, so the editor can tell the folder being edited from another with the same
// name or input directory.
bool HotFolders::EditFolder(QVHFConfig& record, const QVHFConfig* original)
{
    HotFolderEditor editor(this, 10000, _("Feedwell Folder Editor"));
    // Has to happen before ShowModal, which fills the controls from these members.
    editor.m_config = record;
    editor.m_pOriginal = original;
    const bool ok = editor.ShowModal() == wxID_OK;
    if (ok)
        record = editor.m_config;
    return ok;
}
