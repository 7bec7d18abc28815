// The design window's designs: save prompt, modification check, new
// design, design and template files, placing images, the data transfer,
// run requests and the print command's view of the window.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/spinctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "gui/app/app_base.h"
#include "gui/design/design_files.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "gui/design/zentro_image.h"
#include "jobs/file_manager.h"
#include "jobs/queue_manager.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "widgets/quantity_control.h"

#include "gui_text.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace fs = boost::filesystem;

namespace {

// A text to show: it may name a file whose name is no UTF-8.
wxString U(const std::string& text)
{
    return ShownText(text);
}

// Placeholders are numbered ("%1$s"), so a translation can put them in another order; args must
// keep the order of the numbers. The result is raw text and goes through U() before it is shown in
// a dialog.
std::string Format(const wxString& format, const std::vector<std::string>& args)
{
    return FormatPositional(format.utf8_string(), args);
}

// stat() follows symbolic links, so a link to a regular file passes, while folders and devices are
// refused. error is written only on failure; on success it keeps what it held, which is why
// callers start with an empty one.
bool IsRegularFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // errno is read straight after the failed call, before another library call can overwrite
        // it.
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = Tr("Not a regular file").utf8_string();
        return false;
    }
    return true;
}

FileType DesignType()
{
    return FileType(Tr("Tintora design files"), "*.qvd");
}

FileType TemplateType()
{
    return FileType(Tr("Tintora template files"), "*.qvt");
}

// -1 marks "no point chosen". TransferDataToWindow tests the horizontal value for it, and
// ClearDesign writes the same marker in pixels.
Dimension NoAlphaPoint()
{
    return Dimension(-1.0, -1.0, Quantity::QUnit(Quantity::Point));
}

} // namespace

// ---------------------------------------------------------------------------
// The design on screen.

Rgb ZentroProcessorFrame::TextileRgb() const
{
    const wxColour c = GetTextileColour();
    return Rgb{{c.Red(), c.Green(), c.Blue()}};
}

wxColour ZentroProcessorFrame::GetTextileColour() const
{
    // White stands in as long as there is no picker.
    return m_pTextilePicker ? m_pTextilePicker->GetColour() : *wxWHITE;
}

std::shared_ptr<ZentroImage> ZentroProcessorFrame::GetPlacedImage() const
{
    if (!m_pItemInfo)
        return nullptr;
    // The cast gives null for an item of another type as well as for no item, so callers have to
    // test the result.
    return std::dynamic_pointer_cast<ZentroImage>(m_pItemInfo->GetItem());
}

std::string ZentroProcessorFrame::GetItemPath() const
{
    auto item = GetPlacedImage();
    return item ? item->GetPath() : std::string();
}

// Builds a record from the live state and compares it with m_pLoadedDesign, the state last loaded
// or saved, which must be set. It reads the panel's settings, not its fields, so
// TransferDataFromWindow has to run first, as ConfirmSaveDesign does.
bool ZentroProcessorFrame::IsDesignModified() const
{
    DesignSettings current;
    current.JobSettings = m_SettingsPanel->GetJobSettings();
    current.ScaleLocked = m_pItemInfo->m_bScaleLock;
    current.Background.Text = HtmlColour(TextileRgb());
    current.FilePath = GetItemPath();
    // Turns a colour text into numbers. wxColour reads names as well as hex forms, so "white" and
    // "#FFFFFF" both give 255, 255, 255. A text it cannot read returns false and leaves out
    // untouched.
    auto parse = [](const std::string& text, Rgb& out) {
        wxColour c;
        if (!c.Set(U(text)))
            return false;
        out = Rgb{{c.Red(), c.Green(), c.Blue()}};
        return true;
    };
    // The namespace has to be named: the plain name would find this method, which hides the free
    // function.
    return Velbrook::IsDesignModified(*m_pLoadedDesign, current, parse);
}

// wxID_CANCEL means the caller must stop; wxID_YES (saved) and wxID_NO (not saved, or nothing to
// save) both let it go on. A design with a file is asked about only if it was changed; one without
// a file is asked about whenever an item is placed.
int ZentroProcessorFrame::ConfirmSaveDesign()
{
    if (!HasItem())
        return wxID_NO;
    wxString question;
    if (!m_sDesignPath.empty()) {
        // Without this transfer, edits still in the fields would be missed by the comparison. A
        // field that fails its check counts as a cancel, so the design is not dropped.
        if (!TransferDataFromWindow())
            return wxID_CANCEL;
        if (IsDesignModified())
            question = U(Format(Tr("Do you want to save changes to \"%s\" first?"), {m_sDesignPath}));
    } else {
        question = Tr("Do you want to save your design first?");
    }
    if (question.empty())
        return wxID_NO;
    const int answer = Ask(question, Tr("Save design?"), wxYES_NO | wxCANCEL | wxICON_QUESTION);
    // A design without a path asks for a name. A save that was cancelled or failed becomes
    // wxID_CANCEL, otherwise the caller would discard work that never reached the disk.
    if (answer == wxYES)
        return SaveDesign(m_sDesignPath.empty()) == wxID_OK ? wxID_YES : wxID_CANCEL;
    if (answer == wxNO)
        return wxID_NO;
    return wxID_CANCEL;
}

