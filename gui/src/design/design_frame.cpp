// The design window: construction, menus, status bar, the display profile,
// idle work, the queue, closing and the dialogs it opens.

#include "gui/design/design_frame.h"

#include <algorithm>
#include <cstdio>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <deque>

#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/clrpicker.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/weakref.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "config/libraries.h"
#include "core/messaging.h"
#include "gui/app/about_box.h"
#include "gui/app/app_base.h"
#include "gui/printsettings/print_settings.h"
#include "widgets/chosen_path.h"
#include "widgets/modal_dialogs.h"
#include "widgets/printer_choice.h"
#include "gui/app/reset_dialog.h"
#include "gui/app/reset_dialog_state.h"
#include "gui/design/zentro_image.h"
#include "gui/queue/completed_grid.h"
#include "gui/queue/queue_frame.h"
#include "gui/queue/resources.h"
#include "jobs/queue_manager.h"
#include "printjob/gui_print_job.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"

#include "gui_text.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace fs = boost::filesystem;

namespace {

// The services CreateDesignWindow hands to the frames it builds. It is a plain pointer that owns
// nothing, so whatever is set here has to outlive the frames built with it. While it is null,
// CreateDesignWindow puts a built-in object in its place.
DesignFrameServices* g_services = nullptr;

// The shortest the scrolled part of the side panel gets: the window fits
// small screens, and the rest of the panel's height scrolls.
const int kShortestSidePanel = 150;

// The scrolled part of the side panel: it scrolls vertically only, so it is
// as wide as its contents and a vertical scroll bar.
class SidePanelScroll final : public wxScrolledWindow {
public:
    // The tab traversal style keeps keyboard movement between the controls inside the scrolled
    // part working. The contents are laid out by a sizer set later in CreateControls, which
    // DoGetBestSize below reads.
    explicit SidePanelScroll(wxWindow* parent)
        : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL,
                           "scroll")
    {
        // A rate of 0 turns horizontal scrolling off, and the vertical step is 10 pixels. With no
        // horizontal scrolling, contents wider than the window would be cut off, so the best width
        // has to be right.
        SetScrollRate(0, 10);
    }

protected:
    // The frame's sizer asks for this size when it lays out the side panel. The result is cached
    // by the toolkit, so after a change in the contents InvalidateBestSize must be called first,
    // as LayOutSidePanel does.
    wxSize DoGetBestSize() const override
    {
        wxSize best = wxScrolledWindow::DoGetBestSize();
        // The toolkit gives a vertically scrolled window the height of its
        // minimum size only (none here): the best height is that of the
        // contents, so the window opens showing all of them where the
        // screen is tall enough.
        if (wxSizer* sizer = GetSizer())
            best.y = sizer->GetMinSize().y;
        // Room for the bar is added whether or not it is showing, so the contents keep their width
        // when it appears. Contents 300 pixels wide with a bar of 15 ask for 315.
        best.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        return best;
    }
};

} // namespace

DesignFrameServices::~DesignFrameServices() = default;
DesignFramePrompts::~DesignFramePrompts() = default;

// Returns the toolkit's message box codes (wxYES, wxNO, wxOK, wxCANCEL), not window ids. Callers
// therefore compare with wxYES, on the special path below as well as on the ordinary one.
int DesignFramePrompts::Message(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    // Errors and warnings shown to the user also go to standard error.
    if (style & (wxICON_ERROR | wxICON_WARNING)) {
        std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
        std::fflush(stderr);
    }
    // True for wxYES | wxCANCEL and false for wxYES_NO, since that holds both bits. The style then
    // loses its wxYES bit and gains wxOK and wxCANCEL, while icon bits pass through unchanged.
    if ((style & wxYES) && !(style & wxNO)) {
        // Yes and Cancel only: the toolkit's boxes know Yes only beside No,
        // so this is an OK and Cancel box whose OK reads "Yes".
        wxMessageDialog dialog(parent, text, caption, (style & ~wxYES) | wxOK | wxCANCEL);
        // Only the labels change: the button that reads "Yes" still ends the dialog with wxID_OK,
        // which is why the next line tests for that and turns it into wxYES. Closing the box by
        // other means counts as wxCANCEL.
        dialog.SetOKCancelLabels(wxID_YES, wxID_CANCEL);
        return dialog.ShowModal() == wxID_OK ? wxYES : wxCANCEL;
    }
    return wxMessageBox(text, caption, style, parent);
}

// Returns false on cancel and leaves path as it was. The file types are passed as a bare pointer
// and a count, so the caller's vector has to stay alive until the dialog is done, which it does
// because the dialog is modal.
bool DesignFramePrompts::ChooseFile(wxWindow* parent, const wxString& message, const std::vector<FileType>& types,
                                    long style, const wxString& defaultName, wxString& path)
{
    wxVelbrookFileDialog dialog(parent, types.data(), types.size(), style, wxDefaultPosition, wxDefaultSize,
                                "filedlg");
    dialog.SetMessage(message);
    if (!defaultName.empty())
        dialog.SetFilename(defaultName);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The bytes of the name picked, whatever their encoding.
    path = FileNameString(ChosenPath(dialog));
    return true;
}

