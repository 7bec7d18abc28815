// The design window's views, textile colour, display settings, eye dropper,
// viewer events and the preview updates from the print settings.

#include <functional>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/cursor.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "config/libraries.h"
#include "config/profile.h"
#include "core/blob.h"
#include "core/quantity_control.h"
#include "gui/app/app_base.h"
#include "gui/design/design_files.h"
#include "gui/design/design_frame.h"
#include "gui/design/design_preview_rules.h"
#include "gui/printsettings/print_settings.h"
#include "gui/design/view_choice.h"
#include "gui/design/zentro_image.h"
#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/slider_scales.h"
#include "widgets/choice_helpers.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"
#include "widgets/window_enabler.h"

#include "gui_text.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace {

using Units::kInch;

} // namespace

// ViewSetIndex() turns the two underbase check boxes into an index: 0 picks the set without
// underbase, 2 the underbase alone, and any other value the set with underbase. The settings panel
// must exist.
const ItemInfo::ViewSet& ZentroProcessorFrame::CurrentViewSet() const
{
    switch (ViewSetIndex(m_SettingsPanel->GetUnderbaseCheck()->GetValue(),
                         m_SettingsPanel->GetUnderbaseOnlyCheck()->GetValue())) {
    case 0:
        return m_pItemInfo->GetViewSetNoUnderbase();
    case 2:
        return m_pItemInfo->GetViewSetUnderbaseOnly();
    default:
        return m_pItemInfo->GetViewSetWithUnderbase();
    }
}

// ---------------------------------------------------------------------------
// View choice.

void ZentroProcessorFrame::LoadViewChoice(const std::vector<Viewer::Key>& views)
{
    // The selected key is copied out before Clear() empties the choice, so that FillViewChoice()
    // can weigh it against the view marked for reselection.
    Viewer::Key selected;
    if (const Viewer::Key* key = m_pViewChoice->GetSelectedValue())
        selected = *key;
    const ViewChoiceFill fill = FillViewChoice(views, m_pItemInfo->m_viewToReselect, selected);
    m_pViewChoice->Clear();
    for (const Viewer::Key& key : fill.entries)
        m_pViewChoice->Append(Tr(ViewLabel(key).c_str()), key);
    if (!fill.entries.empty()) {
        m_pViewChoice->Enable();
        // A negative selection falls back to the first entry. The event is processed at once, so
        // the choice's handlers have run before the size is checked below.
        SelectChoiceItem(m_pViewChoice, fill.selection >= 0 ? fill.selection : 0, false);
        // The choice only grows: longer labels widen it and the side panel is laid out again,
        // while shorter ones leave its size alone.
        if (m_pViewChoice->GetSize().x < m_pViewChoice->GetBestSize().x) {
            m_pViewChoice->SetSize(m_pViewChoice->GetBestSize());
            LayOutSidePanel();
        }
    } else {
        m_pViewChoice->Disable();
    }
    // The mark for reselection serves one fill only; the default key put here means that the next
    // fill has none.
    m_pItemInfo->m_viewToReselect = Viewer::Key();
}

// In wxWidgets SetSelection() sends no event, so one is made by hand to let the handlers run.
// Deferred events wait in m_deferredCalls, the others are processed before this returns. An index
// outside the list is ignored: with three entries 0 to 2 are accepted.
void ZentroProcessorFrame::SelectChoiceItem(wxChoice* choice, int index, bool deferred)
{
    if (!choice || index < 0 || index >= static_cast<int>(choice->GetCount()))
        return;
    choice->SetSelection(index);
    auto event = std::make_shared<wxCommandEvent>(MakeChoiceEvent(choice, index));
    if (deferred)
        m_deferredCalls.emplace_back(choice, event);
    else
        choice->GetEventHandler()->ProcessEvent(*event);
}

void ZentroProcessorFrame::OnViewChoice(wxCommandEvent& event)
{
    Viewer::Key view;
    if (const Viewer::Key* key = m_pViewChoice->GetSelectedValue())
        view = *key;
    m_pViewer->SetView(view);
    const wxColour medium = m_pViewer->GetMediaColor(view);
    const wxColour picker = m_pTextilePicker->GetColour();
    // Each view can have its own medium colour. When it is valid and differs from the picker, only
    // the picker and its label follow; SetTextileColor() is not used, so the viewer's default
    // medium colour and the job settings stay as they are.
    if (medium.IsOk() && (medium.Red() != picker.Red() || medium.Green() != picker.Green() ||
                          medium.Blue() != picker.Blue() || medium.Alpha() != picker.Alpha())) {
        m_pTextilePicker->SetColour(medium);
        ShowTextileText(medium);
    }
    event.Skip();
}

void ZentroProcessorFrame::OnUpdateOpacity(wxUpdateUIEvent& event)
{
    const Viewer::Key* key = m_pViewChoice->GetSelectedValue();
    // The opacity applies to the Combined view alone, so the slider is off for any other view,
    // without an item or without a selection. The label gets its state here too.
    const bool on = HasItem() && key && *key == DesignViews::Combined();
    event.Enable(on);
    m_pOpacityLabel->Enable(on);
}

void ZentroProcessorFrame::OnNotebookPage(wxBookCtrlEvent& event)
{
    event.Skip();
    Viewer::Key shown;
    if (const Viewer::Key* key = m_pViewChoice->GetSelectedValue())
        shown = *key;
    if (!NotebookSelectsCombined(event.GetSelection(), HasItem(), shown))
        return;
    const int index = m_pViewChoice->FindValue(DesignViews::Combined());
    // The choice shows Combined at once, but its event is deferred, so the viewer does not switch
    // views from inside the page change.
    if (index >= 0)
        SelectChoiceItem(m_pViewChoice, index, true);
}

// ---------------------------------------------------------------------------
// Textile colour and display settings.

void ZentroProcessorFrame::ShowTextileText(const wxColour& colour)
{
    // A colour unknown to the database, or a missing database, falls back to CSS notation: an
    // opaque 1, 2, 3 is shown as rgb(1, 2, 3). Known names are shown in lower case.
    wxString name = wxTheColourDatabase ? wxTheColourDatabase->FindName(colour) : wxString();
    if (name.empty())
        name = colour.GetAsString(wxC2S_CSS_SYNTAX);
    else
        name = name.Lower();
    m_pTextileLabel->SetLabel(name);
}