// Takes the image away and resets what belongs to it in the settings, the placement and the
// viewer. The design's path and the window title are left alone; callers that start another design
// reset those themselves.
void ZentroProcessorFrame::ClearDesign()
{
    // The placement goes back to its defaults even when no image is
    // placed: the settings may still hold one (those of the last design,
    // which NewDesign reloads, or a run request's), and the next image
    // would take its size and position from them instead of being placed
    // at its own size, centred.
    if (HasItem()) {
        // This local pointer keeps the item alive after ReleaseItem, so that it can still be
        // handed to the viewer for removal.
        auto item = m_pItemInfo->GetItem();
        m_pItemInfo->ReleaseItem();
        if (auto placed = std::dynamic_pointer_cast<Viewer::Item>(item))
            m_pViewer->DeleteItem(placed);
    }
    // A reference: the changes below go straight into the panel's settings.
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.OutputSize = Dimension(0.0, 0.0, Quantity::QUnit(Quantity::Inch));
    s.Position = Dimension(0.0, 0.0, Quantity::QUnit(Quantity::Inch));
    m_pItemInfo->m_bScaleLock = m_pCurrentDesign->ScaleLocked;
    m_pViewer->SetKeepAspect(m_pItemInfo->m_bScaleLock);
    m_nPendingImageBackground = -1;
    // The points are kept per image background. Left in place, TransferDataFromWindow would give
    // the old image's point to the next image.
    m_alphaPoints.clear();
    m_SettingsPanel->SetRotation(0);
    s.Rotation = 0;
    s.ImageBackground = 0;
    // With -1 here, the transfer at the end does not put a point back into the map just emptied.
    s.AlphaPoint = Dimension(-1.0, -1.0, Quantity::QUnit(Quantity::Pixels));
    s.AlphaTolerance = 0;
    m_pItemInfo->m_pDisplayParams.reset();
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    // The input profile belongs to the image and goes with it: the choice
    // (embedded or chosen, and the chosen file) and the profile the render
    // parameters hold, with the image's document. The next image gets its
    // own when it arrives (ConfigureInputProfile); its first render would
    // otherwise attach the old one to its pixels (an RGB image's profile on
    // a CMYK image fails its preview).
    s.ICCHandling = ZentroJobSettings::kICCNone;
    s.ICCProfilePath.clear();
    MakeUnique(m_pItemInfo->m_pRenderParams);
    if (ZentroImageParams* my = GetImageParams(m_pItemInfo->m_pRenderParams.get())) {
        my->m_pDocument.reset();
        my->SetInputProfile(nullptr);
    }
    SetPreviewItem(nullptr);
    // Comes last: besides showing the reset values, it copies the zero position and size from the
    // settings into m_pItemInfo, which is not done above.
    TransferDataToWindow();
}

// Starts from m_pCurrentDesign, the design last loaded or saved or the template last used, so a
// loaded template also shapes later new designs. The whole settings block is copied after
// ClearDesign and so replaces the values reset there. Asking about unsaved work is the caller's
// part.
void ZentroProcessorFrame::NewDesign()
{
    ClearDesign();
    m_sDesignPath.clear();
    SetTitle(m_sWindowTitle);
    if (m_pCurrentDesign) {
        m_SettingsPanel->GetJobSettings() = m_pCurrentDesign->JobSettings;
        TransferDataToWindow();
    }
    m_bFromRunRequest = false;
    // Comes last, when the window has already been emptied and its flag reset.
    m_services.ServePendingRunRequest();
}

void ZentroProcessorFrame::ApplyDefaultDesign()
{
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s = m_pDefaultDesign->JobSettings;
    // The assignment above replaced the whole block, prices included, so the application's current
    // ink prices are put in after it.
    s.InkPrices = m_services.Base().GetJobInkPrices();
    m_SettingsPanel->ApplyModelDefaults(true);
    m_pItemInfo->m_bScaleLock = m_pDefaultDesign->ScaleLocked;
    m_pViewer->SetKeepAspect(m_pItemInfo->m_bScaleLock);
    SetTextileColorText(m_pDefaultDesign->Background.Text);
    m_nPendingImageBackground = -1;
    m_alphaPoints.clear();
    TransferDataToWindow();
}

