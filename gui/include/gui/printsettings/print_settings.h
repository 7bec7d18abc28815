#pragma once
// PrintSettings: the print settings panel beside the design view. A
// notebook of pages: "Print Settings" (printer, platen, quality, dot range,
// copies, direction, the sizing and positioning of the placed image),
// "Color Adjustments" (input profile and rendering intent, brightness,
// contrast, saturation, transparency), "White ink" (underbase and
// highlight with their qualities and adjustments) and "Preferences" (the
// program's display unit and grid, ink costs and cartridges, default input
// profiles and the number of completed jobs to keep).
//
// The panel edits the design's job settings. Its logic lives in
// PrintSettingsModel (print_settings_model.h), which sees the controls
// through a view the panel implements; the panel's handlers call the model
// and let their events go on to the design window's event table (which
// handles the ids it lists; see the table in print_settings.cpp).
// TransferDataToWindow and TransferDataFromWindow run the validators of
// every control (the panel validates recursively) and the model's transfers.
//
// The "Preferences" page (preferences_page.cpp) works on the panel's copy
// of the program settings, taken in Create, through PreferencesModel
// (preferences_model.h). Its "Apply" copies them into the application's
// program settings, has the design window (the panel's host,
// print_settings_host.h) apply them and saves them; at
// creation a first start stores the chosen default RGB profile the same way.
//
// The printer list (ZentroPrinterChoice) follows the shared printer list by
// itself; the panel asks it at creation to select the printer saved as
// "printer_id" (else "printer_name") of the application's "AutoSettings"
// and stores the chosen printer's ID there on every change. The destructor
// saves the shared printer list (the changes of the printer dialogs reach
// the disk when the design window closes).
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/slider.h>

#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/print_settings_model.h"
#include "jobsettings/job_settings.h"
#include "printers/printer_info.h"
#include "printjob/zentro_model_info.h"
#include "widgets/class_choice.h"
#include "widgets/typed_choice.h"
#include "widgets/viewer_params.h"

class wxBitmapButton;
class wxBoxSizer;
class wxSizer;
class wxButton;
class wxCheckBox;
class wxNotebook;
class wxRadioButton;
class wxSlider;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace Velbrook {

class QuantityEdit;
class QuantityStatic;
class TintoraAppBase;
class ZentroPrinterChoice;
class PrintSettingsHost;
class wxVelbrookSlider;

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

} // namespace Velbrook

class PrintSettings : public wxPanel {
public:
    template <class T> using TypedChoice = Velbrook::wxControlWithItemsAndType<wxChoice, T>;
    using ZentroJobSettings = Velbrook::ZentroJobSettings;
    using ZentroModelInfo = Velbrook::ZentroModelInfo;

