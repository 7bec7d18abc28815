// The print settings panel: its windows, the view its model works on, and
// the routing of its events.
//
// Routing (a handler's event goes on to the design window unless marked):
//   20004 printer list          choice      OnPrinterSelected
//   20005 platen                choice      OnPlatenSelected
//   20006 colour quality        choice      OnQualitySelected
//   20007 colour dot range      choice      OnDotRangeSelected
//   20010 colour direction      check box   OnBiDirectionalClick
//   20011, 20012 scale fields   text        OnScaleChanged
//   20020, 20021 rotate         button      OnRotateLeftClick, OnRotateRightClick
//   20031 rendering intent      update-UI   OnIntentUpdateUI (does not go on)
//   20038 colour "Reset"        button      OnColorResetClick
//   20040 image background      choice      OnImageBackgroundSelected
//   20046 to 20049 white boxes  check box   OnUnderbaseClick, OnContentBasedClick,
//                                           OnUnderbaseOnlyClick, OnHighlightClick
//   20050, 20051 underbase lists choice     OnUnderbaseQualitySelected, OnUnderbaseDotRangeSelected
//   20052 underbase direction   check box   OnUnderbaseBiDirectionalClick
//   20064 colour range          choice      OnColorRangeSelected
//   20069 white ink "Reset"     button      OnWhiteResetClick
//   20071 display units         choice      OnDisplayUnitsSelected (does not go on)
//   20083 "Delete excess jobs"  button      OnClearExcessJobsClick (does not go on)
//   20084 "Apply" (Preferences) button      OnPrefsApplyClick (goes on after a successful apply)
// Everything else (page changes, the scale lock, centring, "&Apply", the
// radio buttons, the intent choice, the eye dropper, the sliders) passes
// the panel untouched and reaches the design window's table.

#include "gui/printsettings/print_settings.h"

#include <algorithm>
#include <locale>
#include <string>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valgen.h>
#include <wx/valnum.h>
#include <wx/valtext.h>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"
#include "core/quantity_text.h"
#include "gui/app/app_base.h"
#include "gui/printsettings/print_settings_host.h"
#include "print_settings_icons.h"
#include "widgets/choice_helpers.h"
#include "widgets/printer_choice.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"
#include "widgets/velbrook_slider.h"
#include "widgets/window_enabler.h"

#include "gui_text.h"
#include "widgets/wx_text.h"

using namespace Velbrook;

namespace {

// Space in pixels that the pages' sizers leave around a cell.
const int kBorder = 5;

std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

// A text to show (a profile's or platen's name may come from a file name).
wxString FromUtf8(const std::string& text)
{
    return ShownText(text);
}

// The stream reads straight from `data`, which has to stay valid during the call. Data that cannot
// be decoded, or for which no image handler is registered, gives an invalid bitmap instead of an
// error; FinishWindows tests for that before it makes a greyed copy.
wxBitmap DecodePng(const unsigned char* data, std::size_t size, wxBitmapType type)
{
    wxMemoryInputStream stream(data, size);
    wxImage image;
    if (!image.LoadFile(stream, type))
        return wxBitmap();
    return wxBitmap(image);
}

// `text` with `decimals` digits after the decimal mark of its number (the
// quantity formatter drops trailing zeros); text without a leading number,
// or with an exponent, stays as it is.
std::string WithDecimals(const std::string& text, int decimals, char mark)
{
    // The range test lives in the lambda, so the loops below can run up to the end of the text
    // without a check of their own.
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::size_t end = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const std::size_t first = end;
    while (digit(end))
        ++end;
    // Nothing is padded when no decimals are wanted or when no digit follows the optional sign. An
    // empty text and a text such as "-" leave here unchanged.
    if (decimals <= 0 || end == first)
        return text;
    // The result is rebuilt from the whole-number part. "12.5 %" with three decimals first gives
    // "12.", then takes over the "5", gets "00" and ends as "12.500 %". "100" with one decimal has
    // no mark of its own and becomes "100.0".
    std::string out = text.substr(0, end) + mark;
    int have = 0;
    if (end < text.size() && text[end] == mark)
        for (++end; digit(end); ++end, ++have)
            out += text[end];
    // The test comes after the decimals have been read, so "1.5e7" is recognised as well as "1e7".
    // What was collected in `out` is dropped and the original text returned.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
        return text;
    // Zeros are added but digits are not cut: "1.2345" with two decimals keeps all four. Rounding
    // is left to the formatter that produced the text.
    if (have < decimals)
        out.append(static_cast<std::size_t>(decimals - have), '0');
    return out + text.substr(end);
}

// A scale field: percent always with all its decimals ("100.0").
class ScaleEdit final : public QuantityEdit {
public:
    using QuantityEdit::QuantityEdit;
    std::string FormatQuantityText(const Quantity& quantity) const override
    {
        // The mark is taken from the quantities' own locale, not from the global one. With a
        // different mark WithDecimals would not recognise the existing decimals: "99,5" searched
        // for a point would become "99.0,5".
        const char mark = std::use_facet<std::numpunct<char>>(Quantity::GetLocale()).decimal_point();
        return WithDecimals(QuantityEdit::FormatQuantityText(quantity), GetPrecision(), mark);
    }
};

// Gives every bitmap button below `window` a greyed copy of its bitmap for
// the disabled state, and every quantity entry field with a positive
// minimum width a minimum width of 50 pixels.
void FinishWindows(wxWindow* window)
{
    // Walks the whole tree below `window`, so it has to run after the controls have been created;
    // a button or field added later gets neither the greyed icon nor the wider minimum.
    // CreateControls calls it once the pages are complete.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* edit = dynamic_cast<QuantityEdit*>(child)) {
            // The placement fields are created 30 pixels wide and are raised to 50 here. The
            // minimum height is kept, and a field without a positive minimum width is left to its
            // sizer.
            const wxSize min = edit->GetMinSize();
            if (min.x > 0)
                edit->SetMinSize(wxSize(50, min.y));
        }
        // A button that already has a disabled bitmap keeps it. One whose own bitmap is invalid is
        // skipped, because there is no image to convert.
        if (auto* button = dynamic_cast<wxBitmapButton*>(child))
            if (!button->GetBitmapDisabled().IsOk() && button->GetBitmapLabel().IsOk())
                button->SetBitmapDisabled(wxBitmap(button->GetBitmapLabel().ConvertToImage().ConvertToDisabled()));
        FinishWindows(child);
    }
}

} // namespace

// Room for the widest name of a display unit a caption can show (short
// names; long ones too with `longNames`), so that a later unit fits where
// the layout put the caption.
void PrintSettings::ReserveUnitRoom(wxWindow* caption, bool longNames)
{
    // The present text counts too, so a caption is not made narrower than what it shows now. With
    // `longNames` false both rounds of the inner loop measure the short name, which does not
    // change the result. The height of -1 leaves the height to the control.
    int widest = caption->GetBestSize().x;
    for (const Quantity::QUnit& unit : PreferencesModel::DisplayUnits())
        for (bool longName : {false, longNames}) {
            const std::string name = PreferencesModel::UnitName(unit, longName);
            widest = std::max(widest, caption->GetTextExtent(FromUtf8(name)).x);
        }
    caption->SetMinSize(wxSize(widest, -1));
}

Velbrook::PrintSettingsHost::~PrintSettingsHost() = default;

PrintSettingsHost* Velbrook::FindPrintSettingsHost(wxWindow* panel)
{
    // Looks at the top-level window above `panel`, not at the windows in between, so a host has to
    // be the frame or dialog itself. The result is null for a null panel and for a top-level
    // window that is no host; callers have to test for it.
    return panel ? dynamic_cast<PrintSettingsHost*>(wxGetTopLevelParent(panel)) : nullptr;
}

// ---------------------------------------------------------------------------
// The view of the panel's model: the controls by id.

class PrintSettings::View final : public PrintSettingsView {
public:
    explicit View(PrintSettings& panel) : m_panel(panel) {}

    // When set, takes the messages in place of the host and the message box; see Tell.
    std::function<void(const wxString&, const wxString&)> message;

    // Searches the panel and its descendants by id, so an id used through the view has to be
    // unique within the panel. The result is null before the controls are created and for an
    // unknown id. The methods below then return a neutral value or do nothing, so the model need
    // not check whether a control exists.
    wxWindow* Find(int id) const { return m_panel.FindWindow(id); }