// Sets the title only, from the last part of the path: "/work/logo.qvd" shows "logo.qvd".
// m_sDesignPath is set or emptied by the callers.
void ZentroProcessorFrame::SetDesignName(const std::string& path)
{
    SetTitleName(fs::path(path).filename().string());
}

void ZentroProcessorFrame::SetTitleName(const std::string& name)
{
    SetTitle(U(DesignTitle(Tr("%2$s - %1$s").utf8_string(), m_sWindowTitle.utf8_string(), name)));
}

// ---------------------------------------------------------------------------
// Data transfer.

bool ZentroProcessorFrame::TransferDataFromWindow()
{
    // Both results are taken before they are combined, so the panel is transferred even when the
    // frame's own transfer fails.
    const bool a = wxFrame::TransferDataFromWindow();
    const bool b = m_SettingsPanel->TransferDataFromWindow();
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.OnlyPrintUnderbase = m_SettingsPanel->GetUnderbaseOnlyCheck()->GetValue();
    s.GenerateHighlight = m_SettingsPanel->GetHighlightCheck()->GetValue();
    // While an item is placed, m_pItemInfo holds the true position and size. Without one, the
    // settings keep theirs, for instance those of a loaded design.
    if (HasItem()) {
        s.Position = m_pItemInfo->m_position;
        s.OutputSize = m_pItemInfo->m_size;
    }
    m_pItemInfo->m_bScaleLock = m_SettingsPanel->GetScaleLockCheck()->GetValue();
    m_pViewer->SetKeepAspect(m_pItemInfo->m_bScaleLock);
    // Each background remembers its own point. If 2 has one and 3 has none, choosing 3 stores -1,
    // -1 and going back to 2 brings its point back. The lookup follows the panel's transfer so
    // that it uses the background left by it.
    const auto point = m_alphaPoints.find(s.ImageBackground);
    s.AlphaPoint = point != m_alphaPoints.end() ? point->second : NoAlphaPoint();
    return a && b;
}

bool ZentroProcessorFrame::TransferDataToWindow()
{
    const bool a = wxFrame::TransferDataToWindow();
    const bool b = m_SettingsPanel->TransferDataToWindow();
    const ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    m_SettingsPanel->GetUnderbaseOnlyCheck()->SetValue(s.OnlyPrintUnderbase);
    // The box makes sense only with an underbase. Its state is read after the panel's transfer, so
    // it follows the new settings.
    m_SettingsPanel->GetUnderbaseOnlyCheck()->Enable(m_SettingsPanel->GetUnderbaseCheck()->GetValue());
    m_SettingsPanel->GetHighlightCheck()->SetValue(s.GenerateHighlight);
    // Unlike the other direction, this happens even with an item placed: the settings overwrite
    // its position and size. Callers that want to keep the placement must put it into the settings
    // first, as LoadTemplate does.
    m_pItemInfo->m_position = s.Position;
    m_pItemInfo->m_size = s.OutputSize;
    m_SettingsPanel->GetScaleLockCheck()->SetValue(m_pItemInfo->m_bScaleLock);
    // Only a real point is stored. -1 does not erase a point already remembered for this
    // background, so callers that load other settings empty the map themselves where it must go.
    if (s.AlphaPoint.GetHorizontal().GetValue() != -1)
        m_alphaPoints[s.ImageBackground] = s.AlphaPoint;
    UpdateSizeBindings();
    UpdateRenderParams(m_pItemInfo->m_pDisplayParams, m_pItemInfo->m_pRenderParams);
    // New entries may have widened the panel's pages.
    LayOutSidePanel();
    return a && b;
}

// ---------------------------------------------------------------------------
// Files.

