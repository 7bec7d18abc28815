#pragma once
// PrintSettings: the print settings panel beside the design view, in the
// small form the design window needs today: the printer, its platen and
// colour quality, the copies, the six placement entries with "&Apply",
// rotation, centring and the scale lock, the image background with the
// eye dropper and its tolerance, and the white underbase and highlight
// switches, the input profile (none, the image's embedded one or a chosen
// profile of the library) and the rendering intent. Every other job setting keeps the selected model's defaults.
// The panel holds the design's job settings and the selected printer;
// TransferDataToWindow and TransferDataFromWindow move the settings to and
// from its controls. Its command events travel up to the design window.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "jobsettings/job_settings.h"
#include "config/profile.h"
#include "printers/printer_info.h"
#include "printjob/zentro_model_info.h"
#include "widgets/class_choice.h"
#include "widgets/typed_choice.h"
#include "widgets/viewer_params.h"

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxNotebook;
class wxRadioButton;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;

namespace Velbrook {

class QuantityEdit;

// Identifiers of the panel's controls (20001 to 20088), for the panel, the
// design window's event table and the preview's slider rules.
enum PrintSettingsId : int {
    ID_PS_NOTEBOOK = 20001,
    ID_PS_PRINT_PAGE = 20002,            // "Print Settings"
    ID_PS_OPEN_IN_DESIGN = 20003,        // "Open in design window" (hidden): NeedsEditing
    ID_PS_PRINTER = 20004,
    ID_PS_PLATEN = 20005,
    ID_PS_COLOR_QUALITY = 20006,
    ID_PS_COLOR_DOT_RANGE = 20007,
    ID_PS_COPIES_LABEL = 20008,
    ID_PS_COPIES = 20009,
    ID_PS_BIDIRECTIONAL = 20010,
    ID_PS_SCALE_H = 20011,
    ID_PS_SCALE_V = 20012,
    ID_PS_SCALE_LOCK = 20013,
    ID_PS_SIZE_H = 20014,
    ID_PS_SIZE_V = 20015,
    ID_PS_SIZE_UNIT = 20016,
    ID_PS_POSITION_H = 20017,
    ID_PS_POSITION_V = 20018,
    ID_PS_POSITION_UNIT = 20019,
    ID_PS_ROTATE_LEFT = 20020,
    ID_PS_ROTATE_RIGHT = 20021,
    ID_PS_CENTER_H = 20022,
    ID_PS_CENTER_V = 20023,
    ID_PS_APPLY = 20024,
    ID_PS_COLOR_PAGE = 20025,            // "Color Adjustments"
    ID_PS_PROFILE_NONE = 20026,
    ID_PS_PROFILE_EMBEDDED = 20027,
    ID_PS_PROFILE_DESCRIPTION = 20028,
    ID_PS_PROFILE_CHOSEN = 20029,
    ID_PS_PROFILE_CHOICE = 20030,
    ID_PS_INTENT = 20031,
    ID_PS_BRIGHTNESS_TEXT = 20032,
    ID_PS_BRIGHTNESS = 20033,
    ID_PS_CONTRAST_TEXT = 20034,
    ID_PS_CONTRAST = 20035,
    ID_PS_SATURATION_TEXT = 20036,
    ID_PS_SATURATION = 20037,
    ID_PS_COLOR_RESET = 20038,
    ID_PS_IMAGE_BACKGROUND_LABEL = 20039,
    ID_PS_IMAGE_BACKGROUND = 20040,
    ID_PS_EYE_DROPPER = 20041,
    ID_PS_TOLERANCE_LABEL = 20042,
    ID_PS_TOLERANCE_TEXT = 20043,
    ID_PS_TOLERANCE = 20044,
    ID_PS_WHITE_PAGE = 20045,            // "White ink"
    ID_PS_UNDERBASE = 20046,
    ID_PS_CONTENT_BASED = 20047,
    ID_PS_UNDERBASE_ONLY = 20048,
    ID_PS_HIGHLIGHT = 20049,
    ID_PS_WHITE_QUALITY = 20050,
    ID_PS_WHITE_DOT_RANGE = 20051,
    ID_PS_WHITE_BIDIRECTIONAL = 20052,
    ID_PS_WHITE_BRIGHTNESS_TEXT = 20053,
    ID_PS_WHITE_BRIGHTNESS = 20054,      // hidden
    ID_PS_WHITE_SATURATION_TEXT = 20055,
    ID_PS_WHITE_SATURATION = 20056,      // hidden
    ID_PS_UNDER_DARK_TEXT = 20057,
    ID_PS_UNDER_DARK = 20058,            // "Color contrast"
    ID_PS_UNDER_ALPHA_TEXT = 20059,
    ID_PS_UNDER_ALPHA = 20060,           // "Opacity contrast"
    ID_PS_CHOKE_UNIT = 20061,
    ID_PS_CHOKE_TEXT = 20062,
    ID_PS_CHOKE = 20063,
    ID_PS_COLOR_RANGE = 20064,
    ID_PS_COLOR_RANGE_TEXT = 20065,
    ID_PS_COLOR_RANGE_ADJUSTMENT = 20066,
    ID_PS_PURE_WHITE_TEXT = 20067,
    ID_PS_PURE_WHITE = 20068,
    ID_PS_WHITE_RESET = 20069,
    ID_PS_PREFERENCES_PAGE = 20070,      // "Preferences"
    ID_PS_DISPLAY_UNITS = 20071,
    ID_PS_GRID_H = 20072,
    ID_PS_GRID_V = 20073,
    ID_PS_GRID_UNIT = 20074,
    ID_PS_DISPLAY_GRID = 20075,
    ID_PS_DISPLAY_RULERS = 20076,
    ID_PS_COLOR_INK_COST = 20077,
    ID_PS_WHITE_INK_COST = 20078,
    ID_PS_GRAY_PROFILE = 20079,
    ID_PS_RGB_PROFILE = 20080,
    ID_PS_CMYK_PROFILE = 20081,
    ID_PS_MAX_COMPLETED_JOBS = 20082,
    ID_PS_DELETE_EXCESS_JOBS = 20083,
    ID_PS_PREFERENCES_APPLY = 20084,
    ID_PS_EXTENDED_COLOR_CARTRIDGE = 20085,
    ID_PS_EXTENDED_WHITE_CARTRIDGE = 20086,
    ID_PS_HIGHLIGHT_WHITE_TEXT = 20087,
    ID_PS_HIGHLIGHT_WHITE = 20088,       // "White adjustment"
};

// The printers the panel offers: the enabled printers of the printer list
// (the print-to-file printers, the saved and the discovered ones), in
// their sort order.
std::vector<Printer::InfoPtr> ListPrinters();

// Copies the model's defaults into the settings (model key, resolutions,
// passes, dot sizes, depth, bidirectional flags) and, with `withPlaten`,
// the default platen's size, offset and rotation.
void ApplyModelDefaults(ZentroJobSettings& settings, const ZentroModelInfo& model, bool withPlaten);

class PrintSettings : public wxPanel {
public:
    PrintSettings(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~PrintSettings() override;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    ZentroJobSettings& GetJobSettings() { return m_JobSettings; }
    const ZentroJobSettings& GetJobSettings() const { return m_JobSettings; }
    // The selected printer (null when none).
    Printer::InfoPtr GetPrinter() const { return m_pPrinter; }
    // The printers offered (the first is selected).
    void SetPrinters(const std::vector<Printer::InfoPtr>& printers);
    // Selects a printer by ID; false when the list has none such.
    bool SelectPrinter(const std::string& id);
    void ApplyModelDefaults(bool withPlaten);
    // The colour and white profiles and curves of the selected printer's
    // ink set for the settings' qualities, stored as the settings'
    // "ColorICCProfile", "ColorLinearization", "UnderbaseICCProfile" and
    // "UnderbaseLinearization" (the underbase pair only with the underbase
    // on); false without an ink set.
    bool LookUpPrintModes(ZentroJobSettings& settings) const;
    void UpdateUnitLabels();

    int GetRotation() const { return m_nRotation; }
    void SetRotation(int degrees);

    QuantityEdit* GetPlacementEntry(int id) const;
    // The scale entry edited last: ID_PS_SCALE_H or ID_PS_SCALE_V.
    int GetLastScaleEntry() const { return m_nLastScale; }
    wxCheckBox* GetScaleLockCheck() const { return m_pScaleLock; }
    wxCheckBox* GetUnderbaseCheck() const { return m_pUnderbase; }
    wxCheckBox* GetUnderbaseOnlyCheck() const { return m_pUnderbaseOnly; }
    wxCheckBox* GetHighlightCheck() const { return m_pHighlight; }
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Platen>* GetPlatenChoice() const { return m_pPlaten; }
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>* GetQualityChoice() const { return m_pQuality; }
    wxControlWithItemsAndType<wxChoice, Viewer::AlphaHandling>* GetBackgroundChoice() const { return m_pBackground; }
    wxChoice* GetPrinterChoice() const { return m_pPrinterChoice; }
    wxSpinCtrl* GetCopiesControl() const { return m_pCopies; }
    wxSlider* GetToleranceSlider() const { return m_pTolerance; }
    wxButton* GetEyeDropperButton() const { return m_pEyeDropper; }
    // The input-profile radios ("None", embedded, chosen), the profile
    // choice, the embedded profile's description and the rendering intent
    // (entries carry the job-setting intent code).
    wxRadioButton* GetProfileRadio(int id) const;
    IndexedClassChoice<Color::Profile>* GetProfileChoice() const { return m_pProfileChoice; }
    wxStaticText* GetProfileDescription() const { return m_pProfileDescription; }
    wxControlWithItemsAndType<wxChoice, int>* GetIntentChoice() const { return m_pIntent; }
    wxNotebook* GetNotebook() const { return m_ntbkTabs; }
    wxWindow* GetPlacementPanel() const { return m_pPlacement; }
    wxWindow* GetUnderbasePage() const { return m_pageUnderbase; }
    // The eye dropper's cursor image (hot spot 8, 25).
    static wxImage EyeDropperImage();

    wxNotebook* m_ntbkTabs = nullptr;
    wxWindow* m_pagePrint = nullptr;
    wxWindow* m_pageColor = nullptr;
    wxWindow* m_pageUnderbase = nullptr;

private:
    void CreateControls();
    void FillModelChoices();
    void OnPrinter(wxCommandEvent& event);
    void OnPlaten(wxCommandEvent& event);
    void OnQuality(wxCommandEvent& event);
    void OnRotate(wxCommandEvent& event);
    void OnScaleText(wxCommandEvent& event);
    void OnUnderbase(wxCommandEvent& event);

    ZentroJobSettings m_JobSettings;
    Printer::InfoPtr m_pPrinter;
    std::vector<Printer::InfoPtr> m_printers;
    int m_nRotation = 0;
    int m_nLastScale = ID_PS_SCALE_H;
    wxChoice* m_pPrinterChoice = nullptr;
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Platen>* m_pPlaten = nullptr;
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>* m_pQuality = nullptr;
    wxSpinCtrl* m_pCopies = nullptr;
    wxWindow* m_pPlacement = nullptr;
    QuantityEdit* m_pEntries[6] = {};
    wxCheckBox* m_pScaleLock = nullptr;
    wxControlWithItemsAndType<wxChoice, Viewer::AlphaHandling>* m_pBackground = nullptr;
    wxButton* m_pEyeDropper = nullptr;
    wxSlider* m_pTolerance = nullptr;
    wxRadioButton* m_pProfileNone = nullptr;
    wxRadioButton* m_pProfileEmbedded = nullptr;
    wxRadioButton* m_pProfileChosen = nullptr;
    IndexedClassChoice<Color::Profile>* m_pProfileChoice = nullptr;
    wxStaticText* m_pProfileDescription = nullptr;
    wxControlWithItemsAndType<wxChoice, int>* m_pIntent = nullptr;
    wxCheckBox* m_pUnderbase = nullptr;
    wxCheckBox* m_pUnderbaseOnly = nullptr;
    wxCheckBox* m_pHighlight = nullptr;
    std::vector<wxStaticText*> m_unitLabels;
};

} // namespace Velbrook
