#pragma once
// ZentroProcessorFrame: the design window. One design (one image placed on
// the platen of the selected printer) shown in the layered viewer, the
// print settings panel beside it, the print buttons, a status bar with the
// render gauge, and the menus for designs, templates, the queue, reset and
// the about box.
//
// The window is thin: the placement state (item_info.h), the print command
// (print_design.h), run requests (run_request.h), design files
// (design_files.h), view rules (view_choice.h) and preview rules
// (design_preview_rules.h) are plain presenters it drives. It reaches the
// application through DesignFrameServices and asks its questions through
// DesignFramePrompts, so tests run the real window with scripted answers.
//
// Threads: main thread, except OpenImage and ShowQueueWindow, which any
// thread may call (they only store a path or post a command).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "gui/design/design_files.h"
#include "gui/design/design_window_factory.h"
#include "gui/design/ink_usage_test.h"
#include "gui/design/item_info.h"
#include "gui/design/print_design.h"
#include "gui/design/run_request.h"
#include "gui/design/zentro_image_params.h"
#include "gui/printsettings/print_settings_host.h"
#include "jobsettings/design_settings.h"
#include "widgets/file_dialog.h"
#include "widgets/typed_choice.h"
#include "widgets/viewer.h"

class wxCheckBox;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxGauge;
class wxPanel;
class wxSlider;
class wxStaticText;
class wxBookCtrlEvent;
class PrintSettings;