bool ZentroProcessorFrame::LoadDesign(const std::string& path, bool setName, std::string& error)
{
    // The window is emptied and set to the defaults before the file is read. A failed load
    // therefore leaves a default design without a name, not the previous one, and the callers ask
    // about unsaved work beforehand.
    ClearDesign();
    m_sDesignPath.clear();
    SetTitle(m_sWindowTitle);
    ApplyDefaultDesign();
    m_bFromRunRequest = false;
    error.clear();
    DesignSettings read;
    // The file type is checked first, so the reader is not called for a folder or a missing file.
    // The reader's last argument is false for a design and true in LoadTemplate.
    if (!IsRegularFile(path, error) || !TintoraAppBase::OpenDesignImage(path, read, error, false)) {
        if (error.empty())
            error = Tr("The file is no design file").utf8_string();
        return false;
    }
    // Prices come from the application, not from the file. They are set before the copies below,
    // so the panel and the record used for the modification check start with the same ones.
    read.JobSettings.InkPrices = m_services.Base().GetJobInkPrices();
    // Two separate copies: m_pCurrentDesign is what NewDesign starts from, m_pLoadedDesign is what
    // IsDesignModified compares with. A template replaces only the first.
    m_pCurrentDesign = std::make_shared<DesignSettings>(read);
    m_pLoadedDesign = std::make_shared<DesignSettings>(read);
    m_sDesignPath = path;
    m_SettingsPanel->GetJobSettings() = read.JobSettings;
    m_pItemInfo->m_bScaleLock = read.ScaleLocked;
    m_pViewer->SetKeepAspect(read.ScaleLocked);
    m_nPendingImageBackground = read.JobSettings.ImageBackground;
    m_alphaPoints.clear();
    TransferDataToWindow();
    // Has to be set before OpenImage, which would otherwise call ClearDesign and wipe the settings
    // just loaded.
    m_pItemInfo->m_bPlaceFromSettings = true;
    if (!read.FilePath.empty())
        OpenImage(read.FilePath.string());
    const int index = m_SettingsPanel->GetBackgroundChoice()->FindValue(
        static_cast<Viewer::AlphaHandling>(m_SettingsPanel->GetJobSettings().ImageBackground));
    if (index >= 0)
        SelectChoiceItem(m_SettingsPanel->GetBackgroundChoice(), index, true);
    SetTextileColorText(read.Background.Text);
    // Without setName the contents stay but the path is forgotten, so the next save asks for a
    // name instead of writing to this file.
    if (setName) {
        SetDesignName(path);
    } else {
        SetTitle(m_sWindowTitle);
        m_sDesignPath.clear();
    }
    return true;
}

bool ZentroProcessorFrame::LoadTemplate(const std::string& path, std::string& error)
{
    // Unlike LoadDesign, all checks come before the first change: a file that cannot be read or is
    // meant for another printer leaves the window as it was. The placed image stays too.
    error.clear();
    DesignSettings templ;
    if (!IsRegularFile(path, error) || !TintoraAppBase::OpenDesignImage(path, templ, error, true))
        return false;
    // Without a printer or its model data the key is empty, and TemplateMatchesPrinter decides on
    // that.
    const Printer::InfoPtr printer = m_SettingsPanel->GetPrinter();
    const std::string model = printer && printer->GetModelInfo() ? printer->GetModelInfo()->GetModelKey()
                                                                  : std::string();
    if (!TemplateMatchesPrinter(templ, model)) {
        error = Tr("Template doesn't match printer type").utf8_string();
        return false;
    }
    m_pCurrentDesign = std::make_shared<DesignSettings>(templ);
    SetDesignName(fs::path(path).replace_extension().string());
    // The template is not the design's own file. With the path empty, a later save asks for a name
    // and does not write over the template.
    m_sDesignPath.clear();
    const ZentroJobSettings& current = m_SettingsPanel->GetJobSettings();
    // The live placement is used while an item is placed, because the settings receive it only in
    // TransferDataFromWindow, which is not called here.
    const Dimension position = HasItem() ? Dimension(m_pItemInfo->m_position) : current.Position;
    const Dimension size = HasItem() ? Dimension(m_pItemInfo->m_size) : current.OutputSize;
    // Must come before the assignment below: current refers to the panel's settings, which that
    // line overwrites.
    const bool underbaseChanged = KeepCurrentPlacement(templ.JobSettings, current, position, size);
    m_SettingsPanel->GetJobSettings() = templ.JobSettings;
    TransferDataToWindow();
    SetTextileColorText(templ.Background.Text);
    if (underbaseChanged) {
        // SetValue sends no event, so the handler is called by hand with an event like that of a
        // click. The box is set first, so the handler finds it in the new state.
        wxCommandEvent event(wxEVT_CHECKBOX, ID_PS_UNDERBASE);
        event.SetInt(templ.JobSettings.GenerateUnderbase ? 1 : 0);
        event.SetEventObject(m_SettingsPanel->GetUnderbaseCheck());
        m_SettingsPanel->GetUnderbaseCheck()->SetValue(templ.JobSettings.GenerateUnderbase);
        OnUnderbase(event);
    }
    return true;
}