// On cancel it returns false and does not touch answer. An OK with an empty field returns true
// with an empty answer, so a caller that needs text has to check for that itself.
bool DesignFramePrompts::AskText(const wxString& prompt, const wxString& caption, const wxString& proposal,
                                 wxString& answer)
{
    wxTextEntryDialog dialog(nullptr, prompt, caption, proposal, wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    answer = dialog.GetValue();
    return true;
}

// True means OK was pressed. OnReset takes that as the operator's agreement to quit and closes the
// window without the usual questions.
bool DesignFramePrompts::RunResetDialog(wxWindow* parent)
{
    ResetTintoraDlg dialog(parent, 10000, Tr("Reset Tintora"));
    return dialog.ShowModal() == wxID_OK;
}

// ---------------------------------------------------------------------------
// Status bar with controls, window trees.

wxStatusBarWithControls::wxStatusBarWithControls(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name)
{
    Bind(wxEVT_SIZE, &wxStatusBarWithControls::OnSize, this);
}

wxStatusBarWithControls::~wxStatusBarWithControls() = default;

// Places the child controls over the fields, the first child in field 0, the next in field 1 and
// so on. The children are collected at the first size event that finds some, because none exist
// yet when the bar is constructed.
void wxStatusBarWithControls::OnSize(wxSizeEvent& event)
{
    // A handler added with Bind runs before the base class's own, so without Skip the status bar's
    // own size handling would not run.
    event.Skip();
    const int fields = GetFieldsCount();
    if (!m_bBuilt && !GetChildren().empty()) {
        for (wxWindow* child : GetChildren())
            m_children.push_back(child);
        // The list is taken once. A child created after this point is not placed by this method,
        // and a child destroyed later would leave a stale pointer in the list.
        m_bBuilt = true;
        if (static_cast<int>(m_children.size()) > fields)
            SetFieldsCount(static_cast<int>(m_children.size()));
        // Fields without a control get a null entry, which the loop below skips. With the gauge as
        // the only child and two fields the list becomes the gauge and a null, so field 1 stays
        // free for text.
        while (static_cast<int>(m_children.size()) < fields)
            m_children.push_back(nullptr);
    }
    for (int i = 0; i < fields && i < static_cast<int>(m_children.size()); ++i) {
        if (!m_children[static_cast<std::size_t>(i)])
            continue;
        wxRect rect;
        // The control is kept 2 pixels inside the field on each side: a field of 100 by 20 holds a
        // control of 96 by 16.
        if (GetFieldRect(i, rect))
            m_children[static_cast<std::size_t>(i)]->SetSize(rect.Deflate(2));
    }
}

// ---------------------------------------------------------------------------
// The display profile.

ICCProfilePtr ReadDisplayProfile()
{
    // Opens a connection of its own, separate from the toolkit's, using the DISPLAY setting of the
    // environment. From here on the way out has to pass XCloseDisplay. Null is returned when there
    // is no X server to reach and when no usable profile is found.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    ICCProfilePtr profile;
    // True asks for the atom only if it exists already. If no client has ever named this property
    // the result is None, and there is nothing to read.
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        // Stays null if the call fails, so the release below can test it alone. The profile is
        // accepted only in 8-bit items, where count is the number of bytes, and only if nothing is
        // left over in after, since a truncated profile would be useless.
        unsigned char* data = nullptr;
        // At most 64 MB of profile (the length is counted in 32-bit units).
        if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 16L * 1024 * 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 8 && count > 0 && after == 0) {
            // The bytes are copied because the buffer belongs to Xlib and is freed a few lines
            // below, while the profile lives on in the shared vector.
            auto bytes = std::make_shared<std::vector<unsigned char>>(data, data + count);
            profile = std::make_shared<ICCProfile>("_ICC_PROFILE", bytes, bytes->size());
        }
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return profile;
}

// ---------------------------------------------------------------------------
// Construction.

ZentroProcessorFrame::ZentroProcessorFrame(DesignFrameServices& services, wxWindow* parent, wxWindowID id,
                                           const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : m_services(services)
{
    // Must come before Create, which builds the controls and already reads values set here, such
    // as the TIFF flag for the check item in the testing menu.
    Init();
    Create(parent, id, title, pos, size, style);
}

ZentroProcessorFrame::~ZentroProcessorFrame()
{
    // A running series ends before the window it drives goes.
    m_inkUsageTest.reset();
    // The host goes after the test that was started with it, so the test can still reach it while
    // it ends.
    m_inkUsageHost.reset();
    SetDropTarget(nullptr);
    // The placement entries let go of the placement state's values before
    // it goes (they would report the values going away into it).
    for (int id : {ID_PS_SCALE_H, ID_PS_SCALE_V, ID_PS_SIZE_H, ID_PS_SIZE_V, ID_PS_POSITION_H, ID_PS_POSITION_V}) {
        // Unbinding comes before Detach, so a text event raised by the detaching itself does not
        // reach OnPlacementText while the frame is being taken down. The ids must match the list
        // bound in BindEvents.
        Unbind(wxEVT_TEXT, &ZentroProcessorFrame::OnPlacementText, this, id);
        if (m_SettingsPanel)
            if (QuantityEdit* edit = m_SettingsPanel->GetPlacementEntry(id))
                edit->Detach();
    }
    if (m_pItemInfo)
        m_pItemInfo->ReleaseItem();
    m_pItemInfo.reset();
}

// Sets the values Create depends on. The prompts point at an object inside the frame until
// something else is put there; the pointer does not own its target.
void ZentroProcessorFrame::Init()
{
    m_pPrompts = &m_defaultPrompts;
    m_nPendingImageBackground = -1;
    m_bFromRunRequest = false;
    m_bOutputTiffFiles = false;
    m_bAutoBlackTextile = false;
}

// The second half of construction. Controls come first, since the size is worked out from their
// sizer; only then is the window sized and centred, and the display profile read.
bool ZentroProcessorFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                  const wxSize& size, long style)
{
    wxFrame::Create(parent, id, title, pos, size, style, "frame");
    SetIcon(GetIconResource(wxS("Main icon")));
    CreateControls();
    if (GetSizer()) {
        // The window opens as tall as the side panel's contents (within the
        // screen) but may get as short as a small screen needs: then the
        // side panel scrolls, and the print buttons and the status bar stay
        // on the screen. The client area is what is sized: a window
        // manager's frame is not known yet, and an outer size set now would
        // be kept when it arrives, taking the frame off the side panel.
        GetSizer()->SetSizeHints(this);
        // Taken between two calls of SetSizeHints: the first fits the window to the full contents,
        // and this remembers that size. The second, made after the side panel's minimum height has
        // dropped to 150, lowers the smallest size the window may have.
        const wxSize full = GetClientSize();
        m_pSideScroll->SetMinSize(wxSize(-1, kShortestSidePanel));
        GetSizer()->SetSizeHints(this);
        const int display = wxDisplay::GetFromWindow(this);
        const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        // Each side is limited separately. With contents of 900 by 1200 on a screen area of 1920
        // by 1040 the client area becomes 900 by 1040, and the side panel scrolls for the rest. A
        // window not yet on a display is measured against the first one.
        SetClientSize(wxSize(std::min(full.x, area.width), std::min(full.y, area.height)));
    }
    Centre(wxBOTH);
    CaptureDisplayProfile();
    return true;
}

