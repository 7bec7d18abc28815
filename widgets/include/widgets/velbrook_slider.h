#pragma once
// A slider kept in step with two captions showing its minimum and maximum
// and a companion text field showing and accepting its value:
// wxVelbrookSlider, and wxVelbrookCustomSlider<double>, which maps a range
// of numbers onto the slider's integer positions.
//
// The companions are found at the first layout in the slider's grid-sizer
// row (text field, minimum caption, slider, maximum caption) or given with
// SetCompanionControls. Moving the slider writes the field; a number typed
// into the field moves the slider and posts a thumb-track scroll event to
// the parent; a number out of range beeps and restores the field; text that
// is not a number yet is left alone (slider_model.h has the rules). The
// slider does not own its companions; the field must sit in a sizer, which
// is laid out again when the field grows.
//
// Threads: main thread only.

#include <string>

#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "widgets/slider_model.h"

namespace Velbrook {

class wxVelbrookSlider : public wxSlider, public VelbrookSliderModel {
public:
    wxVelbrookSlider() = default;
    wxVelbrookSlider(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxSL_HORIZONTAL, const wxValidator& validator = wxDefaultValidator,
                     const wxString& name = wxSliderNameStr);
    ~wxVelbrookSlider() override;
    bool Create(wxWindow* parent, wxWindowID id, int value, int minValue, int maxValue,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxSL_HORIZONTAL, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = wxSliderNameStr);

    // The captions (either may be none) and the field (may be none).
    void SetCompanionControls(wxStaticText* minimum, wxStaticText* maximum, wxTextCtrl* text);
    // Looks for the companions in the grid-sizer row; true when both captions
    // (and the field, when wanted) are there.
    bool FindCompanionControls(bool wantText = true, bool force = false);

    void SetValue(int position) override;
    void SetRange(int minValue, int maxValue) override;
    bool Enable(bool enable = true) override;

    wxStaticText* GetMinimumCaption() const { return m_pMinimum; }
    wxStaticText* GetMaximumCaption() const { return m_pMaximum; }
    wxTextCtrl* GetCompanionText() const { return m_pText; }

    int SliderMinimum() const override { return GetMin(); }
    int SliderMaximum() const override { return GetMax(); }
    int SliderPosition() const override { return GetValue(); }

protected:
    // The first layout looks for the companions.
    wxSize GetMinSize() const override;
    // Shows m_strLastText in the field (no text event) and grows it.
    void UpdateCompanionText();
    void UpdateCaptions();
    // Fills the field and follows its text changes.
    void AttachCompanionText();
    // After a move typed into the field: what m_strLastText becomes.
    virtual void TextApplied(const std::string& text, int position);

    void OnText(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);

    bool m_bSearched = false;
    // The companions may go first: weak references.
    wxWeakRef<wxTextCtrl> m_pText;
    wxWeakRef<wxStaticText> m_pMinimum;
    wxWeakRef<wxStaticText> m_pMaximum;

    wxDECLARE_DYNAMIC_CLASS(wxVelbrookSlider);
};

// Numbers from minimum to maximum on `positions` slider positions; the
// captions and the field show numbers ("%f"), not positions.
template <class T>
class wxVelbrookCustomSlider : public wxVelbrookSlider {
public:
    wxVelbrookCustomSlider(wxWindow* parent, wxWindowID id, T value, T minimum, T maximum, int positions,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                           long style = wxSL_HORIZONTAL, const wxValidator& validator = wxDefaultValidator,
                           const wxString& name = wxSliderNameStr);

    T GetNumber() const { return m_value; }
    void SetNumber(T value) { SetValue(NumberToPosition(value)); }

    void SetValue(int position) override;
    bool TextToNumber(const std::string& text, double& number) const override;
    bool IsNumberInRange(double number) const override;
    int TextToValue(const std::string& text) const override;
    std::string ValueToText(int position) const override;

    std::string GetNumberText() const { return NumberToText(m_value); }
    std::string NumberToText(T value) const;
    int NumberToPosition(T value) const { return m_scale.NumberToPosition(value); }
    T PositionToNumber(int position) const { return m_scale.PositionToNumber(position); }

protected:
    // The field keeps the number as typed.
    void TextApplied(const std::string& text, int position) override;

private:
    SliderScale<T> m_scale;
    T m_value;
};

extern template class wxVelbrookCustomSlider<double>;

} // namespace Velbrook
