/*
 * Moves print job settings between a settings object and a window, and keeps that window's lists,
 * ticks and enabled states consistent with the chosen printer. ToWindow shows the settings held in
 * m_jobSettings and FromWindow reads the controls back into them. SetPrinter holds the printer,
 * and GetSelectedModel turns it into the model data that RefreshModelChoices fills the lists from.
 * The On... handlers answer single events: some change only the view, others the settings or the
 * rotation. Several call FromWindow first, because the model's rules and the resets work on
 * m_jobSettings rather than on the controls.
 */
#include "gui/printsettings/print_settings_model.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/slider_scales.h"

namespace Velbrook {

namespace {

// The sliders that the transfers move in both directions, in the order of
// the settings' fields (the colour-range, "Pure white" and "White
// adjustment" sliders are shown only: the design window keeps their values).
const int kFactorSliders[] = {ID_PS_BRIGHTNESS, ID_PS_CONTRAST, ID_PS_SATURATION};
const int kUnderbaseSliders[] = {ID_PS_WHITE_BRIGHTNESS, ID_PS_WHITE_SATURATION, ID_PS_UNDER_DARK,
                                 ID_PS_UNDER_ALPHA};
// What "Content based" enables.
const int kContentBasedWindows[] = {ID_PS_WHITE_BRIGHTNESS, ID_PS_WHITE_SATURATION, ID_PS_UNDER_DARK,
                                    ID_PS_COLOR_RANGE, ID_PS_COLOR_RANGE_ADJUSTMENT};

// The radio button of an ICCHandling value; 0 for none.
int IccRadio(int32_t handling)
{
    // A handling value outside these three gives 0, and ToWindow then leaves the radio buttons as
    // they are.
    switch (handling) {
    case ZentroJobSettings::kICCNone: return ID_PS_PROFILE_NONE;
    case ZentroJobSettings::kICCFromImage: return ID_PS_PROFILE_EMBEDDED;
    case ZentroJobSettings::kICCUserSpecified: return ID_PS_PROFILE_CHOSEN;
    default: return 0;
    }
}

// Stricter than the match in SelectQuality, which goes by resolution and passes alone: two entries
// that differ only in name or in the default flag count as different here.
bool SameQuality(const ZentroModelInfo::Resolution& a, const ZentroModelInfo::Resolution& b)
{
    return a.Default == b.Default && a.Name == b.Name && a.Value == b.Value && a.Passes == b.Passes;
}

// Returns the position of the first match, or -1. For the values 1, 3, 3 the value 3 gives 1 and
// the value 2 gives -1, so callers must test the sign before they select, unless -1 is meant to
// clear the selection.
int IndexOf(const std::vector<int>& values, int value)
{
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

// The selected quality of a list; false when none.
bool SelectedQuality(const PrintSettingsView& view, int id, ZentroModelInfo::Resolution& out)
{
    const int n = view.GetSelection(id);
    const std::vector<ZentroModelInfo::Resolution> list = view.GetQualities(id);
    if (n < 0 || n >= static_cast<int>(list.size()))
        return false;
    out = list[static_cast<std::size_t>(n)];
    return true;
}

// Gives the number stored behind the selected entry, not its position. With no selection, or a
// position beyond the list, it returns false and leaves out untouched, so a caller that ignores
// the result goes on with the old content of its variable.
bool SelectedNumber(const PrintSettingsView& view, int id, int& out)
{
    const int n = view.GetSelection(id);
    const std::vector<int> list = view.GetNumbers(id);
    if (n < 0 || n >= static_cast<int>(list.size()))
        return false;
    out = list[static_cast<std::size_t>(n)];
    return true;
}

// The text as the list shows it, already translated where FillList appended it. An empty string
// stands for no selection, which SelectByLabel and FillList both treat as nothing to look for.
std::string SelectedLabel(const PrintSettingsView& view, int id)
{
    const int n = view.GetSelection(id);
    const std::vector<std::string> labels = view.GetLabels(id);
    if (n < 0 || n >= static_cast<int>(labels.size()))
        return std::string();
    return labels[static_cast<std::size_t>(n)];
}

// Selects the quality equal in resolution and passes; false when none is.
bool SelectQuality(PrintSettingsView& view, int id, const Dimension& resolution, uint32_t passes)
{
    const std::vector<ZentroModelInfo::Resolution> list = view.GetQualities(id);
    const ZentroModelInfo::Resolution* found = ZentroModelInfo::FindResolution(list, resolution, passes);
    if (!found)
        return false;
    // The subtraction turns the found pointer into a list position, so the search must run on this
    // same local list. A pointer into another copy of the qualities would give a meaningless
    // index.
    view.Select(id, static_cast<int>(found - list.data()), PrintSettingsView::Notify::kNone);
    return true;
}

// A slider for which SliderPositionOf gives no position keeps the one it has. The colour range
// matters to the colour-range adjustment slider; callers pass 0 for the others.
void ShowSlider(PrintSettingsView& view, int id, const ZentroJobSettings& s, int colorRange)
{
    int position = 0;
    if (SliderPositionOf(id, s, colorRange, position))
        view.SetSlider(id, position);
}

// Stores with colour range 0, so the colour-range adjustment slider must not go through here: its
// position would land in the first range whatever range is selected. OnColorRangeSelected stores
// that slider itself, with the range it belongs to.
void ReadSlider(const PrintSettingsView& view, int id, ZentroJobSettings& s)
{
    StoreSliderPosition(id, view.GetSlider(id), s, 0);
}

std::string SourceOf(const std::shared_ptr<IndexedClassBase>& object)
{
    return object ? object->GetSource() : std::string();
}

} // namespace

PrintSettingsView::~PrintSettingsView() = default;

PrintSettingsModel::PrintSettingsModel() = default;

PrintSettingsModel::PrintSettingsModel(Services services) : m_services(std::move(services)) {}

// The callbacks in the services are optional; without a translator the text comes back as it went
// in.
std::string PrintSettingsModel::Translate(const std::string& text) const
{
    return m_services.translate ? m_services.translate(text) : text;
}

// Accepts plain digits only, so a sign, a space or a letter gives 0. Ten characters are enough for
// the largest uint32_t, 4294967295, and keep the parsed value well inside unsigned long long. "12"
// gives 12, "4294967296" has ten digits but is over the limit and gives 0, and eleven characters
// give 0 even when they are leading zeros.
uint32_t PrintSettingsModel::ParseCopies(const std::string& text)
{
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return value > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------------------
// Transfers.

bool PrintSettingsModel::ToWindow(PrintSettingsView& view)
{
    // A reference, not a copy: an event handled while the transfer runs that changes m_jobSettings
    // would be seen by the steps that follow. The selections below therefore either raise no event
    // or queue it.
    const ZentroJobSettings& s = m_jobSettings;
    view.SetCheck(ID_PS_OPEN_IN_DESIGN, s.NeedsEditing);

    // The platen: the last entry of the settings' size and offset, else the
    // first; its event brings the platen's values into the settings.
    const std::vector<ZentroModelInfo::Platen> platens = view.GetPlatens();
    if (!platens.empty()) {
        int index = 0;
        for (int i = static_cast<int>(platens.size()) - 1; i >= 0; --i) {
            const ZentroModelInfo::Platen& p = platens[static_cast<std::size_t>(i)];
            if (p.Size == s.PlatenSize && p.Offset == s.PlatenOffset) {
                index = i;
                break;
            }
        }
        view.Select(ID_PS_PLATEN, index, PrintSettingsView::Notify::kQueuedTyped);
    }
    SelectQuality(view, ID_PS_COLOR_QUALITY, s.Resolution, s.ColorPasses);
    // The numbers behind the entries are compared, not their labels, so the match does not depend
    // on the language. A dot size the list lacks leaves the current selection alone.
    const int dot = IndexOf(view.GetNumbers(ID_PS_COLOR_DOT_RANGE), static_cast<int>(s.DotSize));
    if (dot >= 0)
        view.Select(ID_PS_COLOR_DOT_RANGE, dot, PrintSettingsView::Notify::kNone);
    view.SetText(ID_PS_COPIES, std::to_string(s.NumberOfCopies));
    view.SetCheck(ID_PS_BIDIRECTIONAL, s.BiDirectional);

    // The list's values are the viewer's alpha handling, whose numbers are
    // the settings' image background codes (a code not listed selects none).
    const int background = IndexOf(view.GetNumbers(ID_PS_IMAGE_BACKGROUND), static_cast<int>(s.ImageBackground));
    view.Select(ID_PS_IMAGE_BACKGROUND, background, PrintSettingsView::Notify::kQueued);
    ShowSlider(view, ID_PS_TOLERANCE, s, 0);
    // The rotation has no control that is read back. The model keeps it in m_nRotation, where the
    // rotate handlers change it, and FromWindow copies it into the settings.
    m_nRotation = s.Rotation;

    // The visibility of one button stands for the whole profile group. FromWindow makes the same
    // test, so a window without the group keeps the stored ICCHandling.
    if (view.IsShown(ID_PS_PROFILE_NONE)) {
        const int radio = IccRadio(s.ICCHandling);
        if (radio)
            view.SetCheck(radio, true);
    }
    // An intent the list does not know (a damaged file) shows the default's.
    const std::vector<int> intents = view.GetNumbers(ID_PS_INTENT);
    int intent = IndexOf(intents, JobSettingToIccIntent(s.ICCIntent));
    if (intent < 0)
        intent = IndexOf(intents, JobSettingToIccIntent(ZentroJobSettings().ICCIntent));
    if (intent >= 0)
        view.Select(ID_PS_INTENT, intent, PrintSettingsView::Notify::kNone);
    for (int id : kFactorSliders)
        ShowSlider(view, id, s, 0);

    // The underbase box's event brings the white page's enabling in line.
    view.SetCheck(ID_PS_UNDERBASE, s.GenerateUnderbase);
    // Queued, so that it is handled after the content-based tick below has been set; the enabling
    // that follows from the underbase box depends on that tick as well.
    view.QueueCheckEvent(ID_PS_UNDERBASE);
    view.SetCheck(ID_PS_CONTENT_BASED, s.ContentBasedUnderbase);
    // The fallback needs both conditions: the settings' quality is not in the list, and nothing is
    // selected yet. An existing selection is kept. Otherwise the model's first white quality
    // flagged as default is searched for in the list, and the search ends with that one even if
    // the list does not hold it.
    if (!SelectQuality(view, ID_PS_WHITE_QUALITY, s.UnderbaseResolution, s.UnderbasePasses) &&
        view.GetSelection(ID_PS_WHITE_QUALITY) < 0) {
        ZentroModelInfo model;
        if (GetSelectedModel(model)) {
            const std::vector<ZentroModelInfo::Resolution> list = view.GetQualities(ID_PS_WHITE_QUALITY);
            for (const ZentroModelInfo::Resolution& q : model.GetWhiteResolutions()) {
                if (!q.Default)
                    continue;
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (SameQuality(list[i], q)) {
                        view.Select(ID_PS_WHITE_QUALITY, static_cast<int>(i), PrintSettingsView::Notify::kNone);
                        break;
                    }
                break;
            }
        }
    }
    ShowSlider(view, ID_PS_HIGHLIGHT_WHITE, s, 0);
    const int whiteDot = IndexOf(view.GetNumbers(ID_PS_WHITE_DOT_RANGE), static_cast<int>(s.UnderbaseDotSize));
    if (whiteDot >= 0)
        view.Select(ID_PS_WHITE_DOT_RANGE, whiteDot, PrintSettingsView::Notify::kNone);
    view.SetCheck(ID_PS_WHITE_BIDIRECTIONAL, s.BiDirectionalUnderbase);
    for (int id : kUnderbaseSliders)
        ShowSlider(view, id, s, 0);
    // The adjustment slider serves all colour ranges in turn, so it can only be shown for the
    // selected one. Without a selection it rests at 0.
    int range = -1;
    if (SelectedNumber(view, ID_PS_COLOR_RANGE, range))
        ShowSlider(view, ID_PS_COLOR_RANGE_ADJUSTMENT, s, range);
    else
        view.SetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT, 0);
    ShowSlider(view, ID_PS_PURE_WHITE, s, 0);
    ShowSlider(view, ID_PS_CHOKE, s, 0);
    return true;
}

// Reads the controls into m_jobSettings field by field. It returns false when a chosen profile has
// no source, after reporting it, or when no intent is selected, without a report. Nothing is
// rolled back: the fields read before that point are already changed, while the later ones, from
// the intent to the choke and the print mode sources, keep their former values.
bool PrintSettingsModel::FromWindow(PrintSettingsView& view)
{
    ZentroJobSettings& s = m_jobSettings;
    s.NeedsEditing = view.GetCheck(ID_PS_OPEN_IN_DESIGN);
    ZentroModelInfo model;
    if (GetSelectedModel(model)) {
        s.BaseModel = model.GetModelKey();
        s.PrinterResolution = model.GetBaseResolution();
    }
    const std::vector<ZentroModelInfo::Platen> platens = view.GetPlatens();
    const int platen = view.GetSelection(ID_PS_PLATEN);
    if (platen >= 0 && platen < static_cast<int>(platens.size())) {
        const ZentroModelInfo::Platen& p = platens[static_cast<std::size_t>(platen)];
        s.PlatenOffset = p.Offset;
        s.PlatenSize = p.Size;
        s.PlatenRotation = p.Rotation;
    }
    ZentroModelInfo::Resolution quality;
    if (SelectedQuality(view, ID_PS_COLOR_QUALITY, quality)) {
        s.Resolution = quality.Value;
        // A negative pass count becomes 0 before the cast; cast directly, -1 would turn into
        // 4294967295.
        s.ColorPasses = static_cast<uint32_t>(std::max(0, quality.Passes));
    }
    int number = 0;
    if (SelectedNumber(view, ID_PS_COLOR_DOT_RANGE, number))
        s.DotSize = static_cast<uint32_t>(std::max(0, number));
    // Empty or not a number: 0 copies, which the print command refuses (a
    // -1 would become 4,294,967,295 copies).
    s.NumberOfCopies = ParseCopies(view.GetText(ID_PS_COPIES));
    s.BiDirectional = view.GetCheck(ID_PS_BIDIRECTIONAL);
    // When the list is hidden or has no selection the stored code stays. A code that ToWindow
    // could not find in the list, and for which it cleared the selection, thus survives the way
    // back.
    if (view.IsShown(ID_PS_IMAGE_BACKGROUND) && SelectedNumber(view, ID_PS_IMAGE_BACKGROUND, number))
        s.ImageBackground = number;
    ReadSlider(view, ID_PS_TOLERANCE, s);
    s.Rotation = m_nRotation;

    // Cleared first, so that the path is filled only when a chosen profile is in use and an
    // earlier choice does not linger under another handling.
    s.ICCProfilePath.clear();
    if (view.IsShown(ID_PS_PROFILE_NONE)) {
        if (view.GetCheck(ID_PS_PROFILE_NONE)) {
            s.ICCHandling = ZentroJobSettings::kICCNone;
        } else if (view.GetCheck(ID_PS_PROFILE_EMBEDDED)) {
            s.ICCHandling = ZentroJobSettings::kICCFromImage;
        } else if (view.GetCheck(ID_PS_PROFILE_CHOSEN)) {
            s.ICCHandling = ZentroJobSettings::kICCUserSpecified;
            std::string source;
            if (!view.GetSelectedProfileSource(source)) {
                view.ReportMissingProfile();
                return false;
            }
            s.ICCProfilePath = source;
        }
    }
    if (!SelectedNumber(view, ID_PS_INTENT, number))
        return false;
    s.ICCIntent = IccIntentToJobSetting(number);
    for (int id : kFactorSliders)
        ReadSlider(view, id, s);

    s.GenerateUnderbase = view.GetCheck(ID_PS_UNDERBASE);
    s.ContentBasedUnderbase = view.GetCheck(ID_PS_CONTENT_BASED);
    ZentroModelInfo::Resolution underbaseQuality;
    if (SelectedQuality(view, ID_PS_WHITE_QUALITY, underbaseQuality)) {
        s.UnderbaseResolution = underbaseQuality.Value;
        s.UnderbasePasses = static_cast<uint32_t>(std::max(0, underbaseQuality.Passes));
    }
    // The other lists keep the stored value when nothing is selected; this one falls back to 3.
    s.UnderbaseDotSize = SelectedNumber(view, ID_PS_WHITE_DOT_RANGE, number)
                             ? static_cast<uint32_t>(std::max(0, number))
                             : 3u;
    s.BiDirectionalUnderbase = view.GetCheck(ID_PS_WHITE_BIDIRECTIONAL);
    for (int id : kUnderbaseSliders)
        ReadSlider(view, id, s);
    ReadSlider(view, ID_PS_CHOKE, s);

    // Comes last because it depends on the underbase tick read above; the qualities it takes from
    // the view itself.
    LookUpPrintModeSources(view, s.GenerateUnderbase, s);
    return true;
}

// Empties the four source names first, so that without a printer or an ink set none of the
// previous printer's files remain in the settings. In each looked-up pair the first part is the
// curve, which becomes the linearization, and the second is the ICC profile. A missing object
// gives an empty name through SourceOf.
void PrintSettingsModel::LookUpPrintModeSources(const PrintSettingsView& view, bool underbase,
                                                ZentroJobSettings& s) const
{
    // The profiles and curves of the printer's ink set for the qualities.
    s.ColorICCProfile.clear();
    s.ColorLinearization.clear();
    s.UnderbaseICCProfile.clear();
    s.UnderbaseLinearization.clear();
    if (m_printer)
        if (const Printer::InkSetPtr inkSet = m_printer->GetInkSet()) {
            ZentroModelInfo::Resolution colorQuality, underbaseQuality;
            SelectedQuality(view, ID_PS_COLOR_QUALITY, colorQuality);
            SelectedQuality(view, ID_PS_WHITE_QUALITY, underbaseQuality);
            Printer::InkSet::CurveAndProfile color, white;
            LookUpPrintModes(inkSet, underbase, colorQuality, underbaseQuality, color, white);
            s.ColorICCProfile = SourceOf(color.second);
            s.ColorLinearization = SourceOf(color.first);
            s.UnderbaseICCProfile = SourceOf(white.second);
            s.UnderbaseLinearization = SourceOf(white.first);
        }
}

// Finds the curve and profile for the colour layer and, if an underbase is printed, for the white
// one. Without an ink set neither result is touched, and without an underbase underbaseResult is
// left as the caller passed it, so callers should hand in empty pairs.
void PrintSettingsModel::LookUpPrintModes(const Printer::InkSetPtr& inkSet, bool underbase,
                                          const ZentroModelInfo::Resolution& colorQuality,
                                          const ZentroModelInfo::Resolution& underbaseQuality,
                                          Printer::InkSet::CurveAndProfile& colorResult,
                                          Printer::InkSet::CurveAndProfile& underbaseResult) const
{
    if (!inkSet)
        return;
    std::string colorMode, underbaseMode;
    // With entries for fewer than two print modes every lookup takes the
    // ink set's default entry.
    if (inkSet->GetSets().size() >= 2 && m_printer)
        if (const std::shared_ptr<const ZentroModelInfo> model = m_printer->GetModelInfo()) {
            const auto exact = [](const std::vector<ZentroModelInfo::Resolution>& list,
                                  const ZentroModelInfo::Resolution& q) {
                // The mode name comes from the model's own list and needs the same resolution and
                // the same passes. If no entry matches, the name stays empty and goes into the
                // selector that way.
                const ZentroModelInfo::Resolution* found = ZentroModelInfo::FindResolution(
                    list, q.Value, static_cast<uint32_t>(std::max(0, q.Passes)));
                return found ? found->Name : std::string();
            };
            colorMode = exact(model->GetColorResolutions(), colorQuality);
            if (underbase)
                underbaseMode = exact(model->GetWhiteResolutions(), underbaseQuality);
        }
    // The colour layer uses the dark entry when it is printed over an underbase and the light one
    // when it is printed without.
    colorResult = inkSet->GetProfileAndCurve(Printer::InkSet::Selector(std::string(), colorMode),
                                             underbase ? Printer::InkSet::kDark : Printer::InkSet::kLight,
                                             underbase);
    if (underbase)
        underbaseResult = inkSet->GetProfileAndCurve(Printer::InkSet::Selector(std::string(), underbaseMode),
                                                     Printer::InkSet::kUnderbase, underbase);
}

// ---------------------------------------------------------------------------
// Printer and model.

bool PrintSettingsModel::GetSelectedModel(ZentroModelInfo& model) const
{
    if (!m_services.models || m_services.models->empty())
        return false;
    if (m_printer) {
        const std::string type = m_printer->GetTypeName();
        for (const auto& entry : *m_services.models)
            if (entry.second.GetHardwareNames().count(type)) {
                model = entry.second;
                return true;
            }
    }
    model = m_services.models->begin()->second;
    return true;
}

bool PrintSettingsModel::ApplyModelDefaults(bool withPlaten)
{
    ZentroModelInfo model;
    if (!GetSelectedModel(model))
        return false;
    m_jobSettings.BiDirectional = model.IsColorBiDirectional();
    m_jobSettings.BiDirectionalUnderbase = model.IsUnderbaseBiDirectional();
    m_jobSettings.HalftoneDepth = model.GetHalftoneDepth();
    if (withPlaten)
        if (const ZentroModelInfo::Platen* platen = model.GetDefaultPlaten()) {
            m_jobSettings.PlatenOffset = platen->Offset;
            m_jobSettings.PlatenSize = platen->Size;
            m_jobSettings.PlatenRotation = platen->Rotation;
        }
    return true;
}

// Refills a list and selects one entry. The defaults run parallel to the names and must be as
// long. The first entry with the remembered label counts, but the last one flagged as default. For
// A, B, C with B flagged and C shown before, the result is C if labelWins and B if not. Without a
// flag the remembered label is used, and failing that the first entry.
void PrintSettingsModel::FillList(PrintSettingsView& view, int id, const std::vector<std::string>& names,
                                  const std::vector<int32_t>& defaults, bool labelWins,
                                  const std::function<void(const std::string&, std::size_t)>& append)
{
    // Must be read before the list is cleared, since clearing takes the selection with it.
    const std::string remembered = SelectedLabel(view, id);
    view.ClearList(id);
    int byLabel = -1, byDefault = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string label = Translate(names[i]);
        append(label, i);
        if (byLabel < 0 && !remembered.empty() && label == remembered)
            byLabel = static_cast<int>(i);
        if (defaults[i])
            byDefault = static_cast<int>(i);
    }
    if (names.empty())
        return;
    // A model that flags no entry starts from its first one.
    int index = labelWins && byLabel >= 0 ? byLabel : byDefault;
    if (index < 0)
        index = byLabel >= 0 ? byLabel : 0;
    view.Select(id, index, PrintSettingsView::Notify::kQueued);
}

void PrintSettingsModel::RefreshModelChoices(PrintSettingsView& view)
{
    ZentroModelInfo model;
    if (!GetSelectedModel(model))
        return;

    // Platens: the last of the printer's platen name, else the first; its
    // event is handled before the lists below are filled.
    view.ClearList(ID_PS_PLATEN);
    const std::string platenName = m_printer ? m_printer->GetPlaten() : std::string();
    int platen = -1;
    for (const ZentroModelInfo::Platen& p : model.GetPlatens()) {
        view.AppendPlaten(m_services.platenLabel ? m_services.platenLabel(p.Name) : p.Name, p);
        // The position is worked out from the element's address, so p has to stay a reference into
        // the list that GetPlatens returns; a copied loop variable would break the subtraction.
        // There is no break, which lets the last platen of that name win.
        if (p.Name == platenName)
            platen = static_cast<int>(&p - model.GetPlatens().data());
    }
    if (!model.GetPlatens().empty())
        view.Select(ID_PS_PLATEN, platen < 0 ? 0 : platen, PrintSettingsView::Notify::kNow);

    // Dot ranges keep the chosen label where the model has it; a "Z7400"
    // starts from its default ranges.
    const bool z7400 = model.GetModelKey() == "Z7400";
    // Passes the names to FillList for labels and matching, while the number stored with each
    // entry is the dot size's code. SelectedNumber later returns that code for the settings.
    const auto fillDots = [&](int id, const std::vector<ZentroModelInfo::DotSize>& dots) {
        std::vector<std::string> names;
        std::vector<int32_t> defaults;
        for (const auto& d : dots) {
            names.push_back(d.Name);
            defaults.push_back(d.Default);
        }
        FillList(view, id, names, defaults, !z7400,
                 [&](const std::string& label, std::size_t i) { view.AppendNumber(id, label, dots[i].Code); });
    };
    fillDots(ID_PS_COLOR_DOT_RANGE, model.GetColorDotSizes());
    fillDots(ID_PS_WHITE_DOT_RANGE, model.GetUnderbaseDotSizes());
    const auto fillQualities = [&](int id, const std::vector<ZentroModelInfo::Resolution>& qualities) {
        std::vector<std::string> names;
        std::vector<int32_t> defaults;
        for (const auto& q : qualities) {
            names.push_back(q.Name);
            defaults.push_back(q.Default);
        }
        FillList(view, id, names, defaults, true,
                 [&](const std::string& label, std::size_t i) { view.AppendQuality(id, label, qualities[i]); });
    };
    fillQualities(ID_PS_COLOR_QUALITY, model.GetColorResolutions());
    fillQualities(ID_PS_WHITE_QUALITY, model.GetWhiteResolutions());

    if (view.GetText(ID_PS_COPIES).empty())
        view.SetText(ID_PS_COPIES, "1");
    view.Enable(ID_PS_COPIES, model.CopiesEnabled());
    // Passing false leaves the platen alone: it was selected above, and the model's default platen
    // would otherwise replace its size, offset and rotation in the settings. The two ticks below
    // then show the values this call has just stored.
    ApplyModelDefaults(false);
    view.SetCheck(ID_PS_BIDIRECTIONAL, m_jobSettings.BiDirectional);
    view.SetCheck(ID_PS_WHITE_BIDIRECTIONAL, m_jobSettings.BiDirectionalUnderbase);
}

// Unlike GetSelectedModel, a type the table does not know does not fall back to the first model
// but to the key the printer itself reports. No printer gives an empty key.
std::string PrintSettingsModel::ModelKeyOf(const Printer::InfoPtr& printer) const
{
    if (!printer)
        return std::string();
    // Through the application's table, which the printer list's own key
    // comes from as well.
    if (m_services.models) {
        const std::string type = printer->GetTypeName();
        for (const auto& entry : *m_services.models)
            if (entry.second.GetHardwareNames().count(type))
                return entry.second.GetModelKey();
    }
    return printer->GetModelKey();
}

// The printer and the linked-layers flag must change together, so a new printer should be set
// through here and not by assigning m_printer. With the flag on, the handlers below copy quality,
// dot range and bidirectional choices between the colour and white layers.
void PrintSettingsModel::SetPrinter(const Printer::InfoPtr& printer)
{
    m_printer = printer;
    m_bLinkedLayers = ModelKeyOf(printer) == "Z7800";
}

void PrintSettingsModel::OnPrinterSelected(PrintSettingsView& view, const Printer::InfoPtr& selected)
{
    if (!selected)
        return;
    // Instance numbers are compared without their sign, so 3 and -3 are the same printer. In that
    // case the lists are refilled only if the model key changed, which spares the user's choices,
    // and the printer ID is not saved again.
    if (m_printer && std::abs(m_printer->GetInstance()) == std::abs(selected->GetInstance())) {
        // The same printer in a newer copy of the list: its fresh entry
        // carries what the printer dialogs changed (its ink set above all).
        const std::string heldKey = ModelKeyOf(m_printer);
        // The old key has to be taken before this call, which replaces the printer it is worked
        // out from.
        SetPrinter(selected);
        if (ModelKeyOf(selected) != heldKey)
            RefreshModelChoices(view);
        return;
    }
    SetPrinter(selected);
    RefreshModelChoices(view);
    if (m_services.savePrinterID)
        m_services.savePrinterID(selected->GetIDText());
}

// ---------------------------------------------------------------------------
// Handlers of the "Print Settings" page and the layer lists.

void PrintSettingsModel::OnPlatenSelected(PrintSettingsView& view)
{
    const std::vector<ZentroModelInfo::Platen> platens = view.GetPlatens();
    const int n = view.GetSelection(ID_PS_PLATEN);
    if (n < 0 || n >= static_cast<int>(platens.size()))
        return;
    const ZentroModelInfo::Platen& p = platens[static_cast<std::size_t>(n)];
    m_jobSettings.PlatenOffset = p.Offset;
    m_jobSettings.PlatenSize = p.Size;
    m_jobSettings.PlatenRotation = p.Rotation;
}

// Steps through 0, 270, 180, 90 and back to 0. Only m_nRotation changes; the settings receive it
// with the next FromWindow.
void PrintSettingsModel::OnRotateLeft()
{
    m_nRotation -= 90;
    if (m_nRotation < 0)
        m_nRotation = 270;
}

void PrintSettingsModel::OnRotateRight()
{
    const int before = m_nRotation;
    m_nRotation += 90;
    if (before == 270)
        m_nRotation = 0;
}

// Copies a choice between the two layers' lists by the shown text, since the same quality or dot
// range may stand at different positions in them. A label the other list lacks changes nothing. No
// event is raised, so that linked lists do not answer each other.
void PrintSettingsModel::SelectByLabel(PrintSettingsView& view, int id, const std::string& label)
{
    if (label.empty())
        return;
    const std::vector<std::string> labels = view.GetLabels(id);
    const auto it = std::find(labels.begin(), labels.end(), label);
    if (it != labels.end())
        view.Select(id, static_cast<int>(it - labels.begin()), PrintSettingsView::Notify::kNone);
}

void PrintSettingsModel::EnableBidirectional(PrintSettingsView& view, bool underbase)
{
    if (!m_printer)
        return;
    // The model's rule looks at m_jobSettings, so the controls must be read first; otherwise it
    // would judge the values from before the user's latest choice.
    FromWindow(view);
    ZentroModelInfo model;
    if (!GetSelectedModel(model))
        return;
    if (underbase)
        view.Enable(ID_PS_WHITE_BIDIRECTIONAL, model.UnderbaseBiDirectionalEnabled(m_jobSettings));
    else
        view.Enable(ID_PS_BIDIRECTIONAL, model.ColorBiDirectionalEnabled(m_jobSettings));
}

void PrintSettingsModel::OnQualitySelected(PrintSettingsView& view)
{
    if (m_bLinkedLayers)
        SelectByLabel(view, ID_PS_WHITE_QUALITY, SelectedLabel(view, ID_PS_COLOR_QUALITY));
}

void PrintSettingsModel::OnUnderbaseQualitySelected(PrintSettingsView& view)
{
    if (m_bLinkedLayers)
        SelectByLabel(view, ID_PS_COLOR_QUALITY, SelectedLabel(view, ID_PS_WHITE_QUALITY));
}

// The linked list is brought in line before EnableBidirectional, because that reads all controls
// into the settings and should find both layers already matching.
void PrintSettingsModel::OnDotRangeSelected(PrintSettingsView& view)
{
    if (m_bLinkedLayers)
        SelectByLabel(view, ID_PS_WHITE_DOT_RANGE, SelectedLabel(view, ID_PS_COLOR_DOT_RANGE));
    EnableBidirectional(view, false);
}

void PrintSettingsModel::OnUnderbaseDotRangeSelected(PrintSettingsView& view)
{
    if (m_bLinkedLayers)
        SelectByLabel(view, ID_PS_COLOR_DOT_RANGE, SelectedLabel(view, ID_PS_WHITE_DOT_RANGE));
    EnableBidirectional(view, true);
}

void PrintSettingsModel::OnBiDirectionalClick(PrintSettingsView& view, bool ticked)
{
    if (m_bLinkedLayers)
        view.SetCheck(ID_PS_WHITE_BIDIRECTIONAL, ticked);
}

void PrintSettingsModel::OnUnderbaseBiDirectionalClick(PrintSettingsView& view, bool ticked)
{
    if (m_bLinkedLayers)
        view.SetCheck(ID_PS_BIDIRECTIONAL, ticked);
}

// ---------------------------------------------------------------------------
// Enabling rules.

bool PrintSettingsModel::IntentEnabled(const PrintSettingsView& view)
{
    return (view.IsEnabled(ID_PS_PROFILE_CHOSEN) && view.GetCheck(ID_PS_PROFILE_CHOSEN)) ||
           (view.IsEnabled(ID_PS_PROFILE_EMBEDDED) && view.GetCheck(ID_PS_PROFILE_EMBEDDED));
}

void PrintSettingsModel::OnColorResetClick(PrintSettingsView& view)
{
    for (int id : {ID_PS_BRIGHTNESS, ID_PS_SATURATION, ID_PS_CONTRAST})
        if (view.GetSlider(id) != 0)
            view.SetSlider(id, 0);
}

// The eye dropper and the tolerance belong to a background colour that is picked, so every other
// kind of background disables both.
void PrintSettingsModel::OnImageBackgroundSelected(PrintSettingsView& view, int selected)
{
    const bool picked = selected == ZentroJobSettings::kUserColor || selected == ZentroJobSettings::kBorderColor;
    view.Enable(ID_PS_EYE_DROPPER, picked);
    view.Enable(ID_PS_TOLERANCE, picked);
}

void PrintSettingsModel::OnUnderbaseClick(PrintSettingsView& view, bool ticked)
{
    // The highlight is ruled out only when the underbase and "underbase only" are both ticked.
    // OnUnderbaseOnlyClick applies the same rule from the other side: each takes its own new state
    // from ticked and asks the view for the other box.
    view.Enable(ID_PS_HIGHLIGHT, view.IsEnabled(ID_PS_UNDERBASE) && !(ticked && view.GetCheck(ID_PS_UNDERBASE_ONLY)));
    view.Enable(ID_PS_CONTENT_BASED, ticked);
    view.Enable(ID_PS_UNDERBASE_ONLY, ticked);
    const std::vector<int> leaveAlone = {ID_PS_UNDERBASE, ID_PS_HIGHLIGHT};
    view.EnableBox(PrintSettingsView::Box::kUnderbaseSettings, ticked, leaveAlone);
    view.EnableBox(PrintSettingsView::Box::kUnderbaseAdjustments, ticked, leaveAlone);
    if (!ticked)
        return;
    // Runs after the boxes have been enabled as a whole, so that the narrower rules for the
    // content-based controls and the bidirectional tick have the last word.
    OnContentBasedClick(view, view.GetCheck(ID_PS_CONTENT_BASED));
    EnableBidirectional(view, true);
}

void PrintSettingsModel::OnContentBasedClick(PrintSettingsView& view, bool ticked)
{
    for (int id : kContentBasedWindows)
        view.Enable(id, ticked);
}

void PrintSettingsModel::OnUnderbaseOnlyClick(PrintSettingsView& view, bool ticked)
{
    view.Enable(ID_PS_HIGHLIGHT, !(ticked && view.GetCheck(ID_PS_UNDERBASE)));
}

void PrintSettingsModel::OnHighlightClick(PrintSettingsView& view, bool ticked)
{
    view.EnableBox(PrintSettingsView::Box::kHighlightSettings, ticked, {ID_PS_HIGHLIGHT});
}

void PrintSettingsModel::OnColorRangeSelected(PrintSettingsView& view, int range)
{
    if (range < 0 || range >= ZentroJobSettings::kColorCount)
        return;
    // The order matters: the slider still shows the previous range, so its position is stored
    // under m_nColorRange before the new range's value replaces it. Going from range 2 to 5 saves
    // the position for 2, shows the value of 5 and then remembers 5. Storing after the display
    // would write the new range's value into the old one.
    StoreSliderPosition(ID_PS_COLOR_RANGE_ADJUSTMENT, view.GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT), m_jobSettings,
                        m_nColorRange);
    ShowSlider(view, ID_PS_COLOR_RANGE_ADJUSTMENT, m_jobSettings, range);
    view.QueueSliderEvent(ID_PS_COLOR_RANGE_ADJUSTMENT);
    m_nColorRange = range;
}