// Keeps the places that hold the textile colour in step: picker, label, the viewer's default
// medium and the preview background of the job settings. The panel may still be missing, and then
// the job settings are left out.
void ZentroProcessorFrame::SetTextileColor(const wxColour& colour)
{
    m_pTextilePicker->SetColour(colour);
    ShowTextileText(colour);
    m_pViewer->SetDefaultMediaColor(wxBrush(colour));
    if (m_SettingsPanel)
        SetPreviewBackground(m_SettingsPanel->GetJobSettings(), Rgb{{colour.Red(), colour.Green(), colour.Blue()}});
    m_pViewer->Refresh();
}

bool ZentroProcessorFrame::SetTextileColorText(const std::string& text)
{
    wxColour colour;
    // wxColour::Set() takes colour names as well as CSS and hexadecimal notation. If the text is
    // empty or cannot be read, the label shows the text itself while picker and viewer keep their
    // colour, and the caller gets false.
    if (!text.empty() && colour.Set(wxString::FromUTF8(text.c_str()))) {
        SetTextileColor(colour);
        return true;
    }
    m_pTextileLabel->SetLabel(ShownText(text));
    return false;
}

void ZentroProcessorFrame::OnTextileColour(wxColourPickerEvent& event)
{
    SetTextileColor(event.GetColour());
}

void ZentroProcessorFrame::ApplyDisplaySettings()
{
    Settings& settings = m_services.Base().GetProgramSettings();
    Dimension grid(1.0, 1.0, kInch);
    LogInfo::TryGetDimension(settings.FindItem("grid_size"), grid);
    m_pViewer->SetGridSize(grid);
    // A missing entry, or one that is not a boolean, leaves the viewer's grid as it is; the rulers
    // below follow the same rule.
    if (const LogInfo::Item* item = settings.FindItem("display_grid"))
        if (const bool* on = item->GetIf<bool>())
            m_pViewer->ShowGrid(*on);
    if (const LogInfo::Item* item = settings.FindItem("display_rulers"))
        if (const bool* on = item->GetIf<bool>())
            m_pViewer->ShowRulers(*on);
    Quantity units(0.0, kInch);
    if (const LogInfo::Item* item = settings.FindItem("display_units"))
        item->GetQuantity(units);
    // The unit is shared through the default attributes of the quantity controls, so the panel's
    // labels are renewed only when it really changes. The viewer is told in either case.
    if (!(units.GetUnit() == QuantityControlAttributes::Default().GetUnit())) {
        QuantityControlAttributes::Default().SetUnit(units.GetUnit());
        if (m_SettingsPanel)
            m_SettingsPanel->UpdateUnitLabels();
    }
    m_pViewer->SetDisplayUnits(units.GetUnit());
    // The ink prices of the preferences: the program's and the design's.
    m_services.Base().ReadInkPrices();
    if (m_SettingsPanel)
        m_SettingsPanel->GetJobSettings().InkPrices = m_services.Base().GetJobInkPrices();
    // Run with the current tick, this looks up the display profile and the ink set's sources again
    // and gives them to the image.
    if (m_pItemInfo && HasItem())
        UpdateICCPreview(m_pIccPreview->GetValue(), true);
}

// ---------------------------------------------------------------------------
// Preview item and parameters.

void ZentroProcessorFrame::EnterNoImageState()
{
    m_pGauge->Hide();
    // No image and no file: the plain title again (an image that failed to
    // load leaves no "Untitled" design behind).
    if (m_sDesignPath.empty())
        SetTitle(m_sWindowTitle);
    // With an empty choice no selection event will come to change the view, so the viewer is set
    // back to Main directly.
    m_pViewChoice->Clear();
    m_pViewChoice->Disable();
    m_pViewer->SetView(DesignViews::Main());
}

// Takes over a new preview item, or clears the old one when given null. The controls are switched
// first, then the item is stored, and only for an image are the size, input profile, background
// list and current design brought up to date.
void ZentroProcessorFrame::SetPreviewItem(const std::shared_ptr<Viewer::Item>& item)
{
    const bool has = static_cast<bool>(item);
    WindowEnabler enabler;
    enabler.enable = has;
    enabler(m_SettingsPanel->GetPlacementPanel());
    EnableWindowTree(m_SettingsPanel->GetPlacementPanel(), enabler);
    m_SettingsPanel->GetUnderbaseCheck()->Enable(has);
    m_SettingsPanel->GetHighlightCheck()->Enable(has);
    m_SettingsPanel->GetBackgroundChoice()->Enable(has);
    m_SettingsPanel->GetEyeDropperButton()->Enable(has);
    // This box needs both an item and a ticked underbase; OnUnderbase() applies the same rule when
    // the tick changes.
    m_SettingsPanel->GetUnderbaseOnlyCheck()->Enable(has && m_SettingsPanel->GetUnderbaseCheck()->GetValue());
    m_pIccPreview->Enable(has);

    auto image = std::dynamic_pointer_cast<ZentroImage>(item);
    m_pItemInfo->SetItem(image);
    // Called after SetItem() so that the placement entries are attached or left detached according
    // to the new item.
    UpdateSizeBindings();
    if (!image)
        return;
    auto& render = m_pItemInfo->m_pRenderParams;
    // A size of zero in both directions means that none has been set, and the image's own size is
    // taken. A size with just one zero is kept. MakeUnique() comes before the write because
    // GiveItemParams() hands the same shared pointer to the image.
    if (render && render->m_dimItemSize.GetHorizontal().GetValue() == 0 &&
        render->m_dimItemSize.GetVertical().GetValue() == 0) {
        MakeUnique(render);
        render->m_dimItemSize = image->GetImageSize();
    }
    ConfigureInputProfile(image);
    auto* choice = m_SettingsPanel->GetBackgroundChoice();
    choice->Clear();
    // Only the supported modes are listed, so a mode is not its position in the list: for an image
    // with modes 0, 1 and 3, mode 3 is at index 2. That is why the code below searches by value.
    for (int mode = 0; mode <= 3; ++mode)
        if (image->SupportsAlphaHandling(static_cast<Viewer::AlphaHandling>(mode)))
            choice->Append(Tr(BackgroundModeLabel(mode).c_str()), static_cast<Viewer::AlphaHandling>(mode));
    // A value of -1 means that no background is pending, and the image's own handling is used.
    int mode = m_nPendingImageBackground;
    if (mode == -1)
        mode = image->GetAlphaHandling();
    int index = choice->FindValue(static_cast<Viewer::AlphaHandling>(mode));
    // The wanted mode may not be supported by this image. The fallback is the image's alpha if it
    // can be used, otherwise opaque.
    if (index < 0)
        index = choice->FindValue(image->SupportsAlphaHandling(Viewer::kUseAlpha) ? Viewer::kUseAlpha
                                                                                   : Viewer::kOpaque);
    // Processed at once, so that the handlers of the background choice have run before the design
    // takes its copy of the job settings at the end.
    if (index >= 0 && choice->GetSelection() != index)
        SelectChoiceItem(choice, index, false);
    if (m_sDesignPath.empty())
        SetTitleName(Tr("Untitled").utf8_string());
    if (m_pCurrentDesign) {
        // The window's values go into the settings first; otherwise the design would get a copy
        // from before the transfer.
        TransferDataFromWindow();
        m_pCurrentDesign->JobSettings = m_SettingsPanel->GetJobSettings();
    }
}