// A display without a profile leaves the one held by the services as it is; null is not stored
// over it.
void ZentroProcessorFrame::CaptureDisplayProfile()
{
    if (ICCProfilePtr profile = ReadDisplayProfile())
        m_services.SetDisplayProfile(profile);
}

// Only builds the items; BindEvents connects them by id. The text after the tab in a label is the
// keyboard shortcut, so a translation has to keep it in a form the toolkit can parse.
void ZentroProcessorFrame::CreateMenus()
{
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_NEW, Tr("&New design\tCtrl-N"));
    file->Append(wxID_OPEN, Tr("&Open design\tCtrl-O"));
    file->Append(wxID_SAVE, Tr("&Save design\tCtrl-S"));
    file->Append(wxID_SAVEAS, Tr("Save design &as..."));
    file->Append(wxID_PRINT, Tr("&Print design\tCtrl-P"));
    file->AppendSeparator();
    file->Append(ID_LOAD_TEMPLATE, Tr("Load &template...\tCtrl-T"));
    file->Append(ID_SAVE_TEMPLATE, Tr("Save as temp&late..."));
    file->AppendSeparator();
    file->Append(ID_PLACE_IMAGE, Tr("Place &image..\tCtrl-I"));
    file->AppendSeparator();
    file->Append(wxID_EXIT, Tr("E&xit\tCtrl-Q"));
    bar->Append(file, Tr("&File"));
    auto* view = new wxMenu;
    view->Append(ID_MANAGE_PRINTERS, Tr("Manage &printers..."));
    view->Append(ID_MANAGE_COLOR, Tr("Manage &color..."));
    view->Append(ID_MANAGE_GROUPS, Tr("Manage printer &groups..."));
    view->Append(ID_SHOW_LANGUAGES, Tr("Show &languages..."));
    bar->Append(view, Tr("&View"));
    auto* window = new wxMenu;
    window->Append(ID_SHOW_QUEUE, Tr("Show queue manager\tCtrl-2"));
    bar->Append(window, Tr("&Window"));
    auto* help = new wxMenu;
    help->Append(wxID_RESET, Tr("Reset Tintora..."));
    help->AppendSeparator();
    help->Append(wxID_ABOUT, Tr("About Tintora"));
    bar->Append(help, Tr("&Help"));
    SetMenuBar(bar);
}

// Needs the menu bar from CreateMenus, to which it appends. Its items take ids from the toolkit,
// so they are bound here, where the ids are known, and not in BindEvents.
void ZentroProcessorFrame::CreateTestingMenu()
{
    Settings& settings = m_services.Base().GetProgramSettings();
    if (!settings.FindItem("enable_testing_menu"))
        return;
    auto* testing = new wxMenu;
    const wxString tiffFolder =
        ShownText((m_services.Base().GetUserDataFolder() / "print jobs" / "TIFF").string());
    wxMenuItem* tiff = testing->AppendCheckItem(wxID_ANY, "Output TIFF files",
                                                "Writes TIFF files into \"" + tiffFolder + "\"");
    tiff->Check(m_bOutputTiffFiles);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnOutputTiff, this, tiff->GetId());
    // With an error code the file test returns false instead of throwing when the folder cannot be
    // read, and the item for the ink usage tests is then left out.
    boost::system::error_code ec;
    if (boost::filesystem::is_regular_file(boost::filesystem::path(InkUsageTestFolder()) / "cmyk_boxes.pdf", ec)) {
        wxMenuItem* run = testing->Append(wxID_ANY, "Run ink usage tests");
        m_nRunInkUsageTestsId = run->GetId();
        Bind(wxEVT_MENU, &ZentroProcessorFrame::OnRunInkUsageTests, this, run->GetId());
    }
    GetMenuBar()->Append(testing, "Testing");
}

