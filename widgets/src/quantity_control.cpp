/*
 * Provides the text field and the label for quantities, along with the hooks for error messages,
 * translation and logging through wxWidgets. QuantityEdit turns key, focus and text events into
 * OnEnter, OnFocusLost and OnTextChanged, where the model decides what to apply. The model writes
 * back through SetControlText and SetWindowEditable. QuantityStatic binds no events and so only
 * shows a value. Init installs one translator for unit names, shared by all controls.
 */
#include "widgets/quantity_control.h"

#include <boost/make_shared.hpp>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "core/quantity_text.h"

namespace Velbrook {

void ReportQuantityError(const std::string& text)
{
    // The text goes in as an argument, so a percent sign in it, as in "50%", is not read as a
    // format.
    wxLogError("%s", wxString::FromUTF8(text));
}

std::string TranslateControlText(const std::string& text)
{
    return std::string(wxGetTranslation(wxString::FromUTF8(text)).utf8_str());
}

void LogEventFailure(const char* what, const char* detail)
{
    // Gives output only in builds where debug logging is switched on.
    wxLogDebug("%s: %s", what, detail);
}

// ---------------------------------------------------------------------------
// The unit-name translator

namespace {

// Unit names through the toolkit's catalogues (no domain); a text without
// translation comes back unchanged.
class WXTranslator : public Quantity::Translator {
public:
    bool TranslatePlural(const std::wstring& singular, const std::wstring& plural, long count,
                         std::wstring& out) override
    {
        const wxString s(singular), p(plural);
        // The lookup takes an unsigned count, so -3 uses the same form as 3.
        out = wxGetTranslation(s, p, static_cast<unsigned>(count < 0 ? -count : count)).ToStdWstring();
        // wxGetTranslation picks by the catalogue's plural rule, the English
        // rule without one; the count 1 is the singular either way.
        if (out.empty())
            out = count == 1 ? singular : plural;
        return true;
    }
    bool Translate(const std::wstring& text, std::wstring& out) override
    {
        out = wxGetTranslation(wxString(text)).ToStdWstring();
        if (out.empty())
            out = text;
        return true;
    }
};

// The static is built on first use and lives until the program ends; an empty pointer tells Init
// that no translator was installed yet.
boost::shared_ptr<Quantity::Translator>& TranslatorHolder()
{
    static boost::shared_ptr<Quantity::Translator> holder;
    return holder;
}

} // namespace

// May be called any number of times; only the first call installs the translator.
void wxQuantityControlBase::Init()
{
    boost::shared_ptr<Quantity::Translator>& holder = TranslatorHolder();
    if (holder)
        return;
    holder = boost::make_shared<WXTranslator>();
    Quantity::SetTranslator(holder);
}

// ---------------------------------------------------------------------------
// QuantityEdit

QuantityEdit::QuantityEdit() : wxQuantityControl<wxTextCtrl>(EnableRule::kField) {}

QuantityEdit::QuantityEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, long style, const wxValidator& validator, const wxString& name)
    : wxQuantityControl<wxTextCtrl>(EnableRule::kField)
{
    Create(parent, id, value, pos, size, style, validator, name);
}

QuantityEdit::~QuantityEdit()
{
    // No event may reach the control part while the window goes.
    Unbind(wxEVT_KEY_DOWN, &QuantityEdit::OnKeyDown, this);
    Unbind(wxEVT_KILL_FOCUS, &QuantityEdit::OnKillFocus, this);
    Unbind(wxEVT_TEXT, &QuantityEdit::OnText, this);
}

bool QuantityEdit::Create(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                          const wxSize& size, long style, const wxValidator& validator, const wxString& name)
{
    if (!wxTextCtrl::Create(parent, id, value, pos, size, style, validator, name))
        return false;
    // Set directly rather than by SetFieldEditable, since the style already made the native field
    // read-only and only the background is left to adapt.
    m_bEditable = (style & wxTE_READONLY) == 0;
    if (!m_bEditable)
        SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Bind(wxEVT_KEY_DOWN, &QuantityEdit::OnKeyDown, this);
    Bind(wxEVT_KILL_FOCUS, &QuantityEdit::OnKillFocus, this);
    Bind(wxEVT_TEXT, &QuantityEdit::OnText, this);
    return true;
}

std::string QuantityEdit::GetControlText() const
{
    return std::string(GetValue().utf8_str());
}

bool QuantityEdit::SetControlText(const std::string& text)
{
    // Rejects text that is neither empty nor readable as a quantity or dimension, and leaves the
    // field as it was.
    if (!IsCreated() || !IsShowableText(text))
        return false;
    // SetValue sends a text event, which comes back through OnText. Update stores m_strLastText
    // before it calls this, so Apply finds the text unchanged and stops; setting the text first
    // would apply it as if it had been typed.
    SetValue(wxString::FromUTF8(text));
    return true;
}

void QuantityEdit::SetEditable(bool editable)
{
    // Goes through the model, which keeps the state and calls SetWindowEditable only if it
    // changes.
    SetFieldEditable(editable);
}

void QuantityEdit::SetWindowEditable(bool editable)
{
    SetBackgroundColour(editable ? wxNullColour : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // The class name is needed: a plain SetEditable would lead back to SetFieldEditable, which
    // already holds the new state and would return without touching the native field.
    wxTextCtrl::SetEditable(editable);
    // This repaints the window, whereas QuantityControl::Refresh shows the bound value again.
    wxWindow::Refresh();
}

void QuantityEdit::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Only Enter, on either part of the keyboard, finishes the input; Skip below still hands each
    // key to the native field, which could take no typing without it.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
        GuardEvent("QuantityEdit Enter", [this] { OnEnter(); });
    event.Skip();
}

void QuantityEdit::OnKillFocus(wxFocusEvent& event)
{
    GuardEvent("QuantityEdit focus loss", [this] { OnFocusLost(); });
    // The native control has to see focus events too, or its caret and focus state can go wrong.
    event.Skip();
}

void QuantityEdit::OnText(wxCommandEvent& event)
{
    GuardEvent("QuantityEdit text", [this] { OnTextChanged(); });
    event.Skip();
}

// ---------------------------------------------------------------------------
// QuantityStatic

QuantityStatic::QuantityStatic() : wxQuantityControl<wxStaticText>(EnableRule::kLabel) {}

// The label rule makes the enabled state follow the request alone, whether or not the control is
// locked.
QuantityStatic::QuantityStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name)
    : wxQuantityControl<wxStaticText>(EnableRule::kLabel)
{
    Create(parent, id, label, pos, size, style, name);
}

bool QuantityStatic::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                            const wxSize& size, long style, const wxString& name)
{
    return wxStaticText::Create(parent, id, label, pos, size, style, name);
}

std::string QuantityStatic::GetControlText() const
{
    return std::string(GetLabel().utf8_str());
}

bool QuantityStatic::SetControlText(const std::string& text)
{
    if (!IsCreated() || !IsShowableText(text))
        return false;
    SetLabel(wxString::FromUTF8(text));
    return true;
}

} // namespace Velbrook

// Registers both classes for creation by name.
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::QuantityEdit, wxTextCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::QuantityStatic, wxStaticText);