// Hands the parameters kept in m_pItemInfo to the placed image. The handlers change those first
// and call this last. With no image placed nothing happens and the parameters stay stored. When
// both kinds changed, a single SetParams() call passes them together.
void ZentroProcessorFrame::GiveItemParams(bool render, bool display)
{
    auto item = GetPlacedImage();
    if (!item)
        return;
    if (render && display)
        item->SetParams(m_pItemInfo->m_pRenderParams, m_pItemInfo->m_pDisplayParams);
    else if (render)
        item->SetRenderParams(m_pItemInfo->m_pRenderParams);
    else if (display)
        item->SetDisplayParams(m_pItemInfo->m_pDisplayParams);
}

void ZentroProcessorFrame::RenderNow()
{
    GiveItemParams(true, true);
}

// Builds the image parameters anew from the panel's job settings and fills in the display values
// that go with them. The result is only stored in the two pointers; sending it to the image is
// left to the caller.
void ZentroProcessorFrame::UpdateRenderParams(std::shared_ptr<Viewer::DisplayParams>& display,
                                              std::shared_ptr<Viewer::RenderParams>& render)
{
    MakeUnique(display);
    MakeUnique(render);
    // No selection counts as the Combined view, so the slider's opacity is still stored. Position
    // 35 gives an opacity of 0.35.
    Viewer::Key view = DesignViews::Combined();
    if (const Viewer::Key* key = m_pViewChoice->GetSelectedValue())
        view = *key;
    if (view == DesignViews::Combined())
        display->SetLayerOpacity(DesignViews::Combined(), DesignViews::Main(), m_pOpacitySlider->GetValue() / 100.0);
    display->rotation = m_SettingsPanel->GetRotation();
    auto my = std::make_shared<ZentroImageParams>(m_SettingsPanel->GetJobSettings());
    // Document and input profile are carried over from the old parameters. This has to happen
    // before m_pAdditional is replaced at the end, or they would be lost.
    if (auto old = GetImageParams(render.get())) {
        my->m_pDocument = old->m_pDocument;
        my->SetInputProfile(old->GetInputProfile());
    }
    // With no pending background and no item to ask, mode 1 is used in place of the mode in the
    // job settings.
    if (m_nPendingImageBackground == -1 && !HasItem())
        my->ImageBackground = 1;
    render->m_dimDisplaySize = my->OutputSize;
    // Image background 2 and 3 keep their handling without a picked point:
    // the transparency then grows from the corner pixel, as it prints.
    render->alphaHandling = static_cast<Viewer::AlphaHandling>(my->ImageBackground);
    // Render and display parameters must agree on the alpha handling, so one is copied from the
    // other.
    display->alphaHandling = render->alphaHandling;
    // The display profile is set only while the ICC preview is ticked. The check box itself may
    // not exist yet.
    my->m_pDisplayProfile.reset();
    if (m_pIccPreview && m_pIccPreview->GetValue())
        my->m_pDisplayProfile = m_services.GetDisplayProfile();
    render->m_pAdditional = my;
}

void ZentroProcessorFrame::UpdateSizeBindings()
{
    // A quarter turn swaps the axes: 90 and 270 both leave 90 as the remainder, while 0 and 180
    // leave 0.
    const bool swapped = m_SettingsPanel->GetRotation() % 180 != 0;
    m_pItemInfo->SetAxesSwapped(swapped);
    struct Binding {
        int id;
        Dimension* value;
        int unrotated, rotated;
    };
    // The last two columns are the component an entry edits, 0 for horizontal and 1 for vertical,
    // first unrotated and then rotated. At 90 degrees ID_PS_SIZE_H edits component 1 of the size.
    // Position entries keep their axis at any rotation. The entries hold pointers into
    // m_pItemInfo, which must live as long as they are attached.
    const Binding bindings[] = {
        {ID_PS_SCALE_H, &m_pItemInfo->m_scale, 0, 1},    {ID_PS_SCALE_V, &m_pItemInfo->m_scale, 1, 0},
        {ID_PS_POSITION_H, &m_pItemInfo->m_position, 0, 0}, {ID_PS_POSITION_V, &m_pItemInfo->m_position, 1, 1},
        {ID_PS_SIZE_H, &m_pItemInfo->m_size, 0, 1},      {ID_PS_SIZE_V, &m_pItemInfo->m_size, 1, 0},
    };
    for (const Binding& b : bindings)
        if (QuantityEdit* edit = m_SettingsPanel->GetPlacementEntry(b.id)) {
            // The old binding is dropped in either case, so without an item the entries do not go
            // on writing into m_pItemInfo.
            edit->Detach();
            if (HasItem())
                edit->Attach(b.value, swapped ? b.rotated : b.unrotated);
        }
}

namespace {

// The profiles a profile choice lists, in its order.
std::vector<Color::ProfilePtr> ListedProfiles(const IndexedClassChoice<Color::Profile>* choice)
{
    std::vector<Color::ProfilePtr> listed;
    // Each object gets a place, a null pointer where the cast fails, so that an index found in
    // this vector is also valid as a selection in the choice.
    for (const IndexedClassPtr& object : choice->GetListedObjects())
        listed.push_back(std::dynamic_pointer_cast<Color::Profile>(object));
    return listed;
}

} // namespace

