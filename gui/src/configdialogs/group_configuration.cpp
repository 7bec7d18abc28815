// The printer group list and the group editor.

#include "gui/configdialogs/group_configuration.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dcclient.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/app/app_base.h"
#include "dialog_buttons.h"
#include "gui_text.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace {
// Gives a null pointer when there is no current application object.
std::shared_ptr<const GroupServices> RunningGroupServices()
{
    const TintoraAppBase* app = TintoraAppBase::GetCurrent();
    return app ? MakeGroupServices(*app) : std::shared_ptr<const GroupServices>();
}

// The order has to match the cells of GroupRow, which ShowRows copies by index, and the count
// below must equal the number of labels.
const char* const kGroupColumnLabels[] = {"Name", "Description", "Printer model", "Platen", "Inkset"};
constexpr int kGroupColumns = 5;
} // namespace

// ---- the list ------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(GroupConfiguration, wxDialog);

wxBEGIN_EVENT_TABLE(GroupConfiguration, wxDialog)
    EVT_BUTTON(ID_GROUP_ADD, GroupConfiguration::OnAddClick)
wxEND_EVENT_TABLE()

GroupConfiguration::GroupConfiguration() : m_services(RunningGroupServices()), m_presenter(*this) {}

GroupConfiguration::GroupConfiguration(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                       const wxSize& size, long style)
    : GroupConfiguration()
{
    // The delegated constructor has set up services and presenter by now; Create needs the
    // presenter for the working copy.
    Create(parent, id, caption, pos, size, style);
}

GroupConfiguration::~GroupConfiguration() = default;

bool GroupConfiguration::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                const wxSize& size, long style)
{
    // The working copy is taken before the controls exist.
    m_presenter.TakeCopy();
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style,
                               wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS, [this] { CreateControls(); });
}

void GroupConfiguration::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_LEFT | wxALL, 0);
    // The row's sizer is captured as a pointer by value. Labels are passed untranslated and go
    // through Tr here.
    auto addButton = [this, buttons](wxWindowID id, const char* label, bool enabled) {
        auto* button = new wxButton(this, id, Tr(label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    "button");
        button->Enable(enabled);
        buttons->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    };
    addButton(ID_GROUP_ADD, "Add", true);
    addButton(ID_GROUP_EDIT, "&Edit", false);
    addButton(ID_GROUP_DELETE, "Delete", false);
    addButton(ID_GROUP_AUTO, "Auto-group", true);

    m_grid = new wxGrid(this, ID_GROUP_GRID, wxDefaultPosition, wxSize(200, 150),
                        wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL, "grid");
    m_grid->SetDefaultColSize(50);
    m_grid->SetDefaultRowSize(25);
    m_grid->SetRowLabelSize(0);
    // The five rows are only a starting size; ShowRows adds or deletes rows to match the groups. A
    // click selects a whole row.
    m_grid->CreateGrid(5, kGroupColumns, wxGrid::wxGridSelectRows);
    for (int column = 0; column < kGroupColumns; ++column) {
        m_grid->SetColLabelValue(column, Tr(kGroupColumnLabels[column]));
        // Each column needs an attribute object of its own, because SetColAttr takes over the
        // reference it is given.
        auto* attr = new wxGridCellAttr();
        attr->SetReadOnly(true);
        m_grid->SetColAttr(column, attr);
    }
    // The automatic height is measured from the labels, so it is set after them.
    m_grid->SetColLabelSize(wxGRID_AUTOSIZE);
    top->Add(m_grid, 1, wxEXPAND | wxALL, 5);

    AddOkCancelRow(*this, *top);
}

// The base class runs the validators first; the presenter refills the list only if they succeed.
bool GroupConfiguration::TransferDataToWindow()
{
    if (!wxDialog::TransferDataToWindow())
        return false;
    m_presenter.Refill();
    return true;
}

// Runs when OK is pressed. If the presenter's Apply returns false, the dialog stays open and the
// user can go on editing.
bool GroupConfiguration::TransferDataFromWindow()
{
    if (!wxDialog::TransferDataFromWindow())
        return false;
    return m_presenter.Apply();
}

