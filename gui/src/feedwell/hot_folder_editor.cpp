/*
 * Shows one hot folder record in a dialog and writes it back when the operator confirms. The
 * controls are built first, around a temporary presenter that supplies the destination list. When
 * the dialog opens, TransferDataToWindow makes a new presenter from m_config and fills the
 * controls from its form. OK runs the opposite way: the controls are gathered into a form, the
 * presenter checks it, and m_config is replaced only if it passes. The caller therefore has to set
 * m_config and m_pOriginal after construction and before showing the dialog.
 */
#include "gui/feedwell/hot_folder_editor.h"

#include <cstdint>
#include <initializer_list>

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "widgets/chosen_path.h"
#include "widgets/choice_helpers.h"
#include "widgets/printer_choice.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

using namespace Velbrook;

// Creation by class name uses the default constructor, so Create has to be called separately
// afterwards.
wxIMPLEMENT_DYNAMIC_CLASS(HotFolderEditor, wxDialog);

// OK and Cancel have no entries because wxDialog handles them itself; for OK it calls Validate and
// TransferDataFromWindow and stays open if either returns false.
wxBEGIN_EVENT_TABLE(HotFolderEditor, wxDialog)
    EVT_DIRPICKER_CHANGED(HotFolderEditor::ID_INPUT, HotFolderEditor::OnInputChanged)
    EVT_CHOICE(HotFolderEditor::ID_SUCCESS_HANDLING, HotFolderEditor::OnSuccessHandlingSelected)
    EVT_CHOICE(HotFolderEditor::ID_ERROR_HANDLING, HotFolderEditor::OnErrorHandlingSelected)
    EVT_CHOICE(HotFolderEditor::ID_DESTINATION, HotFolderEditor::OnDestinationSelected)
wxEND_EVENT_TABLE()

namespace {

// Handed to the presenter as its translator, so that class can work with plain UTF-8 strings while
// the wxWidgets catalogue is looked up here.
std::string EditorText(const std::string& text)
{
    return wxGetTranslation(wxString::FromUTF8(text.c_str())).utf8_string();
}

std::string PickerText(const wxDirPickerCtrl* picker)
{
    return PickedPath(*picker);
}

} // namespace

HotFolderEditor::HotFolderEditor()
{
    Init();
}