    bool IsShown(int id) const override
    {
        wxWindow* w = Find(id);
        // Asks for the control's own flag. A control on a notebook page that is not in front still
        // counts as shown.
        return w && w->IsShown();
    }
    bool IsEnabled(int id) const override
    {
        wxWindow* w = Find(id);
        // IsThisEnabled ignores the parents, whereas IsEnabled would also be false for a control
        // inside a disabled box. The model thus gets the state set on the control itself.
        return w && w->IsThisEnabled();
    }
    void Enable(int id, bool enable) override
    {
        if (wxWindow* w = Find(id))
            w->Enable(enable);
    }
    // Enables or disables one group of the white ink page together with its contents. The box
    // window and its sizer are both needed: the controls are children of the page and not of the
    // box, so the window tree below the box does not lead to them, but the sizer does.
    void EnableBox(Box box, bool enable, const std::vector<int>& leaveAlone) override
    {
        wxStaticBox* window = nullptr;
        wxSizer* sizer = nullptr;
        switch (box) {
        case Box::kHighlightSettings:
            window = m_panel.m_pHighlightBox;
            sizer = m_panel.m_pHighlightSizer;
            break;
        case Box::kUnderbaseSettings:
            window = m_panel.m_pUnderbaseSettingsBox;
            sizer = m_panel.m_pUnderbaseSettingsSizer;
            break;
        case Box::kUnderbaseAdjustments:
            window = m_panel.m_pUnderbaseAdjustmentsBox;
            sizer = m_panel.m_pUnderbaseAdjustmentsSizer;
            break;
        }
        WindowEnabler enabler;
        enabler.enable = enable;
        // Controls the model wants to keep as they are. An id without a window is left out of the
        // list. A control excluded here can stay usable while the box is disabled, because it is a
        // sibling of the box and not its child.
        for (int id : leaveAlone)
            if (wxWindow* w = Find(id))
                enabler.exclude.push_back(w);
        enabler(window);
        EnableWindowTree(window, enabler);
        EnableSizerItems(sizer, enabler);
    }
    bool GetCheck(int id) const override
    {
        wxWindow* w = Find(id);
        // Check boxes and radio buttons share one pair of methods. The cast of a null pointer is
        // null again, so a missing control ends at the final `return false`.
        if (auto* box = dynamic_cast<wxCheckBox*>(w))
            return box->GetValue();
        if (auto* radio = dynamic_cast<wxRadioButton*>(w))
            return radio->GetValue();
        return false;
    }
    void SetCheck(int id, bool value) override
    {
        // SetValue sends no event, so the handlers of the panel and of the design window do not
        // run. A caller that needs them follows up with QueueCheckEvent.
        wxWindow* w = Find(id);
        if (auto* box = dynamic_cast<wxCheckBox*>(w))
            box->SetValue(value);
        else if (auto* radio = dynamic_cast<wxRadioButton*>(w))
            radio->SetValue(value);
    }
    void QueueCheckEvent(int id) override
    {
        auto* box = dynamic_cast<wxCheckBox*>(Find(id));
        if (!box)
            return;
        // Sent also when the box kept its value (SetCheckBoxTo would not).
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        // The handlers read this number through event.IsChecked(). It is fixed when the event is
        // queued: if the box changes again before the event is handled, the handler still sees the
        // older value.
        event.SetInt(box->GetValue() ? 1 : 0);
        event.SetEventObject(box);
        // A pending event is handled after the current handler has returned, so the model is not
        // entered again in the middle of its work.
        box->GetEventHandler()->AddPendingEvent(event);
    }
    int GetSlider(int id) const override
    {
        auto* slider = dynamic_cast<wxSlider*>(Find(id));
        // A missing slider reads as 0, which cannot be told apart from a slider standing at 0.
        return slider ? slider->GetValue() : 0;
    }
    void SetSlider(int id, int position) override
    {
        if (auto* slider = dynamic_cast<wxSlider*>(Find(id)))
            slider->SetValue(position);
    }
    void QueueSliderEvent(int id) override
    {
        auto* slider = dynamic_cast<wxSlider*>(Find(id));
        if (!slider)
            return;
        // Imitates the event a user's drag ends with, carrying the position and the direction of
        // the slider. SetSlider alone does not send it, so code that listens for slider changes
        // learns of a new position only when this is queued as well.
        wxScrollEvent event(wxEVT_SCROLL_CHANGED, id, slider->GetValue(),
                            slider->HasFlag(wxSL_VERTICAL) ? wxVERTICAL : wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->GetEventHandler()->AddPendingEvent(event);
    }
    std::string GetText(int id) const override
    {
        auto* text = dynamic_cast<wxTextCtrl*>(Find(id));
        return text ? Utf8(text->GetValue()) : std::string();
    }
    void SetText(int id, const std::string& value) override
    {
        // ChangeValue, unlike SetValue, sends no text event. A value written by the model is
        // therefore not mistaken for typing.
        if (auto* text = dynamic_cast<wxTextCtrl*>(Find(id)))
            text->ChangeValue(FromUtf8(value));
    }
    int GetSelection(int id) const override
    {
        auto* choice = dynamic_cast<wxChoice*>(Find(id));
        // -1 stands both for a list without a selection and for a missing list.
        return choice ? choice->GetSelection() : -1;
    }
    std::vector<std::string> GetLabels(int id) const override
    {
        std::vector<std::string> labels;
        if (auto* choice = dynamic_cast<wxChoice*>(Find(id)))
            for (unsigned i = 0; i < choice->GetCount(); ++i)
                labels.push_back(Utf8(choice->GetString(i)));
        return labels;
    }
    void Select(int id, int index, Notify notify) override
    {
        auto* choice = dynamic_cast<wxChoice*>(Find(id));
        // An index past the end leaves the selection alone and sends nothing. With three entries 2
        // is selected and 3 ignored; -1 passes the test and clears the selection.
        if (!choice || index >= static_cast<int>(choice->GetCount()))
            return;
        switch (notify) {
        case Notify::kNone:
            choice->SetSelection(index);
            break;
        case Notify::kQueued:
            SetChoiceTo(choice, index);
            break;
        case Notify::kNow:
        case Notify::kQueuedTyped: {
            // The selection is changed before the event goes out, so a handler that reads the
            // control finds the new entry. With kNow the handlers have finished when Select
            // returns and may already have changed other controls; with kQueuedTyped they run
            // later, after the current handler.
            choice->SetSelection(index);
            wxCommandEvent event = MakeChoiceEvent(choice, index);
            if (notify == Notify::kNow)
                choice->GetEventHandler()->ProcessEvent(event);
            else
                choice->GetEventHandler()->AddPendingEvent(event);
            break;
        }
        }
    }
    void ClearList(int id) override
    {
        if (auto* choice = dynamic_cast<wxChoice*>(Find(id)))
            choice->Clear();
    }
    void AppendPlaten(const std::string& label, const ZentroModelInfo::Platen& platen) override
    {
        m_panel.m_pPlaten->Append(FromUtf8(label), platen);
    }
    std::vector<ZentroModelInfo::Platen> GetPlatens() const override
    {
        // An entry without a value is skipped. Positions in the result match the indexes of the
        // choice only while each entry carries a platen; GetQualities and GetNumbers work the same
        // way.
        std::vector<ZentroModelInfo::Platen> list;
        for (unsigned i = 0; i < m_panel.m_pPlaten->GetCount(); ++i)
            if (const auto* p = m_panel.m_pPlaten->GetValue(static_cast<int>(i)))
                list.push_back(*p);
        return list;
    }
    void AppendQuality(int id, const std::string& label, const ZentroModelInfo::Resolution& quality) override
    {
        // An id other than the two quality lists has no typed list behind it, and the entry is
        // dropped.
        if (auto* choice = Qualities(id))
            choice->Append(FromUtf8(label), quality);
    }
    std::vector<ZentroModelInfo::Resolution> GetQualities(int id) const override
    {
        std::vector<ZentroModelInfo::Resolution> list;
        if (auto* choice = Qualities(id))
            for (unsigned i = 0; i < choice->GetCount(); ++i)
                if (const auto* q = choice->GetValue(static_cast<int>(i)))
                    list.push_back(*q);
        return list;
    }
    // Two of the lists hold enumerators, not numbers, so the cast to the plain int list would fail
    // for them and they are handled by id. Other lists, such as the dot ranges, go through the
    // default branch; there an id whose list holds another type is ignored.
    void AppendNumber(int id, const std::string& label, int value) override
    {
        const wxString text = FromUtf8(label);
        switch (id) {
        case ID_PS_IMAGE_BACKGROUND:
            // The number is cast without a range check, so the caller has to pass the value of an
            // existing enumerator.
            m_panel.m_pBackground->Append(text, static_cast<Viewer::AlphaHandling>(value));
            break;
        case ID_PS_COLOR_RANGE:
            m_panel.m_pColorRange->Append(text, static_cast<ZentroJobSettings::Colors>(value));
            break;
        default:
            if (auto* choice = dynamic_cast<wxControlWithItemsAndType<wxChoice, int>*>(Find(id)))
                choice->Append(text, value);
            break;
        }
    }
    // The counterpart of AppendNumber, with the same three branches; a list added to one has to be
    // added to the other. The enumerators turn back into ints as they are pushed, in the order the
    // list shows them.
    std::vector<int> GetNumbers(int id) const override
    {
        std::vector<int> list;
        switch (id) {
        case ID_PS_IMAGE_BACKGROUND:
            for (unsigned i = 0; i < m_panel.m_pBackground->GetCount(); ++i)
                if (const auto* v = m_panel.m_pBackground->GetValue(static_cast<int>(i)))
                    list.push_back(*v);
            break;
        case ID_PS_COLOR_RANGE:
            for (unsigned i = 0; i < m_panel.m_pColorRange->GetCount(); ++i)
                if (const auto* v = m_panel.m_pColorRange->GetValue(static_cast<int>(i)))
                    list.push_back(*v);
            break;
        default:
            if (auto* choice = dynamic_cast<wxControlWithItemsAndType<wxChoice, int>*>(Find(id)))
                for (unsigned i = 0; i < choice->GetCount(); ++i)
                    if (const int* v = choice->GetValue(static_cast<int>(i)))
                        list.push_back(*v);
            break;
        }
        return list;
    }
    bool GetSelectedProfileSource(std::string& source) const override
    {
        Color::ProfilePtr profile;
        // Both an empty selection and an entry with a null profile, such as a placeholder, count
        // as no choice. `source` is then left unchanged.
        if (!m_panel.m_pProfileChoice->GetSelectedValue(profile) || !profile)
            return false;
        source = profile->GetSource();
        return true;
    }
    void ReportMissingProfile() override
    {
        // Index 1 is the colour page, because CreateControls adds it second; a page inserted
        // before it would make this open the wrong one. The page is brought forward first, since a
        // control on a hidden page cannot usefully take the focus.
        m_panel.m_ntbkTabs->SetSelection(1);
        m_panel.m_pProfileChoice->SetFocus();
        Tell(Tr("You must choose an input profile to use for color conversion"), Tr("Choose an input profile"));
    }
    void Tell(const wxString& text, const wxString& caption)
    {
        // The first receiver that exists gets the message: the function set from outside, then the
        // host window, then a message box. The message box is modal and holds up the caller until
        // it is closed.
        if (message)
            message(text, caption);
        else if (m_panel.m_pHost)
            m_panel.m_pHost->ShowPanelMessage(text, caption);
        else
            wxMessageBox(text, caption, wxOK | wxCENTRE);
    }

private:
    // Gives the colour or the underbase list with its value type, which a search by id would not.
    // Null for other ids.
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>* Qualities(int id) const
    {
        if (id == ID_PS_COLOR_QUALITY)
            return m_panel.m_pQuality;
        if (id == ID_PS_WHITE_QUALITY)
            return m_panel.m_pUnderbaseQuality;
        return nullptr;
    }

    // The panel owns this view through m_view, so the reference holds as long as the view exists.
    PrintSettings& m_panel;
};

// ---------------------------------------------------------------------------
// Construction.

wxIMPLEMENT_DYNAMIC_CLASS(PrintSettings, wxPanel);

// Command events climb from a control through its parents, so the panel sees those of controls
// deep inside the notebook pages. An event handled here stops unless its handler calls Skip().
// OnScaleChanged is not listed because CreateControls binds it directly to the two scale fields.
wxBEGIN_EVENT_TABLE(PrintSettings, wxPanel)
    EVT_CHOICE(Velbrook::ID_PS_PRINTER, PrintSettings::OnPrinterSelected)
    EVT_CHOICE(Velbrook::ID_PS_PLATEN, PrintSettings::OnPlatenSelected)
    EVT_CHOICE(Velbrook::ID_PS_COLOR_QUALITY, PrintSettings::OnQualitySelected)
    EVT_CHOICE(Velbrook::ID_PS_COLOR_DOT_RANGE, PrintSettings::OnDotRangeSelected)
    EVT_CHECKBOX(Velbrook::ID_PS_BIDIRECTIONAL, PrintSettings::OnBiDirectionalClick)
    EVT_BUTTON(Velbrook::ID_PS_ROTATE_LEFT, PrintSettings::OnRotateLeftClick)
    EVT_BUTTON(Velbrook::ID_PS_ROTATE_RIGHT, PrintSettings::OnRotateRightClick)
    EVT_UPDATE_UI(Velbrook::ID_PS_INTENT, PrintSettings::OnIntentUpdateUI)
    EVT_BUTTON(Velbrook::ID_PS_COLOR_RESET, PrintSettings::OnColorResetClick)
    EVT_CHOICE(Velbrook::ID_PS_IMAGE_BACKGROUND, PrintSettings::OnImageBackgroundSelected)
    EVT_CHECKBOX(Velbrook::ID_PS_UNDERBASE, PrintSettings::OnUnderbaseClick)
    EVT_CHECKBOX(Velbrook::ID_PS_CONTENT_BASED, PrintSettings::OnContentBasedClick)
    EVT_CHECKBOX(Velbrook::ID_PS_UNDERBASE_ONLY, PrintSettings::OnUnderbaseOnlyClick)
    EVT_CHECKBOX(Velbrook::ID_PS_HIGHLIGHT, PrintSettings::OnHighlightClick)
    EVT_CHOICE(Velbrook::ID_PS_WHITE_QUALITY, PrintSettings::OnUnderbaseQualitySelected)
    EVT_CHOICE(Velbrook::ID_PS_WHITE_DOT_RANGE, PrintSettings::OnUnderbaseDotRangeSelected)
    EVT_CHECKBOX(Velbrook::ID_PS_WHITE_BIDIRECTIONAL, PrintSettings::OnUnderbaseBiDirectionalClick)
    EVT_CHOICE(Velbrook::ID_PS_COLOR_RANGE, PrintSettings::OnColorRangeSelected)
    EVT_BUTTON(Velbrook::ID_PS_WHITE_RESET, PrintSettings::OnWhiteResetClick)
    EVT_CHOICE(Velbrook::ID_PS_DISPLAY_UNITS, PrintSettings::OnDisplayUnitsSelected)
    EVT_BUTTON(Velbrook::ID_PS_DELETE_EXCESS_JOBS, PrintSettings::OnClearExcessJobsClick)
    EVT_BUTTON(Velbrook::ID_PS_PREFERENCES_APPLY, PrintSettings::OnPrefsApplyClick)
wxEND_EVENT_TABLE()

PrintSettings::PrintSettings()
{
    // Leaves the panel without a window; Create has to follow before its controls can be used.
    Init();
}

PrintSettings::PrintSettings(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

PrintSettings::~PrintSettings()
{
    // The one place where the program saves the printer list: the printer
    // dialogs' changes reach the disk when the design window closes.
    Printer::Info::SaveList();
}

void PrintSettings::Init()
{
    // The view is made before there are controls, which is possible because it looks them up at
    // each call. Init has to run before Create, since Create fills m_pHost, m_pApp and m_pModels,
    // and Init would set them back to null.
    m_view.reset(new View(*this));
    m_pHost = nullptr;
    m_pApp = nullptr;
    m_pModels = nullptr;
    // With no field recorded, GetLastScaleEntry names the horizontal one once the fields exist.
    m_pLastScaleEdit = nullptr;
    m_model.SetRotation(0);
}

bool PrintSettings::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // The search starts from `parent`, since the panel itself has no parent yet. The host is
    // looked up once; moving the panel to another top-level window later would not update it.
    m_pHost = FindPrintSettingsHost(parent);
    m_pApp = TintoraAppBase::GetCurrent();
    // The model has no access to windows or the application, so it gets these functions. They are
    // set before the controls are created. Two of them capture `this`, which is sound because the
    // model is a member of the panel.
    PrintSettingsModel::Services& services = m_model.GetServices();
    services.translate = [](const std::string& text) { return Utf8(wxGetTranslation(FromUtf8(text))); };
    services.platenLabel = [this](const std::string& name) {
        if (!m_pApp)
            return std::string();
        // An unknown platen, or a panel without an application, gives an empty label. The caller
        // has to be ready for that.
        const auto& names = m_pApp->GetPlatenNames();
        const auto it = names.find(name);
        return it == names.end() ? std::string() : Utf8(wxString(it->second));
    };
    services.savePrinterID = [this](const std::string& printerID) {
        if (!m_pApp)
            return;
        // Stored at once under the same key that CreateControls reads when the panel is next
        // built, so the choice survives a restart. Without an application nothing is stored.
        Settings& autoSettings = m_pApp->GetAutoSettings();
        autoSettings["printer_id"] = printerID.c_str();
        autoSettings.Save();
    };
    // The preferences' working copy of the program settings.
    if (m_pApp)
        m_prefs.SetSettings(m_pApp->GetProgramSettings());
    m_prefs.SetTranslate([](const std::string& text) { return Utf8(wxGetTranslation(FromUtf8(text))); });
    // Every control under the panel takes part in the transfers.
    SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
    // The window has to exist before CreateControls can give it children. The size hints come
    // after that, because they are computed from the finished sizer.
    wxPanel::Create(parent, id, pos, size, style, "panel");
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

// Adds one row of five cells: label, number field, "min", slider, "max". `grid` therefore needs
// five columns, and the callers let column 3, counted from 0, grow because it holds the slider.
// The slider type is a parameter so that a caller gets back a pointer of the type it stores.
template <class Slider>
Slider* PrintSettings::AddSliderRow(wxWindow* parent, wxSizer* grid, const wxString& label, int textId, int sliderId,
                                    int value, int minimum, int maximum, long style)
{
    grid->Add(new wxStaticText(parent, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    auto* text = new wxTextCtrl(parent, textId, wxEmptyString, wxDefaultPosition, wxSize(35, -1));
    // Four characters are enough for the longest value of the ranges used here, "-100". A wider
    // range needs a larger limit.
    text->SetMaxLength(4);
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    grid->Add(new wxStaticText(parent, wxID_STATIC, Tr("min")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    auto* slider = new Slider(parent, sliderId, value, minimum, maximum, wxDefaultPosition, wxDefaultSize, style);
    grid->Add(slider, 1, wxEXPAND | wxALL, kBorder);
    grid->Add(new wxStaticText(parent, wxID_STATIC, Tr("max")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    return slider;
}

void PrintSettings::CreatePrintPage()
{
    // The page is created as a child of the notebook but shows up as a tab only after AddPage at
    // the end. The controls of its two groups are children of the static boxes, so disabling such
    // a box disables them too; the white ink page is built differently.
    auto* page = new wxPanel(m_ntbkTabs, ID_PS_PRINT_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pagePrint = page;
    auto* v = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(v);

    m_pOpenInDesign = new wxCheckBox(page, ID_PS_OPEN_IN_DESIGN, Tr("Open in design window"));
    m_pOpenInDesign->SetValue(false);
    v->Add(m_pOpenInDesign, 0, wxALL, kBorder);

    auto* printerBox = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Printer"));
    v->Add(printerBox, 0, wxEXPAND | wxALL, kBorder);
    wxWindow* pb = printerBox->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    printerBox->Add(grid, 0, wxEXPAND);
    // Fills the left column of a two-column grid. Each call has to be followed by exactly one more
    // Add for the right column, or the later rows shift by a cell.
    const auto label = [&](wxWindowID id, const wxString& text) {
        grid->Add(new wxStaticText(pb, id, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    };
    label(wxID_STATIC, Tr("Printer name"));
    m_pPrinterChoice = new ZentroPrinterChoice(pb, ID_PS_PRINTER, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                                               0, wxDefaultValidator, "choice");
    m_pPrinterChoice->Disable();
    grid->Add(m_pPrinterChoice, 1, wxEXPAND | wxALL, kBorder);
    label(wxID_STATIC, Tr("Platen size"));
    m_pPlaten = new TypedChoice<ZentroModelInfo::Platen>(pb, ID_PS_PLATEN, wxDefaultPosition, wxDefaultSize,
                                                          wxArrayString(), 0, wxDefaultValidator, "choice");
    grid->Add(m_pPlaten, 1, wxEXPAND | wxALL, kBorder);
    label(wxID_STATIC, Tr("Quality"));
    m_pQuality = new TypedChoice<ZentroModelInfo::Resolution>(pb, ID_PS_COLOR_QUALITY, wxDefaultPosition,
                                                               wxDefaultSize, wxArrayString(), 0, wxDefaultValidator,
                                                               "choice");
    grid->Add(m_pQuality, 1, wxEXPAND | wxALL, kBorder);
    label(wxID_STATIC, Tr("Variable dot range"));
    m_pDotRange = new TypedChoice<int>(pb, ID_PS_COLOR_DOT_RANGE, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                                       0, wxDefaultValidator, "choice");
    grid->Add(m_pDotRange, 1, wxEXPAND | wxALL, kBorder);
    label(ID_PS_COPIES_LABEL, Tr("Number of copies"));
    auto* copies = new wxBoxSizer(wxHORIZONTAL);
    copies->Add(5, 5, 0);
    m_pCopies = new wxTextCtrl(pb, ID_PS_COPIES, wxEmptyString, wxDefaultPosition, wxSize(50, -1));
    // Together with the digits-only validator set in CreateControls, this limits the field to 999.
    m_pCopies->SetMaxLength(3);
    copies->Add(m_pCopies, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(copies, 0, wxALL, kBorder);
    m_pBiDirectional = new wxCheckBox(pb, ID_PS_BIDIRECTIONAL, Tr("Bi-directional color printing"));
    m_pBiDirectional->SetValue(false);
    printerBox->Add(m_pBiDirectional, 0, wxALL, kBorder);

    auto* placement = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Sizing && Positioning"));
    v->Add(placement, 0, wxEXPAND | wxALL, kBorder);
    m_pPlacementBox = placement->GetStaticBox();
    wxWindow* box = m_pPlacementBox;
    // The columns are caption, lock, horizontal, vertical and unit; the two entry columns, 2 and 3
    // counted from 0, share the spare width. The 5 x 5 spacers stand for empty cells. Leaving one
    // out would move the cells after it one column to the left.
    auto* cells = new wxFlexGridSizer(5, 0, 0);
    cells->AddGrowableCol(2);
    cells->AddGrowableCol(3);
    placement->Add(cells, 0, wxEXPAND);
    const auto icon = [&](const char* name) {
        cells->Add(new wxStaticBitmap(box, wxID_STATIC, GetBitmapResource(name), wxDefaultPosition, wxSize(16, 16)),
                   0, wxALIGN_CENTER | wxALL, kBorder);
    };
    const auto cellLabel = [&](const wxString& text) {
        cells->Add(new wxStaticText(box, wxID_STATIC, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    };
    // The scale fields need the class that keeps their trailing zero. All six fields start
    // disabled, and GetPlacementEntry gives them out by id. The width of 30 is a starting value
    // that FinishWindows raises.
    const auto field = [&](int id) -> QuantityEdit* {
        QuantityEdit* edit = nullptr;
        if (id == ID_PS_SCALE_H || id == ID_PS_SCALE_V)
            edit = new ScaleEdit(box, id, wxEmptyString, wxDefaultPosition, wxSize(30, -1));
        else
            edit = new QuantityEdit(box, id, wxEmptyString, wxDefaultPosition, wxSize(30, -1));
        edit->Disable();
        cells->Add(edit, 1, wxEXPAND | wxALL, kBorder);
        return edit;
    };
    cells->Add(5, 5, 0);
    icon("lock.png");
    icon("hcenter.png");
    icon("vcenter.png");
    cells->Add(5, 5, 0);

    cellLabel(Tr("Scaling"));
    m_pScaleLock = new wxCheckBox(box, ID_PS_SCALE_LOCK, wxEmptyString);
    m_pScaleLock->SetValue(true);
    cells->Add(m_pScaleLock, 0, wxALIGN_CENTER | wxALL, kBorder);
    m_pScaleH = field(ID_PS_SCALE_H);
    m_pScaleV = field(ID_PS_SCALE_V);
    cells->Add(5, 5, 0);

    cellLabel(Tr("Size"));
    cells->Add(5, 5, 0);
    m_pSizeH = field(ID_PS_SIZE_H);
    m_pSizeV = field(ID_PS_SIZE_V);
    // "mm" is a first text that UpdateUnitLabels replaces with the current unit. Room is kept for
    // the short names alone, because these are the ones UpdateUnitLabels puts here.
    m_pSizeUnit = new QuantityStatic(box, ID_PS_SIZE_UNIT, "mm");
    ReserveUnitRoom(m_pSizeUnit, false);
    cells->Add(m_pSizeUnit, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);

    cellLabel(Tr("Position"));
    cells->Add(5, 5, 0);
    m_pPositionH = field(ID_PS_POSITION_H);
    m_pPositionV = field(ID_PS_POSITION_V);
    m_pPositionUnit = new QuantityStatic(box, ID_PS_POSITION_UNIT, "mm");
    ReserveUnitRoom(m_pPositionUnit, false);
    cells->Add(m_pPositionUnit, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);

    // Fills a complete row of five cells: caption, spacer, two buttons under the horizontal and
    // vertical columns, spacer. The icon names have to be known to GetBitmapResource; an unknown
    // name would leave the button without a picture.
    const auto buttonRow = [&](const wxString& text, int left, const char* leftIcon, int right,
                               const char* rightIcon) {
        cellLabel(text);
        cells->Add(5, 5, 0);
        cells->Add(new wxBitmapButton(box, left, GetBitmapResource(leftIcon), wxDefaultPosition, wxDefaultSize,
                                      wxBU_AUTODRAW),
                   0, wxALIGN_CENTER | wxALL, kBorder);
        cells->Add(new wxBitmapButton(box, right, GetBitmapResource(rightIcon), wxDefaultPosition, wxDefaultSize,
                                      wxBU_AUTODRAW),
                   0, wxALIGN_CENTER | wxALL, kBorder);
        cells->Add(5, 5, 0);
    };
    buttonRow(Tr("Rotate"), ID_PS_ROTATE_LEFT, "undo", ID_PS_ROTATE_RIGHT, "redo");
    buttonRow(Tr("Center"), ID_PS_CENTER_H, "hcenter.png", ID_PS_CENTER_V, "vcenter.png");
    placement->Add(new wxButton(box, ID_PS_APPLY, Tr("&Apply")), 0, wxALIGN_RIGHT | wxALL, kBorder);

    m_ntbkTabs->AddPage(page, Tr("Print Settings"), false);
}

void PrintSettings::CreateColorPage()
{
    auto* page = new wxPanel(m_ntbkTabs, ID_PS_COLOR_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pageColor = page;
    auto* v = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(v);

    auto* icc = new wxStaticBoxSizer(wxVERTICAL, page, Tr("ICC Input Profile"));
    v->Add(icc, 0, wxEXPAND | wxALL, kBorder);
    wxWindow* ib = icc->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    icc->Add(grid, 0, wxEXPAND);
    // wxRB_GROUP opens a group that the next two radio buttons join because they follow it under
    // the same parent. Another button with this flag between them would split the group, and two
    // choices could then be on at once.
    m_pProfileNone =
        new wxRadioButton(ib, ID_PS_PROFILE_NONE, Tr("None"), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    grid->Add(m_pProfileNone, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    grid->Add(5, 5, 0);
    m_pProfileEmbedded = new wxRadioButton(ib, ID_PS_PROFILE_EMBEDDED, Tr("Profile from image:"));
    grid->Add(m_pProfileEmbedded, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pProfileDescription = new wxStaticText(ib, ID_PS_PROFILE_DESCRIPTION, Tr("Description"));
    grid->Add(m_pProfileDescription, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pProfileChosen = new wxRadioButton(ib, ID_PS_PROFILE_CHOSEN, Tr("User-specified:"));
    m_pProfileChosen->Disable();
    grid->Add(m_pProfileChosen, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    wxArrayString blank;
    blank.Add(" ");
    m_pProfileChoice = new IndexedClassChoice<Color::Profile>(ib, ID_PS_PROFILE_CHOICE, wxDefaultPosition,
                                                              wxDefaultSize, blank);
    // The numbered arguments let a translation put the two parts in another order.
    m_pProfileChoice->SetLabelFormat(Tr("%1$s (%2$s)"));
    // This filter refuses each profile, so the list offers none until another filter is set. The
    // list and its radio button also start disabled, while "Profile from image:" is the initial
    // choice.
    m_pProfileChoice->SetFilter([](const Color::ProfilePtr&) { return false; });
    m_pProfileChoice->Disable();
    grid->Add(m_pProfileChoice, 1, wxEXPAND | wxALL, kBorder);
    grid->Add(new wxStaticText(ib, wxID_STATIC, Tr("Rendering intent:")), 0, wxALIGN_CENTER_VERTICAL | wxALL,
              kBorder);
    m_pIntent = new TypedChoice<int>(ib, ID_PS_INTENT, wxDefaultPosition, wxDefaultSize, wxArrayString(), 0,
                                     wxDefaultValidator, "choice");
    grid->Add(m_pIntent, 1, wxEXPAND | wxALL, kBorder);
    m_pProfileEmbedded->SetValue(true);

    auto* controls = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Color Controls"));
    v->Add(controls, 0, wxEXPAND | wxALL, kBorder);
    wxWindow* cb = controls->GetStaticBox();
    auto* five = new wxFlexGridSizer(5, 0, 0);
    five->AddGrowableCol(3);
    controls->Add(five, 0, wxEXPAND);
    // The three sliders start at 0, the middle of their ranges: -50 to 50, -5 to 5 and -100 to
    // 100.
    m_pBrightness =
        AddSliderRow<wxVelbrookSlider>(cb, five, Tr("Brightness"), ID_PS_BRIGHTNESS_TEXT, ID_PS_BRIGHTNESS, 0, -50, 50);
    m_pContrast =
        AddSliderRow<wxVelbrookSlider>(cb, five, Tr("Contrast"), ID_PS_CONTRAST_TEXT, ID_PS_CONTRAST, 0, -5, 5);
    m_pSaturation = AddSliderRow<wxVelbrookSlider>(cb, five, Tr("Saturation"), ID_PS_SATURATION_TEXT,
                                                   ID_PS_SATURATION, 0, -100, 100);
    // Three spacers move "Reset" to the slider column, and one more after it completes the row of
    // five.
    five->Add(5, 5, 0);
    five->Add(5, 5, 0);
    five->Add(5, 5, 0);
    five->Add(new wxButton(cb, ID_PS_COLOR_RESET, Tr("Reset")), 0, wxALIGN_RIGHT | wxALL, kBorder);
    five->Add(5, 5, 0);

    auto* transparency = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Transparency"));
    v->Add(transparency, 0, wxEXPAND | wxALL, kBorder);
    wxWindow* tb = transparency->GetStaticBox();
    auto* three = new wxFlexGridSizer(3, 0, 0);
    three->AddGrowableCol(2);
    transparency->Add(three, 0, wxEXPAND);
    three->Add(new wxStaticText(tb, ID_PS_IMAGE_BACKGROUND_LABEL, Tr("Image background")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    three->Add(5, 5, 0);
    // The list and the eye dropper share one cell through a sizer of their own, so the grid keeps
    // its three columns.
    auto* backgroundRow = new wxBoxSizer(wxHORIZONTAL);
    m_pBackground = new TypedChoice<Viewer::AlphaHandling>(tb, ID_PS_IMAGE_BACKGROUND, wxDefaultPosition,
                                                           wxDefaultSize, wxArrayString(), 0, wxDefaultValidator,
                                                           "choice");
    backgroundRow->Add(m_pBackground, 1, wxEXPAND | wxALL, kBorder);
    m_pEyeDropper = new wxBitmapButton(tb, ID_PS_EYE_DROPPER, GetBitmapResource("eyedropper.png"),
                                       wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
    backgroundRow->Add(m_pEyeDropper, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    three->Add(backgroundRow, 1, wxEXPAND);
    three->Add(new wxStaticText(tb, ID_PS_TOLERANCE_LABEL, Tr("Color tolerance")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    // This row is built by hand, because AddSliderRow expects five columns and this grid has
    // three. The text and the "min" and "max" labels are kept as members, since CreateControls
    // ties them to the slider as its companions.
    m_pToleranceText = new wxTextCtrl(tb, ID_PS_TOLERANCE_TEXT, wxEmptyString, wxDefaultPosition, wxSize(35, -1));
    m_pToleranceText->SetMaxLength(4);
    three->Add(m_pToleranceText, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    auto* toleranceRow = new wxBoxSizer(wxHORIZONTAL);
    m_pToleranceMin = new wxStaticText(tb, wxID_STATIC, Tr("min"));
    toleranceRow->Add(m_pToleranceMin, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pTolerance = new wxVelbrookSlider(tb, ID_PS_TOLERANCE, 0, 0, 10, wxDefaultPosition, wxDefaultSize,
                                        wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    toleranceRow->Add(m_pTolerance, 1, wxEXPAND | wxALL, kBorder);
    m_pToleranceMax = new wxStaticText(tb, wxID_STATIC, Tr("max"));
    toleranceRow->Add(m_pToleranceMax, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    three->Add(toleranceRow, 1, wxEXPAND);

    m_ntbkTabs->AddPage(page, Tr("Color Adjustments"), false);
}

void PrintSettings::CreateWhitePage()
{
    auto* page = new wxPanel(m_ntbkTabs, ID_PS_WHITE_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pageUnderbase = page;
    auto* v = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(v);
    // The boxes' windows are the page's children, so that a disabled box
    // leaves its labels enabled.
    auto* top = new wxFlexGridSizer(2, 0, 0);
    v->Add(top, 0, wxEXPAND | wxALL, kBorder);
    m_pUnderbase = new wxCheckBox(page, ID_PS_UNDERBASE, Tr("Enable white underbase"));
    m_pUnderbase->SetValue(false);
    top->Add(m_pUnderbase, 0, wxALL, kBorder);
    m_pContentBased = new wxCheckBox(page, ID_PS_CONTENT_BASED, Tr("Content based"));
    // Starts ticked but disabled, next to an underbase box that starts unticked.
    m_pContentBased->SetValue(true);
    m_pContentBased->Disable();
    top->Add(m_pContentBased, 0, wxALL, kBorder);
    m_pUnderbaseOnly = new wxCheckBox(page, ID_PS_UNDERBASE_ONLY, Tr("Print underbase only"));
    m_pUnderbaseOnly->SetValue(false);
    m_pUnderbaseOnly->Disable();
    top->Add(m_pUnderbaseOnly, 0, wxALL, kBorder);
    m_pHighlight = new wxCheckBox(page, ID_PS_HIGHLIGHT, Tr("Enable highlight"));
    m_pHighlight->SetValue(false);
    top->Add(m_pHighlight, 0, wxALL, kBorder);

    auto* highlight = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Highlight Settings"));
    v->Add(highlight, 0, wxEXPAND | wxALL, kBorder);
    // Box and sizer are both kept for View::EnableBox, which needs the pair to reach the contents;
    // the same holds for the two groups below.
    m_pHighlightBox = highlight->GetStaticBox();
    m_pHighlightSizer = highlight;
    auto* hgrid = new wxFlexGridSizer(5, 0, 0);
    hgrid->AddGrowableCol(3);
    highlight->Add(hgrid, 0, wxEXPAND);
    // Runs from 1 to 100 and starts at the top; 0 is not offered.
    m_pHighlightWhite = AddSliderRow<wxVelbrookSlider>(page, hgrid, Tr("White adjustment"), ID_PS_HIGHLIGHT_WHITE_TEXT,
                                                       ID_PS_HIGHLIGHT_WHITE, 100, 1, 100);

    auto* settings = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Underbase Settings"));
    v->Add(settings, 0, wxEXPAND | wxALL, kBorder);
    m_pUnderbaseSettingsBox = settings->GetStaticBox();
    m_pUnderbaseSettingsSizer = settings;
    auto* sgrid = new wxFlexGridSizer(2, 0, 0);
    sgrid->AddGrowableCol(1);
    settings->Add(sgrid, 0, wxEXPAND);
    sgrid->Add(new wxStaticText(page, wxID_STATIC, Tr("Quality")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pUnderbaseQuality = new TypedChoice<ZentroModelInfo::Resolution>(
        page, ID_PS_WHITE_QUALITY, wxDefaultPosition, wxDefaultSize, wxArrayString(), 0, wxDefaultValidator, "choice");
    sgrid->Add(m_pUnderbaseQuality, 1, wxEXPAND | wxALL, kBorder);
    sgrid->Add(new wxStaticText(page, wxID_STATIC, Tr("Variable dot range")), 0, wxALIGN_CENTER_VERTICAL | wxALL,
               kBorder);
    m_pUnderbaseDotRange = new TypedChoice<int>(page, ID_PS_WHITE_DOT_RANGE, wxDefaultPosition, wxDefaultSize,
                                                wxArrayString(), 0, wxDefaultValidator, "choice");
    sgrid->Add(m_pUnderbaseDotRange, 1, wxEXPAND | wxALL, kBorder);
    m_pUnderbaseBiDirectional =
        new wxCheckBox(page, ID_PS_WHITE_BIDIRECTIONAL, Tr("Bi-directional underbase printing"));
    m_pUnderbaseBiDirectional->SetValue(false);
    settings->Add(m_pUnderbaseBiDirectional, 0, wxALL, kBorder);

    auto* adjustments = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Underbase Adjustments"));
    v->Add(adjustments, 0, wxEXPAND | wxALL, kBorder);
    m_pUnderbaseAdjustmentsBox = adjustments->GetStaticBox();
    m_pUnderbaseAdjustmentsSizer = adjustments;
    auto* agrid = new wxFlexGridSizer(5, 0, 0);
    agrid->AddGrowableCol(3);
    adjustments->Add(agrid, 0, wxEXPAND);
    // These two rows have to be the first in the grid: the loop after them hides each window the
    // grid holds at that moment. A row added above the loop would vanish too, and one added below
    // it stays visible. The controls still exist, so they can be found by id.
    m_pUnderbaseBrightness = AddSliderRow<wxSlider>(page, agrid, Tr("Brightness"), ID_PS_WHITE_BRIGHTNESS_TEXT,
                                                    ID_PS_WHITE_BRIGHTNESS, 0, -100, 100);
    m_pUnderbaseSaturation = AddSliderRow<wxSlider>(page, agrid, Tr("Saturation"), ID_PS_WHITE_SATURATION_TEXT,
                                                    ID_PS_WHITE_SATURATION, 0, -100, 100);
    // The two hidden rows.
    for (wxSizerItem* item : agrid->GetChildren())
        if (item->IsWindow())
            item->GetWindow()->Hide();
    m_pUnderbaseBrightness->Disable();
    m_pUnderbaseSaturation->Disable();
    // The range is not symmetrical, -50 to 100, and the slider starts at 50, not at 0.
    m_pUnderDark = AddSliderRow<wxVelbrookSlider>(page, agrid, Tr("Color contrast"), ID_PS_UNDER_DARK_TEXT,
                                                  ID_PS_UNDER_DARK, 50, -50, 100);
    m_pUnderAlpha = AddSliderRow<wxVelbrookSlider>(page, agrid, Tr("Opacity contrast"), ID_PS_UNDER_ALPHA_TEXT,
                                                   ID_PS_UNDER_ALPHA, 0, -100, 100);

    // The choke row: its label with the (hidden) unit caption, a text "0".
    auto* chokeLabel = new wxBoxSizer(wxHORIZONTAL);
    chokeLabel->Add(new wxStaticText(page, wxID_STATIC, Tr("Choke")), 0, wxALIGN_CENTER_VERTICAL);
    // Stays hidden after construction, so UpdateUnitLabels passes over it until something shows
    // it.
    m_pChokeUnit = new QuantityStatic(page, ID_PS_CHOKE_UNIT, Tr("(in inches)"));
    m_pChokeUnit->Hide();
    chokeLabel->Add(m_pChokeUnit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kBorder);
    agrid->Add(chokeLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    auto* chokeText = new wxTextCtrl(page, ID_PS_CHOKE_TEXT, "0", wxDefaultPosition, wxSize(40, -1));
    agrid->Add(chokeText, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    agrid->Add(new wxStaticText(page, wxID_STATIC, Tr("min")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pChoke = new wxVelbrookSlider(page, ID_PS_CHOKE, 0, 0, 20, wxDefaultPosition, wxDefaultSize,
                                    wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    m_pChoke->Disable();
    agrid->Add(m_pChoke, 1, wxEXPAND | wxALL, kBorder);
    agrid->Add(new wxStaticText(page, wxID_STATIC, Tr("max")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);

    // The colour-range row: the list in the label's place.
    m_pColorRange = new TypedChoice<ZentroJobSettings::Colors>(page, ID_PS_COLOR_RANGE, wxDefaultPosition,
                                                               wxSize(75, -1), wxArrayString(), 0,
                                                               wxDefaultValidator, "choice");
    // AddSliderRow cannot build this row, as it would put a fixed label in the first cell. The
    // list, text, "min", slider and "max" still make five cells, which keeps the following rows in
    // line.
    agrid->Add(m_pColorRange, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    auto* rangeText = new wxTextCtrl(page, ID_PS_COLOR_RANGE_TEXT, wxEmptyString, wxDefaultPosition, wxSize(35, -1));
    rangeText->SetMaxLength(4);
    agrid->Add(rangeText, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    agrid->Add(new wxStaticText(page, wxID_STATIC, Tr("min")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    m_pColorRangeSlider = new wxVelbrookSlider(page, ID_PS_COLOR_RANGE_ADJUSTMENT, 0, -100, 100);
    agrid->Add(m_pColorRangeSlider, 1, wxEXPAND | wxALL, kBorder);
    agrid->Add(new wxStaticText(page, wxID_STATIC, Tr("max")), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);

    // Runs from 0 to 100 and starts at 100.
    m_pPureWhite = AddSliderRow<wxVelbrookSlider>(page, agrid, Tr("Pure white"), ID_PS_PURE_WHITE_TEXT,
                                                  ID_PS_PURE_WHITE, 100, 0, 100);
    agrid->Add(5, 5, 0);
    agrid->Add(5, 5, 0);
    agrid->Add(1, 5, 0);
    // "Reset" lies in the box, so it is enabled with the box's contents.
    m_pWhiteReset = new wxButton(page, ID_PS_WHITE_RESET, Tr("Reset"));
    m_pWhiteReset->Disable();
    agrid->Add(m_pWhiteReset, 0, wxALIGN_RIGHT | wxALL, kBorder);

    m_ntbkTabs->AddPage(page, Tr("White ink"), false);
}

void PrintSettings::CreateControls()
{
    // 1. The notebook and its pages.
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // The pages get their indexes from the order of the four calls below: print settings 0, colour
    // 1, white ink 2. ReportMissingProfile relies on the colour page being 1. The steps that
    // follow use the control pointers these calls set, so they cannot be moved above them.
    m_ntbkTabs = new wxNotebook(this, ID_PS_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxNB_MULTILINE);
    top->Add(m_ntbkTabs, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    CreatePrintPage();
    CreateColorPage();
    CreateWhitePage();
    CreatePreferencesPage();

    // 2. The validators bound to the job settings and to the preferences
    //    (costs with two decimals; at least one completed job, at most the
    //    largest int).
    ZentroJobSettings& s = m_model.GetJobSettings();
    // A validator keeps the address of the variable, not its value. The job settings and the
    // preferences therefore have to stay the same objects while the panel lives; replacing one
    // would leave the controls working on the old memory. The values move during
    // TransferDataToWindow and TransferDataFromWindow.
    m_pBiDirectional->SetValidator(wxGenericValidator(&s.BiDirectional));
    m_pUnderbase->SetValidator(wxGenericValidator(&s.GenerateUnderbase));
    m_pContentBased->SetValidator(wxGenericValidator(&s.ContentBasedUnderbase));
    m_pUnderbaseBiDirectional->SetValidator(wxGenericValidator(&s.BiDirectionalUnderbase));
    m_pColorInkCost->SetValidator(wxFloatingPointValidator<double>(2, &m_prefs.ColorInkCost()));
    m_pWhiteInkCost->SetValidator(wxFloatingPointValidator<double>(2, &m_prefs.WhiteInkCost()));
    wxIntegerValidator<int> jobs(&m_prefs.MaxCompletedJobs());
    // With only the minimum set, 0 and negative numbers are refused and the upper end stays at the
    // type's limit.
    jobs.SetMin(1);
    m_pMaxCompletedJobs->SetValidator(jobs);

    // 3. The scale fields report which of them was edited last.
    for (QuantityEdit* edit : {m_pScaleH, m_pScaleV})
        edit->Bind(wxEVT_TEXT, &PrintSettings::OnScaleChanged, this);

    // 4. The tolerance slider's companions; the description starts empty.
    m_pTolerance->SetCompanionControls(m_pToleranceMin, m_pToleranceMax, m_pToleranceText);
    m_pProfileDescription->SetLabel(wxEmptyString);

    // 5. The saved printer, selected once the printer list has it.
    if (m_pApp) {
        Settings& autoSettings = m_pApp->GetAutoSettings();
        // The id has priority, and the name is used only when no id was saved. Either one is a
        // request handed to the list, not a selection made here, because the printers need not be
        // known yet.
        if (const LogInfo::Item* id = autoSettings.FindItem("printer_id"))
            m_pPrinterChoice->SetRequestedID(id->AsString().str());
        else if (const LogInfo::Item* name = autoSettings.FindItem("printer_name"))
            m_pPrinterChoice->SetRequestedName(name->AsString().str());
    }

    // 6., 7. "Open in design window" is not shown; the panel takes its size.
    m_pOpenInDesign->Hide();
    // Hiding the box does not discard the size the page has already worked out. Without this call
    // the page could keep the room for it. Clearing the minimum size then lets Fit compute the
    // panel from its contents alone.
    m_pOpenInDesign->GetParent()->InvalidateBestSize();
    SetMinSize(wxDefaultSize);
    Fit();

    // 8. Copies: digits only, at most three.
    wxTextValidator digits(wxFILTER_INCLUDE_CHAR_LIST);
    // The validator is bound to no variable, so it checks the characters but moves no value; the
    // number has to be read from the field as text. An empty field is not refused, as no filter
    // against empty text is set.
    digits.SetCharIncludes("0123456789");
    m_pCopies->SetValidator(digits);

    // 9., 10. Units.
    UpdateUnitLabels();
    for (QuantityEdit* edit : {m_pScaleH, m_pScaleV}) {
        // Scale is a percentage whatever display unit is chosen, so these two fields stop
        // following the default unit. The one decimal is what ScaleEdit pads to: 100 is shown as
        // "100.0".
        edit->GetAttributes().UseOwnUnit(Quantity::QUnit(Quantity::Percent));
        edit->GetAttributes().UseOwnPrecision(1);
    }
    // Size and position get their own precision of three decimals but no own unit, so they go on
    // following the display unit.
    for (QuantityEdit* edit : {m_pSizeH, m_pSizeV, m_pPositionH, m_pPositionV})
        edit->GetAttributes().UseOwnPrecision(3);

    // 11. The rendering intents and the colour ranges ("Reds" selected).
    m_pIntent->Append(Tr("Perceptual"), 1);
    // The value stored with an entry is not its position: the entries at indexes 0, 1, 2 and 3
    // carry 1, 0, 3 and 2. Code that needs the intent has to read the value and not the index.
    m_pIntent->Append(Tr("Saturation"), 0);
    m_pIntent->Append(Tr("Relative Colorimetric"), 3);
    m_pIntent->Append(Tr("Absolute Colorimetric"), 2);
    // The names have to stand in the order of the enumerators, because index `i` is cast to the
    // enumerator stored with the name. A further colour needs a name here too, or the loop would
    // read past the end of the array.
    const char* ranges[] = {"Reds", "Greens", "Blues", "Cyans", "Magentas", "Yellows", "Grays"};
    for (int i = 0; i < ZentroJobSettings::kColorCount; ++i)
        m_pColorRange->Append(Tr(ranges[i]), static_cast<ZentroJobSettings::Colors>(i));
    // Selecting from code sends no event, so OnColorRangeSelected does not run for this first
    // choice.
    m_pColorRange->SetSelection(0);

    // 12. Minimum widths of the entry fields, greyed icons.
    FinishWindows(this);

    // 13. The display units, the grid and the default input profiles.
    ShowPreferences();

    // 14. The application's model table.
    if (m_pApp)
        m_pModels = &m_pApp->GetModels();
    // The model gets the same pointer the panel keeps. It is null when there is no application.
    m_model.GetServices().models = m_pModels;
}

// ---------------------------------------------------------------------------
// Resources.

wxBitmap PrintSettings::GetBitmapResource(const wxString& name)
{
    // Names are compared exactly, and the result for an unknown one is the null bitmap. The first
    // four pictures are decoded from memory at each call; "undo" and "redo" come from the
    // platform's art provider and follow its style.
    if (name == "lock.png")
        return DecodePng(PanelIcons::kLockPng, PanelIcons::kLockPngSize, wxBITMAP_TYPE_PNG);
    if (name == "hcenter.png")
        return DecodePng(PanelIcons::kCenterHorizontalPng, PanelIcons::kCenterHorizontalPngSize, wxBITMAP_TYPE_PNG);
    if (name == "vcenter.png")
        return DecodePng(PanelIcons::kCenterVerticalPng, PanelIcons::kCenterVerticalPngSize, wxBITMAP_TYPE_PNG);
    // With the type left open, the image library finds the format from the data itself.
    if (name == "eyedropper.png")
        return DecodePng(PanelIcons::kEyeDropperPng, PanelIcons::kEyeDropperPngSize, wxBITMAP_TYPE_ANY);
    if (name == "undo")
        return wxArtProvider::GetBitmap(wxART_UNDO, wxART_BUTTON);
    if (name == "redo")
        return wxArtProvider::GetBitmap(wxART_REDO, wxART_BUTTON);
    return wxNullBitmap;
}

wxIcon PrintSettings::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

wxImage PrintSettings::EyeDropperImage()
{
    // A 32 x 32 dropper pointing down-left; its tip at (8, 25). Pixels of
    // the top-left colour are transparent.
    wxImage image(32, 32);
    // Magenta fills the background and is declared as the mask colour below, so what the black
    // stroke does not cover is transparent. The stroke must not use this colour.
    image.SetRGB(wxRect(0, 0, 32, 32), 255, 0, 255);
    // Draws a diagonal stroke three pixels wide, rising to the right. At i = 0 it covers x 7 to 9
    // in row 25, and at i = 17 x 24 to 26 in row 8. The columns stay within the 32 pixels, so the
    // test of `x + d` guards against a change of the start or the length.
    for (int i = 0; i < 18; ++i) {
        const int x = 8 + i, y = 25 - i;
        for (int d = -1; d <= 1; ++d) {
            if (x + d >= 0 && x + d < 32)
                image.SetRGB(x + d, y, 0, 0, 0);
        }
    }
    image.SetRGB(8, 25, 0, 0, 0);
    image.SetMaskColour(255, 0, 255);
    // The hot spot is the tip at (8, 25), so a click picks the pixel the dropper points to. Both
    // have to move together if the drawing changes.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 25);
    return image;
}

// ---------------------------------------------------------------------------
// Accessors.

PrintSettingsView& PrintSettings::GetView()
{
    return *m_view;
}

void PrintSettings::SetMessageFunction(std::function<void(const wxString&, const wxString&)> function)
{
    // An empty function brings back the host or the message box as the receiver.
    m_view->message = std::move(function);
}

QuantityEdit* PrintSettings::GetPlacementEntry(int id) const
{
    // Returns the fields as QuantityEdit, so a caller needs no cast. An id that is not one of the
    // six gives null.
    switch (id) {
    case ID_PS_SCALE_H: return m_pScaleH;
    case ID_PS_SCALE_V: return m_pScaleV;
    case ID_PS_SIZE_H: return m_pSizeH;
    case ID_PS_SIZE_V: return m_pSizeV;
    case ID_PS_POSITION_H: return m_pPositionH;
    case ID_PS_POSITION_V: return m_pPositionV;
    default: return nullptr;
    }
}

int PrintSettings::GetLastScaleEntry() const
{
    // The horizontal field is the answer both when it was edited last and when neither has been
    // edited since the panel was built.
    return m_pLastScaleEdit == m_pScaleV ? ID_PS_SCALE_V : ID_PS_SCALE_H;
}

wxSlider* PrintSettings::GetToleranceSlider() const
{
    return m_pTolerance;
}

wxButton* PrintSettings::GetEyeDropperButton() const
{
    return m_pEyeDropper;
}

wxSlider* PrintSettings::GetSlider(int id) const
{
    // Works for sliders on any page, whatever their class below wxSlider. Null when the id belongs
    // to another kind of control or to none.
    return dynamic_cast<wxSlider*>(FindWindow(id));
}

wxRadioButton* PrintSettings::GetProfileRadio(int id) const
{
    switch (id) {
    case ID_PS_PROFILE_NONE: return m_pProfileNone;
    case ID_PS_PROFILE_EMBEDDED: return m_pProfileEmbedded;
    case ID_PS_PROFILE_CHOSEN: return m_pProfileChosen;
    default: return nullptr;
    }
}

wxWindow* PrintSettings::GetPlacementPanel() const
{
    return m_pPlacementBox;
}

// ---------------------------------------------------------------------------
// Transfers and model operations.

bool PrintSettings::TransferDataToWindow()
{
    // The preferences the validators and the cartridge boxes show.
    m_prefs.ReadTransferValues(GetPreferencesView());
    // The validators copy from variables in m_prefs and the job settings, so the preferences had
    // to be read before this. The model writes its controls afterwards, also when a validator
    // failed; the returned value tells about the validators alone.
    const bool validators = wxPanel::TransferDataToWindow();
    m_model.ToWindow(*m_view);
    return validators;
}

namespace {

// The first window below `window` (in creation order) whose validator
// refuses its text; null when every one takes it.
wxWindow* FindRefusedField(wxWindow* window)
{
    // Searches depth first and tries a window's own validator before its children. The test is a
    // real transfer: fields that pass write their values to the bound variables again. Dialogs
    // owned by a window are skipped, as they are not part of the panel.
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (wxValidator* validator = child->GetValidator())
            if (!validator->TransferFromWindow())
                return child;
        if (wxWindow* refused = FindRefusedField(child))
            return refused;
    }
    return nullptr;
}

// The caption of a field: the nearest label created before it in its
// parent, without a closing colon.
wxString FieldCaption(wxWindow* field)
{
    // Relies on labels being created before their fields. For the copies field the labels found in
    // turn are "Printer name", "Platen size", "Quality", "Variable dot range" and "Number of
    // copies"; the last one before the field wins.
    const wxWindowList& siblings = field->GetParent()->GetChildren();
    wxString caption;
    for (wxWindow* sibling : siblings) {
        if (sibling == field)
            break;
        // GetLabelText leaves out the "&" of a shortcut key, which would look wrong in a message.
        // Empty labels are passed over, so one cannot replace a usable caption.
        if (auto* label = dynamic_cast<wxStaticText*>(sibling))
            if (!label->GetLabelText().empty())
                caption = label->GetLabelText();
    }
    caption.Trim();
    if (caption.EndsWith(":"))
        caption.RemoveLast();
    // A field with no label before it is named by its window name, so the message does not show an
    // empty pair of quotes.
    return caption.empty() ? field->GetName() : caption;
}

} // namespace

void PrintSettings::ReportRefusedField()
{
    // The failed transfer does not tell which field was refused, so the validators are asked again
    // one by one. When none refuses this time, nothing is reported.
    wxWindow* field = FindRefusedField(this);
    if (!field)
        return;
    // The page that holds the field is shown, the field has the focus.
    wxString page;
    // Climbs from the field until it meets the window whose parent is the notebook, which is the
    // page. The copies field leads through its static box to "Print Settings". For a field outside
    // the notebook the page name stays empty.
    for (wxWindow* w = field; w && w != this; w = w->GetParent())
        if (w->GetParent() == m_ntbkTabs) {
            const int index = m_ntbkTabs->FindPage(w);
            if (index != wxNOT_FOUND) {
                m_ntbkTabs->SetSelection(static_cast<size_t>(index));
                page = m_ntbkTabs->GetPageText(static_cast<size_t>(index));
            }
        }
    // The focus is set after the page has been brought forward and before the message, which may
    // be modal.
    field->SetFocus();
    m_view->Tell(wxString::Format(Tr("\"%s\" on the page \"%s\" does not hold a valid value. Correct it first."),
                                  FieldCaption(field), page),
                 Tr("Invalid value"));
}

bool PrintSettings::TransferDataFromWindow()
{
    // The operator is told about the refused field first, and the model still reads its controls
    // afterwards. The result is true only if both the validators and the model agree; a caller
    // must not go on with the job settings after false, because some may already hold new values.
    const bool validators = wxPanel::TransferDataFromWindow();
    // A refused field stops whatever needed the transfer (printing, saving,
    // applying): the operator is told which field to correct.
    if (!validators)
        ReportRefusedField();
    if (!m_model.FromWindow(*m_view))
        return false;
    return validators;
}

void PrintSettings::LookUpPrintModes(const Printer::InkSetPtr& inkSet, bool underbase,
                                     const ZentroModelInfo::Resolution& colorQuality,
                                     const ZentroModelInfo::Resolution& underbaseQuality,
                                     Printer::InkSet::CurveAndProfile& colorResult,
                                     Printer::InkSet::CurveAndProfile& underbaseResult) const
{
    // Passes the request on with the ink set and qualities given by the caller; the controls are
    // not consulted. LookUpPrintModeSources also hands the model the view, so there it can read
    // the panel.
    m_model.LookUpPrintModes(inkSet, underbase, colorQuality, underbaseQuality, colorResult, underbaseResult);
}

void PrintSettings::LookUpPrintModeSources(bool underbase, ZentroJobSettings& s) const
{
    m_model.LookUpPrintModeSources(*m_view, underbase, s);
}

void PrintSettings::RefreshModelChoices()
{
    m_model.RefreshModelChoices(*m_view);
}

void PrintSettings::UpdateUnitLabels()
{
    // Takes the unit from the shared defaults of the quantity controls, so it has to be called
    // again after that default changes. Captions that do not exist or are hidden are skipped and
    // keep their old text until a later call.
    const Quantity::QUnit unit = QuantityControlAttributes::Default().GetUnit();
    const std::string name = PreferencesModel::UnitName(unit, false);
    for (QuantityStatic* caption : {m_pSizeUnit, m_pPositionUnit})
        if (caption && caption->IsShown()) {
            caption->SetLabel(FromUtf8(name));
        }
    if (m_pChokeUnit && m_pChokeUnit->IsShown()) {
        // The phrase around the unit is translated as a whole, with the name put in afterwards:
        // "mm" gives "(in mm)".
        m_pChokeUnit->SetLabel(wxString::Format(Tr("(in %s)"), FromUtf8(name)));
    }

}

// ---------------------------------------------------------------------------
// Handlers.

void PrintSettings::OnPrinterSelected(wxCommandEvent& event)
{
    // The printer is read from the list itself, because the event carries only an index. Skip()
    // marks the event to go on after this handler returns, so the design window's handler finds
    // the model already updated. The other handlers that call Skip() keep the same order.
    m_model.OnPrinterSelected(*m_view, m_pPrinterChoice->GetSelectedPrinter());
    event.Skip();
}

void PrintSettings::OnPlatenSelected(wxCommandEvent& event)
{
    // No index is passed: the model gets the view and can read the selection by id. The same goes
    // for the quality and dot range handlers, so the control has to hold the new entry when the
    // event arrives, which View::Select takes care of.
    m_model.OnPlatenSelected(*m_view);
    event.Skip();
}

void PrintSettings::OnQualitySelected(wxCommandEvent& event)
{
    m_model.OnQualitySelected(*m_view);
    event.Skip();
}

void PrintSettings::OnDotRangeSelected(wxCommandEvent& event)
{
    m_model.OnDotRangeSelected(*m_view);
    event.Skip();
}

void PrintSettings::OnBiDirectionalClick(wxCommandEvent& event)
{
    // The state comes from the event and not from the check box. An event queued by
    // View::QueueCheckEvent carries the same number, so a click and a change made by the model are
    // handled alike.
    m_model.OnBiDirectionalClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnScaleChanged(wxCommandEvent& event)
{
    // Comparing the sender with the two known fields is what makes the static_cast valid. A text
    // event from another control leaves the record as it was.
    wxObject* from = event.GetEventObject();
    if (from == m_pScaleH || from == m_pScaleV)
        m_pLastScaleEdit = static_cast<QuantityEdit*>(from);
    event.Skip();
}

void PrintSettings::OnRotateLeftClick(wxCommandEvent& event)
{
    // Needs no view, as the rotation is a value of the model and not of a control. The design
    // window can read the new rotation when the same event reaches it.
    m_model.OnRotateLeft();
    event.Skip();
}

void PrintSettings::OnRotateRightClick(wxCommandEvent& event)
{
    m_model.OnRotateRight();
    event.Skip();
}

void PrintSettings::OnIntentUpdateUI(wxUpdateUIEvent& event)
{
    // The toolkit sends this event again and again while the program is idle, so the test has to
    // stay quick and must not change anything. The event is not skipped, which makes this answer
    // the final one for the intent list.
    event.Enable(PrintSettingsModel::IntentEnabled(*m_view));
}

void PrintSettings::OnColorResetClick(wxCommandEvent& event)
{
    m_model.OnColorResetClick(*m_view);
    event.Skip();
}

void PrintSettings::OnImageBackgroundSelected(wxCommandEvent& event)
{
    // Without a selection the model is still called, with -1 in place of a value. The number is
    // the enumerator stored with the entry, not its position in the list.
    const Viewer::AlphaHandling* selected = m_pBackground->GetSelectedValue();
    m_model.OnImageBackgroundSelected(*m_view, selected ? static_cast<int>(*selected) : -1);
    event.Skip();
}

void PrintSettings::OnUnderbaseClick(wxCommandEvent& event)
{
    // The new state is passed along, and the model can enable or disable the dependent groups
    // through the view. The three handlers below follow the same pattern for their own check
    // boxes.
    m_model.OnUnderbaseClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnContentBasedClick(wxCommandEvent& event)
{
    m_model.OnContentBasedClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnUnderbaseOnlyClick(wxCommandEvent& event)
{
    m_model.OnUnderbaseOnlyClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnHighlightClick(wxCommandEvent& event)
{
    m_model.OnHighlightClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnUnderbaseQualitySelected(wxCommandEvent& event)
{
    // The underbase lists have handlers of their own, although both quality lists hold the same
    // type, so the model knows which of the two changed without looking at an id.
    m_model.OnUnderbaseQualitySelected(*m_view);
    event.Skip();
}

void PrintSettings::OnUnderbaseDotRangeSelected(wxCommandEvent& event)
{
    m_model.OnUnderbaseDotRangeSelected(*m_view);
    event.Skip();
}

void PrintSettings::OnUnderbaseBiDirectionalClick(wxCommandEvent& event)
{
    m_model.OnUnderbaseBiDirectionalClick(*m_view, event.IsChecked());
    event.Skip();
}

void PrintSettings::OnColorRangeSelected(wxCommandEvent& event)
{
    // Unlike the image background, a missing selection does not reach the model at all. The event
    // still goes on to the design window.
    const ZentroJobSettings::Colors* range = m_pColorRange->GetSelectedValue();
    if (range)
        m_model.OnColorRangeSelected(*m_view, static_cast<int>(*range));
    event.Skip();
}

void PrintSettings::OnWhiteResetClick(wxCommandEvent& event)
{
    // The model works through the view, so the controls are changed before the design window sees
    // the click. The button starts disabled and lies in the underbase adjustments group, so it can
    // be clicked only after it has been enabled.
    m_model.OnWhiteResetClick(*m_view);
    event.Skip();
}