namespace Velbrook {

class Settings;
class TintoraAppBase;
class ZentroImage;

// What the design window needs of the application.
class DesignFrameServices {
public:
    virtual ~DesignFrameServices();
    virtual TintoraAppBase& Base() = 0;
    // The display's colour profile captured when the window was made.
    virtual ICCProfilePtr GetDisplayProfile() const = 0;
    virtual void SetDisplayProfile(const ICCProfilePtr& profile) = 0;
    // Serves a run request the application holds (NewDesign).
    virtual void ServePendingRunRequest() {}
    virtual void SetStoppingState() {}
    virtual void ChooseLanguage() {}
    virtual void ReleaseTranslations() {}
    // Whether another instance of the program is running now.
    virtual bool OtherInstanceRunning() { return false; }
    // Registers a window with the window-geometry tracker under `name`.
    virtual void TrackWindow(const char* name, wxWindow* window) {}
};

// The questions and dialogs of the window (the toolkit's by default).
class DesignFramePrompts {
public:
    virtual ~DesignFramePrompts();
    // wxYES, wxNO, wxCANCEL or wxOK; `style` as wxMessageBox's.
    virtual int Message(wxWindow* parent, const wxString& text, const wxString& caption, long style);
    // A file dialog; false on Cancel.
    virtual bool ChooseFile(wxWindow* parent, const wxString& message, const std::vector<FileType>& types,
                            long style, const wxString& defaultName, wxString& path);
    virtual bool AskText(const wxString& prompt, const wxString& caption, const wxString& proposal,
                         wxString& answer);
    // The reset dialog: true when it ended with OK.
    virtual bool RunResetDialog(wxWindow* parent);
};

// A status bar that places child controls in its fields: child i in field i.
class wxStatusBarWithControls : public wxStatusBar {
public:
    wxStatusBarWithControls(wxWindow* parent, wxWindowID id, long style, const wxString& name);
    ~wxStatusBarWithControls() override;

private:
    void OnSize(wxSizeEvent& event);
    std::vector<wxWindow*> m_children;
    bool m_bBuilt = false;
};

// Identifiers of the design window.
enum DesignFrameId : int {
    ID_FRAME = 10010,
    ID_LOAD_TEMPLATE = 10013,
    ID_SAVE_TEMPLATE = 10014,
    ID_PLACE_IMAGE = 10017,
    ID_MANAGE_PRINTERS = 10028,
    ID_MANAGE_COLOR = 10036,
    ID_SHOW_LANGUAGES = 10037,
    ID_MANAGE_GROUPS = 10038,
    ID_SHOW_QUEUE = 10039,
    ID_STATUS_BAR = 10040,
    ID_GAUGE = 10041,
    ID_VIEWER = 10042,
    ID_SIDE_PANEL = 10043,
    ID_VIEW_CHOICE = 10044,
    ID_TEXTILE_LABEL = 10046,
    ID_TEXTILE_PICKER = 10047,
    ID_OPACITY_LABEL = 10048,
    ID_OPACITY_SLIDER = 10049,
    ID_ICC_PREVIEW = 10050,
    ID_SETTINGS_PANEL = 10051,
    ID_PRINT_TO_FILE = 10065,
};

class ZentroProcessorFrame : public wxFrame,
                             public PrintSettingsHost,
                             public DesignWindow,
                             public ItemInfoView,
                             public PrintDesignHost,
                             public RunRequestHost {
public:
    using ICCProfile = Velbrook::ICCProfile;

    class MyDropTarget : public wxFileDropTarget {
    public:
        explicit MyDropTarget(ZentroProcessorFrame* frame) : m_pFrame(frame) {}
        bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

    private:
        ZentroProcessorFrame* m_pFrame;
    };

    ZentroProcessorFrame(DesignFrameServices& services, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                                      wxCLOSE_BOX);
    ~ZentroProcessorFrame() override;

    // The prompts (the toolkit's unless a test installs its own; the window
    // does not own them).
    void SetPrompts(DesignFramePrompts* prompts) { m_pPrompts = prompts; }

    // --- DesignWindow ------------------------------------------------------
    wxFrame* GetFrame() override { return this; }
    bool HasImage() const override { return HasItem(); }
    std::string GetDesignPath() const override { return m_sDesignPath; }
    void SetDesignPath(const std::string& path) override { m_sDesignPath = path; }
    bool SaveDesign() override { return SaveDesign(false) == wxID_OK; }
    bool LoadDesign(const std::string& path, bool setName, std::string& error) override;
    bool OpenFile(const std::string& path) override;
    RunRequestResult SubmitRunRequest(const std::string& imagePath, const std::string& settingsPath,
                                      std::string& error) override;
    void ShowQueueWindow() override { ShowQueueWindow(true); }
    bool HasQueueWindow() const override;

    // --- designs (save prompt, files, templates) ---------------------------
    int ConfirmSaveDesign() override;
    bool IsDesignModified() const override;
    void ClearDesign();
    void NewDesign() override;
    bool LoadTemplate(const std::string& path, std::string& error);
    int SaveDesign(bool askName);
    int SaveTemplate();
    bool OpenImage(const std::string& path) override;
    void ApplyDefaultDesign();
    void SetDesignName(const std::string& path);
    void SetTitleName(const std::string& name);
    bool TransferDataFromWindow() override;
    bool TransferDataToWindow() override;

    // --- views -------------------------------------------------------------
    void LoadViewChoice(const std::vector<Viewer::Key>& views);
    void SelectChoiceItem(wxChoice* choice, int index, bool deferred);
    // PrintSettingsHost: the program's display settings; the panel's
    // messages go through the prompts.
    void ApplyDisplaySettings() override;
    void ShowPanelMessage(const wxString& text, const wxString& caption) override;
    void SetTextileColor(const wxColour& colour);
    bool SetTextileColorText(const std::string& text);
    void SetPreviewItem(const std::shared_ptr<Viewer::Item>& item);
    void ApplyAlphaPoint(const Dimension& point);
    void UpdateRenderParams(std::shared_ptr<Viewer::DisplayParams>& display,
                            std::shared_ptr<Viewer::RenderParams>& render);
    void UpdateSizeBindings();
    void UpdateICCPreview(bool on, bool render);
    void ConfigureInputProfile(const std::shared_ptr<ZentroImage>& item);
    // The render parameters made private, with their image part (null only
    // when none can be made).
    ZentroImageParams* PrivateImageParams();
    const ItemInfo::ViewSet& CurrentViewSet() const;

    // --- print, queue, close ------------------------------------------------
    void PrintDesign(bool toFile);
    // Shows or hides the queue window. Shown while a modal dialog is open
    // (the program's own doing: a print driver's job, the Feedwell
    // folders), it comes once the dialogs are closed, never over them.
    void ShowQueueWindow(bool show);
    bool ConfirmQuit();

    // --- for tests and the application -------------------------------------
    Viewer::wxViewer* GetViewer() const { return m_pViewer; }
    PrintSettings* GetSettingsPanel() const { return m_SettingsPanel; }
    wxChoice* GetViewChoice() const { return m_pViewChoice; }
    wxColour GetTextileColour() const;
    wxStaticText* GetTextileLabel() const { return m_pTextileLabel; }
    wxGauge* GetGauge() const { return m_pGauge; }
    // The scrolled part of the side panel (display controls and the panel).
    wxWindow* GetSidePanelScroll() const { return m_pSideScroll; }
    std::shared_ptr<ZentroImage> GetPlacedImage() const;
    ItemInfo& GetItemInfo() { return *m_pItemInfo; }
    const std::shared_ptr<DesignSettings>& GetCurrentDesign() const { return m_pCurrentDesign; }
    const PrintRequest& GetLastPrint() const { return m_lastPrint; }
    PrintOutcome GetLastPrintOutcome() const { return m_lastOutcome; }
    bool IsFromRunRequest() const override { return m_bFromRunRequest; }
    bool HasItem() const override { return m_pItemInfo && m_pItemInfo->HasItem(); }
    // The last status bar message of queued work.
    wxString GetStatusMessage() const;

    // --- ItemInfoView ------------------------------------------------------
    std::string GetEntryText(PlacementEntry entry) const override;
    bool GetPlatenSize(Dimension& out) const override;
    void GetSettingsPlacement(Dimension& position, Dimension& size) const override;
    void ClearScaleLockCheck() override;
    void LogError(const std::string& message) override;
    void EnterNoImageState() override;
    std::string Translate(const std::string& text) const override;

    // --- PrintDesignHost -----------------------------------------------------
    const ZentroJobSettings& GetPanelSettings() const override;
    bool GetSelectedPrinter(SelectedPrinter& out) const override;
    int GetItemColorSpace() const override;
    bool ItemHasTransparency(int mode) const override;
    std::string GetItemPath() const override;
    bool GetOutputTiffFiles() const override { return m_bOutputTiffFiles; }
    bool IsInkUsageTestActive() const override;
    std::string GetInkUsageTestPath() const override;
    std::shared_ptr<InkUsageDetail> TakeInkUsageRow() override;
    // The ink-usage test series of this window (null until the testing
    // menu offers it), and the folder its test images are looked for in:
    // the executable's, or TINTORA_INK_TEST_DIR when set.
    InkUsageTest* GetInkUsageTest() const { return m_inkUsageTest.get(); }
    static std::string InkUsageTestFolder();
    // What the menu item starts a series with: its limits and pauses (a
    // test shortens them); the folders are filled in at each start.
    InkUsageTest::Options& InkUsageTestOptions() { return m_inkUsageOptions; }
    // The series is over: the menu item works again.
    void InkUsageTestEnded();
    std::string GetChoiceText(const char* key) const override;
    void ShowMessage(const std::string& caption, const std::string& text, bool error) override;
    bool AskYesCancel(const std::string& caption, const std::string& text) override;
    bool AskText(const std::string& caption, const std::string& prompt, const std::string& proposal,
                 std::string& answer) override;
    bool ChooseOutputFile(const std::string& typeLabel, const std::string& pattern, const std::string& message,
                          const std::string& defaultName, std::string& path) override;
    void FocusCopies() override;
    bool MakeThumbnail(bool underbaseOnly, wxImage& out) override;

    // --- RunRequestHost -------------------------------------------------------
    void SetFromRunRequest(bool on) override { m_bFromRunRequest = on; }
    void ApplySettings(const ZentroJobSettings& settings) override;
    void SetPlaceFromSettings() override;
    void SelectImageBackground(int alphaHandling) override;
    void Raise() override { wxFrame::Raise(); }
    bool QueueRunRequestJob(const std::string& imagePath, const ZentroJobSettings& settings) override;
    std::vector<std::string> SpoolFolders() const override;

private:
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void Init();
    void CreateControls();
    void CreateMenus();
    void CreateTestingMenu();
    void CaptureDisplayProfile();
    void BindEvents();
    int Ask(const wxString& text, const wxString& caption, long style);
    bool ChooseFile(const wxString& message, const std::vector<FileType>& types, long style,
                    const wxString& defaultName, wxString& path);
    // The save dialog of one file type: a name typed without extension gets
    // the type's, and when that names an existing file the user is asked
    // whether to replace it (No shows the dialog again). False on Cancel.
    bool ChooseSaveFile(const wxString& message, const FileType& type, const wxString& defaultName,
                        std::string& path);
    // The open dialog of designs or templates, asked again after a file
    // that does not load until one loads or the user cancels.
    void OpenLoop(const FileType& type, const std::function<bool(const std::string&, std::string&)>& load,
                  const std::function<wxString(const std::string&, const std::string&)>& message,
                  const wxString& caption);
    // Lays out the window after the side panel's contents changed size.
    void LayOutSidePanel();
    void RenderNow();
    void GiveItemParams(bool render, bool display);
    void SetViewSet();
    void HandleEyeDropperEvent(const Viewer::ViewerEventInfo& info);
    void ShowTextileText(const wxColour& colour);
    Rgb TextileRgb() const;

    // Event handlers.
    void OnClose(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    // The first-idle question "Delete old completed jobs?".
    void AskToTrimCompletedJobs();
    void OnNewDesign(wxCommandEvent& event);
    void OnOpenDesign(wxCommandEvent& event);
    void OnSaveDesign(wxCommandEvent& event);
    void OnSaveDesignAs(wxCommandEvent& event);
    void OnLoadTemplate(wxCommandEvent& event);
    void OnSaveTemplate(wxCommandEvent& event);
    void OnPlaceImage(wxCommandEvent& event);
    void OnPrintDesign(wxCommandEvent& event);
    void OnPrintToFile(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    // "Manage &printers...": the printer management dialog, modal.
    void OnPrinterConfiguration(wxCommandEvent& event);
    // "Manage &color...": the colour settings dialog (design_frame_color.cpp).
    void OnColorConfiguration(wxCommandEvent& event);
    void OnLanguages(wxCommandEvent& event);
    void OnPrinterGroups(wxCommandEvent& event);
    void OnShowQueue(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnUpdateSave(wxUpdateUIEvent& event);
    void OnUpdateSaveAs(wxUpdateUIEvent& event);
    void OnUpdatePrint(wxUpdateUIEvent& event);
    void OnUpdatePrintToFile(wxUpdateUIEvent& event);
    void OnUpdateOpacity(wxUpdateUIEvent& event);
    void OnUpdateIccPreview(wxUpdateUIEvent& event);
    void OnUpdateApply(wxUpdateUIEvent& event);
    void OnViewChoice(wxCommandEvent& event);
    void OnTextileColour(wxColourPickerEvent& event);
    void OnIccPreview(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnViewerEvent(Viewer::ViewerEvent& event);
    void OnRenderTimer(wxTimerEvent& event);
    void OnNotebookPage(wxBookCtrlEvent& event);
    void OnPlaten(wxCommandEvent& event);
    void OnQuality(wxCommandEvent& event);
    void OnScaleLock(wxCommandEvent& event);
    void OnRotate(wxCommandEvent& event);
    void OnCenter(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnPlacementText(wxCommandEvent& event);
    void OnBackgroundChoice(wxCommandEvent& event);
    void OnEyeDropper(wxCommandEvent& event);
    void OnUnderbase(wxCommandEvent& event);
    // The preview follows the panel's colour "Reset", "Content based" and
    // white ink "Reset".
    void OnColorReset(wxCommandEvent& event);
    void OnContentBased(wxCommandEvent& event);
    void OnWhiteReset(wxCommandEvent& event);
    void OnUnderbaseOnly(wxCommandEvent& event);
    void OnHighlight(wxCommandEvent& event);
    void OnInputProfileRadio(wxCommandEvent& event);
    void OnInputProfileChoice(wxCommandEvent& event);
    void OnIntent(wxCommandEvent& event);
    void OnOutputTiff(wxCommandEvent& event);
    void OnRunInkUsageTests(wxCommandEvent& event);
    void OnPostedOpenImage(wxThreadEvent& event);

    DesignFrameServices& m_services;
    DesignFramePrompts m_defaultPrompts;
    DesignFramePrompts* m_pPrompts = nullptr;

    wxStatusBarWithControls* m_pStatusBar = nullptr;
    wxGauge* m_pGauge = nullptr;
    Viewer::wxViewer* m_pViewer = nullptr;
    wxPanel* m_pSidePanel = nullptr;
    // The part of the side panel that scrolls (all but the print buttons).
    wxWindow* m_pSideScroll = nullptr;
    wxControlWithItemsAndType<wxChoice, Viewer::Key>* m_pViewChoice = nullptr;
    wxColourPickerCtrl* m_pTextilePicker = nullptr;
    wxStaticText* m_pTextileLabel = nullptr;
    wxStaticText* m_pOpacityLabel = nullptr;
    wxSlider* m_pOpacitySlider = nullptr;
    wxCheckBox* m_pIccPreview = nullptr;
    PrintSettings* m_SettingsPanel = nullptr;
    std::shared_ptr<ItemInfo> m_pItemInfo;
    wxColour m_pickedColour;
    std::map<int, Dimension> m_alphaPoints;
    bool m_bAutoBlackTextile = false;
    wxString m_sWindowTitle;
    std::string m_sDesignPath;
    std::shared_ptr<DesignSettings> m_pLoadedDesign;
    wxTimer m_renderTimer;
    std::shared_ptr<DesignSettings> m_pCurrentDesign;
    std::shared_ptr<DesignSettings> m_pDefaultDesign;
    int m_nPendingImageBackground = -1;
    bool m_bFromRunRequest = false;
    std::vector<std::pair<wxWindow*, std::shared_ptr<wxEvent>>> m_deferredCalls;
    bool m_bOutputTiffFiles = false;
    std::unique_ptr<InkUsageHost> m_inkUsageHost;
    std::unique_ptr<InkUsageTest> m_inkUsageTest;
    InkUsageTest::Options m_inkUsageOptions;
    int m_nRunInkUsageTestsId = wxID_NONE;
    std::mutex m_pendingLock;
    std::string m_sPendingImagePath;
    std::shared_ptr<Viewer::Renderer> m_pRenderer;
    PrintRequest m_lastPrint;
    PrintOutcome m_lastOutcome = PrintOutcome::TransferFailed;
    wxString m_statusMessage;
    bool m_bClosing = false;
    // The question about too many completed jobs was asked (once per run).
    bool m_bCompletedTrimAsked = false;
    // Whether the queue window is shown (read by other threads; the queue
    // window's handlers hold it too).
    std::shared_ptr<std::atomic<bool>> m_pQueueShown = std::make_shared<std::atomic<bool>>(false);
    bool m_bQuitConfirmed = false;
};

// The design window for tests and the factory: made, not shown.
ZentroProcessorFrame* CreateDesignFrame(DesignFrameServices& services, wxWindowID id, const wxString& title);
// Installs the services the factory gives the windows it makes (the
// application installs itself); null for none.
void SetDesignFrameServices(DesignFrameServices* services);

// The display's colour profile: the X root window's "_ICC_PROFILE" property
// (null when there is none or no X display).
ICCProfilePtr ReadDisplayProfile();

} // namespace Velbrook