void PrintSettingsModel::OnWhiteResetClick(PrintSettingsView& view)
{
    // Reads the window first so that changes made elsewhere in it are in the settings before
    // ToWindow writes everything back; without this the reset would also undo them.
    FromWindow(view);
    // A freshly constructed settings object supplies the defaults, which keeps the reset in step
    // with the constructor. Only the fields assigned below are reset; the underbase tick, quality
    // and dot size stay.
    const ZentroJobSettings defaults;
    ZentroJobSettings& s = m_jobSettings;
    s.UnderbaseBrightness = defaults.UnderbaseBrightness;
    s.UnderbaseSaturation = defaults.UnderbaseSaturation;
    s.UnderbaseUnderDark = defaults.UnderbaseUnderDark;
    s.UnderbaseUnderAlpha = defaults.UnderbaseUnderAlpha;
    s.UnderbaseColorAdjustment = defaults.UnderbaseColorAdjustment;
    s.UnderbaseAdjustmentForWhite = defaults.UnderbaseAdjustmentForWhite;
    s.HighlightAdjustmentForWhite = defaults.HighlightAdjustmentForWhite;
    // The quantity's assignment tells its watchers only of a change.
    s.UnderbaseChoke = defaults.UnderbaseChoke;
    ToWindow(view);
}

} // namespace Velbrook