// Builds the window from the outside in, then sets the state the controls show. The order matters:
// later steps read the print settings panel, the viewer and the item info created earlier, and the
// events are bound at the very end.
void ZentroProcessorFrame::CreateControls()
{
    CreateMenus();

    m_pStatusBar = new wxStatusBarWithControls(this, ID_STATUS_BAR, wxSTB_SIZEGRIP | wxNO_BORDER, "statusBar");
    m_pStatusBar->SetFieldsCount(2);
    SetStatusBar(m_pStatusBar);
    m_pGauge = new wxGauge(m_pStatusBar, ID_GAUGE, 100, wxDefaultPosition, wxDefaultSize,
                           wxGA_HORIZONTAL | wxGA_SMOOTH | wxNO_BORDER, wxDefaultValidator, "gauge");
    m_pGauge->SetValue(0);

    // The viewer's sizer has proportion 1 and the side panel 0, so extra width goes to the viewer
    // and the side panel keeps the width of its contents.
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(top);
    auto* grid = new wxGridSizer(1, 0, 0);
    top->Add(grid, 1, wxEXPAND, 0);
    m_pViewer = new Viewer::wxViewer(this, ID_VIEWER, wxDefaultPosition, wxSize(500, -1),
                                     wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel");
    grid->Add(m_pViewer, 0, wxEXPAND, 0);
    m_pSidePanel = new wxPanel(this, ID_SIDE_PANEL, wxDefaultPosition, wxDefaultSize,
                               wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel");
    top->Add(m_pSidePanel, 0, wxEXPAND, 0);

    // The side panel: the display controls and the print settings scroll,
    // the print buttons below them stay in view.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_pSidePanel->SetSizer(outer);
    m_pSideScroll = new SidePanelScroll(m_pSidePanel);
    outer->Add(m_pSideScroll, 1, wxEXPAND, 0);
    // Parent for the controls that scroll. The print buttons are children of m_pSidePanel instead,
    // which is what keeps them out of the scrolled area; a control given the wrong parent would be
    // laid out in the wrong window.
    wxWindow* const sidePanel = m_pSideScroll;
    auto* side = new wxBoxSizer(wxVERTICAL);
    sidePanel->SetSizer(side);
    auto* box = new wxStaticBoxSizer(new wxStaticBox(sidePanel, wxID_ANY, wxEmptyString), wxVERTICAL);
    side->Add(box, 0, wxEXPAND | wxALL, 5);
    auto* cells = new wxFlexGridSizer(2, 0, 0);
    cells->AddGrowableCol(1);
    box->Add(cells, 1, wxEXPAND);
    cells->Add(new wxStaticText(sidePanel, wxID_STATIC, Tr("View:  ")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString initial;
    initial.Add(Tr("Color layer"));
    initial.Add(Tr("Underbase layer"));
    m_pViewChoice = new wxControlWithItemsAndType<wxChoice, Viewer::Key>(
        sidePanel, ID_VIEW_CHOICE, wxDefaultPosition, wxDefaultSize, initial, 0, wxDefaultValidator, "choice");
    m_pViewChoice->Disable();
    cells->Add(m_pViewChoice, 0, wxALIGN_CENTER_VERTICAL);
    cells->Add(new wxStaticText(sidePanel, ID_TEXTILE_LABEL, Tr("Textile color:")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* textile = new wxBoxSizer(wxHORIZONTAL);
    m_pTextilePicker = new wxColourPickerCtrl(sidePanel, ID_TEXTILE_PICKER, wxColour(255, 255, 255, 255),
                                              wxDefaultPosition, wxDefaultSize, wxCLRP_DEFAULT_STYLE,
                                              wxDefaultValidator, "colourpicker");
    textile->Add(m_pTextilePicker, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_pTextileLabel = new wxStaticText(sidePanel, wxID_STATIC, Tr("Static text"));
    textile->Add(m_pTextileLabel, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    cells->Add(textile, 0, wxEXPAND);
    m_pOpacityLabel = new wxStaticText(sidePanel, ID_OPACITY_LABEL, Tr("Color layer opacity:"));
    cells->Add(m_pOpacityLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    m_pOpacitySlider = new wxSlider(sidePanel, ID_OPACITY_SLIDER, 100, 0, 100, wxDefaultPosition, wxDefaultSize,
                                    wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    cells->Add(m_pOpacitySlider, 1, wxEXPAND);
    m_pIccPreview = new wxCheckBox(sidePanel, ID_ICC_PREVIEW, Tr("Enable ICC preview"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "check");
    m_pIccPreview->SetValue(false);
    cells->Add(m_pIccPreview, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cells->AddSpacer(0);

    m_SettingsPanel = new PrintSettings(sidePanel, ID_SETTINGS_PANEL, wxDefaultPosition, wxDefaultSize,
                                        wxTAB_TRAVERSAL | wxNO_BORDER);
    side->Add(m_SettingsPanel, 0, wxEXPAND);
    // The printer list fills itself from the shared printer list.
    m_SettingsPanel->GetPrinterChoice()->Enable();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(buttons, 0, wxEXPAND);
    // A stretching spacer with proportion 1 takes up the free width and pushes the buttons to the
    // right edge.
    buttons->Add(5, 5, 1);
    auto* toFile = new wxButton(m_pSidePanel, ID_PRINT_TO_FILE, Tr("Print to File"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "button");
    toFile->Hide();
    toFile->Disable();
    buttons->Add(toFile, 0, wxALL, 5);
    // Has the same id as the Print menu item, so OnPrintDesign serves both, and OnUpdatePrint
    // enables or disables both by one rule.
    buttons->Add(new wxButton(m_pSidePanel, wxID_PRINT, Tr("&Print")), 0, wxALL, 5);
    buttons->Add(5, 5, 0);

    CreateTestingMenu();
    m_pOpacityLabel->Hide();
    m_pOpacitySlider->Hide();
    SetDropTarget(new MyDropTarget(this));

    // Views: no grid behind the combined views; the multi-views.
    using namespace DesignViews;
    m_pViewer->ShowViewGrid(Combined(), false);
    m_pViewer->ShowViewGrid(WhiteScreen(), false);
    // Registers a view made of several others: name is the combined view, main the view it is
    // based on and more the views shown with it. ColorUnderbaseCombined, for instance, is Main
    // with BackingWhite and Combined.
    auto multi = [this](const Viewer::Key& name, const Viewer::Key& main, std::vector<Viewer::Key> more) {
        Viewer::MultiViewDescription d;
        d.m_rsMainView = main;
        d.m_vViewNames = std::move(more);
        m_pViewer->SetMultiView(name, d);
    };
    multi(ColorUnderbase(), Main(), {BackingWhite()});
    multi(ColorCombined(), Main(), {Combined()});
    multi(UnderbaseCombined(), BackingWhite(), {Combined()});
    multi(UnderbaseWhiteScreen(), BackingWhite(), {WhiteScreen()});
    multi(ColorUnderbaseCombined(), Main(), {BackingWhite(), Combined()});

    // Set before the design below is filled in, because its preview background and its background
    // text are both taken from TextileRgb().
    SetTextileColor(*wxWHITE);
    ApplyDisplaySettings();
    m_pRenderer = std::make_shared<ZentroRenderer>();
    m_pViewer->AddRenderer(m_pRenderer);

    m_pItemInfo = std::make_shared<ItemInfo>(this);
    UpdateSizeBindings();
    // The check box is the source for the lock at start. The item info, the viewer and, further
    // down, the current design all get the same value, and they have to agree or dragging and
    // typing would scale differently.
    m_pItemInfo->m_bScaleLock = m_SettingsPanel->GetScaleLockCheck()->GetValue();
    m_pViewer->SetKeepAspect(m_pItemInfo->m_bScaleLock);
    // With no platen selected in the list the size falls back to the one in the job settings, so
    // the viewer has a medium size either way.
    if (m_SettingsPanel->GetPlatenChoice()->GetSelectedValue())
        m_pViewer->SetMediumSize(m_SettingsPanel->GetPlatenChoice()->GetSelectedValue()->Size);
    else
        m_pViewer->SetMediumSize(m_SettingsPanel->GetJobSettings().PlatenSize);

    if (!m_pCurrentDesign)
        m_pCurrentDesign = std::make_shared<DesignSettings>();
    if (!m_pLoadedDesign)
        m_pLoadedDesign = std::make_shared<DesignSettings>();
    // Runs before the job settings are copied into the current design, so that the design starts
    // from the model's defaults.
    m_SettingsPanel->ApplyModelDefaults(true);
    {
        ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
        SetPreviewBackground(s, TextileRgb());
        m_pCurrentDesign->JobSettings = s;
        m_pCurrentDesign->ScaleLocked = m_pItemInfo->m_bScaleLock;
        m_pCurrentDesign->Background.Text = HtmlColour(TextileRgb());
    }
    // A design object of its own, copied once the defaults are complete. Sharing the pointer
    // instead would make each edit of the current design change the default too.
    m_pDefaultDesign = std::make_shared<DesignSettings>(*m_pCurrentDesign);
    m_sWindowTitle = Tr("Tintora");
    SetTitle(m_sWindowTitle);
    SetPreviewItem(nullptr);
    TransferDataToWindow();
    m_renderTimer.SetOwner(this);
    // Last, so that events the controls raise while they are being filled above do not reach
    // handlers that expect a finished window.
    BindEvents();
}

// To be called when the contents of the side panel change size. The cached best size is dropped
// first, the frame then shares out the width, and only after that can the scrolled part work out
// its inner height and place its controls.
void ZentroProcessorFrame::LayOutSidePanel()
{
    // The side panel takes its width from the frame's layout (laying out
    // the panel alone clipped wider contents at its edge); its scrolled part
    // then takes the height of its contents.
    m_pSideScroll->InvalidateBestSize();
    Layout();
    m_pSideScroll->FitInside();
    m_pSideScroll->Layout();
}

// Connects menu items, buttons and settings controls by id. A handler bound without an id receives
// that kind of event from any control below the frame that lets it pass up, which is how one
// OnScroll and one OnRenderTimer get theirs.
void ZentroProcessorFrame::BindEvents()
{
    Bind(wxEVT_CLOSE_WINDOW, &ZentroProcessorFrame::OnClose, this);
    Bind(wxEVT_IDLE, &ZentroProcessorFrame::OnIdle, this);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnNewDesign, this, wxID_NEW);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnOpenDesign, this, wxID_OPEN);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnSaveDesign, this, wxID_SAVE);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnSaveDesignAs, this, wxID_SAVEAS);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnLoadTemplate, this, ID_LOAD_TEMPLATE);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnSaveTemplate, this, ID_SAVE_TEMPLATE);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnPlaceImage, this, ID_PLACE_IMAGE);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdateSave, this, wxID_SAVE);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdateSaveAs, this, wxID_SAVEAS);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnPrintDesign, this, wxID_PRINT);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnPrintDesign, this, wxID_PRINT);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdatePrint, this, wxID_PRINT);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnPrintToFile, this, ID_PRINT_TO_FILE);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdatePrintToFile, this, ID_PRINT_TO_FILE);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnExit, this, wxID_EXIT);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnPrinterConfiguration, this, ID_MANAGE_PRINTERS);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnColorConfiguration, this, ID_MANAGE_COLOR);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnPrinterGroups, this, ID_MANAGE_GROUPS);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnLanguages, this, ID_SHOW_LANGUAGES);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnShowQueue, this, ID_SHOW_QUEUE);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnReset, this, wxID_RESET);
    Bind(wxEVT_MENU, &ZentroProcessorFrame::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnViewChoice, this, ID_VIEW_CHOICE);
    Bind(wxEVT_COLOURPICKER_CHANGED, &ZentroProcessorFrame::OnTextileColour, this, ID_TEXTILE_PICKER);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdateOpacity, this, ID_OPACITY_SLIDER);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnIccPreview, this, ID_ICC_PREVIEW);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdateIccPreview, this, ID_ICC_PREVIEW);
    Bind(wxEVT_SCROLL_THUMBTRACK, &ZentroProcessorFrame::OnScroll, this);
    Bind(wxEVT_SCROLL_THUMBRELEASE, &ZentroProcessorFrame::OnScroll, this);
    Bind(wxEVT_SCROLL_CHANGED, &ZentroProcessorFrame::OnScroll, this);
    Bind(Viewer::EVT_VIEWER, &ZentroProcessorFrame::OnViewerEvent, this);
    Bind(wxEVT_TIMER, &ZentroProcessorFrame::OnRenderTimer, this);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &ZentroProcessorFrame::OnNotebookPage, this, ID_PS_NOTEBOOK);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnPlaten, this, ID_PS_PLATEN);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnQuality, this, ID_PS_COLOR_QUALITY);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnQuality, this, ID_PS_WHITE_QUALITY);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnColorReset, this, ID_PS_COLOR_RESET);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnContentBased, this, ID_PS_CONTENT_BASED);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnWhiteReset, this, ID_PS_WHITE_RESET);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnScaleLock, this, ID_PS_SCALE_LOCK);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnRotate, this, ID_PS_ROTATE_LEFT);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnRotate, this, ID_PS_ROTATE_RIGHT);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnCenter, this, ID_PS_CENTER_H);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnCenter, this, ID_PS_CENTER_V);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnApply, this, ID_PS_APPLY);
    Bind(wxEVT_UPDATE_UI, &ZentroProcessorFrame::OnUpdateApply, this, ID_PS_APPLY);
    // The destructor unbinds exactly these six ids; an entry added here needs adding there as
    // well.
    for (int id : {ID_PS_SCALE_H, ID_PS_SCALE_V, ID_PS_SIZE_H, ID_PS_SIZE_V, ID_PS_POSITION_H, ID_PS_POSITION_V})
        Bind(wxEVT_TEXT, &ZentroProcessorFrame::OnPlacementText, this, id);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnBackgroundChoice, this, ID_PS_IMAGE_BACKGROUND);
    Bind(wxEVT_BUTTON, &ZentroProcessorFrame::OnEyeDropper, this, ID_PS_EYE_DROPPER);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnUnderbase, this, ID_PS_UNDERBASE);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnUnderbaseOnly, this, ID_PS_UNDERBASE_ONLY);
    Bind(wxEVT_CHECKBOX, &ZentroProcessorFrame::OnHighlight, this, ID_PS_HIGHLIGHT);
    Bind(wxEVT_RADIOBUTTON, &ZentroProcessorFrame::OnInputProfileRadio, this, ID_PS_PROFILE_NONE);
    Bind(wxEVT_RADIOBUTTON, &ZentroProcessorFrame::OnInputProfileRadio, this, ID_PS_PROFILE_EMBEDDED);
    Bind(wxEVT_RADIOBUTTON, &ZentroProcessorFrame::OnInputProfileRadio, this, ID_PS_PROFILE_CHOSEN);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnInputProfileChoice, this, ID_PS_PROFILE_CHOICE);
    Bind(wxEVT_CHOICE, &ZentroProcessorFrame::OnIntent, this, ID_PS_INTENT);
    Bind(wxEVT_THREAD, &ZentroProcessorFrame::OnPostedOpenImage, this);
}