// Works on a copy of the path, and m_sDesignPath changes only once the file is written. Failure is
// reported as wxID_CANCEL, like a cancelled dialog; ConfirmSaveDesign relies on this.
int ZentroProcessorFrame::SaveDesign(bool askName)
{
    std::string path = m_sDesignPath;
    // A plain save of a design that has a path skips the dialog; "save as" or a missing path opens
    // it.
    if ((askName || path.empty()) && !ChooseSaveFile(Tr("Enter a filename for your design"), DesignType(),
                                                     wxEmptyString, path))
        return wxID_CANCEL;
    if (!TransferDataFromWindow())
        return wxID_CANCEL;
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    // Done between the transfer and the record: the record is made from these settings and so
    // includes the preview background.
    SetPreviewBackground(s, TextileRgb());
    const DesignSettings record = MakeDesignRecord(s, TextileRgb(), m_pItemInfo->m_bScaleLock, GetItemPath());
    std::string error;
    if (!WriteDesignFile(record, path, error)) {
        // The file is named with the reason; the design keeps its old file.
        LogError(error);
        return wxID_CANCEL;
    }
    m_sDesignPath = path;
    SetDesignName(path);
    m_pCurrentDesign = std::make_shared<DesignSettings>(record);
    // The saved record becomes the new basis of the modification check, so the design counts as
    // changed again only after further edits.
    m_pLoadedDesign = std::make_shared<DesignSettings>(record);
    return wxID_OK;
}

// Always asks for a name. The design's path and m_pLoadedDesign stay as they are, so saving a
// template does not make the design itself count as saved. No image path is handed to the record.
int ZentroProcessorFrame::SaveTemplate()
{
    std::string chosen;
    if (!ChooseSaveFile(Tr("Enter a filename for your template"), TemplateType(), wxEmptyString, chosen))
        return wxID_CANCEL;
    if (!TransferDataFromWindow())
        return wxID_CANCEL;
    const DesignSettings record =
        MakeTemplateRecord(m_SettingsPanel->GetJobSettings(), TextileRgb(), m_pItemInfo->m_bScaleLock);
    std::string error;
    if (!WriteDesignFile(record, chosen, error)) {
        LogError(error);
        return wxID_CANCEL;
    }
    SetDesignName(chosen);
    // From here on NewDesign starts with the template's settings.
    m_pCurrentDesign = std::make_shared<DesignSettings>(record);
    return wxID_OK;
}

// Can be called from another thread, which only leaves the path and posts an event to this window.
// True then means that the request was handed over, not that the image could be opened.
bool ZentroProcessorFrame::OpenImage(const std::string& path)
{
    if (!wxThread::IsMain()) {
        {
            // The inner block frees the lock before the event is queued. There is one slot: a
            // second path arriving before the first is taken replaces it.
            std::lock_guard<std::mutex> hold(m_pendingLock);
            m_sPendingImagePath = path;
        }
        wxQueueEvent(this, new wxThreadEvent());
        wxWakeUpIdle();
        return true;
    }
    // ClearDesign does this as well, but it is skipped when placing from settings, and the views
    // are written through the display parameters below.
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    MakeUnique(m_pItemInfo->m_pRenderParams);
    // An image placed from settings takes its size and position from them, so they must not be
    // reset here.
    if (!m_pItemInfo->m_bPlaceFromSettings)
        ClearDesign();
    m_pItemInfo->m_pDisplayParams->views = CurrentViewSet();
    std::string error;
    if (!IsRegularFile(path, error)) {
        LogError(Format(Tr("Unable to open image file \"%1$s\":  %2$s"), {path, error}));
        // Left set, the flag would make the next image skip ClearDesign and take over this
        // design's placement.
        m_pItemInfo->m_bPlaceFromSettings = false;
        return false;
    }
    m_pViewer->ReplaceItem(boost::any(path), m_pItemInfo->m_pDisplayParams, m_pItemInfo->m_pRenderParams, 0);
    return m_pViewer->GetItemCount() > 0;
}

// Tries the file as an image, then as a design, then as a template. Unsaved work is asked about
// first, since the image and design attempts clear the window.
bool ZentroProcessorFrame::OpenFile(const std::string& path)
{
    if (HasItem() && ConfirmSaveDesign() == wxID_CANCEL)
        return false;
    std::string error;
    if (!IsRegularFile(path, error)) {
        Ask(U(Format(Tr("Error opening file \"%1$s\":  %2$s"), {path, error})), Tr("Unable to open file"),
            wxOK | wxICON_ERROR);
        return false;
    }
    if (m_pViewer->OpenFile(boost::any(path)))
        return OpenImage(path);
    // LoadTemplate runs only after LoadDesign has failed and already reset the window, so the
    // template is applied to the defaults. It also clears error at its start: when both fail, the
    // message gives the template's reason.
    if (LoadDesign(path, true, error) || LoadTemplate(path, error))
        return true;
    const wxString text = error.empty() ? U(Format(Tr("Error opening file \"%1$s\""), {path}))
                                        : U(Format(Tr("Error opening file \"%1$s\":  %2$s"), {path, error}));
    Ask(text, Tr("Unable to open file"), wxOK | wxICON_ERROR);
    return false;
}