void ZentroProcessorFrame::ConfigureInputProfile(const std::shared_ptr<ZentroImage>& item)
{
    if (!item)
        return;
    wxRadioButton* none = m_SettingsPanel->GetProfileRadio(ID_PS_PROFILE_NONE);
    wxRadioButton* embeddedRadio = m_SettingsPanel->GetProfileRadio(ID_PS_PROFILE_EMBEDDED);
    wxRadioButton* chosen = m_SettingsPanel->GetProfileRadio(ID_PS_PROFILE_CHOSEN);
    const int space = item->GetColorSpace();
    const ICCProfilePtr embedded = item->GetEmbeddedProfile();
    // The embedded profile counts only if its stated size fits its data: 500 bytes claimed in a
    // block of 400 are treated as no profile.
    const bool hasEmbedded = embedded && embedded->data && embedded->size > 0 && embedded->size <= embedded->data->size();
    // As the filters below show, space 0 is gray, 1 is RGB and 2 is CMYK. An RGB image cannot go
    // without a profile, so "none" is disabled for it.
    none->Enable(space != 1);
    embeddedRadio->Enable(hasEmbedded);
    // The panel makes "User-specified:" disabled; a placed image offers it.
    chosen->Enable();
    m_SettingsPanel->GetProfileDescription()->SetLabel(wxEmptyString);

    // An embedded profile comes first. Without one, RGB takes the chosen profile and the other
    // colour spaces take none.
    int radio = ID_PS_PROFILE_NONE;
    if (hasEmbedded) {
        radio = ID_PS_PROFILE_EMBEDDED;
        Color::ProfilePtr profile;
        // The profile is loaded here just to show its description. If that fails the description
        // stays empty, and the embedded profile remains selected.
        if (IndexedClass<Color::Profile>::LoadFromData(Blob(embedded->size, embedded->data->data(), "embedded"),
                                                       profile) != kLoadFailed &&
            profile) {
            std::string description;
            if (profile->GetICCDescription(description))
                m_SettingsPanel->GetProfileDescription()->SetLabel(ShownText(description));
        }
    } else if (space == 1) {
        radio = ID_PS_PROFILE_CHOSEN;
    }
    // SetValue() clears the other radio buttons of the group but sends no event. The enabling of
    // the choice below therefore reads the new state, and the event is sent by hand at the end.
    m_SettingsPanel->GetProfileRadio(radio)->SetValue(true);

    // The choice lists the library's profiles fitting the colour space.
    auto* choice = m_SettingsPanel->GetProfileChoice();
    auto map = std::make_shared<IndexedClassBase::IndexMap>();
    for (const auto& entry : m_services.Base().GetLibraries().profiles.GetObjects())
        (*map)[entry.first] = entry.second;
    choice->SetInstances(map);
    choice->Enable(chosen->GetValue());
    switch (space) {
    case 0:
        choice->SetFilter(&Color::IsUsableGrayProfile);
        break;
    case 1: {
        // The preferences' default RGB profile (the built-in sRGB when none).
        choice->SetFilter(&Color::IsUsableRGBProfile);
        // The filter has to be set before the list is read, because the index counts the filtered
        // entries only.
        const std::vector<Color::ProfilePtr> listed = ListedProfiles(choice);
        int index = PreferencesModel::FindDefaultRGB(
            listed, PreferencesModel::TextSetting(m_services.Base().GetProgramSettings(), "default_rgb_profile"));
        // The built-in sRGB steps in only when the preferences name no listed profile and nothing
        // is selected, so an existing selection is kept.
        if (index < 0 && choice->GetSelection() < 0)
            index = PreferencesModel::FindSRGBDescription(listed);
        if (index >= 0)
            choice->SetSelection(index);
        break;
    }
    case 2: {
        // The preferences' default CMYK profile ("internal SWOP" when none).
        choice->SetFilter(&Color::IsUsableCMYKProfile);
        const int index = PreferencesModel::FindDefaultCMYK(
            ListedProfiles(choice),
            PreferencesModel::TextSetting(m_services.Base().GetProgramSettings(), "default_cmyk_profile"));
        // A default that is not listed leaves the current selection alone.
        if (index >= 0)
            choice->SetSelection(index);
        break;
    }
    default:
        break;
    }

    // The panel passes the radio's event on to this window's handler.
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio);
    // Sent last because OnInputProfileRadio() reads the selected profile: before the filter and
    // the selection were set, it could pick up a profile for the previous image's colour space.
    event.SetEventObject(m_SettingsPanel->GetProfileRadio(radio));
    event.SetInt(1);
    m_SettingsPanel->GetEventHandler()->ProcessEvent(event);
}

// Gives the image parameters for writing, after making the render parameters unique. If there are
// none yet, UpdateRenderParams() builds them from the panel. The result can still be null, which
// the callers check, and the pointer must not be kept after m_pRenderParams is replaced.
ZentroImageParams* ZentroProcessorFrame::PrivateImageParams()
{
    MakeUnique(m_pItemInfo->m_pRenderParams);
    auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get());
    if (!my) {
        UpdateRenderParams(m_pItemInfo->m_pDisplayParams, m_pItemInfo->m_pRenderParams);
        my = GetImageParams(m_pItemInfo->m_pRenderParams.get());
    }
    return my;
}