// ---------------------------------------------------------------------------
// Prompts.

int ZentroProcessorFrame::Ask(const wxString& text, const wxString& caption, long style)
{
    return m_pPrompts->Message(nullptr, text, caption, style);
}

void ZentroProcessorFrame::ShowPanelMessage(const wxString& text, const wxString& caption)
{
    Ask(text, caption, wxOK | wxCENTRE);
}

bool ZentroProcessorFrame::ChooseFile(const wxString& message, const std::vector<FileType>& types, long style,
                                      const wxString& defaultName, wxString& path)
{
    return m_pPrompts->ChooseFile(this, message, types, style, defaultName, path);
}

// Repeats the dialog until a name is settled. On true, path holds the name with its extension. On
// false it may hold a name from an earlier round that was turned down, so use it only after true.
bool ZentroProcessorFrame::ChooseSaveFile(const wxString& message, const FileType& type,
                                          const wxString& defaultName, std::string& path)
{
    for (;;) {
        wxString chosen;
        if (!ChooseFile(message, {type}, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, defaultName, chosen))
            return false;
        const std::string typed = FileNameBytes(chosen);
        path = WithFileTypeExtension(typed, type.second.utf8_string());
        // The dialog asked about replacing the name as typed; the name with
        // its extension is asked about here.
        boost::system::error_code ec;
        // An unchanged name was already covered by the dialog's own overwrite question. The status
        // is that of a link itself, so a link whose target is gone counts as existing and is asked
        // about.
        if (path == typed || !fs::exists(fs::symlink_status(path, ec)))
            return true;
        if (Ask(wxString::Format(_("File '%s' already exists, do you really want to overwrite it?"),
                                 ShownText(path)),
                _("Confirm"), wxYES_NO | wxICON_QUESTION) == wxYES)
            return true;
    }
}