// Exactly one file is taken; several are refused with a message and the design stays unchanged.
bool ZentroProcessorFrame::MyDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files)
{
    if (files.size() == 1)
        return m_pFrame->OpenFile(FileNameBytes(files[0]));
    wxLogError("%s", wxGetTranslation("Multiple file support not yet implemented"));
    return false;
}

// ---------------------------------------------------------------------------
// Commands.

void ZentroProcessorFrame::OnNewDesign(wxCommandEvent&)
{
    // Both answers that let the user go on, saved or not saved, lead to the new design.
    if (ConfirmSaveDesign() != wxID_CANCEL)
        NewDesign();
}

// Asks about unsaved work once, then shows the file dialog until a file loads or the user cancels
// either the dialog or the error message. OK in the error message means choosing again. load gives
// its reason in error, which message turns into the text shown.
void ZentroProcessorFrame::OpenLoop(const FileType& type,
                                    const std::function<bool(const std::string&, std::string&)>& load,
                                    const std::function<wxString(const std::string&, const std::string&)>& message,
                                    const wxString& caption)
{
    if (HasItem() && ConfirmSaveDesign() == wxID_CANCEL)
        return;
    for (;;) {
        wxString chosen;
        if (!ChooseFile(wxGetTranslation(wxFileSelectorPromptStr), {type}, wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                        wxEmptyString, chosen))
            return;
        // Declared inside the loop, so a reason from an earlier try does not turn up in the next
        // message.
        std::string error;
        const std::string path = FileNameBytes(chosen);
        if (load(path, error))
            return;
        if (Ask(message(path, error), caption, wxOK | wxCANCEL | wxICON_ERROR) != wxOK)
            return;
    }
}

void ZentroProcessorFrame::OnOpenDesign(wxCommandEvent&)
{
    OpenLoop(
        DesignType(), [this](const std::string& path, std::string& error) { return LoadDesign(path, true, error); },
        [](const std::string& path, const std::string& error) {
            return error.empty() ? U(Format(Tr("Error reading design file \"%1$s\""), {path}))
                                 : U(Format(Tr("Error reading design file \"%1$s\":  %2$s"), {path, error}));
        },
        Tr("Unable to read design file"));
}

void ZentroProcessorFrame::OnLoadTemplate(wxCommandEvent&)
{
    OpenLoop(
        TemplateType(), [this](const std::string& path, std::string& error) { return LoadTemplate(path, error); },
        [](const std::string& path, const std::string& error) {
            return U(Format(Tr("Error reading template \"%1$s\":  %2$s"), {path, error}));
        },
        Tr("Unable to read template file"));
}

void ZentroProcessorFrame::OnSaveDesign(wxCommandEvent&)
{
    SaveDesign(false);
}

void ZentroProcessorFrame::OnSaveDesignAs(wxCommandEvent&)
{
    SaveDesign(true);
}

void ZentroProcessorFrame::OnSaveTemplate(wxCommandEvent&)
{
    SaveTemplate();
}

void ZentroProcessorFrame::OnPlaceImage(wxCommandEvent&)
{
    const std::vector<FileType> types{
        {Tr("PDF files"), "*.pdf"},  {Tr("JPEG files"), "*.jpg;*.jpeg"},  {Tr("TIFF files"), "*.tif;*.tiff"},
        {Tr("PNG files"), "*.png"},  {Tr("Photoshop files"), "*.psd"}, {Tr("BMP files"), "*.bmp"}};
    wxString chosen;
    if (!ChooseFile(Tr("Choose an image file to place"), types, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxEmptyString,
                    chosen))
        return;
    // Only after a file was chosen, so cancelling the dialog keeps the present image. The design's
    // path is kept: the new image belongs to the same design, and saving writes to the same file.
    ClearDesign();
    wxBusyCursor busy;
    OpenImage(FileNameBytes(chosen));
}

// A design without a file has nothing to save to by this command; it gets its first name through
// "save as", which needs only a placed item.
void ZentroProcessorFrame::OnUpdateSave(wxUpdateUIEvent& event)
{
    event.Enable(!m_sDesignPath.empty());
}

void ZentroProcessorFrame::OnUpdateSaveAs(wxUpdateUIEvent& event)
{
    event.Enable(HasItem());
}

// ---------------------------------------------------------------------------
// Run requests.