void ZentroProcessorFrame::OnInputProfileRadio(wxCommandEvent& event)
{
    const int id = event.GetId();
    m_SettingsPanel->GetProfileChoice()->Enable(id == ID_PS_PROFILE_CHOSEN);
    ZentroJobSettings& settings = m_SettingsPanel->GetJobSettings();
    Color::ProfilePtr profile;
    if (id == ID_PS_PROFILE_CHOSEN)
        m_SettingsPanel->GetProfileChoice()->GetSelectedValue(profile);
    // Any ID other than "none" and "embedded" counts as user-specified.
    const int handling = id == ID_PS_PROFILE_NONE       ? ZentroJobSettings::kICCNone
                         : id == ID_PS_PROFILE_EMBEDDED ? ZentroJobSettings::kICCFromImage
                                                        : ZentroJobSettings::kICCUserSpecified;
    settings.ICCHandling = handling;
    // A chosen profile replaces the path; with none chosen the path is
    // cleared so that no profile of another colour space stays in use.
    if (id == ID_PS_PROFILE_CHOSEN)
        settings.ICCProfilePath = profile ? profile->GetSource() : std::string();
    auto item = GetPlacedImage();
    // The job settings are complete by now, so the choice is kept even without an image; the rest
    // concerns the preview only.
    if (!item)
        return;
    ZentroImageParams* my = PrivateImageParams();
    if (!my)
        return;
    my->ICCHandling = handling;
    // Only the embedded profile is passed on as an object. A chosen one is passed as a path, so an
    // earlier embedded profile has to be cleared here.
    if (id == ID_PS_PROFILE_EMBEDDED)
        my->SetInputProfile(item->GetEmbeddedProfile());
    else
        my->SetInputProfile(nullptr);
    if (id == ID_PS_PROFILE_CHOSEN)
        my->ICCProfilePath = settings.ICCProfilePath;
    GiveItemParams(true, false);
}

void ZentroProcessorFrame::OnInputProfileChoice(wxCommandEvent&)
{
    // While another radio button is active, the selection in the list has no effect yet. It is
    // read when the user switches to the chosen profile.
    if (!m_SettingsPanel->GetProfileRadio(ID_PS_PROFILE_CHOSEN)->GetValue())
        return;
    // Called directly rather than sent as an event; the handler reads nothing but the ID from it.
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, ID_PS_PROFILE_CHOSEN);
    OnInputProfileRadio(chosen);
}

void ZentroProcessorFrame::OnIntent(wxCommandEvent&)
{
    // The list carries the conversion's intents; the settings store their
    // own code for them.
    const int* intent = m_SettingsPanel->GetIntentChoice()->GetSelectedValue();
    if (!intent)
        return;
    m_SettingsPanel->GetJobSettings().ICCIntent = IccIntentToJobSetting(*intent);
    // The intent is already in the job settings, so it is kept when there is no image to update.
    if (!GetPlacedImage())
        return;
    ZentroImageParams* my = PrivateImageParams();
    if (!my)
        return;
    my->ICCIntent = IccIntentToJobSetting(*intent);
    GiveItemParams(true, false);
}

// Puts the profiles and linearizations for the preview into the render parameters, or takes them
// out. A caller that passes false for render has to hand the parameters over itself, as
// OnUnderbase() does. Without image parameters nothing changes.
void ZentroProcessorFrame::UpdateICCPreview(bool on, bool render)
{
    MakeUnique(m_pItemInfo->m_pRenderParams);
    auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get());
    if (!my)
        return;
    // On: the display profile and the ink set's profiles and curves of the
    // selected qualities; off: none of them.
    ZentroJobSettings sources;
    // When the preview is off the sources keep their default values, and copying those below is
    // what removes the earlier profiles and curves.
    if (on)
        m_SettingsPanel->LookUpPrintModeSources(m_SettingsPanel->GetUnderbaseCheck()->GetValue(), sources);
    my->ColorICCProfile = sources.ColorICCProfile;
    my->ColorLinearization = sources.ColorLinearization;
    my->UnderbaseICCProfile = sources.UnderbaseICCProfile;
    my->UnderbaseLinearization = sources.UnderbaseLinearization;
    my->m_pDisplayProfile = on ? m_services.GetDisplayProfile() : ICCProfilePtr();
    if (render)
        GiveItemParams(true, false);
}

void ZentroProcessorFrame::OnIccPreview(wxCommandEvent& event)
{
    UpdateICCPreview(event.IsChecked(), true);
}

void ZentroProcessorFrame::OnUpdateIccPreview(wxUpdateUIEvent& event)
{
    const Printer::InfoPtr printer = m_SettingsPanel->GetPrinter();
    // The preview needs a profile for the display, an item to show and a printer with an ink set;
    // if one is missing the box is disabled.
    event.Enable(m_services.GetDisplayProfile() && HasItem() && printer && printer->GetInkSet());
}

// Stores the view set that matches the check boxes but does not send it; callers follow up with
// GiveItemParams(). An equal set is skipped, so the display parameters are not copied for nothing.
void ZentroProcessorFrame::SetViewSet()
{
    const ItemInfo::ViewSet& set = CurrentViewSet();
    if (m_pItemInfo->m_pDisplayParams && m_pItemInfo->m_pDisplayParams->views == set)
        return;
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    m_pItemInfo->m_pDisplayParams->views = set;
}

// ---------------------------------------------------------------------------
// Handlers of the print settings.

void ZentroProcessorFrame::OnScroll(wxScrollEvent& event)
{
    event.Skip();
    const int v = event.GetPosition();
    // The opacity belongs to the display parameters alone, so it goes to the image directly,
    // without the render timer used for the other sliders.
    if (event.GetId() == ID_OPACITY_SLIDER) {
        MakeUnique(m_pItemInfo->m_pDisplayParams);
        m_pItemInfo->m_pDisplayParams->SetLayerOpacity(DesignViews::Combined(), DesignViews::Main(), v / 100.0);
        GiveItemParams(false, true);
        return;
    }
    // The colour-range slider edits the range selected in the panel's list.
    const ZentroJobSettings::Colors* range = m_SettingsPanel->GetColorRangeChoice()->GetSelectedValue();
    // Without a selected range the value goes to channel 0.
    const int channel = range ? static_cast<int>(*range) : 0;
    MakeUnique(m_pItemInfo->m_pRenderParams);
    // Both the preview parameters and the job settings receive the value, so that preview and
    // print agree.
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get()))
        ApplySliderValue(event.GetId(), v, channel, *my, &m_SettingsPanel->GetJobSettings());
    // This object is local, but a delayed rendering outlives it because it is started on the
    // frame's m_renderTimer. OnRenderTimer() then renders whatever parameters are current at that
    // moment.
    SliderRenderTimer timer([this](int ms) { m_renderTimer.StartOnce(ms); }, [this] { m_renderTimer.Stop(); },
                            [this] { RenderNow(); });
    // Dragging sends a stream of these events, so they are told apart from the release and other
    // changes, after which the final value must be shown.
    if (event.GetEventType() == wxEVT_SCROLL_THUMBTRACK)
        timer.OnThumbTrack();
    else
        timer.OnReleaseOrChanged();
}

