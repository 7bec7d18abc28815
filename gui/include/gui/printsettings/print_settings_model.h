#pragma once
// The print settings panel without its windows: the job settings it edits,
// the selected printer and its model, the transfers between the settings
// and the controls, the refill of the model-dependent lists, the linked
// layers of "Z7800" printers and the enabling rules of the "Color
// Adjustments" and "White ink" pages.
//
// The model reaches its controls through PrintSettingsView, addressed by
// the panel's control ids (print_settings.h); the panel implements it over
// its wx controls and tests over plain values. A handler of the panel calls
// the model's operation of the same name; the model never decides whether
// an event goes on to the design window.
//
// Selections that the Parts of the panel make "as an operator would" are
// asked of the view with a Notify mode: the view queues the choice event
// (SetChoiceTo, or the typed choice's SelectAndNotify), or handles it at
// once; the event's handler then calls back into the model.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/inkset.h"
#include "jobsettings/job_settings.h"
#include "printers/model_table.h"
#include "printers/printer_info.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

class PrintSettingsView {
public:
    // How a selection reaches the list's handlers.
    enum class Notify {
        kNone,        // selected, no event
        kQueued,      // SetChoiceTo: the choice event is queued
        kNow,         // SelectAndNotify(index, true): handled before Select returns
        kQueuedTyped, // SelectAndNotify(index, false): queued
    };
    // Group boxes whose contents are enabled together.
    enum class Box { kHighlightSettings, kUnderbaseSettings, kUnderbaseAdjustments };

    virtual ~PrintSettingsView();

    virtual bool IsShown(int id) const = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Enable(int id, bool enable) = 0;
    // The box and every window inside it (through child windows and sizer
    // items), except labels and the windows of `leaveAlone`.
    virtual void EnableBox(Box box, bool enable, const std::vector<int>& leaveAlone) = 0;

    // Check boxes and radio buttons; SetCheck sends no event.
    virtual bool GetCheck(int id) const = 0;
    virtual void SetCheck(int id, bool value) = 0;
    // Queues the check box's event with its current value, as a click would
    // (also when the value did not change).
    virtual void QueueCheckEvent(int id) = 0;

    // Sliders; SetSlider sends no event.
    virtual int GetSlider(int id) const = 0;
    virtual void SetSlider(int id, int position) = 0;
    // Queues a slider-position scroll event with the slider's position.
    virtual void QueueSliderEvent(int id) = 0;

    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;

    // Lists: the selection (-1 none), the labels, selecting, clearing.
    virtual int GetSelection(int id) const = 0;
    virtual std::vector<std::string> GetLabels(int id) const = 0;
    virtual void Select(int id, int index, Notify notify) = 0;
    virtual void ClearList(int id) = 0;
    // The platen list (ID_PS_PLATEN).
    virtual void AppendPlaten(const std::string& label, const ZentroModelInfo::Platen& platen) = 0;
    virtual std::vector<ZentroModelInfo::Platen> GetPlatens() const = 0;
    // The two quality lists (ID_PS_COLOR_QUALITY, ID_PS_WHITE_QUALITY).
    virtual void AppendQuality(int id, const std::string& label, const ZentroModelInfo::Resolution& quality) = 0;
    virtual std::vector<ZentroModelInfo::Resolution> GetQualities(int id) const = 0;
    // Lists of numbers: the dot ranges, the rendering intents (their
    // Image::_ICCIntent values), the image backgrounds (Viewer::AlphaHandling)
    // and the colour ranges (ZentroJobSettings::Colors).
    virtual void AppendNumber(int id, const std::string& label, int value) = 0;
    virtual std::vector<int> GetNumbers(int id) const = 0;

    // The user-specified input profile list: false when no profile is
    // selected, else its source ("_source").
    virtual bool GetSelectedProfileSource(std::string& source) const = 0;
    // "User-specified:" without a profile: shows the "Color Adjustments"
    // page, focuses the profile list and tells the operator.
    virtual void ReportMissingProfile() = 0;
};

class PrintSettingsModel {
public:
    // What the model needs of the application.
    struct Services {
        // The printer model table, walked in key order (none: no model).
        const ModelTable* models = nullptr;
        // A label through the translation catalogue (none: unchanged).
        std::function<std::string(const std::string&)> translate;
        // The display text of a platen name (none: the name).
        std::function<std::string(const std::string&)> platenLabel;
        // Stores the chosen printer's ID as "printer_id" of the
        // "AutoSettings" group and saves the group.
        std::function<void(const std::string&)> savePrinterID;
    };

    PrintSettingsModel();
    explicit PrintSettingsModel(Services services);

