#pragma once
// PrintSettingsValues: the print settings panel's controls as plain values,
// for running the panel's model without windows (tests, the settings
// fuzzer). It starts as the panel does after its creation: the rendering
// intents, image backgrounds and colour ranges listed ("Reds" selected),
// "Profile from image:" and "Content based" ticked, the sliders at their
// creation positions (held to their ranges like a slider), every control
// shown and enabled.
//
// Events that the model asks for are queued (Notify::kNow: handled at
// once) and reach the model's handlers through Pump, in order, as the
// panel's event table would route them; Choose and Click stand for the
// operator.
//
// Threads: one thread at a time.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gui/printsettings/print_settings_model.h"

namespace Velbrook {

class PrintSettingsValues : public PrintSettingsView {
public:
    struct Control {
        bool shown = true;
        bool enabled = true;
        bool check = false;
        int slider = 0;
        std::string text;
        int selection = -1;
        std::vector<std::string> labels;
        std::vector<ZentroModelInfo::Platen> platens;
        std::vector<ZentroModelInfo::Resolution> qualities;
        std::vector<int> numbers;
    };
    enum class Kind { kChoice, kCheck, kScroll };
    struct Event {
        Kind kind;
        int id;
    };

    PrintSettingsValues();

    // The model whose handlers the events reach (none: events are dropped).
    PrintSettingsModel* model = nullptr;
    mutable std::map<int, Control> controls;
    // The windows inside each box.
    std::map<Box, std::vector<int>> boxes;
    std::deque<Event> events;
    // The ids of the handled events, in order.
    std::vector<int> handled;
    // The user-specified profile list.
    bool profileSelected = false;
    std::string profileSource;
    int missingProfileReports = 0;

    bool IsShown(int id) const override;
    bool IsEnabled(int id) const override;
    void Enable(int id, bool enable) override;
    void EnableBox(Box box, bool enable, const std::vector<int>& leaveAlone) override;
    bool GetCheck(int id) const override;
    void SetCheck(int id, bool value) override;
    void QueueCheckEvent(int id) override;
    int GetSlider(int id) const override;
    void SetSlider(int id, int position) override;
    void QueueSliderEvent(int id) override;
    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    int GetSelection(int id) const override;
    std::vector<std::string> GetLabels(int id) const override;
    void Select(int id, int index, Notify notify) override;
    void ClearList(int id) override;
    void AppendPlaten(const std::string& label, const ZentroModelInfo::Platen& platen) override;
    std::vector<ZentroModelInfo::Platen> GetPlatens() const override;
    void AppendQuality(int id, const std::string& label, const ZentroModelInfo::Resolution& quality) override;
    std::vector<ZentroModelInfo::Resolution> GetQualities(int id) const override;
    void AppendNumber(int id, const std::string& label, int value) override;
    std::vector<int> GetNumbers(int id) const override;
    bool GetSelectedProfileSource(std::string& source) const override;
    void ReportMissingProfile() override;

    // The operator chooses an entry or clicks a check box: the event is
    // handled at once.
    void Choose(int id, int index);
    void Click(int id, bool value);
    // The label of the selected entry ("" for none).
    std::string Label(int id) const;
    // Handles the queued events (and those they queue).
    void Pump();
    void Handle(const Event& event);
};

} // namespace Velbrook