RunRequestResult ZentroProcessorFrame::SubmitRunRequest(const std::string& imagePath,
                                                        const std::string& settingsPath, std::string& error)
{
    // The namespace picks the free function over this method of the same name. Every status other
    // than Done and Cancelled is reported as a failure.
    switch (Velbrook::SubmitRunRequest(*this, imagePath, settingsPath, error)) {
    case RunRequestStatus::Done:
        return RunRequestResult::Submitted;
    case RunRequestStatus::Cancelled:
        return RunRequestResult::Cancelled;
    default:
        return RunRequestResult::Failed;
    }
}

// Replaces all settings at once, including position and size, which the transfer then copies into
// the placement.
void ZentroProcessorFrame::ApplySettings(const ZentroJobSettings& settings)
{
    m_SettingsPanel->GetJobSettings() = settings;
    TransferDataToWindow();
}

// Must be called before OpenImage, which otherwise clears the settings applied for the image.
void ZentroProcessorFrame::SetPlaceFromSettings()
{
    m_pItemInfo->m_bPlaceFromSettings = true;
}

void ZentroProcessorFrame::SelectImageBackground(int alphaHandling)
{
    const int index = m_SettingsPanel->GetBackgroundChoice()->FindValue(static_cast<Viewer::AlphaHandling>(alphaHandling));
    // A value missing from the list leaves the selection alone but is still remembered below.
    // SetSelection sends no event, so the choice's handler does not run.
    if (index >= 0)
        m_SettingsPanel->GetBackgroundChoice()->SetSelection(index);
    m_nPendingImageBackground = alphaHandling;
}