    // Init only; Create makes the window (also for creation by class name).
    PrintSettings();
    // Init, then Create.
    PrintSettings(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    // Saves the shared printer list first.
    ~PrintSettings() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();

    // The toolkit's transfer (every validator), then the model's; false
    // when a validator or the model refuses (see print_settings_model.h).
    // A refusing validator is reported: its field and page are named.
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;
    void LookUpPrintModes(const Velbrook::Printer::InkSetPtr& inkSet, bool underbase,
                          const ZentroModelInfo::Resolution& colorQuality,
                          const ZentroModelInfo::Resolution& underbaseQuality,
                          Velbrook::Printer::InkSet::CurveAndProfile& colorResult,
                          Velbrook::Printer::InkSet::CurveAndProfile& underbaseResult) const;
    // The four profile and curve sources of the selected printer's ink set
    // for the selected qualities (see PrintSettingsModel).
    void LookUpPrintModeSources(bool underbase, ZentroJobSettings& s) const;
    bool GetSelectedModel(ZentroModelInfo& model) const { return m_model.GetSelectedModel(model); }
    void RefreshModelChoices();
    bool ApplyModelDefaults(bool withPlaten) { return m_model.ApplyModelDefaults(withPlaten); }
    // The unit captions of the size and position fields (and of the choke,
    // when shown) follow the display unit.
    void UpdateUnitLabels();

    // The embedded icons by name ("lock", "hcenter", "vcenter",
    // "eyedropper", "undo", "redo"); an empty bitmap for other names.
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    // The eye dropper's cursor image (hot spot 8, 25).
    static wxImage EyeDropperImage();

    // --- what the design window reads and writes ---------------------------
    ZentroJobSettings& GetJobSettings() { return m_model.GetJobSettings(); }
    const ZentroJobSettings& GetJobSettings() const { return m_model.GetJobSettings(); }
    // The selected printer (null until the printer list reports one).
    Velbrook::Printer::InfoPtr GetPrinter() const { return m_model.GetPrinter(); }
    int GetRotation() const { return m_model.GetRotation(); }
    void SetRotation(int degrees) { m_model.SetRotation(degrees); }
    Velbrook::PrintSettingsModel& GetModel() { return m_model; }
    Velbrook::PrintSettingsView& GetView();
    // The "Preferences" page: its model (with the settings copy) and view.
    Velbrook::PreferencesModel& GetPreferences() { return m_prefs; }
    Velbrook::PreferencesView& GetPreferencesView();
    wxWindow* GetPreferencesPage() const { return m_pagePreferences; }
    TypedChoice<Velbrook::Quantity::QUnit>* GetDisplayUnitsChoice() const { return m_pDisplayUnits; }
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* GetDefaultProfileChoice(int id) const;
    // Where the panel's messages go ("You must choose an input profile...",
    // a refused field); none: to the host, else a message box.
    void SetMessageFunction(std::function<void(const wxString&, const wxString&)> function);

    Velbrook::QuantityEdit* GetPlacementEntry(int id) const;
    // The scale field edited last: ID_PS_SCALE_H or ID_PS_SCALE_V.
    int GetLastScaleEntry() const;
    wxCheckBox* GetScaleLockCheck() const { return m_pScaleLock; }
    wxCheckBox* GetUnderbaseCheck() const { return m_pUnderbase; }
    wxCheckBox* GetUnderbaseOnlyCheck() const { return m_pUnderbaseOnly; }
    wxCheckBox* GetHighlightCheck() const { return m_pHighlight; }
    Velbrook::ZentroPrinterChoice* GetPrinterChoice() const { return m_pPrinterChoice; }
    TypedChoice<ZentroModelInfo::Platen>* GetPlatenChoice() const { return m_pPlaten; }
    TypedChoice<ZentroModelInfo::Resolution>* GetQualityChoice() const { return m_pQuality; }
    TypedChoice<int>* GetDotRangeChoice() const { return m_pDotRange; }
    TypedChoice<ZentroModelInfo::Resolution>* GetUnderbaseQualityChoice() const { return m_pUnderbaseQuality; }
    TypedChoice<int>* GetUnderbaseDotRangeChoice() const { return m_pUnderbaseDotRange; }
    TypedChoice<Velbrook::Viewer::AlphaHandling>* GetBackgroundChoice() const { return m_pBackground; }
    TypedChoice<ZentroJobSettings::Colors>* GetColorRangeChoice() const { return m_pColorRange; }
    wxTextCtrl* GetCopiesControl() const { return m_pCopies; }
    wxSlider* GetToleranceSlider() const;
    wxButton* GetEyeDropperButton() const;
    // A slider of the second and third pages by id; null for other ids.
    wxSlider* GetSlider(int id) const;
    // The input-profile radios ("None", "Profile from image:",
    // "User-specified:"), the profile list, the image profile's description
    // and the rendering intent (entries carry Image::_ICCIntent values).
    wxRadioButton* GetProfileRadio(int id) const;
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* GetProfileChoice() const { return m_pProfileChoice; }
    wxStaticText* GetProfileDescription() const { return m_pProfileDescription; }
    TypedChoice<int>* GetIntentChoice() const { return m_pIntent; }
    wxNotebook* GetNotebook() const { return m_ntbkTabs; }
    // The "Sizing && Positioning" box: its windows are its children.
    wxWindow* GetPlacementPanel() const;
    wxWindow* GetUnderbasePage() const { return m_pageUnderbase; }

    wxNotebook* m_ntbkTabs = nullptr;
    wxWindow* m_pagePrint = nullptr;
    wxWindow* m_pageColor = nullptr;
    wxWindow* m_pageUnderbase = nullptr;
    wxWindow* m_pagePreferences = nullptr;

private:
    class View;
    friend class View;
    class PreferencesPageView;
    friend class PreferencesPageView;

    // Handlers (events go on to the design window unless noted).
    void OnPrinterSelected(wxCommandEvent& event);
    void OnPlatenSelected(wxCommandEvent& event);
    void OnQualitySelected(wxCommandEvent& event);
    void OnDotRangeSelected(wxCommandEvent& event);
    void OnBiDirectionalClick(wxCommandEvent& event);
    void OnScaleChanged(wxCommandEvent& event);
    void OnRotateLeftClick(wxCommandEvent& event);
    void OnRotateRightClick(wxCommandEvent& event);
    void OnIntentUpdateUI(wxUpdateUIEvent& event);   // does not go on
    void OnColorResetClick(wxCommandEvent& event);
    void OnImageBackgroundSelected(wxCommandEvent& event);
    void OnUnderbaseClick(wxCommandEvent& event);
    void OnContentBasedClick(wxCommandEvent& event);
    void OnUnderbaseOnlyClick(wxCommandEvent& event);
    void OnHighlightClick(wxCommandEvent& event);
    void OnUnderbaseQualitySelected(wxCommandEvent& event);
    void OnUnderbaseDotRangeSelected(wxCommandEvent& event);
    void OnUnderbaseBiDirectionalClick(wxCommandEvent& event);
    void OnColorRangeSelected(wxCommandEvent& event);
    void OnWhiteResetClick(wxCommandEvent& event);
    // The "Preferences" page; only "Apply" goes on, after a successful apply.
    void OnDisplayUnitsSelected(wxCommandEvent& event);
    void OnPrefsApplyClick(wxCommandEvent& event);
    void OnClearExcessJobsClick(wxCommandEvent& event);

    // Tells the operator which field on which page refuses its value (the
    // first one), shows that page and focuses the field.
    void ReportRefusedField();
    void CreatePrintPage();
    void CreateColorPage();
    void CreateWhitePage();
    void CreatePreferencesPage();
    // Room for the widest display unit name a unit caption can show (long
    // names too with `longNames`).
    static void ReserveUnitRoom(wxWindow* caption, bool longNames);
    // The values of the "Preferences" page at the end of CreateControls;
    // a first start's default RGB profile is stored at once.
    void ShowPreferences();
    // A slider row of a five-column grid: label, text field, "min", slider,
    // "max"; answers the slider.
    template <class Slider>
    Slider* AddSliderRow(wxWindow* parent, wxSizer* grid, const wxString& label, int textId, int sliderId,
                         int value, int minimum, int maximum, long style = wxSL_HORIZONTAL);

    Velbrook::PrintSettingsModel m_model;
    std::unique_ptr<View> m_view;
    Velbrook::PreferencesModel m_prefs;
    std::shared_ptr<PreferencesPageView> m_prefsView; // made in CreatePreferencesPage
    Velbrook::PrintSettingsHost* m_pHost = nullptr; // the design window
    Velbrook::TintoraAppBase* m_pApp = nullptr;
    const Velbrook::ModelTable* m_pModels = nullptr;
    Velbrook::QuantityEdit* m_pLastScaleEdit = nullptr;

    // Page "Print Settings".
    wxCheckBox* m_pOpenInDesign = nullptr;
    Velbrook::ZentroPrinterChoice* m_pPrinterChoice = nullptr;
    TypedChoice<ZentroModelInfo::Platen>* m_pPlaten = nullptr;
    TypedChoice<ZentroModelInfo::Resolution>* m_pQuality = nullptr;
    TypedChoice<int>* m_pDotRange = nullptr;
    wxTextCtrl* m_pCopies = nullptr;
    wxCheckBox* m_pBiDirectional = nullptr;
    wxStaticBox* m_pPlacementBox = nullptr;
    wxCheckBox* m_pScaleLock = nullptr;
    Velbrook::QuantityEdit* m_pScaleH = nullptr;
    Velbrook::QuantityEdit* m_pScaleV = nullptr;
    Velbrook::QuantityEdit* m_pSizeH = nullptr;
    Velbrook::QuantityEdit* m_pSizeV = nullptr;
    Velbrook::QuantityStatic* m_pSizeUnit = nullptr;
    Velbrook::QuantityEdit* m_pPositionH = nullptr;
    Velbrook::QuantityEdit* m_pPositionV = nullptr;
    Velbrook::QuantityStatic* m_pPositionUnit = nullptr;

    // Page "Color Adjustments".
    wxRadioButton* m_pProfileNone = nullptr;
    wxRadioButton* m_pProfileEmbedded = nullptr;
    wxRadioButton* m_pProfileChosen = nullptr;
    wxStaticText* m_pProfileDescription = nullptr;
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* m_pProfileChoice = nullptr;
    TypedChoice<int>* m_pIntent = nullptr;
    Velbrook::wxVelbrookSlider* m_pBrightness = nullptr;
    Velbrook::wxVelbrookSlider* m_pContrast = nullptr;
    Velbrook::wxVelbrookSlider* m_pSaturation = nullptr;
    TypedChoice<Velbrook::Viewer::AlphaHandling>* m_pBackground = nullptr;
    wxBitmapButton* m_pEyeDropper = nullptr;
    wxStaticText* m_pToleranceMin = nullptr;
    wxStaticText* m_pToleranceMax = nullptr;
    wxTextCtrl* m_pToleranceText = nullptr;
    Velbrook::wxVelbrookSlider* m_pTolerance = nullptr;

    // Page "White ink".
    wxCheckBox* m_pUnderbase = nullptr;
    wxCheckBox* m_pContentBased = nullptr;
    wxCheckBox* m_pUnderbaseOnly = nullptr;
    wxCheckBox* m_pHighlight = nullptr;
    wxStaticBox* m_pHighlightBox = nullptr;
    wxStaticBox* m_pUnderbaseSettingsBox = nullptr;
    wxStaticBox* m_pUnderbaseAdjustmentsBox = nullptr;
    wxSizer* m_pHighlightSizer = nullptr;
    wxSizer* m_pUnderbaseSettingsSizer = nullptr;
    wxSizer* m_pUnderbaseAdjustmentsSizer = nullptr;
    Velbrook::wxVelbrookSlider* m_pHighlightWhite = nullptr;
    TypedChoice<ZentroModelInfo::Resolution>* m_pUnderbaseQuality = nullptr;
    TypedChoice<int>* m_pUnderbaseDotRange = nullptr;
    wxCheckBox* m_pUnderbaseBiDirectional = nullptr;
    wxSlider* m_pUnderbaseBrightness = nullptr;
    wxSlider* m_pUnderbaseSaturation = nullptr;
    Velbrook::wxVelbrookSlider* m_pUnderDark = nullptr;
    Velbrook::wxVelbrookSlider* m_pUnderAlpha = nullptr;
    Velbrook::QuantityStatic* m_pChokeUnit = nullptr;
    Velbrook::wxVelbrookSlider* m_pChoke = nullptr;
    TypedChoice<ZentroJobSettings::Colors>* m_pColorRange = nullptr;
    Velbrook::wxVelbrookSlider* m_pColorRangeSlider = nullptr;
    Velbrook::wxVelbrookSlider* m_pPureWhite = nullptr;
    wxButton* m_pWhiteReset = nullptr;

    // Page "Preferences".
    TypedChoice<Velbrook::Quantity::QUnit>* m_pDisplayUnits = nullptr;
    Velbrook::QuantityEdit* m_pGridH = nullptr;
    Velbrook::QuantityEdit* m_pGridV = nullptr;
    Velbrook::QuantityStatic* m_pGridUnit = nullptr;
    wxCheckBox* m_pDisplayGrid = nullptr;
    wxCheckBox* m_pDisplayRulers = nullptr;
    wxTextCtrl* m_pColorInkCost = nullptr;
    wxTextCtrl* m_pWhiteInkCost = nullptr;
    wxCheckBox* m_pExtendedColor = nullptr;
    wxCheckBox* m_pExtendedWhite = nullptr;
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* m_pGrayProfile = nullptr;
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* m_pRgbProfile = nullptr;
    Velbrook::IndexedClassChoice<Velbrook::Color::Profile>* m_pCmykProfile = nullptr;
    wxTextCtrl* m_pMaxCompletedJobs = nullptr;

    wxDECLARE_DYNAMIC_CLASS(PrintSettings);
    wxDECLARE_EVENT_TABLE();
};