// Takes and returns UTF-8. A text without a translation comes back unchanged.
std::string ZentroProcessorFrame::Translate(const std::string& text) const
{
    return wxGetTranslation(wxString::FromUTF8(text.c_str())).utf8_string();
}

void ZentroProcessorFrame::LogError(const std::string& message)
{
    // The message is passed as an argument, not as the format, so a percent sign in it is printed
    // as it stands.
    wxLogError("%s", ShownText(message));
}

wxString ZentroProcessorFrame::GetStatusMessage() const
{
    return m_statusMessage;
}

// ---------------------------------------------------------------------------
// Idle, queue, close.

void ZentroProcessorFrame::AskToTrimCompletedJobs()
{
    // Once per run, at the first idle after the loader's rows are in (a
    // count taken earlier would be partial).
    if (m_bCompletedTrimAsked || m_bClosing)
        return;
    // Until the table exists and is loaded the method returns without marking the question as
    // asked, so the next idle event tries again.
    CompletedGrid::Table* completed = m_services.Base().GetCompletedJobs();
    if (!completed || !completed->IsLoaded())
        return;
    // Set before the question is shown. The box runs its own event loop, and an idle event in it
    // would otherwise come back here and ask a second time.
    m_bCompletedTrimAsked = true;
    const std::size_t rows = completed->GetModel().GetCount();
    long long limit = 0;
    if (!CompletedGrid::CompletedJobsExceedLimit(rows, m_services.Base().GetProgramSettings().FindItem("max_completed_jobs"), limit))
        return;
    // The numbered placeholders let a translation put the two counts in another order. Both values
    // are cast to int to match %d; 1200 rows against a limit of 1000 read as "1200 jobs" and
    // "(1000)".
    const wxString text = wxString::Format(
        Tr("You have %1$d jobs in the completed queue, which is more than the maximum number of jobs from the "
           "settings (%2$d).  Would you like to delete the excess jobs?"),
        static_cast<int>(rows), static_cast<int>(limit));
    if (Ask(text, Tr("Delete old completed jobs?"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxYES)
        completed->RemoveExcessRows(limit, true);
}

// Does work that has to wait until the event queue is empty: deferred calls first, then the
// question about old jobs, then an image waiting to be placed.
void ZentroProcessorFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!m_deferredCalls.empty()) {
        // The list is moved out before the loop, so a call that defers another adds it to the
        // emptied member list, not to the one being walked. That one runs at a later idle event.
        auto calls = std::move(m_deferredCalls);
        m_deferredCalls.clear();
        for (auto& call : calls)
            if (call.first)
                call.first->GetEventHandler()->ProcessEvent(*call.second);
    }
    AskToTrimCompletedJobs();
    std::string pending;
    {
        // The path may be set by another thread. Swapping takes it and clears the member in one
        // step, and the lock is released before OpenImage, which may take long or show a box.
        std::lock_guard<std::mutex> hold(m_pendingLock);
        pending.swap(m_sPendingImagePath);
    }
    if (!pending.empty())
        OpenImage(pending);
}