void GroupConfiguration::OnAddClick(wxCommandEvent&) { m_presenter.OnAdd(); }

void GroupConfiguration::ShowRows(const std::vector<GroupRow>& rows)
{
    // The presenter is already at work in Create, before the controls exist, so a missing grid is
    // accepted here.
    if (!m_grid)
        return;
    const int count = static_cast<int>(rows.size());
    if (m_grid->GetNumberRows() < count)
        m_grid->AppendRows(count - m_grid->GetNumberRows());
    for (int row = 0; row < count; ++row)
        for (int column = 0; column < kGroupColumns; ++column)
            m_grid->SetCellValue(row, column, wxString::FromUTF8(rows[std::size_t(row)].cells[std::size_t(column)]));
    // Surplus rows are cut from the end: with the five starting rows and two groups, three rows
    // are deleted from index 2 on.
    if (m_grid->GetNumberRows() > count)
        m_grid->DeleteRows(count, m_grid->GetNumberRows() - count);
    if (count == 0) {
        // An empty list: each column as wide as its label.
        wxClientDC dc(m_grid->GetGridColLabelWindow());
        // The text is measured in the font the labels are drawn with; the device context's own
        // font could give other widths.
        dc.SetFont(m_grid->GetLabelFont());
        for (int column = 0; column < kGroupColumns; ++column)
            m_grid->SetColSize(column, dc.GetTextExtent(m_grid->GetColLabelValue(column)).GetWidth());
    } else {
        m_grid->AutoSizeColumns(true);
        m_grid->AutoSizeRows(true);
    }
    // The grid's cached best size no longer fits the new contents and must be dropped before the
    // layout is redone.
    m_grid->InvalidateBestSize();
    Layout();
}

// Opens the editor for one group and returns true if it was closed with OK. The editor is built in
// two steps, because Create makes the controls and these ask the presenter for models, platens and
// ink sets; services, group and working copy must therefore be set before it.
bool GroupConfiguration::RunEditor(const Printer::GroupPtr& group,
                                   const std::shared_ptr<IndexedClassBase::Instances>& copy)
{
    auto* editor = new GroupEditor();
    editor->SetServices(m_services);
    editor->SetGroup(group);
    editor->SetWorkingCopy(copy);
    editor->Create(this, ID_GROUP_EDITOR, Tr("Printer Group Editor"), wxDefaultPosition, wxSize(-1, 200));
    const bool ok = editor->ShowModal() == wxID_OK;
    // A wxWidgets dialog is ended with Destroy and not with delete. The result has been read
    // before that.
    editor->Destroy();
    return ok;
}

// ---- the editor ----------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(GroupEditor, wxDialog);

// The presenter is built from m_services, so that member must be initialized before it.
GroupEditor::GroupEditor()
    : m_services(RunningGroupServices()), m_presenter(new GroupEditorPresenter(m_services, *this))
{
}

GroupEditor::GroupEditor(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size, long style)
    : GroupEditor()
{
    Create(parent, id, caption, pos, size, style);
}

GroupEditor::~GroupEditor() = default;

// The services are fixed when a presenter is built, so new ones need a new presenter. Group and
// working copy are read out first, since reset destroys the old presenter, and are then handed on.
// The setters can thus be called in any order before Create; afterwards the controls would still
// show the old services' lists.
void GroupEditor::SetServices(std::shared_ptr<const GroupServices> services)
{
    const Printer::GroupPtr group = m_presenter->GetGroup();
    const auto copy = m_presenter->GetWorkingCopy();
    m_services = std::move(services);
    m_presenter.reset(new GroupEditorPresenter(m_services, *this));
    m_presenter->SetGroup(group);
    m_presenter->SetWorkingCopy(copy);
}

bool GroupEditor::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style,
                               wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS, [this] { CreateControls(); });
}