HotFolderEditor::HotFolderEditor(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

HotFolderEditor::~HotFolderEditor() = default;

// Gives the control pointers a defined value for the time between the default constructor and
// Create.
void HotFolderEditor::Init()
{
    m_pOriginal = nullptr;
    m_pName = nullptr;
    m_pInput = nullptr;
    m_pSuccessHandling = nullptr;
    m_pSuccessFolder = nullptr;
    m_pErrorHandling = nullptr;
    m_pErrorFolder = nullptr;
    m_pTemplate = nullptr;
    m_pPositioning = nullptr;
    m_pDestination = nullptr;
    m_pOutputFolder = nullptr;
}

bool HotFolderEditor::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // The controls are built in a callback, so the shared helper can do its own work around that
    // step.
    return CreateLaidOutDialog(*this, parent, id, title, pos, size, style, wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

void HotFolderEditor::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    top->Add(grid, 0, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("Name:")), 0, wxALIGN_CENTER_VERTICAL);
    // The validator ties the field to m_strName, and the base class transfers move the text
    // between them. So m_strName has to be set before the transfer to the window and read after
    // the transfer from it.
    m_pName = new wxTextCtrl(this, ID_NAME, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                             wxTextValidator(wxFILTER_NONE, &m_strName));
    m_pName->SetMaxLength(100);
    grid->Add(m_pName, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("Input directory:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pInput = new wxDirPickerCtrl(this, ID_INPUT, wxEmptyString, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxDIRP_USE_TEXTCTRL);
    grid->Add(m_pInput, 1, wxEXPAND);

    auto* handling = new wxStaticBoxSizer(wxVERTICAL, this, _("Input file handling after processing"));
    top->Add(handling, 0, wxEXPAND | wxALL, 5);
    auto* handlingGrid = new wxFlexGridSizer(2, 5, 5);
    handlingGrid->AddGrowableCol(1);
    handling->Add(handlingGrid, 0, wxEXPAND | wxALL, 5);
    // Both handling lists get the same items. MoveInput comes first and is thus what a new folder
    // starts with, since item 0 is selected at the end of this method.
    const auto fillHandling = [](HandlingChoice* choice) {
        choice->Append(_("Move input file"), Queue::HFConfig::MoveInput);
        choice->Append(_("Delete input file"), Queue::HFConfig::DeleteInput);
    };
    // Controls inside a group have its static box as parent, not the dialog, which is how
    // wxWidgets wants the contents of a wxStaticBoxSizer created.
    handlingGrid->Add(new wxStaticText(handling->GetStaticBox(), wxID_STATIC, _("Successful:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pSuccessHandling = new HandlingChoice(handling->GetStaticBox(), ID_SUCCESS_HANDLING);
    fillHandling(m_pSuccessHandling);
    handlingGrid->Add(m_pSuccessHandling, 1, wxEXPAND);
    handlingGrid->Add(new wxStaticText(handling->GetStaticBox(), wxID_STATIC, _("Success directory:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pSuccessFolder = new wxDirPickerCtrl(handling->GetStaticBox(), ID_SUCCESS_FOLDER, wxEmptyString, wxEmptyString,
                                           wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL);
    handlingGrid->Add(m_pSuccessFolder, 1, wxEXPAND);
    handlingGrid->Add(new wxStaticText(handling->GetStaticBox(), wxID_STATIC, _("Failed:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pErrorHandling = new HandlingChoice(handling->GetStaticBox(), ID_ERROR_HANDLING);
    fillHandling(m_pErrorHandling);
    handlingGrid->Add(m_pErrorHandling, 1, wxEXPAND);
    handlingGrid->Add(new wxStaticText(handling->GetStaticBox(), wxID_STATIC, _("Error directory:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pErrorFolder = new wxDirPickerCtrl(handling->GetStaticBox(), ID_ERROR_FOLDER, wxEmptyString, wxEmptyString,
                                         wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL);
    handlingGrid->Add(m_pErrorFolder, 1, wxEXPAND);
    handlingGrid->Add(0, 0);
    // An empty cell 300 pixels wide in the second column, which keeps the folder fields from
    // shrinking below that width. The empty cell before it fills the first column, so this one
    // lands in the second.
    handlingGrid->Add(300, 0);

    auto* graphics = new wxStaticBoxSizer(wxVERTICAL, this, _("Graphics file handling"));
    top->Add(graphics, 0, wxEXPAND | wxALL, 5);
    auto* graphicsGrid = new wxFlexGridSizer(2, 5, 5);
    graphicsGrid->AddGrowableCol(1);
    graphics->Add(graphicsGrid, 0, wxEXPAND | wxALL, 5);
    graphicsGrid->Add(new wxStaticText(graphics->GetStaticBox(), wxID_STATIC, _("Template file:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pTemplate = new wxFilePickerCtrl(graphics->GetStaticBox(), ID_TEMPLATE, wxEmptyString,
                                       _("Select a template file"), "*.qvt", wxDefaultPosition, wxDefaultSize,
                                       wxFLP_OPEN | wxFLP_USE_TEXTCTRL);
    graphicsGrid->Add(m_pTemplate, 1, wxEXPAND);
    graphicsGrid->Add(new wxStaticText(graphics->GetStaticBox(), wxID_STATIC, _("Positioning:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_pPositioning = new PositioningChoice(graphics->GetStaticBox(), ID_POSITIONING);
    // The order counts here as well: TopNoScale is item 0 and so the positioning preselected for a
    // new folder.
    m_pPositioning->Append(_("Align to top position offset"), QVHFConfig::TopNoScale);
    m_pPositioning->Append(_("Fit in placement box, aligned to top"), QVHFConfig::FitTop);
    m_pPositioning->Append(_("Fit in placement box, centered"), QVHFConfig::Fit);
    graphicsGrid->Add(m_pPositioning, 1, wxEXPAND);

    auto* output = new wxStaticBoxSizer(wxVERTICAL, this, _("Output"));
    top->Add(output, 0, wxEXPAND | wxALL, 5);
    auto* outputGrid = new wxFlexGridSizer(2, 5, 5);
    outputGrid->AddGrowableCol(1);
    output->Add(outputGrid, 0, wxEXPAND | wxALL, 5);
    outputGrid->Add(new wxStaticText(output->GetStaticBox(), wxID_STATIC, _("Destination:")), 0,
                    wxALIGN_CENTER_VERTICAL);
    m_pDestination = new ZentroPrinterChoice(output->GetStaticBox(), ID_DESTINATION, wxDefaultPosition,
                                             wxDefaultSize, wxArrayString(), 0, wxDefaultValidator, "choice");
    // A folder prints only on a printer the operator chose: the list never
    // falls back to its first printer (a folder whose printer is disabled
    // or gone shows none, and "&OK" then refuses it).
    m_pDestination->SetSelectsFirst(false);
    // The items until the control's first rebuild sorts them: the snapshot's
    // printers, those that are no file printers first.
    m_pPrinters = std::make_shared<const Printer::Info::Map>(Printer::Info::GetList(0));
    // Needed this early only for the destination items. It is built from the record as it is
    // during construction and gives way to a new one in TransferDataToWindow.
    m_presenter = std::make_unique<FolderEditorPresenter>(m_config, m_pOriginal, m_pPrinters, EditorText);
    for (const FolderEditorPresenter::Item& item : m_presenter->DestinationItems())
        m_pDestination->Append(ShownText(item.text),
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(item.instance)));
    outputGrid->Add(m_pDestination, 1, wxEXPAND);
    outputGrid->Add(new wxStaticText(output->GetStaticBox(), ID_OUTPUT_LABEL, _("Output directory:")), 0,
                    wxALIGN_CENTER_VERTICAL);
    m_pOutputFolder = new wxDirPickerCtrl(output->GetStaticBox(), ID_OUTPUT_FOLDER, wxEmptyString, wxEmptyString,
                                          wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL);
    outputGrid->Add(m_pOutputFolder, 1, wxEXPAND);

    // The path controls keep the bytes of the names picked in their
    // dialogs, which their text fields show readably.
    for (wxFileDirPickerCtrlBase* picker : std::initializer_list<wxFileDirPickerCtrlBase*>{
             m_pInput, m_pSuccessFolder, m_pErrorFolder, m_pTemplate, m_pOutputFolder})
        KeepPickedNames(*picker);

    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Each choice starts on its first item, its handler running once the
    // queued events are handled.
    SetChoiceTo(m_pSuccessHandling, 0);
    // Selecting the first handling also leads to its handler, which sets whether the folder field
    // beside it is enabled.
    SetChoiceTo(m_pErrorHandling, 0);
    SetChoiceTo(m_pPositioning, 0);
}

// Gives the current presenter and makes one from the members if there is none yet, so handlers can
// use it without caring about the order of events.
FolderEditorPresenter& HotFolderEditor::Presenter()
{
    if (!m_presenter)
        m_presenter = std::make_unique<FolderEditorPresenter>(m_config, m_pOriginal, m_pPrinters, EditorText);
    return *m_presenter;
}

// Covers the directory pickers only. The template has a file picker, a different type, so its ID
// gives null like an unknown one.
wxDirPickerCtrl* HotFolderEditor::GetPicker(int id) const
{
    switch (id) {
    case ID_INPUT:
        return m_pInput;
    case ID_SUCCESS_FOLDER:
        return m_pSuccessFolder;
    case ID_ERROR_FOLDER:
        return m_pErrorFolder;
    case ID_OUTPUT_FOLDER:
        return m_pOutputFolder;
    default:
        return nullptr;
    }
}

// Turns the presenter's abstract control into a real one for the focus. Null means there is
// nothing to focus, and the caller tests for it.
wxWindow* HotFolderEditor::ControlOf(FolderControl control) const
{
    switch (control) {
    case FolderControl::Name:
        return m_pName;
    case FolderControl::Input:
        return m_pInput;
    case FolderControl::Success:
        return m_pSuccessFolder;
    case FolderControl::Error:
        return m_pErrorFolder;
    case FolderControl::Output:
        return m_pOutputFolder;
    case FolderControl::Template:
        return m_pTemplate;
    default:
        return nullptr;
    }
}

// wxWidgets calls this as the dialog is about to show, after the caller has filled in m_config and
// m_pOriginal.
bool HotFolderEditor::TransferDataToWindow()
{
    // The record the caller gave (an edit) replaces the one of the build.
    m_presenter = std::make_unique<FolderEditorPresenter>(m_config, m_pOriginal, m_pPrinters, EditorText);
    const FolderForm form = m_presenter->Show();
    // Only the variable is set here; the base class call at the end copies it into the text field
    // through the validator.
    m_strName = wxString::FromUTF8(form.name.c_str());
    SetPickedPath(*m_pInput, form.inputFolder);
    SetPickedPath(*m_pSuccessFolder, form.successFolder);
    SetPickedPath(*m_pErrorFolder, form.errorFolder);
    SetPickedPath(*m_pOutputFolder, form.outputFolder);
    // A handling of -1, or one the list does not offer, leaves the choice as CreateControls set
    // it. A record without handlings therefore shows "Move input file".
    const auto selectHandling = [](HandlingChoice* choice, int value) {
        if (value < 0)
            return;
        const int index = choice->FindValue(static_cast<Queue::HFConfig::FileHandling>(value));
        if (index >= 0)
            SetChoiceTo(choice, index);
    };
    selectHandling(m_pSuccessHandling, form.successHandling);
    selectHandling(m_pErrorHandling, form.errorHandling);
    SetPickedPath(*m_pTemplate, form.templateFile);
    m_pPositioning->SetSelectedValue(static_cast<QVHFConfig::Positioning>(form.positioning));
    if (form.destination >= 0) {
        // Stays -1 if no item carries the record's instance, for example because its printer is
        // disabled and was left out of the list. No other printer is then put in its place.
        int found = -1;
        for (unsigned i = 0; i < m_pDestination->GetCount(); ++i)
            if (reinterpret_cast<std::intptr_t>(m_pDestination->GetClientData(i)) == form.destination)
                found = static_cast<int>(i);
        SetChoiceTo(m_pDestination, found);
    }
    return wxDialog::TransferDataToWindow();
}

bool HotFolderEditor::TransferDataFromWindow()
{
    // Has to come first: the validator writes the typed name into m_strName, which is read just
    // below.
    if (!wxDialog::TransferDataFromWindow())
        return false;
    FolderForm form;
    form.name = m_strName.utf8_string();
    form.inputFolder = PickerText(m_pInput);
    form.successFolder = PickerText(m_pSuccessFolder);
    form.errorFolder = PickerText(m_pErrorFolder);
    form.outputFolder = PickerText(m_pOutputFolder);
    // A null value means nothing is selected, and the form then keeps its own default. The same
    // holds for the error handling and the positioning.
    if (const auto* value = m_pSuccessHandling->GetSelectedValue())
        form.successHandling = *value;
    if (const auto* value = m_pErrorHandling->GetSelectedValue())
        form.errorHandling = *value;
    form.templateFile = PickedPath(*m_pTemplate);
    if (const auto* value = m_pPositioning->GetSelectedValue())
        form.positioning = *value;
    // The reverse of how the items were added: the client data is turned back into the instance
    // number. Without a selection the form's default destination stays.
    const int destination = m_pDestination->GetSelection();
    if (destination >= 0)
        form.destination = static_cast<std::int32_t>(
            reinterpret_cast<std::intptr_t>(m_pDestination->GetClientData(static_cast<unsigned>(destination))));

    FolderEditorPresenter::Refusal refusal;
    if (Presenter().Store(form, &HotFolderEditor::AskYesNo, refusal)) {
        // The presenter may have changed its own record before refusing, so the copy is made only
        // on success. After a refusal m_config still holds what the caller gave.
        m_config = Presenter().GetRecord();
        return true;
    }
    wxMessageBox(ShownText(refusal.message), _("Error"), wxOK | wxICON_EXCLAMATION, this);
    // The focus moves after the message box has closed, so the operator lands on the field to
    // correct.
    if (wxWindow* control = ControlOf(refusal.focus))
        control->SetFocus();
    // False keeps the dialog open with the operator's entries intact.
    return false;
}

// Passed to Store as the question callback for the record's checks. Anything but a click on Yes
// counts as no.
bool HotFolderEditor::AskYesNo(const std::string& title, const std::string& message)
{
    return wxMessageBox(ShownText(message), ShownText(title),
                        wxYES_NO | wxICON_QUESTION) == wxYES;
}

void HotFolderEditor::OnInputChanged(wxFileDirPickerEvent&)
{
}

// Keeps the success folder field enabled only for a handling that uses it; the presenter holds
// that rule. The entered path is not cleared, so it returns if the operator switches back.
void HotFolderEditor::OnSuccessHandlingSelected(wxCommandEvent& event)
{
    if (event.GetSelection() < 0)
        return;
    if (const auto* value = m_pSuccessHandling->GetValue(event.GetSelection()))
        m_pSuccessFolder->Enable(FolderEditorPresenter::HandlingEnablesFolder(*value));
}

// The same for the error folder, which is switched independently of the success folder.
void HotFolderEditor::OnErrorHandlingSelected(wxCommandEvent& event)
{
    if (event.GetSelection() < 0)
        return;
    if (const auto* value = m_pErrorHandling->GetValue(event.GetSelection()))
        m_pErrorFolder->Enable(FolderEditorPresenter::HandlingEnablesFolder(*value));
}

// Updates the printer in the presenter's record, not in m_config, so Cancel leaves the caller's
// record alone. The answer decides whether an output folder can be entered.
void HotFolderEditor::OnDestinationSelected(wxCommandEvent& event)
{
    const int index = event.GetSelection();
    // With no item selected, -1 goes to the presenter, which then leaves the printer unchanged and
    // the output folder enabled.
    std::int32_t instance = -1;
    if (index >= 0)
        instance = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(event.GetClientData()));
    m_pOutputFolder->Enable(Presenter().OnDestinationSelected(instance));
    // Lets other handlers of the same event run as well.
    event.Skip();
}