void ZentroProcessorFrame::OnPostedOpenImage(wxThreadEvent&)
{
    // Only wakes the idle processing, which places the pending image.
}

// Shows, raises, creates or hides the queue window. Windows are touched on the main thread only,
// so the shown state is also kept in an atomic flag that other threads can read.
void ZentroProcessorFrame::ShowQueueWindow(bool show)
{
    if (!wxThread::IsMain()) {
        // Only the main thread touches windows: post the menu command.
        if (*m_pQueueShown == show)
            return;
        wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, ID_SHOW_QUEUE));
        return;
    }
    if (show && ModalDialogs::Open() > 0) {
        // Asked for by the program itself (a print driver's job, the
        // Feedwell folders) while the operator has a box to answer: shown
        // over it, the window would hide it. It comes once the box is
        // closed.
        wxWeakRef<ZentroProcessorFrame> self(this);
        // The callback may run after this frame is gone, so it holds a weak reference and does
        // nothing once that is empty.
        ModalDialogs::WhenNoneOpen([self] {
            if (self)
                self->ShowQueueWindow(true);
        });
        return;
    }
    TintoraAppBase& base = m_services.Base();
    if (wxFrame* queue = base.GetQueueWindow()) {
        const bool wasShown = queue->IsShown();
        queue->Show(show);
        // Show does nothing for a window already visible, perhaps behind others, so it is brought
        // to the front instead.
        if (show && wasShown)
            queue->Raise();
        *m_pQueueShown = show;
        return;
    }
    // A request to hide must not create the window. OnClose relies on this when the queue was
    // never opened.
    if (!show)
        return;
    auto* queue = new QueueFrame(this, QueueFrame::ID_QUEUE_FRAME, Tr("Queue"), wxDefaultPosition,
                                 wxSize(600, 600));
    base.SetQueueWindow(queue);
    // The handlers hold the flag itself, not the frame. The queue window is a child of the frame
    // and can be destroyed with it, after the frame's own members are gone; the shared copy keeps
    // the flag alive until then.
    const std::shared_ptr<std::atomic<bool>> shown = m_pQueueShown;
    queue->Bind(wxEVT_SHOW, [shown](wxShowEvent& event) {
        event.Skip();
        *shown = event.IsShown();
    });
    queue->Bind(wxEVT_DESTROY, [shown, queue](wxWindowDestroyEvent& event) {
        event.Skip();
        // Destroy events travel up from child windows, so those of the controls inside the queue
        // window arrive here too. Only the window's own may clear the flag.
        if (event.GetEventObject() == queue)
            *shown = false;
    });
    queue->Move(GetPosition() + wxPoint(30, 30));
    queue->Show();
    *shown = true;
    m_services.TrackWindow("queue", queue);
}

bool ZentroProcessorFrame::HasQueueWindow() const
{
    return m_services.Base().GetQueueWindow() != nullptr;
}

void ZentroProcessorFrame::OnShowQueue(wxCommandEvent&)
{
    ShowQueueWindow(true);
}

