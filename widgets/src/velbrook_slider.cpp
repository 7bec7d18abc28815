/*
 * Couples a wxSlider with two captions for its limits and a text field for its value. A scroll
 * event runs through SetValue, which renews m_strLastText and writes it to the field; typed text
 * runs through OnText, where the model decides whether to ignore it, refuse it or move the slider.
 * The companions are either handed over or found in the surrounding grid sizer when the minimum
 * size is first asked for. The custom slider maps whole positions to numbers between a minimum and
 * a maximum and overrides the conversions.
 */
#include "widgets/velbrook_slider.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include "widgets/quantity_control.h"

namespace Velbrook {

wxVelbrookSlider::wxVelbrookSlider(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const wxValidator& validator, const wxString& name)
{
    Create(parent, id, value, minValue, maxValue, pos, size, style, validator, name);
}

wxVelbrookSlider::~wxVelbrookSlider()
{
    // The binding calls into this object, so it is taken off the field before the slider goes.
    if (m_pText)
        m_pText->Unbind(wxEVT_TEXT, &wxVelbrookSlider::OnText, this);
}

bool wxVelbrookSlider::Create(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
                              const wxPoint& pos, const wxSize& size, long style, const wxValidator& validator,
                              const wxString& name)
{
    if (!wxSlider::Create(parent, id, value, minValue, maxValue, pos, size, style, validator, name))
        return false;
    m_strLastText = ValueToText(wxSlider::GetValue());
    // wxSlider reports each kind of movement as its own event type, so OnScroll is bound to all
    // nine; a kind left out would not update the text.
    const wxEventType kinds[] = {wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,
                                 wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,     wxEVT_SCROLL_PAGEDOWN,
                                 wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
    for (wxEventType kind : kinds)
        Bind(wxEventTypeTag<wxScrollEvent>(kind), &wxVelbrookSlider::OnScroll, this);
    return true;
}

// ---------------------------------------------------------------------------
// Companions

void wxVelbrookSlider::SetCompanionControls(wxStaticText* minimum, wxStaticText* maximum, wxTextCtrl* text)
{
    m_pMinimum = minimum;
    m_pMaximum = maximum;
    UpdateCaptions();
    // A field that is being replaced must stop reporting to this slider. If the same field is
    // passed again, AttachCompanionText renews its binding.
    if (m_pText && m_pText != text)
        m_pText->Unbind(wxEVT_TEXT, &wxVelbrookSlider::OnText, this);
    m_pText = text;
    if (m_pText) {
        UpdateCompanionText();
        AttachCompanionText();
    }
    // Keeps a later FindCompanionControls from replacing these controls unless it is forced.
    m_bSearched = true;
}

// Returns whether both captions, and the field if wanted, are known. Without a grid sizer it
// returns false and leaves m_bSearched unset, so a call made once the slider is in a grid searches
// again.
bool wxVelbrookSlider::FindCompanionControls(bool wantText, bool force)
{
    auto report = [&] { return m_pMinimum && m_pMaximum && (!wantText || m_pText); };
    if (m_bSearched && !force)
        return report();
    auto* grid = dynamic_cast<wxGridSizer*>(GetContainingSizer());
    if (!grid)
        return false;
    // Both vectors get one entry per sizer item, including items without a window. The indices
    // FindSliderCompanions returns therefore fit windows, and the kind recorded there justifies
    // the static casts below.
    std::vector<SizerItemKind> kinds;
    std::vector<wxWindow*> windows;
    int sliderIndex = -1;
    for (wxSizerItem* item : grid->GetChildren()) {
        wxWindow* window = item->GetWindow();
        if (window == this)
            sliderIndex = static_cast<int>(kinds.size());
        kinds.push_back(!window                                 ? SizerItemKind::kOther
                        : window == this                        ? SizerItemKind::kSlider
                        : dynamic_cast<wxStaticText*>(window)   ? SizerItemKind::kStaticText
                        : dynamic_cast<wxTextCtrl*>(window)     ? SizerItemKind::kTextCtrl
                                                                : SizerItemKind::kOther);
        windows.push_back(window);
    }
    const int columns = grid->GetEffectiveColsCount();
    const SliderCompanions found = FindSliderCompanions(kinds, columns, sliderIndex, wantText);
    m_pMinimum = found.minimumCaption >= 0 ? static_cast<wxStaticText*>(windows[found.minimumCaption]) : nullptr;
    m_pMaximum = found.maximumCaption >= 0 ? static_cast<wxStaticText*>(windows[found.maximumCaption]) : nullptr;
    wxTextCtrl* text = found.textField >= 0 ? static_cast<wxTextCtrl*>(windows[found.textField]) : nullptr;
    if (m_pText && m_pText != text)
        m_pText->Unbind(wxEVT_TEXT, &wxVelbrookSlider::OnText, this);
    m_pText = text;
    if (m_pText)
        AttachCompanionText();
    if (m_pMinimum)
        UpdateCaptions();
    m_bSearched = true;
    return report();
}

wxSize wxVelbrookSlider::GetMinSize() const
{
    // Layout asks for the minimum size, by which time the slider sits in its sizer and its
    // neighbours can be found.
    if (!m_bSearched)
        const_cast<wxVelbrookSlider*>(this)->FindCompanionControls(true, false);
    return wxSlider::GetMinSize();
}

void wxVelbrookSlider::UpdateCaptions()
{
    if (!m_pMinimum)
        return;
    m_pMinimum->SetLabel(wxString::FromUTF8(ValueToText(GetMin())));
    if (m_pMaximum)
        m_pMaximum->SetLabel(wxString::FromUTF8(ValueToText(GetMax())));
}

void wxVelbrookSlider::AttachCompanionText()
{
    m_strLastText = GetValueText();
    m_pText->SetValue(wxString::FromUTF8(m_strLastText));
    // Unbinding first leaves one binding when the same field is attached again; two would handle
    // each keystroke twice.
    m_pText->Unbind(wxEVT_TEXT, &wxVelbrookSlider::OnText, this);
    m_pText->Bind(wxEVT_TEXT, &wxVelbrookSlider::OnText, this);
}

void wxVelbrookSlider::UpdateCompanionText()
{
    if (!m_pText)
        return;
    // ChangeValue sends no wxEVT_TEXT, so writing the text does not come back through OnText.
    m_pText->ChangeValue(wxString::FromUTF8(m_strLastText));
    const wxSize extent = m_pText->GetTextExtent(m_pText->GetValue());
    const wxSize size = m_pText->GetSize();
    const int width = GrownFieldWidth(size.x, extent.x);
    if (width < 0)
        return; // never shrinks
    m_pText->SetSize(width, size.y);
    m_pText->SetMinSize(wxSize(width, size.y));
    // The cached best sizes of the field and its ancestors would otherwise hide the new width from
    // the next layout.
    for (wxWindow* w = m_pText; w; w = w->GetParent())
        w->InvalidateBestSize();
    if (wxSizer* sizer = m_pText->GetContainingSizer())
        sizer->Layout();
}

// ---------------------------------------------------------------------------
// Moving

void wxVelbrookSlider::SetValue(int position)
{
    wxSlider::SetValue(position);
    // Read back from wxSlider, which keeps the position within its range, so the text shows where
    // the slider really stands.
    m_strLastText = ValueToText(wxSlider::GetValue());
    UpdateCompanionText();
}

void wxVelbrookSlider::SetRange(int minValue, int maxValue)
{
    wxSlider::SetRange(minValue, maxValue);
    UpdateCaptions();
}

bool wxVelbrookSlider::Enable(bool enable)
{
    const bool changed = wxSlider::Enable(enable);
    if (m_pMinimum)
        m_pMinimum->Enable(enable);
    if (m_pMaximum)
        m_pMaximum->Enable(enable);
    if (m_pText)
        m_pText->Enable(enable);
    return changed;
}

// The plain slider rewrites the field with the text of its position; the custom slider overrides
// this to keep what was typed.
void wxVelbrookSlider::TextApplied(const std::string&, int position)
{
    SetValue(position);
}

void wxVelbrookSlider::OnText(wxCommandEvent& event)
{
    event.Skip();
    const std::string text(event.GetString().utf8_str());
    GuardEvent("slider companion text", [this, &text] {
        const TextOutcome outcome = VelbrookSliderModel::OnText(text);
        switch (outcome.action) {
        case TextAction::kNone:
            return;
        case TextAction::kRefuse:
            // Puts back the text of the current value, again without raising another text event.
            if (m_pText)
                m_pText->ChangeValue(wxString::FromUTF8(GetValueText()));
            wxBell();
            return;
        case TextAction::kMove: {
            TextApplied(text, outcome.position);
            if (wxWindow* parent = GetParent()) {
                // The parent hears of typed values as if the thumb had been dragged. The event is
                // queued, so it is handled after this text event.
                wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, GetId(), outcome.position, 0);
                scroll.SetEventObject(this);
                parent->GetEventHandler()->AddPendingEvent(scroll);
            }
            return;
        }
        }
    });
}

void wxVelbrookSlider::OnScroll(wxScrollEvent& event)
{
    const int position = event.GetPosition();
    GuardEvent("slider scroll", [this, position] { SetValue(position); });
    event.Skip();
}

// ---------------------------------------------------------------------------
// Custom slider

template <class T>
wxVelbrookCustomSlider<T>::wxVelbrookCustomSlider(wxWindow* parent, wxWindowID id, T value, T minimum, T maximum,
                                                  int positions, const wxPoint& pos, const wxSize& size, long style,
                                                  const wxValidator& validator, const wxString& name)
    : m_scale{minimum, maximum, positions < 2 ? 2 : positions}, m_value(value)
{
    // Create runs here, once m_scale is set, because it already converts the start position to
    // text.
    wxVelbrookSlider::Create(parent, id, m_scale.NumberToPosition(value), 0, m_scale.positions - 1, pos, size,
                             style, validator, name);
    // Replaces the text Create derived from the rounded position.
    m_strLastText = GetNumberText();
}

template <class T>
void wxVelbrookCustomSlider<T>::SetValue(int position)
{
    m_value = PositionToNumber(position);
    wxVelbrookSlider::SetValue(position);
}

template <class T>
bool wxVelbrookCustomSlider<T>::TextToNumber(const std::string& text, double& number) const
{
    return ReadSliderNumber(text, number);
}

template <class T>
bool wxVelbrookCustomSlider<T>::IsNumberInRange(double number) const
{
    return number >= m_scale.minimum && number <= m_scale.maximum;
}

// Gives a position, not the number itself; unreadable text gives the lowest position.
template <class T>
int wxVelbrookCustomSlider<T>::TextToValue(const std::string& text) const
{
    double number = 0;
    if (!TextToNumber(text, number))
        return GetMin();
    return NumberToPosition(static_cast<T>(number));
}

template <class T>
std::string wxVelbrookCustomSlider<T>::ValueToText(int position) const
{
    return NumberToText(PositionToNumber(position));
}

template <class T>
std::string wxVelbrookCustomSlider<T>::NumberToText(T value) const
{
    return SliderNumberText(static_cast<double>(value));
}

// Calls wxSlider::SetValue directly, so the field is not rewritten while the user types. m_value
// takes the number of the position, while m_strLastText keeps the typed text.
template <class T>
void wxVelbrookCustomSlider<T>::TextApplied(const std::string& text, int position)
{
    wxSlider::SetValue(position);
    m_value = PositionToNumber(position);
    m_strLastText = text;
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here.
template class wxVelbrookCustomSlider<double>;

// Registered under its own name, "wxVelbrookSlider".
wxIMPLEMENT_DYNAMIC_CLASS(wxVelbrookSlider, wxSlider);

} // namespace Velbrook
