#pragma once
// Controls bound to a quantity or a dimension: the text field QuantityEdit
// and the label QuantityStatic, built on one template over the toolkit's
// controls. The choices and the combo box are in quantity_choice.h.
//
// A control holds no copy of the value it edits: the owner binds it with
// Attach (a Quantity, or a Dimension with the axis 0 horizontal, 1 vertical
// or 2 whole) and sets limits with SetMinimum/SetMaximum; the control shows
// the bound value in the display unit (QuantityControlAttributes::Default
// unless it has its own) and writes what the user types back into it. The
// behaviour lives in QuantityControlModel (quantity_control_model.h); the
// classes here only forward the toolkit's events to it.
//
// Errors: range errors go to the toolkit's error log (a message box in the
// program); text that does not parse is left alone. Event handlers never let
// an exception out.
//
// Threads: main thread only.
//
// Note: QuantityControl and wxWindow both name functions Update and Refresh;
// call them qualified (QuantityControl::Refresh(), wxWindow::Refresh()).

#include <exception>
#include <string>
#include <utility>

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/quantity_control_model.h"

namespace Velbrook {

// The error log's report of a range error ("%s").
void ReportQuantityError(const std::string& text);
// A fixed text of a control through the toolkit's translations.
std::string TranslateControlText(const std::string& text);
// Logs what an event handler caught (the debug level).
void LogEventFailure(const char* what, const char* detail);

// Runs an event handler's body, logging what it throws instead of letting
// it out into the toolkit.
template <class F>
void GuardEvent(const char* what, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        LogEventFailure(what, e.what());
    } catch (...) {
        LogEventFailure(what, "unknown exception");
    }
}

// Installs the translator of unit names on first construction of any
// quantity control; holds no data.
class wxQuantityControlBase {
public:
    wxQuantityControlBase() { Init(); }
    static void Init();
};

// T is the toolkit control, Model the control part (QuantityControlModel or
// the list model of the choices).
template <class T, class Model = QuantityControlModel>
class wxQuantityControl : public T, public Model, public wxQuantityControlBase {
public:
    template <class... Args>
    explicit wxQuantityControl(Args&&... args) : Model(std::forward<Args>(args)...)
    {
    }
    ~wxQuantityControl() override { this->m_strLastText.clear(); }

    // Enabling follows the control's rule (read-only flag, editability).
    bool Enable(bool enable = true) override
    {
        const bool was = T::IsThisEnabled();
        this->EnableControl(enable);
        return was != T::IsThisEnabled();
    }

    void EnableWindow(bool enable) override
    {
        if (IsCreated())
            T::Enable(enable);
    }
    // False between a two-step default construction and Create.
    bool IsCreated() const { return T::GetHandle() != nullptr; }
    void ReportError(const std::string& text) override { ReportQuantityError(text); }
    std::string Translate(const std::string& text) const override { return TranslateControlText(text); }
    void TextWidthChanged() override
    {
        for (wxWindow* w = this; w; w = w->GetParent())
            w->InvalidateBestSize();
    }
};

class QuantityEdit : public wxQuantityControl<wxTextCtrl> {
public:
    QuantityEdit();
    QuantityEdit(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                 const wxValidator& validator = wxDefaultValidator, const wxString& name = wxTextCtrlNameStr);
    ~QuantityEdit() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxTextCtrlNameStr);

    std::string GetControlText() const override;
    bool SetControlText(const std::string& text) override;
    // Editable fields have the default background, read-only ones the
    // button face.
    void SetEditable(bool editable) override;
    void SetWindowEditable(bool editable) override;

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnText(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(QuantityEdit);
};

class QuantityStatic : public wxQuantityControl<wxStaticText> {
public:
    QuantityStatic();
    QuantityStatic(wxWindow* parent, wxWindowID id, const wxString& label,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                   const wxString& name = wxStaticTextNameStr);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxStaticTextNameStr);

    std::string GetControlText() const override;
    bool SetControlText(const std::string& text) override;

    wxDECLARE_DYNAMIC_CLASS(QuantityStatic);
};

} // namespace Velbrook
