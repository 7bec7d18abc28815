/*
 * Shows the printers of a PrinterChoiceModel in a wxChoice and acts as the model's view. Init
 * binds the selection handler and starts the model; the model then refills the control through
 * SetItems, SelectItem and EnableView, and user choices go back to it through OnChoiceSelected.
 * Each item carries its printer's instance number as client data, which GetItemInstance reads
 * back.
 */
#include "widgets/printer_choice.h"

#include <cstdint>

#include "widgets/choice_helpers.h"
#include "widgets/main_thread.h"
#include "widgets/wx_text.h"

namespace Velbrook {

ZentroPrinterChoice::ZentroPrinterChoice() : m_model(*this)
{
    Init();
}

ZentroPrinterChoice::ZentroPrinterChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         const wxArrayString& choices, long style, const wxValidator& validator,
                                         const wxString& name)
    : m_model(*this)
{
    Init();
    Create(parent, id, pos, size, choices, style, validator, name);
}

ZentroPrinterChoice::~ZentroPrinterChoice()
{
    // First of all: nothing posted from the delivery thread may reach a
    // control that is going away.
    m_model.Detach();
}

bool ZentroPrinterChoice::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 const wxArrayString& choices, long style, const wxValidator& validator,
                                 const wxString& name)
{
    return wxChoice::Create(parent, id, pos, size, choices, style, validator, name);
}

void ZentroPrinterChoice::Init()
{
    // Bound before any event can be queued; the control's own handler runs
    // before the parents'.
    Bind(wxEVT_CHOICE, &ZentroPrinterChoice::OnChoiceSelected, this);
    // Start posts the first rebuild at once, and posting throws when no poster is installed. A
    // poster installed earlier is kept.
    if (!MainThread::Get())
        MainThread::Install(MainThread::MakeToolkitPoster());
    m_model.Start();
}

void ZentroPrinterChoice::OnChoiceSelected(wxCommandEvent& event)
{
    m_model.OnChoiceSelected(event.GetSelection());
    // Skipped so that the owner's handlers run as well, after the model has stored the choice.
    event.Skip();
}

int ZentroPrinterChoice::GetSelectedItem() const
{
    return GetSelection();
}

std::int32_t ZentroPrinterChoice::GetItemInstance(int index) const
{
    if (index < 0 || index >= static_cast<int>(GetCount()) || !HasClientUntypedData())
        return -1;
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(GetClientData(static_cast<unsigned>(index))));
}

void ZentroPrinterChoice::SetItems(const std::vector<std::string>& texts, const std::vector<std::int32_t>& instances)
{
    Clear();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The number is stored in the pointer value itself, so nothing is allocated or freed. A
        // text without an instance gets -1, the value GetItemInstance also returns for a bad
        // index.
        const std::intptr_t instance = i < instances.size() ? instances[i] : -1;
        Append(ShownText(texts[i]), reinterpret_cast<void*>(instance));
    }
}

void ZentroPrinterChoice::SelectItem(int index)
{
    SetChoiceTo(this, index);
}

void ZentroPrinterChoice::EnableView(bool enable)
{
    Enable(enable);
}

} // namespace Velbrook

wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::ZentroPrinterChoice, wxChoice);