    ZentroJobSettings& GetJobSettings() { return m_jobSettings; }
    const ZentroJobSettings& GetJobSettings() const { return m_jobSettings; }
    const Printer::InfoPtr& GetPrinter() const { return m_printer; }
    bool IsLinkedLayers() const { return m_bLinkedLayers; }
    int GetRotation() const { return m_nRotation; }
    void SetRotation(int degrees) { m_nRotation = degrees; }
    int GetColorRange() const { return m_nColorRange; }
    Services& GetServices() { return m_services; }

    // --- transfers --------------------------------------------------------
    // Shows the job settings in the controls (in the order of the settings'
    // fields); answers true.
    bool ToWindow(PrintSettingsView& view);
    // Writes the controls into the job settings; false when "User-specified:"
    // has no profile (reported through the view) or no rendering intent is
    // selected; the fields written before stay written.
    bool FromWindow(PrintSettingsView& view);
    // The sources of the profiles and curves of the printer's ink set for
    // the qualities selected in the lists (with `underbase`, the underbase's
    // too) into the four fields of `s`; empty without a printer or ink set.
    void LookUpPrintModeSources(const PrintSettingsView& view, bool underbase, ZentroJobSettings& s) const;
    // The profile and curve of the colour layer (and, with `underbase`, of
    // the underbase) of the ink set for the two qualities.
    void LookUpPrintModes(const Printer::InkSetPtr& inkSet, bool underbase,
                          const ZentroModelInfo::Resolution& colorQuality,
                          const ZentroModelInfo::Resolution& underbaseQuality,
                          Printer::InkSet::CurveAndProfile& colorResult,
                          Printer::InkSet::CurveAndProfile& underbaseResult) const;

    // --- printer and model ------------------------------------------------
    // The selected printer's model (the first whose type names hold the
    // printer's Type), else the table's first; false without models.
    bool GetSelectedModel(ZentroModelInfo& model) const;
    // Directions and halftone depth, with `withPlaten` the default platen.
    bool ApplyModelDefaults(bool withPlaten);
    void RefreshModelChoices(PrintSettingsView& view);
    // The printer list's choice: `selected` is the entry it reports (null
    // for none). The held printer chosen again takes the fresh entry and
    // stores no setting; its model is refreshed only when its model key
    // changed.
    void OnPrinterSelected(PrintSettingsView& view, const Printer::InfoPtr& selected);
    // Tests and the panel's owner may hold a printer without an event.
    void SetPrinter(const Printer::InfoPtr& printer);

    // --- handlers of the "Print Settings" page and the layer lists --------
    void OnPlatenSelected(PrintSettingsView& view);
    void OnRotateLeft();
    void OnRotateRight();
    void OnQualitySelected(PrintSettingsView& view);
    void OnUnderbaseQualitySelected(PrintSettingsView& view);
    void OnDotRangeSelected(PrintSettingsView& view);
    void OnUnderbaseDotRangeSelected(PrintSettingsView& view);
    void OnBiDirectionalClick(PrintSettingsView& view, bool ticked);
    void OnUnderbaseBiDirectionalClick(PrintSettingsView& view, bool ticked);

    // --- enabling rules of the "Color Adjustments" and "White ink" pages --
    // Whether the rendering intent list is enabled.
    static bool IntentEnabled(const PrintSettingsView& view);
    void OnColorResetClick(PrintSettingsView& view);
    // `selected`: the chosen background's AlphaHandling value, or -1.
    void OnImageBackgroundSelected(PrintSettingsView& view, int selected);
    void OnUnderbaseClick(PrintSettingsView& view, bool ticked);
    void OnContentBasedClick(PrintSettingsView& view, bool ticked);
    void OnUnderbaseOnlyClick(PrintSettingsView& view, bool ticked);
    void OnHighlightClick(PrintSettingsView& view, bool ticked);
    // `range`: the chosen range (ZentroJobSettings::Colors).
    void OnColorRangeSelected(PrintSettingsView& view, int range);
    void OnWhiteResetClick(PrintSettingsView& view);

    // The copies text as stored: a base-10 number, else 0 (never a
    // wrapped -1).
    static uint32_t ParseCopies(const std::string& text);

private:
    std::string Translate(const std::string& text) const;
    // The printer's model key ("Z7400", "Z7800", ...); empty for none.
    std::string ModelKeyOf(const Printer::InfoPtr& printer) const;
    // Fills a dot range or quality list and selects the entry (see the
    // refill rules); `labels`, `select` per entry.
    void FillList(PrintSettingsView& view, int id, const std::vector<std::string>& names,
                  const std::vector<int32_t>& defaults, bool labelWins,
                  const std::function<void(const std::string&, std::size_t)>& append);
    void SelectByLabel(PrintSettingsView& view, int id, const std::string& label);
    void EnableBidirectional(PrintSettingsView& view, bool underbase);

    Services m_services;
    ZentroJobSettings m_jobSettings;
    Printer::InfoPtr m_printer;
    bool m_bLinkedLayers = false;
    int m_nRotation = 0;
    int m_nColorRange = 0;
};

} // namespace Velbrook
