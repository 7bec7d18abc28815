/*
 * Holds the state of the print settings controls in memory and carries their events to a model.
 * Choose, Click and Select with kNow reach Handle straight away, while the Queue methods and the
 * other notifying Select modes add to a list that Pump empties in first-in, first-out order.
 * Handle logs the control id, then passes choices and clicks to the matching model method together
 * with this object, so the model works on the same controls. List rows keep a label and a payload
 * at the same index, so one selection serves both.
 */
#include "gui/printsettings/print_settings_values.h"

#include <algorithm>

#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/slider_scales.h"

namespace Velbrook {

PrintSettingsValues::PrintSettingsValues()
{
    // EnableBox goes by these lists, so a control left out of them keeps its own enabled state
    // when its box is switched.
    boxes[Box::kUnderbaseSettings] = {ID_PS_WHITE_QUALITY, ID_PS_WHITE_DOT_RANGE, ID_PS_WHITE_BIDIRECTIONAL};
    boxes[Box::kUnderbaseAdjustments] = {ID_PS_WHITE_BRIGHTNESS,
                                         ID_PS_WHITE_SATURATION,
                                         ID_PS_UNDER_DARK,
                                         ID_PS_UNDER_ALPHA,
                                         ID_PS_CHOKE,
                                         ID_PS_COLOR_RANGE,
                                         ID_PS_COLOR_RANGE_ADJUSTMENT,
                                         ID_PS_PURE_WHITE,
                                         ID_PS_WHITE_RESET};
    boxes[Box::kHighlightSettings] = {ID_PS_HIGHLIGHT_WHITE};
    // Row and number differ in this list: row 0 carries 1 and row 1 carries 0. The selection is a
    // row, so the 1 set below picks "Saturation", whose number is 0.
    AppendNumber(ID_PS_INTENT, "Perceptual", 1);
    AppendNumber(ID_PS_INTENT, "Saturation", 0);
    AppendNumber(ID_PS_INTENT, "Relative Colorimetric", 3);
    AppendNumber(ID_PS_INTENT, "Absolute Colorimetric", 2);
    controls[ID_PS_INTENT].selection = 1;
    const char* ranges[] = {"Reds", "Greens", "Blues", "Cyans", "Magentas", "Yellows", "Grays"};
    // Here the number equals the row, so choosing "Cyans" in row 3 makes Handle pass 3 to the
    // model.
    for (int i = 0; i < 7; ++i)
        AppendNumber(ID_PS_COLOR_RANGE, ranges[i], i);
    controls[ID_PS_COLOR_RANGE].selection = 0;
    const char* backgrounds[] = {"Opaque", "Transparency", "User color", "Border color"};
    for (int i = 0; i < 4; ++i)
        AppendNumber(ID_PS_IMAGE_BACKGROUND, backgrounds[i], i);
    controls[ID_PS_PROFILE_EMBEDDED].check = true;
    controls[ID_PS_CONTENT_BASED].check = true;
    // These starting positions bypass the limits in SetSlider, so they have to fit the slider
    // table as written: 100 is the top of both white sliders, and 50 lies within -50 to 100.
    controls[ID_PS_HIGHLIGHT_WHITE].slider = 100;
    controls[ID_PS_PURE_WHITE].slider = 100;
    controls[ID_PS_UNDER_DARK].slider = 50;
}

bool PrintSettingsValues::IsShown(int id) const { return controls[id].shown; }
bool PrintSettingsValues::IsEnabled(int id) const { return controls[id].enabled; }
void PrintSettingsValues::Enable(int id, bool enable) { controls[id].enabled = enable; }

// Ids in leaveAlone keep whatever state they had, enabled or not; an empty list switches the whole
// box.
void PrintSettingsValues::EnableBox(Box box, bool enable, const std::vector<int>& leaveAlone)
{
    for (int id : boxes[box])
        if (std::find(leaveAlone.begin(), leaveAlone.end(), id) == leaveAlone.end())
            controls[id].enabled = enable;
}

bool PrintSettingsValues::GetCheck(int id) const { return controls[id].check; }

void PrintSettingsValues::SetCheck(int id, bool value)
{
    // The three radio buttons are one group.
    const int radios[] = {ID_PS_PROFILE_NONE, ID_PS_PROFILE_EMBEDDED, ID_PS_PROFILE_CHOSEN};
    // Checking one radio first clears all three, so at most one stays set. Unchecking a radio
    // clears only that one and can leave the group with none. No event is raised here.
    if (value && std::find(std::begin(radios), std::end(radios), id) != std::end(radios))
        for (int r : radios)
            controls[r].check = false;
    controls[id].check = value;
}

void PrintSettingsValues::QueueCheckEvent(int id) { events.push_back({Kind::kCheck, id}); }
int PrintSettingsValues::GetSlider(int id) const { return controls[id].slider; }

void PrintSettingsValues::SetSlider(int id, int position)
{
    SliderRange range;
    // Controls with a row in the slider table are held to its range, so 150 on ID_PS_CONTRAST is
    // stored as 5. An id without a row keeps the position as given.
    if (GetSliderRange(id, range))
        position = std::min(std::max(position, range.minimum), range.maximum);
    controls[id].slider = position;
}

void PrintSettingsValues::QueueSliderEvent(int id) { events.push_back({Kind::kScroll, id}); }
std::string PrintSettingsValues::GetText(int id) const { return controls[id].text; }
void PrintSettingsValues::SetText(int id, const std::string& text) { controls[id].text = text; }
int PrintSettingsValues::GetSelection(int id) const { return controls[id].selection; }
std::vector<std::string> PrintSettingsValues::GetLabels(int id) const { return controls[id].labels; }

void PrintSettingsValues::Select(int id, int index, Notify notify)
{
    // The index is stored unchecked; Label and Handle test it against the list when they read it.
    // It must be set before Handle runs, because Handle reads the selection back from the control.
    controls[id].selection = index;
    // kNow runs the handler before Select returns, ahead of events already waiting in the queue.
    // kNone changes the selection silently.
    if (notify == Notify::kNow)
        Handle({Kind::kChoice, id});
    else if (notify != Notify::kNone)
        events.push_back({Kind::kChoice, id});
}

void PrintSettingsValues::ClearList(int id)
{
    Control& c = controls[id];
    // With -1 no row is selected, so Label gives an empty string. All the payload lists go
    // together with the labels, or rows appended later would no longer line up with them.
    c.selection = -1;
    c.labels.clear();
    c.platens.clear();
    c.qualities.clear();
    c.numbers.clear();
}

// Label and platen are pushed as a pair to keep their indexes equal. The target is always the
// ID_PS_PLATEN control.
void PrintSettingsValues::AppendPlaten(const std::string& label, const ZentroModelInfo::Platen& platen)
{
    controls[ID_PS_PLATEN].labels.push_back(label);
    controls[ID_PS_PLATEN].platens.push_back(platen);
}

std::vector<ZentroModelInfo::Platen> PrintSettingsValues::GetPlatens() const
{
    return controls[ID_PS_PLATEN].platens;
}

void PrintSettingsValues::AppendQuality(int id, const std::string& label, const ZentroModelInfo::Resolution& quality)
{
    controls[id].labels.push_back(label);
    controls[id].qualities.push_back(quality);
}

std::vector<ZentroModelInfo::Resolution> PrintSettingsValues::GetQualities(int id) const
{
    return controls[id].qualities;
}

void PrintSettingsValues::AppendNumber(int id, const std::string& label, int value)
{
    controls[id].labels.push_back(label);
    controls[id].numbers.push_back(value);
}

std::vector<int> PrintSettingsValues::GetNumbers(int id) const { return controls[id].numbers; }

bool PrintSettingsValues::GetSelectedProfileSource(std::string& source) const
{
    // The caller's string is left untouched when no profile is selected, so the return value must
    // be checked first.
    if (profileSelected)
        source = profileSource;
    return profileSelected;
}

void PrintSettingsValues::ReportMissingProfile() { ++missingProfileReports; }

void PrintSettingsValues::Choose(int id, int index)
{
    controls[id].selection = index;
    Handle({Kind::kChoice, id});
}

void PrintSettingsValues::Click(int id, bool value)
{
    // The check is stored before the event is handled, since Handle passes the stored check to the
    // model.
    SetCheck(id, value);
    Handle({Kind::kCheck, id});
}

std::string PrintSettingsValues::Label(int id) const
{
    const Control& c = controls[id];
    // A selection of -1, or one past the end of the list, gives an empty string instead of an
    // invalid read.
    return c.selection >= 0 && c.selection < static_cast<int>(c.labels.size())
               ? c.labels[static_cast<std::size_t>(c.selection)]
               : std::string();
}

void PrintSettingsValues::Pump()
{
    // The queue is tested again after each event, so events added while one is being handled are
    // delivered in this same call.
    while (!events.empty()) {
        // Copied and removed before Handle runs: the reference from front() would dangle after the
        // pop, and a nested Pump would otherwise deliver the same event again.
        const Event e = events.front();
        events.pop_front();
        Handle(e);
    }
}

void PrintSettingsValues::Handle(const Event& e)
{
    // Logged before the early return, so scroll events and events without a model also appear in
    // the list.
    handled.push_back(e.id);
    if (!model || e.kind == Kind::kScroll)
        return;
    PrintSettingsModel& m = *model;
    const Control& c = controls[e.id];
    // Turns the selected row into its number, or -1 when nothing valid is selected or the list
    // carries no numbers, as with platens and qualities.
    const int value = c.selection >= 0 && c.selection < static_cast<int>(c.numbers.size())
                          ? c.numbers[static_cast<std::size_t>(c.selection)]
                          : -1;
    switch (e.id) {
    case ID_PS_PLATEN: m.OnPlatenSelected(*this); break;
    case ID_PS_COLOR_QUALITY: m.OnQualitySelected(*this); break;
    case ID_PS_COLOR_DOT_RANGE: m.OnDotRangeSelected(*this); break;
    case ID_PS_WHITE_QUALITY: m.OnUnderbaseQualitySelected(*this); break;
    case ID_PS_WHITE_DOT_RANGE: m.OnUnderbaseDotRangeSelected(*this); break;
    case ID_PS_IMAGE_BACKGROUND: m.OnImageBackgroundSelected(*this, value); break;
    case ID_PS_COLOR_RANGE: m.OnColorRangeSelected(*this, value); break;
    case ID_PS_BIDIRECTIONAL: m.OnBiDirectionalClick(*this, c.check); break;
    case ID_PS_WHITE_BIDIRECTIONAL: m.OnUnderbaseBiDirectionalClick(*this, c.check); break;
    case ID_PS_UNDERBASE: m.OnUnderbaseClick(*this, c.check); break;
    case ID_PS_CONTENT_BASED: m.OnContentBasedClick(*this, c.check); break;
    case ID_PS_UNDERBASE_ONLY: m.OnUnderbaseOnlyClick(*this, c.check); break;
    case ID_PS_HIGHLIGHT: m.OnHighlightClick(*this, c.check); break;
    // Other controls, such as ID_PS_INTENT, are logged but call nothing in the model.
    default: break;
    }
}

} // namespace Velbrook