bool ZentroProcessorFrame::QueueRunRequestJob(const std::string& imagePath, const ZentroJobSettings& settings)
{
    // Making the path or the job may throw; the caller then gets false, the same answer as for a
    // job the queue refuses. The status text is set only for a job that was queued.
    try {
        FileManager::File printFile;
        MakePrintFilePath(printFile, kRunRequestJobName);
        const Printer::InfoPtr printer = m_SettingsPanel->GetPrinter();
        auto job = std::make_shared<GUIPrintJob>(FileManager::File(fs::path(imagePath)), printFile, settings,
                                                 LogInfo::Map(), printer ? printer->GetIDText() : std::string());
        job->GetJobImpl().SetUseJobFiles();
        // The printer decides the output, as for a Feedwell job: sent to a
        // network or USB printer, written beside the print file for a
        // print-to-file printer.
        job->SetOutputForPrinter();
        if (!Queue::GetManager().AddJob(job, Queue::Manager::Queued))
            return false;
        m_statusMessage = U(Format(Tr("Queued print job \"%s\""), {kRunRequestJobName}));
        SetStatusText(m_statusMessage, 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> ZentroProcessorFrame::SpoolFolders() const
{
    std::vector<std::string> folders;
    // Each folder is optional: if the print jobs directory cannot be found the list goes on
    // without it, so it may hold two, one or no entries.
    try {
        folders.push_back(GetPrintJobsDirectory().string());
    } catch (...) {
    }
    const fs::path user = m_services.Base().GetUserDataFolder();
    if (!user.empty())
        folders.push_back((user / "queue jobs").string());
    return folders;
}

// ---------------------------------------------------------------------------
// The print command.

const ZentroJobSettings& ZentroProcessorFrame::GetPanelSettings() const
{
    // A reference to the live settings. Edits still in the fields are missing until
    // TransferDataFromWindow has run.
    return m_SettingsPanel->GetJobSettings();
}

// Without a printer the result is false and out is left untouched.
bool ZentroProcessorFrame::GetSelectedPrinter(SelectedPrinter& out) const
{
    const Printer::InfoPtr printer = m_SettingsPanel->GetPrinter();
    if (!printer)
        return false;
    out.id = printer->GetIDText();
    out.type = printer->GetPrinterType().str();
    out.connectionType = printer->GetConnectionTypeValue();
    out.inkSet = printer->GetInkSet();
    out.model = printer->GetModelInfo();
    return true;
}

int ZentroProcessorFrame::GetItemColorSpace() const
{
    auto item = GetPlacedImage();
    return item ? item->GetColorSpace() : 3;
}

bool ZentroProcessorFrame::ItemHasTransparency(int mode) const
{
    auto item = GetPlacedImage();
    return item && item->HasAlpha(static_cast<Viewer::AlphaHandling>(mode));
}

// Returns the label the user sees, in the language of the window. An unknown key or a choice with
// nothing selected gives an empty text.
std::string ZentroProcessorFrame::GetChoiceText(const char* key) const
{
    // Made a std::string so that == below compares the characters and not two pointers.
    const std::string k(key);
    const std::pair<const char*, wxChoice*> choices[] = {
        {"platen", m_SettingsPanel->GetPlatenChoice()},
        {"color_quality", m_SettingsPanel->GetQualityChoice()},
        {"color_dot_size", m_SettingsPanel->GetDotRangeChoice()},
        {"white_quality", m_SettingsPanel->GetUnderbaseQualityChoice()},
        {"white_dot_size", m_SettingsPanel->GetUnderbaseDotRangeChoice()},
    };
    for (const auto& choice : choices)
        if (k == choice.first)
            return choice.second->GetStringSelection().utf8_string();
    return std::string();
}

void ZentroProcessorFrame::ShowMessage(const std::string& caption, const std::string& text, bool error)
{
    Ask(U(text), U(caption), wxOK | wxCENTRE | (error ? wxICON_ERROR : 0));
}

bool ZentroProcessorFrame::AskYesCancel(const std::string& caption, const std::string& text)
{
    // Closing the box counts as cancel, since only wxYES gives true.
    return Ask(U(text), U(caption), wxYES | wxCANCEL | wxCENTRE | wxICON_QUESTION) == wxYES;
}

// answer is written only when the user confirms; after a cancel it keeps its old value.
bool ZentroProcessorFrame::AskText(const std::string& caption, const std::string& prompt,
                                   const std::string& proposal, std::string& answer)
{
    wxString text;
    if (!m_pPrompts->AskText(U(prompt), U(caption), U(proposal), text))
        return false;
    answer = text.utf8_string();
    return true;
}

bool ZentroProcessorFrame::ChooseOutputFile(const std::string& typeLabel, const std::string& pattern,
                                            const std::string& message, const std::string& defaultName,
                                            std::string& path)
{
    return ChooseSaveFile(U(message), FileType(U(typeLabel), U(pattern)), U(defaultName), path);
}

void ZentroProcessorFrame::FocusCopies()
{
    m_SettingsPanel->GetCopiesControl()->SetFocus();
}

bool ZentroProcessorFrame::MakeThumbnail(bool underbaseOnly, wxImage& out)
{
    auto item = GetPlacedImage();
    if (!item)
        return false;
    wxImage view;
    // The white or combined view is tried first; if it fails or is empty, the main view takes its
    // place. Without that one too there is no thumbnail.
    if (!item->GetViewImage(view, underbaseOnly ? DesignViews::WhiteScreen() : DesignViews::Combined()) ||
        !view.IsOk())
        if (!item->GetViewImage(view, DesignViews::Main()) || !view.IsOk())
            return false;
    const wxSize medium = m_pViewer->GetMediumPixels();
    const double zoom = m_pViewer->GetZoom();
    const Dimension position = item->GetPosition();
    // The position in inches times the zoom gives pixels, cut off toward zero: 1.51 inches at a
    // zoom of 72 is 108.72 and becomes 108.
    const wxPoint at(static_cast<int>(position.GetHorizontalValue(Quantity::QUnit(Quantity::Inch)) * zoom),
                     static_cast<int>(position.GetVerticalValue(Quantity::QUnit(Quantity::Inch)) * zoom));
    out = MakePrintThumbnail(view, medium, at, GetTextileColour());
    return out.IsOk();
}

void ZentroProcessorFrame::PrintDesign(bool toFile)
{
    // Inside the class the plain name means this method, so the command class needs its namespace.
    Velbrook::PrintDesign command(*this);
    m_lastOutcome = command.Run(toFile);
    m_lastPrint = command.GetRequest();
    // Only a queued and a failed job are reported here; other outcomes are just kept in
    // m_lastOutcome.
    if (m_lastOutcome == PrintOutcome::Queued) {
        m_statusMessage = U(Format(Tr("Queued print job \"%s\""), {m_lastPrint.jobName}));
        SetStatusText(m_statusMessage, 1);
    } else if (m_lastOutcome == PrintOutcome::JobFailed) {
        LogError(Format(Tr("The print job \"%s\" could not be queued"), {m_lastPrint.jobName}));
    }
}

void ZentroProcessorFrame::OnPrintDesign(wxCommandEvent&)
{
    SelectedPrinter printer;
    // && works from left to right, so printer is filled before PrintsToFile reads it. Without a
    // printer the argument is false.
    PrintDesign(GetSelectedPrinter(printer) && Velbrook::PrintDesign::PrintsToFile(printer));
}

void ZentroProcessorFrame::OnPrintToFile(wxCommandEvent&)
{
    PrintDesign(true);
}

// Printing needs a selected printer; the command for printing to a file below is offered with a
// placed item alone.
void ZentroProcessorFrame::OnUpdatePrint(wxUpdateUIEvent& event)
{
    event.Enable(HasItem() && m_SettingsPanel->GetPrinter() != nullptr);
}

void ZentroProcessorFrame::OnUpdatePrintToFile(wxUpdateUIEvent& event)
{
    event.Enable(HasItem());
}

} // namespace Velbrook