void ZentroProcessorFrame::OnRenderTimer(wxTimerEvent&)
{
    RenderNow();
}

void ZentroProcessorFrame::OnPlaten(wxCommandEvent& event)
{
    event.Skip();
    if (const auto* platen = m_SettingsPanel->GetPlatenChoice()->GetSelectedValue())
        m_pViewer->SetMediumSize(platen->Size);
}

void ZentroProcessorFrame::OnQuality(wxCommandEvent& event)
{
    event.Skip();
    // The profiles and curves depend on the selected quality, so they are looked up again, but
    // only if the preview shows them.
    if (m_pIccPreview->GetValue())
        UpdateICCPreview(true, true);
}

void ZentroProcessorFrame::OnScaleLock(wxCommandEvent& event)
{
    event.Skip();
    const bool on = event.IsChecked();
    m_pItemInfo->m_bScaleLock = on;
    m_pViewer->SetKeepAspect(on);
    if (!on)
        return;
    QuantityEdit* first = m_SettingsPanel->GetPlacementEntry(ID_PS_SCALE_H);
    QuantityEdit* second = m_SettingsPanel->GetPlacementEntry(ID_PS_SCALE_V);
    // The scale entered last wins. With H at 100 and V at 80, V being the last one edited, both
    // become 80. Without that knowledge V follows H.
    if (m_SettingsPanel->GetLastScaleEntry() == ID_PS_SCALE_V)
        first->ChangeValue(second->GetValue());
    else
        second->ChangeValue(first->GetValue());
    // Unlocking returns earlier because it changes no value; locking may have changed a scale,
    // which is sent to the image here.
    m_pItemInfo->SendUpdate();
}

void ZentroProcessorFrame::OnRotate(wxCommandEvent& event)
{
    event.Skip();
    // Width and height entries must be bound to the right axes for the new rotation, which is read
    // from the panel. The rotation itself is a display parameter, so the render parameters are not
    // sent.
    UpdateSizeBindings();
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    m_pItemInfo->m_pDisplayParams->rotation = m_SettingsPanel->GetRotation();
    GiveItemParams(false, true);
}

void ZentroProcessorFrame::OnCenter(wxCommandEvent& event)
{
    event.Skip();
    auto item = GetPlacedImage();
    if (!item)
        return;
    if (event.GetId() == ID_PS_CENTER_H)
        item->CenterHorizontally();
    else
        item->CenterVertically();
}

void ZentroProcessorFrame::OnApply(wxCommandEvent& event)
{
    event.Skip();
    m_pItemInfo->SendUpdate();
}

void ZentroProcessorFrame::OnUpdateApply(wxUpdateUIEvent& event)
{
    event.Enable(HasItem() && m_pItemInfo->IsChanged());
}

void ZentroProcessorFrame::OnPlacementText(wxCommandEvent& event)
{
    event.Skip();
    // Maps the control that changed to the entry m_pItemInfo has to recalculate; an ID that is not
    // listed does nothing.
    static const std::pair<int, PlacementEntry> entries[] = {
        {ID_PS_POSITION_H, PlacementEntry::PositionH}, {ID_PS_POSITION_V, PlacementEntry::PositionV},
        {ID_PS_SIZE_H, PlacementEntry::SizeH},         {ID_PS_SIZE_V, PlacementEntry::SizeV},
        {ID_PS_SCALE_H, PlacementEntry::ScaleH},       {ID_PS_SCALE_V, PlacementEntry::ScaleV}};
    for (const auto& e : entries)
        if (e.first == event.GetId())
            m_pItemInfo->Update(e.second);
}

std::string ZentroProcessorFrame::GetEntryText(PlacementEntry entry) const
{
    // The array is indexed by the value of the entry, so its order must match the enumerators of
    // PlacementEntry. A change to either has to be made in both.
    static const int ids[] = {ID_PS_POSITION_H, ID_PS_POSITION_V, ID_PS_SIZE_H,
                              ID_PS_SIZE_V,     ID_PS_SCALE_H,    ID_PS_SCALE_V};
    QuantityEdit* edit = m_SettingsPanel ? m_SettingsPanel->GetPlacementEntry(ids[static_cast<int>(entry)]) : nullptr;
    return edit ? edit->GetValue().utf8_string() : std::string();
}

// When no platen is selected the result is false and the output parameter is left as it was.
bool ZentroProcessorFrame::GetPlatenSize(Dimension& out) const
{
    const auto* platen = m_SettingsPanel->GetPlatenChoice()->GetSelectedValue();
    if (!platen)
        return false;
    out = platen->Size;
    return true;
}

void ZentroProcessorFrame::GetSettingsPlacement(Dimension& position, Dimension& size) const
{
    position = m_SettingsPanel->GetJobSettings().Position;
    size = m_SettingsPanel->GetJobSettings().OutputSize;
}

void ZentroProcessorFrame::ClearScaleLockCheck()
{
    // wxCheckBox::SetValue() sends no event, so OnScaleLock() does not run; neither m_bScaleLock
    // nor the viewer's aspect setting is changed here.
    m_SettingsPanel->GetScaleLockCheck()->SetValue(false);
}

void ZentroProcessorFrame::OnBackgroundChoice(wxCommandEvent& event)
{
    event.Skip();
    auto item = GetPlacedImage();
    if (!item)
        return;
    const Viewer::AlphaHandling* selected = m_SettingsPanel->GetBackgroundChoice()->GetSelectedValue();
    if (!selected)
        return;
    const int mode = *selected;
    m_SettingsPanel->GetJobSettings().ImageBackground = mode;
    // Modes 2 and 3 make a colour transparent and need a point in the image, unless the image
    // already has alpha for that mode.
    if ((mode == 2 || mode == 3) && !item->HasAlpha(*selected)) {
        const auto point = m_alphaPoints.find(mode);
        // With no point remembered for this mode, a click on the eye dropper button is simulated
        // and the parameters stay unchanged for now. HandleEyeDropperEvent() finishes the job once
        // the user has picked a colour.
        if (point == m_alphaPoints.end()) {
            wxCommandEvent click(wxEVT_BUTTON, ID_PS_EYE_DROPPER);
            click.SetEventObject(m_SettingsPanel->GetEyeDropperButton());
            m_SettingsPanel->GetEventHandler()->ProcessEvent(click);
            return;
        }
        ApplyAlphaPoint(point->second);
        return;
    }
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    m_pItemInfo->m_pDisplayParams->alphaHandling = *selected;
    MakeUnique(m_pItemInfo->m_pRenderParams);
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get()))
        my->ImageBackground = mode;
    // All three places get the same mode: display parameters, render parameters and the image
    // parameters, if there are any.
    m_pItemInfo->m_pRenderParams->alphaHandling = *selected;
    GiveItemParams(true, true);
}

