// The print settings panel in the form the design window needs today.

#include "gui/printsettings/print_settings.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "config/inkset.h"
#include "config/profile.h"
#include "config/curve.h"
#include "widgets/quantity_control.h"

#include "gui_text.h"

namespace Velbrook {

namespace {

const int kEntryIds[6] = {ID_PS_SCALE_H, ID_PS_SCALE_V, ID_PS_SIZE_H, ID_PS_SIZE_V, ID_PS_POSITION_H, ID_PS_POSITION_V};

const ZentroModelInfo::Resolution* DefaultOf(const std::vector<ZentroModelInfo::Resolution>& list)
{
    for (const auto& r : list)
        if (r.Default)
            return &r;
    return list.empty() ? nullptr : &list.front();
}

const ZentroModelInfo::DotSize* DefaultOf(const std::vector<ZentroModelInfo::DotSize>& list)
{
    for (const auto& d : list)
        if (d.Default)
            return &d;
    return list.empty() ? nullptr : &list.front();
}

} // namespace

std::vector<Printer::InfoPtr> ListPrinters()
{
    std::vector<Printer::InfoPtr> list;
    for (const auto& entry : Printer::Info::GetList(0))
        if (entry.second && entry.second->IsEnabled())
            list.push_back(entry.second);
    std::stable_sort(list.begin(), list.end(), [](const Printer::InfoPtr& a, const Printer::InfoPtr& b) {
        return a->GetSortIndex() < b->GetSortIndex();
    });
    return list;
}

void ApplyModelDefaults(ZentroJobSettings& s, const ZentroModelInfo& model, bool withPlaten)
{
    s.BaseModel = model.GetModelKey();
    s.PrinterResolution = model.GetBaseResolution();
    if (const auto* r = DefaultOf(model.GetColorResolutions())) {
        s.Resolution = r->Value;
        s.ColorPasses = static_cast<uint32_t>(r->Passes);
    }
    if (const auto* r = DefaultOf(model.GetWhiteResolutions())) {
        s.UnderbaseResolution = r->Value;
        s.UnderbasePasses = static_cast<uint32_t>(r->Passes);
    }
    if (const auto* d = DefaultOf(model.GetColorDotSizes()))
        s.DotSize = static_cast<uint32_t>(std::max(3, d->Code));
    if (const auto* d = DefaultOf(model.GetUnderbaseDotSizes()))
        s.UnderbaseDotSize = static_cast<uint32_t>(std::max(3, d->Code));
    s.HalftoneDepth = model.GetHalftoneDepth();
    s.BiDirectional = model.IsColorBiDirectional();
    s.BiDirectionalUnderbase = model.IsUnderbaseBiDirectional();
    if (withPlaten)
        if (const ZentroModelInfo::Platen* platen = model.GetDefaultPlaten()) {
            s.PlatenSize = platen->Size;
            s.PlatenOffset = platen->Offset;
            s.PlatenRotation = platen->Rotation;
        }
}

PrintSettings::PrintSettings(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style)
{
    CreateControls();
}

PrintSettings::~PrintSettings() = default;

void PrintSettings::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_ntbkTabs = new wxNotebook(this, ID_PS_NOTEBOOK);
    top->Add(m_ntbkTabs, 1, wxEXPAND | wxALL, 2);