// Returns true if the window may close. The design is asked about first, and Cancel there ends it;
// the question about jobs comes only if the queue holds any of the kind tested for below, running
// or waiting.
bool ZentroProcessorFrame::ConfirmQuit()
{
    if (ConfirmSaveDesign() == wxID_CANCEL)
        return false;
    bool printJobs = false;
    std::deque<Queue::JobPtr> running, pending;
    Queue::GetManager().GetJobs(&running, &pending);
    // Only jobs of type GUIPrintJob count. Jobs of other kinds in the queue do not hold up the
    // quit.
    for (const auto* list : {&running, &pending})
        for (const auto& job : *list)
            if (std::dynamic_pointer_cast<GUIPrintJob>(job))
                printJobs = true;
    if (!printJobs)
        return true;
    return Ask(Tr("You have jobs in the queue.  Are you sure you want to quit and cancel the jobs?"),
               Tr("Cancel jobs?"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxYES;
}

// Asks if the close may be refused, then shuts down in a fixed order: windows and viewer items,
// the queue, messaging, translations, and last the library files. Nothing before the point where
// m_bClosing is set stops any work, so a refusal up to there leaves the program running.
void ZentroProcessorFrame::OnClose(wxCloseEvent& event)
{
    // A second close event can arrive while the shutdown below lets events through. It must not
    // start the shutdown again.
    if (m_bClosing) {
        event.Skip();
        return;
    }
    // After the reset dialog's OK the quit was confirmed there already.
    const bool confirmed = m_bQuitConfirmed;
    // The confirmation holds for one close only. If it stayed set, a later ordinary close would
    // skip the questions.
    m_bQuitConfirmed = false;
    // ConfirmQuit runs only if the close can be refused and was not confirmed before. A forced
    // close asks nothing.
    if (event.CanVeto() && !confirmed && !ConfirmQuit()) {
        // A refused close keeps everything running; a reset asked for just
        // before is dropped with it.
        DropReset(PendingReset());
        event.Veto();
        return;
    }
    // Set before the progress box and the Yield, which both process events. AskToTrimCompletedJobs
    // tests it, so no question about old jobs appears during the shutdown.
    m_bClosing = true;
    m_services.SetStoppingState();
    wxProgressDialog progress(Tr("Shutting down..."), Tr("Shutting down -- please wait..."), 8, this,
                              wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    Hide();
    ShowQueueWindow(false);
    // Lets the hiding of the windows reach the screen before the slow steps below keep the main
    // thread busy.
    wxTheApp->Yield(true);
    // The item is released before the viewer deletes its items, so the item info does not hold on
    // to one that is being removed. UpdateSizeBindings afterwards brings the placement entries in
    // line with having no item.
    if (m_pItemInfo)
        m_pItemInfo->ReleaseItem();
    if (m_pViewer)
        for (const auto& item : m_pViewer->GetItems())
            m_pViewer->DeleteItem(item);
    UpdateSizeBindings();
    progress.Update(1);
    Queue::GetManager().Shutdown();
    progress.Update(2);
    Messaging::Shutdown();
    progress.Update(3);
    m_services.ReleaseTranslations();
    progress.Update(4);
    // The library files are shared with other running instances, so they are written only when
    // there is none. An empty folder name also means nothing is saved.
    if (!m_services.OtherInstanceRunning()) {
        // The three library files ("InkSets", "Profiles", "Curves"), each
        // replaced as a whole; one that did not read at start is kept.
        const fs::path folder = m_services.Base().GetUserDataFolder();
        if (!folder.empty())
            m_services.Base().GetLibraries().Save(folder);
        progress.Update(7);
    }
    // Reaches the box's maximum of 8 on both paths, with or without saving, and wxPD_AUTO_HIDE
    // makes it disappear there.
    progress.Update(8);
    event.Skip();
    // The toolkit deletes a top-level window later, from its list of pending objects, so the frame
    // is still valid for the rest of this handler.
    Destroy();
}

void ZentroProcessorFrame::OnExit(wxCommandEvent&)
{
    // Not forced, so OnClose can still ask its questions and refuse.
    Close(false);
}

void ZentroProcessorFrame::OnLanguages(wxCommandEvent&)
{
    m_services.ChooseLanguage();
}

void ZentroProcessorFrame::OnReset(wxCommandEvent&)
{
    if (m_pPrompts->RunResetDialog(this)) {
        // Must be set before Close, which runs OnClose before it returns. OnClose takes the flag,
        // clears it and skips ConfirmQuit.
        m_bQuitConfirmed = true;
        Close(false);
    }
}

void ZentroProcessorFrame::OnAbout(wxCommandEvent&)
{
    ShowAboutBox(this);
}

void ZentroProcessorFrame::OnOutputTiff(wxCommandEvent& event)
{
    m_bOutputTiffFiles = event.IsChecked();
}

// ---------------------------------------------------------------------------
// The factory.

namespace {

class AppServices final : public DesignFrameServices {
public:
    // The application object has to exist and derive from TintoraAppBase before this is called.
    TintoraAppBase& Base() override { return *dynamic_cast<TintoraAppBase*>(wxTheApp); }
    ICCProfilePtr GetDisplayProfile() const override { return m_profile; }
    void SetDisplayProfile(const ICCProfilePtr& profile) override { m_profile = profile; }

private:
    ICCProfilePtr m_profile;
};

} // namespace

// Does not take ownership. Frames already built keep the services they were given; the change
// affects those CreateDesignWindow builds afterwards. Null brings the built-in services back at
// the next such call.
void SetDesignFrameServices(DesignFrameServices* services)
{
    g_services = services;
}

// Builds a frame without a parent, on the services passed in, which must outlive it. The frame is
// not deleted by the caller: closing it ends in Destroy.
ZentroProcessorFrame* CreateDesignFrame(DesignFrameServices& services, wxWindowID id, const wxString& title)
{
    return new ZentroProcessorFrame(services, nullptr, id, title);
}

DesignWindow* CreateDesignWindow(wxWindowID id, const wxString& title)
{
    if (!g_services) {
        // Created at the first call that needs it and kept until the program ends, so later frames
        // share it along with the display profile stored in it.
        static AppServices fallback;
        g_services = &fallback;
    }
    return CreateDesignFrame(*g_services, id, title);
}

} // namespace Velbrook