// Applies a point, freshly picked or remembered, together with the selected mode, to the display,
// render and image parameters and to the job settings, and then updates the image.
void ZentroProcessorFrame::ApplyAlphaPoint(const Dimension& point)
{
    const Viewer::AlphaHandling* selected = m_SettingsPanel->GetBackgroundChoice()->GetSelectedValue();
    const Viewer::AlphaHandling mode = selected ? *selected : Viewer::kUseAlpha;
    MakeUnique(m_pItemInfo->m_pDisplayParams);
    m_pItemInfo->m_pDisplayParams->alphaHandling = mode;
    MakeUnique(m_pItemInfo->m_pRenderParams);
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get())) {
        my->ImageBackground = mode;
        if (!(my->AlphaPoint == point))
            my->AlphaPoint = point;
        // The slider gives a percentage while the tolerance is on the scale of a colour channel:
        // 20 becomes 51, and 100 becomes 255.
        my->AlphaTolerance = m_SettingsPanel->GetToleranceSlider()->GetValue() * 255.0 / 100.0;
    }
    m_pItemInfo->m_pRenderParams->alphaHandling = mode;
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.ImageBackground = mode;
    s.AlphaPoint = point;
    GiveItemParams(true, true);
}

void ZentroProcessorFrame::OnEyeDropper(wxCommandEvent& event)
{
    event.Skip();
    const int main = m_pViewChoice->FindValue(DesignViews::Main());
    // The event is processed at once, so that the viewer already shows the Main layer, where the
    // colour is picked, when the eye dropper cursor is set.
    if (main >= 0)
        SelectChoiceItem(m_pViewChoice, main, false);
    Viewer::InteractionMode mode;
    mode.kind = 4;
    mode.cursor = wxCursor(PrintSettings::EyeDropperImage());
    mode.layer = DesignViews::Main();
    // Transparent areas are shown in full so that they can be picked too. HandleEyeDropperEvent()
    // turns the alpha on again.
    if (auto item = GetPlacedImage())
        item->SetShowAlpha(false);
    m_pViewer->SetFocus();
    m_pViewer->SetViewCursor(mode);
}

void ZentroProcessorFrame::HandleEyeDropperEvent(const Viewer::ViewerEventInfo& info)
{
    auto item = GetPlacedImage();
    if (!item || !info.found)
        return;
    wxImage layer;
    // The layer is requested with 0 first and then with 1. If both fail, the image is reset so
    // that IsOk() is false and no point is applied.
    if (!item->GetLayerImage(layer, DesignViews::Main(), 0) && !item->GetLayerImage(layer, DesignViews::Main(), 1))
        layer = wxImage();
    if (layer.IsOk()) {
        const Viewer::AlphaHandling* selected = m_SettingsPanel->GetBackgroundChoice()->GetSelectedValue();
        const int mode = selected ? *selected : -1;
        Dimension point;
        bool apply = true;
        // Mode 2 uses the very point that was clicked. Mode 3 needs a point on the border, so the
        // picked colour is searched for there, and the position found replaces the clicked one.
        if (mode == 2) {
            point = info.position;
        } else if (mode == 3) {
            int x = 0, y = 0;
            if (!FindBorderColour(layer.GetData(), layer.GetWidth(), layer.GetHeight(),
                                  Rgb{{info.red, info.green, info.blue}}, x, y)) {
                wxLogError("%s", Tr("That color is not in the image border"));
                apply = false;
            } else {
                // The point is stored as a fraction of the layer, and the added half pixel puts it
                // at the pixel's centre. In a layer of 200 by 100, pixel 10, 0 becomes 0.0525,
                // 0.005.
                point = Dimension((x + 0.5) / layer.GetWidth(), (y + 0.5) / layer.GetHeight(), Quantity::QUnit());
            }
        } else {
            const auto remembered = m_alphaPoints.find(mode);
            if (remembered != m_alphaPoints.end())
                ApplyAlphaPoint(remembered->second);
            apply = false;
        }
        if (apply) {
            // Remembered by mode, so that OnBackgroundChoice() can apply the point again when the
            // user returns to this mode, without asking for another pick.
            m_alphaPoints[mode] = point;
            m_pickedColour = wxColour(info.red, info.green, info.blue, 255);
            ApplyAlphaPoint(point);
        }
    }
    // Also reached when the border search failed or no layer was available, so that the image does
    // not stay without its transparency.
    item->SetShowAlpha(true);
}