    // Page 0: printer, platen, quality, copies and placement.
    auto* page = new wxPanel(m_ntbkTabs, wxID_ANY);
    m_pagePrint = page;
    auto* v = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(v);
    auto* grid = new wxFlexGridSizer(2, 4, 4);
    grid->AddGrowableCol(1);
    v->Add(grid, 0, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticText(page, wxID_STATIC, Tr("Printer:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pPrinterChoice = new wxChoice(page, ID_PS_PRINTER);
    grid->Add(m_pPrinterChoice, 1, wxEXPAND);
    grid->Add(new wxStaticText(page, wxID_STATIC, Tr("Platen:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pPlaten = new wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Platen>(page, ID_PS_PLATEN);
    grid->Add(m_pPlaten, 1, wxEXPAND);
    grid->Add(new wxStaticText(page, wxID_STATIC, Tr("Color quality:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pQuality = new wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>(page, ID_PS_COLOR_QUALITY);
    grid->Add(m_pQuality, 1, wxEXPAND);
    grid->Add(new wxStaticText(page, wxID_STATIC, Tr("Copies:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pCopies = new wxSpinCtrl(page, ID_PS_COPIES, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 999, 1);
    grid->Add(m_pCopies, 0);

    auto* placement = new wxPanel(page, wxID_ANY);
    m_pPlacement = placement;
    v->Add(placement, 0, wxEXPAND | wxALL, 0);
    auto* pv = new wxBoxSizer(wxVERTICAL);
    placement->SetSizer(pv);
    auto* pgrid = new wxFlexGridSizer(3, 4, 4);
    pgrid->AddGrowableCol(1);
    pgrid->AddGrowableCol(2);
    pv->Add(pgrid, 0, wxEXPAND | wxALL, 5);
    const char* rows[3] = {"Scale:", "Size:", "Position:"};
    for (int r = 0; r < 3; ++r) {
        pgrid->Add(new wxStaticText(placement, wxID_STATIC, Tr(rows[r])), 0, wxALIGN_CENTER_VERTICAL);
        for (int c = 0; c < 2; ++c) {
            auto* edit = new QuantityEdit(placement, kEntryIds[2 * r + c], wxEmptyString, wxDefaultPosition,
                                          wxSize(90, -1));
            m_pEntries[2 * r + c] = edit;
            pgrid->Add(edit, 1, wxEXPAND);
        }
    }
    m_pScaleLock = new wxCheckBox(placement, ID_PS_SCALE_LOCK, Tr("Proportional scaling"));
    m_pScaleLock->SetValue(true);
    pv->Add(m_pScaleLock, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pv->Add(buttons, 0, wxALL, 2);
    buttons->Add(new wxButton(placement, ID_PS_ROTATE_LEFT, Tr("Rotate left"), wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT), 0, wxALL, 2);
    buttons->Add(new wxButton(placement, ID_PS_ROTATE_RIGHT, Tr("Rotate right"), wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT), 0, wxALL, 2);
    buttons->Add(new wxButton(placement, ID_PS_CENTER_H, Tr("Center H"), wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT), 0, wxALL, 2);
    buttons->Add(new wxButton(placement, ID_PS_CENTER_V, Tr("Center V"), wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT), 0, wxALL, 2);
    pv->Add(new wxButton(placement, ID_PS_APPLY, Tr("&Apply")), 0, wxALL | wxALIGN_RIGHT, 5);
    m_ntbkTabs->AddPage(page, Tr("Print"));

    // Page 1: colour (image background and the eye dropper).
    auto* color = new wxPanel(m_ntbkTabs, wxID_ANY);
    m_pageColor = color;
    auto* cv = new wxBoxSizer(wxVERTICAL);
    color->SetSizer(cv);
    auto* cgrid = new wxFlexGridSizer(2, 4, 4);
    cgrid->AddGrowableCol(1);
    cv->Add(cgrid, 0, wxEXPAND | wxALL, 5);
    cgrid->Add(new wxStaticText(color, wxID_STATIC, Tr("Image background:")), 0, wxALIGN_CENTER_VERTICAL);
    auto* bg = new wxBoxSizer(wxHORIZONTAL);
    m_pBackground = new wxControlWithItemsAndType<wxChoice, Viewer::AlphaHandling>(color, ID_PS_IMAGE_BACKGROUND);
    bg->Add(m_pBackground, 1, wxEXPAND);
    m_pEyeDropper = new wxButton(color, ID_PS_EYE_DROPPER, Tr("Pick"), wxDefaultPosition, wxDefaultSize,
                                 wxBU_EXACTFIT);
    bg->Add(m_pEyeDropper, 0, wxLEFT, 4);
    cgrid->Add(bg, 1, wxEXPAND);
    cgrid->Add(new wxStaticText(color, wxID_STATIC, Tr("Tolerance:")), 0, wxALIGN_CENTER_VERTICAL);
    m_pTolerance = new wxSlider(color, ID_PS_TOLERANCE, 0, 0, 100);
    cgrid->Add(m_pTolerance, 1, wxEXPAND);
    auto* icc = new wxStaticBoxSizer(wxVERTICAL, color, Tr("Input profile"));
    cv->Add(icc, 0, wxEXPAND | wxALL, 5);
    m_pProfileNone = new wxRadioButton(icc->GetStaticBox(), ID_PS_PROFILE_NONE, Tr("None"), wxDefaultPosition,
                                       wxDefaultSize, wxRB_GROUP);
    icc->Add(m_pProfileNone, 0, wxALL, 2);
    m_pProfileEmbedded = new wxRadioButton(icc->GetStaticBox(), ID_PS_PROFILE_EMBEDDED, Tr("Embedded profile"));
    icc->Add(m_pProfileEmbedded, 0, wxALL, 2);
    m_pProfileDescription = new wxStaticText(icc->GetStaticBox(), ID_PS_PROFILE_DESCRIPTION, wxEmptyString);
    icc->Add(m_pProfileDescription, 0, wxLEFT | wxEXPAND, 20);
    m_pProfileChosen = new wxRadioButton(icc->GetStaticBox(), ID_PS_PROFILE_CHOSEN, Tr("Use profile:"));
    icc->Add(m_pProfileChosen, 0, wxALL, 2);
    m_pProfileChoice = new IndexedClassChoice<Color::Profile>(icc->GetStaticBox(), ID_PS_PROFILE_CHOICE);
    icc->Add(m_pProfileChoice, 0, wxEXPAND | wxLEFT, 20);
    auto* igrid = new wxFlexGridSizer(2, 4, 4);
    igrid->AddGrowableCol(1);
    icc->Add(igrid, 0, wxEXPAND | wxALL, 2);
    igrid->Add(new wxStaticText(icc->GetStaticBox(), wxID_STATIC, Tr("Rendering intent:")), 0,
               wxALIGN_CENTER_VERTICAL);
    m_pIntent = new wxControlWithItemsAndType<wxChoice, int>(icc->GetStaticBox(), ID_PS_INTENT);
    m_pIntent->Append(Tr("Perceptual"), IccIntentToJobSetting(1));
    m_pIntent->Append(Tr("Relative colorimetric"), IccIntentToJobSetting(3));
    m_pIntent->Append(Tr("Absolute colorimetric"), IccIntentToJobSetting(2));
    m_pIntent->Append(Tr("Saturation"), IccIntentToJobSetting(0));
    igrid->Add(m_pIntent, 1, wxEXPAND);
    m_ntbkTabs->AddPage(color, Tr("Color"));

    // Page 2: underbase and highlight.
    auto* under = new wxPanel(m_ntbkTabs, wxID_ANY);
    m_pageUnderbase = under;
    auto* uv = new wxBoxSizer(wxVERTICAL);
    under->SetSizer(uv);
    m_pUnderbase = new wxCheckBox(under, ID_PS_UNDERBASE, Tr("Enable white underbase"));
    uv->Add(m_pUnderbase, 0, wxALL, 5);
    m_pUnderbaseOnly = new wxCheckBox(under, ID_PS_UNDERBASE_ONLY, Tr("Print underbase only"));
    uv->Add(m_pUnderbaseOnly, 0, wxALL, 5);
    m_pHighlight = new wxCheckBox(under, ID_PS_HIGHLIGHT, Tr("Enable highlight"));
    uv->Add(m_pHighlight, 0, wxALL, 5);
    m_ntbkTabs->AddPage(under, Tr("Underbase"));

    m_pPrinterChoice->Bind(wxEVT_CHOICE, &PrintSettings::OnPrinter, this);
    m_pPlaten->Bind(wxEVT_CHOICE, &PrintSettings::OnPlaten, this);
    m_pQuality->Bind(wxEVT_CHOICE, &PrintSettings::OnQuality, this);
    Bind(wxEVT_BUTTON, &PrintSettings::OnRotate, this, ID_PS_ROTATE_LEFT);
    Bind(wxEVT_BUTTON, &PrintSettings::OnRotate, this, ID_PS_ROTATE_RIGHT);
    m_pEntries[0]->Bind(wxEVT_TEXT, &PrintSettings::OnScaleText, this);
    m_pEntries[1]->Bind(wxEVT_TEXT, &PrintSettings::OnScaleText, this);
    m_pUnderbase->Bind(wxEVT_CHECKBOX, &PrintSettings::OnUnderbase, this);
}

void PrintSettings::SetPrinters(const std::vector<Printer::InfoPtr>& printers)
{
    m_printers = printers;
    m_pPrinterChoice->Clear();
    for (const auto& p : m_printers)
        m_pPrinterChoice->Append(wxString::FromUTF8(p->GetNickName().empty() ? p->GetName() : p->GetNickName()));
    if (!m_printers.empty()) {
        m_pPrinterChoice->SetSelection(0);
        m_pPrinter = m_printers.front();
        ApplyModelDefaults(true);
    }
    FillModelChoices();
}

bool PrintSettings::SelectPrinter(const std::string& id)
{
    for (std::size_t i = 0; i < m_printers.size(); ++i)
        if (m_printers[i]->GetIDText() == id) {
            m_pPrinterChoice->SetSelection(static_cast<int>(i));
            m_pPrinter = m_printers[i];
            ApplyModelDefaults(true);
            FillModelChoices();
            TransferDataToWindow();
            return true;
        }
    return false;
}

void PrintSettings::ApplyModelDefaults(bool withPlaten)
{
    if (!m_pPrinter)
        return;
    if (auto model = m_pPrinter->GetModelInfo())
        Velbrook::ApplyModelDefaults(m_JobSettings, *model, withPlaten);
}

bool PrintSettings::LookUpPrintModes(ZentroJobSettings& s) const
{
    if (!m_pPrinter)
        return false;
    const std::shared_ptr<Printer::InkSet> inkSet = m_pPrinter->GetInkSet();
    if (!inkSet)
        return false;
    Printer::InkSet::Selector color, white;
    if (inkSet->GetSets().size() > 1)
        if (auto model = m_pPrinter->GetModelInfo()) {
            for (const auto& r : model->GetColorResolutions())
                if (r.Value == s.Resolution && static_cast<uint32_t>(r.Passes) == s.ColorPasses) {
                    color.quality = r.Name;
                    break;
                }
            for (const auto& r : model->GetWhiteResolutions())
                if (r.Value == s.UnderbaseResolution && static_cast<uint32_t>(r.Passes) == s.UnderbasePasses) {
                    white.quality = r.Name;
                    break;
                }
        }
    auto path = [](const auto& object) { return object ? object->GetSourcePath().string() : std::string(); };
    const Printer::InkSet::CurveAndProfile colour =
        s.GenerateUnderbase ? inkSet->GetProfileAndCurve(white, Printer::InkSet::kDark, true)
                            : inkSet->GetProfileAndCurve(color, Printer::InkSet::kLight, false);
    s.ColorICCProfile = path(colour.second);
    s.ColorLinearization = path(colour.first);
    if (s.GenerateUnderbase) {
        const Printer::InkSet::CurveAndProfile under =
            inkSet->GetProfileAndCurve(white, Printer::InkSet::kUnderbase, true);
        s.UnderbaseICCProfile = path(under.second);
        s.UnderbaseLinearization = path(under.first);
    } else {
        s.UnderbaseICCProfile.clear();
        s.UnderbaseLinearization.clear();
    }
    return true;
}

void PrintSettings::FillModelChoices()
{
    m_pPlaten->Clear();
    m_pQuality->Clear();
    auto model = m_pPrinter ? m_pPrinter->GetModelInfo() : nullptr;
    if (!model)
        return;
    for (const auto& platen : model->GetPlatens())
        m_pPlaten->Append(Tr(platen.Name.c_str()), platen);
    for (const auto& r : model->GetColorResolutions())
        m_pQuality->Append(Tr(r.Name.c_str()), r);
}

void PrintSettings::UpdateUnitLabels()
{
    for (QuantityEdit* e : m_pEntries)
        if (e)
            e->QuantityControl::Refresh();
}

void PrintSettings::SetRotation(int degrees)
{
    m_nRotation = ((degrees % 360) + 360) % 360;
}

QuantityEdit* PrintSettings::GetPlacementEntry(int id) const
{
    for (int i = 0; i < 6; ++i)
        if (kEntryIds[i] == id)
            return m_pEntries[i];
    return nullptr;
}

wxRadioButton* PrintSettings::GetProfileRadio(int id) const
{
    switch (id) {
    case ID_PS_PROFILE_NONE:
        return m_pProfileNone;
    case ID_PS_PROFILE_EMBEDDED:
        return m_pProfileEmbedded;
    case ID_PS_PROFILE_CHOSEN:
        return m_pProfileChosen;
    default:
        return nullptr;
    }
}

bool PrintSettings::TransferDataToWindow()
{
    const ZentroJobSettings& s = m_JobSettings;
    int platen = -1;
    for (unsigned i = 0; i < m_pPlaten->GetCount(); ++i) {
        const auto* p = m_pPlaten->GetValue(static_cast<int>(i));
        if (p && p->Size == s.PlatenSize && (platen < 0 || p->Offset == s.PlatenOffset))
            platen = static_cast<int>(i);
    }
    if (platen >= 0)
        m_pPlaten->SetSelection(platen);
    for (unsigned i = 0; i < m_pQuality->GetCount(); ++i) {
        const auto* r = m_pQuality->GetValue(static_cast<int>(i));
        if (r && r->Value == s.Resolution && static_cast<uint32_t>(r->Passes) == s.ColorPasses) {
            m_pQuality->SetSelection(static_cast<int>(i));
            break;
        }
    }
    m_pCopies->SetValue(static_cast<int>(std::min<uint32_t>(s.NumberOfCopies, 999)));
    m_nRotation = ((s.Rotation % 360) + 360) % 360;
    m_pUnderbase->SetValue(s.GenerateUnderbase);
    m_pUnderbaseOnly->SetValue(s.OnlyPrintUnderbase);
    m_pHighlight->SetValue(s.GenerateHighlight);
    m_pTolerance->SetValue(static_cast<int>(s.AlphaTolerance * 100.0 / 255.0 + 0.5));
    m_pBackground->SetSelectedValue(static_cast<Viewer::AlphaHandling>(s.ImageBackground));
    m_pIntent->SetSelectedValue(s.ICCIntent);
    if (wxRadioButton* radio = GetProfileRadio(s.ICCHandling == ZentroJobSettings::kICCNone ? ID_PS_PROFILE_NONE
                                               : s.ICCHandling == ZentroJobSettings::kICCUserSpecified
                                                   ? ID_PS_PROFILE_CHOSEN
                                                   : ID_PS_PROFILE_EMBEDDED))
        radio->SetValue(true);
    m_pProfileChoice->Enable(m_pProfileChosen->GetValue());
    return true;
}

bool PrintSettings::TransferDataFromWindow()
{
    ZentroJobSettings& s = m_JobSettings;
    if (const auto* p = m_pPlaten->GetSelectedValue()) {
        s.PlatenSize = p->Size;
        s.PlatenOffset = p->Offset;
        s.PlatenRotation = p->Rotation;
    }
    if (const auto* r = m_pQuality->GetSelectedValue()) {
        s.Resolution = r->Value;
        s.ColorPasses = static_cast<uint32_t>(r->Passes);
    }
    s.NumberOfCopies = static_cast<uint32_t>(std::max(0, m_pCopies->GetValue()));
    s.Rotation = m_nRotation;
    s.GenerateUnderbase = m_pUnderbase->GetValue();
    s.GenerateHighlight = m_pHighlight->GetValue();
    s.AlphaTolerance = m_pTolerance->GetValue() * 255.0 / 100.0;
    if (const auto* mode = m_pBackground->GetSelectedValue())
        s.ImageBackground = static_cast<int32_t>(*mode);
    if (const int* intent = m_pIntent->GetSelectedValue())
        s.ICCIntent = *intent;
    s.ICCHandling = m_pProfileNone->GetValue()    ? ZentroJobSettings::kICCNone
                    : m_pProfileChosen->GetValue() ? ZentroJobSettings::kICCUserSpecified
                                                   : ZentroJobSettings::kICCFromImage;
    LookUpPrintModes(s);
    return true;
}

void PrintSettings::OnPrinter(wxCommandEvent& event)
{
    const int n = m_pPrinterChoice->GetSelection();
    if (n >= 0 && n < static_cast<int>(m_printers.size())) {
        m_pPrinter = m_printers[static_cast<std::size_t>(n)];
        ApplyModelDefaults(true);
        FillModelChoices();
        TransferDataToWindow();
    }
    event.Skip();
}

void PrintSettings::OnPlaten(wxCommandEvent& event)
{
    if (const auto* p = m_pPlaten->GetSelectedValue()) {
        m_JobSettings.PlatenSize = p->Size;
        m_JobSettings.PlatenOffset = p->Offset;
        m_JobSettings.PlatenRotation = p->Rotation;
    }
    event.Skip();
}

void PrintSettings::OnQuality(wxCommandEvent& event)
{
    if (const auto* r = m_pQuality->GetSelectedValue()) {
        m_JobSettings.Resolution = r->Value;
        m_JobSettings.ColorPasses = static_cast<uint32_t>(r->Passes);
    }
    event.Skip();
}

void PrintSettings::OnRotate(wxCommandEvent& event)
{
    SetRotation(m_nRotation + (event.GetId() == ID_PS_ROTATE_RIGHT ? 90 : 270));
    m_JobSettings.Rotation = m_nRotation;
    event.Skip();
}

void PrintSettings::OnScaleText(wxCommandEvent& event)
{
    m_nLastScale = event.GetId();
    event.Skip();
}

void PrintSettings::OnUnderbase(wxCommandEvent& event)
{
    m_JobSettings.GenerateUnderbase = event.IsChecked();
    m_pUnderbaseOnly->Enable(event.IsChecked());
    event.Skip();
}

wxImage PrintSettings::EyeDropperImage()
{
    // A 32 x 32 dropper pointing down-left; its tip at (8, 25). Pixels of
    // the top-left colour are transparent.
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), 255, 0, 255);
    for (int i = 0; i < 18; ++i) {
        const int x = 8 + i, y = 25 - i;
        for (int d = -1; d <= 1; ++d) {
            if (x + d >= 0 && x + d < 32)
                image.SetRGB(x + d, y, 0, 0, 0);
        }
    }
    image.SetRGB(8, 25, 0, 0, 0);
    image.SetMaskColour(255, 0, 255);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 25);
    return image;
}

} // namespace Velbrook