void GroupEditor::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* fields = new wxFlexGridSizer(2, 0, 0);
    // The second column, with the input fields, takes all extra width; the labels keep theirs.
    fields->AddGrowableCol(1);
    top->Add(fields, 1, wxEXPAND | wxALL, 5);
    auto addLabel = [this, fields](const char* text) {
        fields->Add(new wxStaticText(this, wxID_STATIC, Tr(text)), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL,
                    5);
    };
    addLabel("Name:");
    m_name = new wxTextCtrl(this, ID_GROUP_EDITOR_NAME, wxEmptyString);
    fields->Add(m_name, 1, wxEXPAND | wxALL, 5);
    addLabel("Description:");
    m_description = new wxTextCtrl(this, ID_GROUP_EDITOR_DESCRIPTION, wxEmptyString);
    fields->Add(m_description, 1, wxEXPAND | wxALL, 5);

    addLabel("Model:");
    m_model = new wxChoice(this, ID_GROUP_EDITOR_MODEL);
    // The entries must stay in the presenter's order, because GetModelSelection hands back a bare
    // index. The same holds for the platens below.
    for (const std::string& label : m_presenter->ModelLabels())
        m_model->Append(wxString::FromUTF8(label));
    // Nothing is chosen until TransferDataToWindow has the presenter show the group.
    m_model->SetSelection(wxNOT_FOUND);
    fields->Add(m_model, 1, wxEXPAND | wxALL, 5);

    addLabel("Platen:");
    m_platen = new wxChoice(this, ID_GROUP_EDITOR_PLATEN);
    for (const std::string& label : m_presenter->PlatenLabels())
        m_platen->Append(wxString::FromUTF8(label));
    m_platen->SetSelection(wxNOT_FOUND);
    fields->Add(m_platen, 1, wxEXPAND | wxALL, 5);

    addLabel("Inkset:");
    // Unlike the two lists above, this control holds the ink sets themselves, so GetSelectedInkSet
    // can return the object and no index has to be translated.
    m_inkSet = new IndexedClassChoice<Printer::InkSet>(this, ID_GROUP_EDITOR_INKSET);
    m_inkSet->SetInstances(m_presenter->InkSets());
    m_inkSet->SetLabelFormat("%1$s (%2$s)");
    m_inkSet->SetSelection(wxNOT_FOUND);
    fields->Add(m_inkSet, 1, wxEXPAND | wxALL, 5);

    // Starts without entries; wxLB_EXTENDED allows several lines to be selected at once, apart
    // from their check marks.
    m_list = new wxCheckListBox(this, ID_GROUP_EDITOR_LIST, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                                wxLB_EXTENDED, wxDefaultValidator, "listBox");
    top->Add(m_list, 1, wxEXPAND | wxALL, 5);

    AddOkCancelRow(*this, *top);
}

bool GroupEditor::TransferDataToWindow()
{
    if (!wxDialog::TransferDataToWindow())
        return false;
    // Must run after CreateControls, since the text setters used to show a group write straight to
    // the controls.
    return m_presenter->ShowGroup();
}

bool GroupEditor::TransferDataFromWindow()
{
    if (!wxDialog::TransferDataFromWindow())
        return false;
    // A false result keeps the editor open, so RunEditor sees wxID_OK only after the presenter has
    // accepted the values.
    return m_presenter->TakeValues();
}

std::string GroupEditor::GetNameText() const { return m_name->GetValue().utf8_string(); }

void GroupEditor::SetNameText(const std::string& text) { m_name->SetValue(wxString::FromUTF8(text)); }

std::string GroupEditor::GetDescriptionText() const { return m_description->GetValue().utf8_string(); }

void GroupEditor::SetDescriptionText(const std::string& text) { m_description->SetValue(wxString::FromUTF8(text)); }

// Gives wxNOT_FOUND, which is -1, while no model is chosen; the platen getter does the same.
int GroupEditor::GetModelSelection() const { return m_model->GetSelection(); }

int GroupEditor::GetPlatenSelection() const { return m_platen->GetSelection(); }

bool GroupEditor::GetSelectedInkSet(Printer::InkSetPtr& inkSet) const
{
    return m_inkSet->GetSelectedValue(inkSet);
}

void GroupEditor::LogError(const std::string& message) { wxLogError("%s", ShownText(message)); }

} // namespace Velbrook