void ZentroProcessorFrame::OnViewerEvent(Viewer::ViewerEvent& event)
{
    const Viewer::ViewerEventInfo& info = event.GetInfo();
    // Kind 0 reports a changed item, 1 new views and 2 a click with the eye dropper. Kinds 3 and 4
    // show the progress of loading, and 5 drops the item.
    switch (info.kind) {
    case 0:
        // The viewer's current item changed: cleared, or the placed image
        // selected (it then carries its parameters already).
        if (info.item != std::dynamic_pointer_cast<Viewer::Item>(m_pItemInfo->GetItem()))
            SetPreviewItem(info.item);
        break;
    case 1:
        LoadViewChoice(info.views);
        break;
    case 2:
        m_pViewer->SetCursor(wxNullCursor);
        if (info.item)
            HandleEyeDropperEvent(info);
        break;
    case 3:
        m_pGauge->Show();
        break;
    case 4:
        // Values below 1 are progress, so 0.5 puts the gauge at 50. From 1 on the item is complete
        // and the gauge is hidden and reset.
        if (info.value < 1.0) {
            m_pGauge->SetValue(static_cast<int>(info.value * 100));
        } else {
            // A null item is ignored here, whereas kind 0 takes it as a cleared viewer. An item
            // already in place is not set up twice.
            if (info.item && info.item != std::dynamic_pointer_cast<Viewer::Item>(m_pItemInfo->GetItem()))
                SetPreviewItem(info.item);
            m_pGauge->Hide();
            m_pGauge->SetValue(0);
            auto item = GetPlacedImage();
            const Viewer::AlphaHandling* selected = m_SettingsPanel->GetBackgroundChoice()->GetSelectedValue();
            // The eye dropper switches the alpha off. When a new rendering arrives with alpha for
            // mode 2 or 3, it is shown again.
            if (item && selected && !item->GetShowAlpha() && (*selected == 2 || *selected == 3) &&
                item->HasAlpha(*selected))
                item->SetShowAlpha(true);
            // Told last, when the item is in place and the controls are enabled, since the series
            // goes on operating this window.
            if (m_inkUsageTest && m_inkUsageTest->IsRunning())
                m_inkUsageTest->FileLoaded();
        }
        break;
    case 5:
        m_pGauge->Hide();
        m_pGauge->SetValue(0);
        SetPreviewItem(nullptr);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Underbase and highlight.

void ZentroProcessorFrame::OnUnderbase(wxCommandEvent& event)
{
    event.Skip();
    const bool ticked = event.IsChecked();
    Rgb next;
    // TextileForUnderbase() decides whether the tick calls for another textile colour and, if so,
    // returns it in next.
    if (TextileForUnderbase(ticked, TextileRgb(), m_bAutoBlackTextile, next)) {
        const wxColour colour(next[0], next[1], next[2]);
        m_pTextilePicker->SetColour(colour);
        // SetColour() sends no event, so one is sent by hand. The picker's handler then brings
        // label, viewer and settings to the new colour.
        wxColourPickerEvent changed(m_pTextilePicker, ID_TEXTILE_PICKER, colour);
        m_pTextilePicker->GetEventHandler()->ProcessEvent(changed);
    }
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.GenerateUnderbase = ticked;
    s.OnlyPrintUnderbase = m_SettingsPanel->GetUnderbaseOnlyCheck()->GetValue();
    m_SettingsPanel->GetUnderbaseOnlyCheck()->Enable(ticked && HasItem());
    MakeUnique(m_pItemInfo->m_pRenderParams);
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get())) {
        my->GenerateUnderbase = ticked;
        my->OnlyPrintUnderbase = s.OnlyPrintUnderbase;
    }
    // The ink set's sources depend on the underbase tick. Rendering is held back with false,
    // because the call at the end hands over all changes at once.
    UpdateICCPreview(m_pIccPreview->GetValue(), false);
    SetViewSet();
    GiveItemParams(true, true);
}

void ZentroProcessorFrame::OnColorReset(wxCommandEvent& event)
{
    event.Skip();
    // The panel has set its sliders back; the preview takes their values.
    auto item = GetPlacedImage();
    if (!item)
        return;
    // This can replace the image parameters through the radio event it sends, so the pointer to
    // them is fetched afterwards.
    ConfigureInputProfile(item);
    ZentroImageParams* my = PrivateImageParams();
    if (!my)
        return;
    for (int id : {ID_PS_BRIGHTNESS, ID_PS_CONTRAST, ID_PS_SATURATION})
        StoreSliderPosition(id, m_SettingsPanel->GetSlider(id)->GetValue(), *my, 0);
    RenderNow();
}

void ZentroProcessorFrame::OnContentBased(wxCommandEvent& event)
{
    event.Skip();
    m_SettingsPanel->GetJobSettings().ContentBasedUnderbase = event.IsChecked();
    // The job setting is already stored, so the tick is kept even when no image is placed.
    if (!GetPlacedImage())
        return;
    ZentroImageParams* my = PrivateImageParams();
    if (!my)
        return;
    my->ContentBasedUnderbase = event.IsChecked();
    GiveItemParams(true, false);
}

void ZentroProcessorFrame::OnWhiteReset(wxCommandEvent& event)
{
    event.Skip();
    // The panel has put its reset values into its settings and sliders.
    if (!GetPlacedImage())
        return;
    ZentroImageParams* my = PrivateImageParams();
    if (!my)
        return;
    // Only the underbase and highlight values that belong to this reset are copied; the remaining
    // image parameters keep their values.
    const ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    my->UnderbaseBrightness = s.UnderbaseBrightness;
    my->UnderbaseSaturation = s.UnderbaseSaturation;
    my->UnderbaseUnderDark = s.UnderbaseUnderDark;
    my->UnderbaseUnderAlpha = s.UnderbaseUnderAlpha;
    my->UnderbaseChoke = s.UnderbaseChoke;
    my->UnderbaseColorAdjustment = s.UnderbaseColorAdjustment;
    my->UnderbaseAdjustmentForWhite = s.UnderbaseAdjustmentForWhite;
    my->HighlightAdjustmentForWhite = s.HighlightAdjustmentForWhite;
    RenderNow();
}

void ZentroProcessorFrame::OnUnderbaseOnly(wxCommandEvent& event)
{
    event.Skip();
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.OnlyPrintUnderbase = event.IsChecked();
    MakeUnique(m_pItemInfo->m_pRenderParams);
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get()))
        my->OnlyPrintUnderbase = s.OnlyPrintUnderbase;
    SetViewSet();
    // The view set changes in any case, so the display parameters are always sent. The render
    // parameters matter only while an underbase is generated.
    GiveItemParams(m_SettingsPanel->GetUnderbaseCheck()->GetValue(), true);
}

void ZentroProcessorFrame::OnHighlight(wxCommandEvent& event)
{
    event.Skip();
    ZentroJobSettings& s = m_SettingsPanel->GetJobSettings();
    s.GenerateHighlight = event.IsChecked();
    MakeUnique(m_pItemInfo->m_pRenderParams);
    // If there are no image parameters yet, the flag is in the job settings alone;
    // UpdateRenderParams() takes it from there when it builds them.
    if (auto* my = GetImageParams(m_pItemInfo->m_pRenderParams.get()))
        my->GenerateHighlight = s.GenerateHighlight;
    SetViewSet();
    GiveItemParams(true, true);
}

} // namespace Velbrook
