// The colour settings dialog.

#include "gui/configdialogs/color_configuration.h"

#include <algorithm>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/imaglist.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "gui/configdialogs/curve_configuration.h"
#include "gui/configdialogs/inkset_configuration.h"
#include "gui/configdialogs/profile_configuration.h"
#include "gui/queue/resources.h"
#include "gui_text.h"
#include "widgets/dialog_layout.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(ColorConfiguration, wxDialog);

wxBEGIN_EVENT_TABLE(ColorConfiguration, wxDialog)
    EVT_IDLE(ColorConfiguration::OnIdle)
    EVT_LISTBOOK_PAGE_CHANGING(ID_COLOR_CONFIGURATION_BOOK, ColorConfiguration::OnPageChanging)
    EVT_BUTTON(wxID_SAVE, ColorConfiguration::OnSaveClick)
wxEND_EVENT_TABLE()

ColorConfiguration::ColorConfiguration() = default;

ColorConfiguration::ColorConfiguration(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

ColorConfiguration::~ColorConfiguration() = default;

bool ColorConfiguration::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                const wxSize& size, long style)
{
    if (!CreateLaidOutDialog(*this, parent, id, caption, pos, size, style,
                             wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS, [this] { CreateControls(); }))
        return false;
    // Centring waits for the first idle event, so that it uses the size the dialog has once
    // creation is over.
    m_centreOnce = true;
    return true;
}

void ColorConfiguration::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_book = new wxListbook(this, ID_COLOR_CONFIGURATION_BOOK, wxDefaultPosition, wxDefaultSize, wxLB_DEFAULT);
    top->Add(m_book, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_CANCEL, Tr("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button"));
    buttons->AddButton(
        new wxButton(this, wxID_SAVE, Tr("&Save"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);

    // Images are added in page order, so the image index equals the page index used by
    // SetPageImage below. AssignImageList hands the list to the book, which deletes it.
    auto* images = new wxImageList(32, 32, true);
    for (int page = 0; page < 3; ++page)
        images->Add(GetColorPageImage(page));
    m_book->AssignImageList(images);

    // The order of the AddPage calls must match the image order: ink sets, profiles, curves.
    m_inkSetPage = new InkSetConfiguration(m_book, ID_INKSET_CONFIGURATION, wxDefaultPosition, wxSize(600, 200));
    m_profilePage = new ProfileConfiguration(m_book, ID_PROFILE_CONFIGURATION, wxDefaultPosition, wxSize(300, 200));
    m_curvePage = new CurveConfiguration(m_book, ID_CURVE_CONFIGURATION, wxDefaultPosition, wxSize(300, 200));
    m_book->AddPage(m_inkSetPage, Tr("Inksets"), false);
    m_book->AddPage(m_profilePage, Tr("Profiles"), false);
    m_book->AddPage(m_curvePage, Tr("Curves"), false);
    for (int page = 0; page < 3; ++page)
        m_book->SetPageImage(std::size_t(page), page);
    // The icon handlers do nothing while m_current is null, so the first page is set here without
    // waiting for a page change.
    m_current = m_book->GetPage(0);

    // Each page has made its own text buttons by now; this loop swaps them for icons. The page's
    // type decides which commands it offers, and the ids must be those of buttons that exist on
    // the page.
    for (std::size_t index = 0; index < m_book->GetPageCount(); ++index) {
        wxWindow* page = m_book->GetPage(index);
        if (dynamic_cast<InkSetConfiguration*>(page)) {
            // Indexed by command kind, so the order of the ids has to follow the kinds, and there
            // must be one for each of them.
            const int ids[] = {ID_INKSET_ADD,  ID_INKSET_DELETE, ID_INKSET_EDIT,
                               ID_INKSET_DUPLICATE, ID_INKSET_IMPORT, ID_INKSET_EXPORT};
            for (int kind = 0; kind < kColorCommandKinds; ++kind)
                AddControl(page, kind, ids[kind]);
        } else if (dynamic_cast<ProfileConfiguration*>(page)) {
            AddControl(page, kColorCommandAdd, ID_PROFILE_IMPORT);
            AddControl(page, kColorCommandDelete, ID_PROFILE_REMOVE);
            AddControl(page, kColorCommandImport, ID_PROFILE_IMPORT_SYSTEM);
        } else if (dynamic_cast<CurveConfiguration*>(page)) {
            AddControl(page, kColorCommandAdd, ID_CURVE_IMPORT);
            AddControl(page, kColorCommandDelete, ID_CURVE_REMOVE);
        }
    }
    // The grid takes the page's height, without its border.
    for (std::size_t index = 0; index < m_book->GetPageCount(); ++index) {
        // Relies on the grid being the first item of the page's sizer; a page without a sizer or
        // items is left as it is.
        wxSizer* sizer = m_book->GetPage(index)->GetSizer();
        wxSizerItem* grid = sizer ? sizer->GetItem(std::size_t(0)) : nullptr;
        if (!grid)
            continue;
        grid->SetProportion(1);
        // The XOR clears the border only because all four border bits are expected to be set; a
        // bit that was clear would be switched on.
        grid->SetFlag((grid->GetFlag() ^ wxALL) | wxEXPAND);
    }
}

// Puts an icon button in place of a page's text button. The text button is only hidden and stays
// the command's identity: the icon's events are translated to its id and sent to the page. The
// method describes the row's shown items, lets PlaceIcon decide, carries out the changes, binds
// the icon and records it in m_controls, where later calls and the event handlers look it up.
void ColorConfiguration::AddControl(wxWindow* page, int kind, int id)
{
    wxWindow* control = page ? page->FindWindow(id) : nullptr;
    wxSizer* row = control ? control->GetContainingSizer() : nullptr;
    if (!row) {
        wxFAIL_MSG("no such control on the page");
        return;
    }
    ColorPageControls::Kinds& entry = m_controls.Lookup(page);

    // The row's shown items as the layout sees them.
    std::vector<ButtonRowItem> items;
    std::vector<std::size_t> indexes;   // row index of each shown item
    const wxSizerItemList& children = row->GetChildren();
    std::size_t index = 0;
    // Hidden items are left out of `items`, yet `index` still counts them, because the sizer
    // numbers hidden items too. `indexes` translates back when the spacer is removed.
    for (auto it = children.begin(); it != children.end(); ++it, ++index) {
        wxSizerItem* item = *it;
        if (!item->IsShown())
            continue;
        ButtonRowItem seen;
        if (item->IsSpacer()) {
            seen.type = ButtonRowItem::kSpacer;
        } else if (wxWindow* window = item->GetWindow()) {
            // Icons are recognised by their entry in m_controls and not by their class, so only
            // those made by earlier calls for this page count.
            const int iconKind = m_controls.KindOfIcon(page, window);
            if (iconKind >= 0) {
                seen.type = ButtonRowItem::kIcon;
                seen.kind = iconKind;
            } else if (dynamic_cast<wxButton*>(window) && !dynamic_cast<wxBitmapButton*>(window)) {
                // wxBitmapButton derives from wxButton, hence the second test above: a bitmap
                // button this dialog did not make must not pass for a text button.
                seen.type = ButtonRowItem::kTextButton;
                seen.target = window == control;
            }
        }
        items.push_back(seen);
        indexes.push_back(index);
    }
    // Take text buttons A and B, A of the lower kind. Replacing A puts a spacer at 0 and then the
    // icon at 0: icon A, spacer, hidden A, B. Replacing B finds no other text button, removes the
    // spacer and inserts icon B at 1, right after icon A. The spacer change must come before the
    // icon is inserted, since its index refers to the row as it was read.
    const IconPlacement placement = PlaceIcon(items, kind);
    if (placement.insertSpacer)
        row->InsertStretchSpacer(0, 1);
    else if (placement.removeSpacerAt >= 0)
        row->Remove(static_cast<int>(indexes[std::size_t(placement.removeSpacerAt)]));

    const wxBitmap bitmap = GetColorCommandImage(kind);
    wxASSERT_MSG(bitmap.IsOk(), "no icon for this command kind");
    auto* icon = new wxBitmapButton(page, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW,
                                    wxDefaultValidator, "button");
    // The icon has no caption, so it takes over the tooltip and help text that explain the
    // command.
    icon->SetToolTip(control->GetToolTipText());
    icon->SetHelpText(control->GetHelpText());
    row->Insert(std::size_t(placement.iconPosition), icon, 0, wxRIGHT, 5);
    // wxID_ANY gave the icon an id of its own, so its click cannot be mistaken for the text
    // button's. The page catches the event, but the dialog's method handles it.
    page->Bind(wxEVT_BUTTON, &ColorConfiguration::OnControlClick, this, icon->GetId());
    if (ForwardsUpdateUI(kind))
        page->Bind(wxEVT_UPDATE_UI, &ColorConfiguration::OnControlUpdate, this, icon->GetId());
    if (kind >= 0 && kind < kColorCommandKinds) {
        ColorPageControls::Entry& slot = entry[std::size_t(kind)];
        slot.id = id;
        slot.text = control;
        slot.icon = icon;
    }
    // Hidden, not destroyed: the handlers still find this button by id and name it as the source
    // of the translated event.
    row->Hide(control);
    row->Layout();
}

// Returns null for a kind out of range. The table stores plain const pointers, so the cast back
// relies on the button's window part having the same address.
wxWindow* ColorConfiguration::GetIcon(wxWindow* page, int kind)
{
    if (kind < 0 || kind >= kColorCommandKinds)
        return nullptr;
    return static_cast<wxWindow*>(const_cast<void*>(m_controls.Lookup(page)[std::size_t(kind)].icon));
}

// Resizes the dialog to its pages' present contents; ShowPageRows calls it after filling a grid.
// The book's cached best size has to be dropped first, or Fit would use the old one.
void ColorConfiguration::Relayout()
{
    if (m_book)
        m_book->InvalidateBestSize();
    Fit();
    // A page's grid asks for all its columns at once (the ink-set grid is
    // wider than most screens): the dialog stays within the display's work
    // area, the grid scrolls.
    const int index = wxDisplay::GetFromWindow(this);
    // A window on no display yields wxNOT_FOUND; display 0 is used then.
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    if (area.IsEmpty())
        return;
    wxRect rect = GetRect();
    rect.width = std::min(rect.width, area.width);
    rect.height = std::min(rect.height, area.height);
    // The size is cut down first, so that the position can be limited with the final width.
    // GetRight is the last pixel inside, hence the + 1: with an area 1920 wide from 0, a dialog
    // 800 wide at 1500 moves to 1919 + 1 - 800 = 1120.
    rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
    rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    if (rect != GetRect())
        SetSize(rect);
}

void ColorConfiguration::OnIdle(wxIdleEvent& event)
{
    if (m_centreOnce) {
        // Cleared at once, so later idle events do not pull a dialog the user has moved back to
        // the centre.
        m_centreOnce = false;
        Centre(wxBOTH);
    }
    // Skipping lets wxWidgets go on with its own idle processing.
    event.Skip();
}

void ColorConfiguration::OnPageChanging(wxBookCtrlEvent& event)
{
    // In a changing event this is the page being turned to, so its data is loaded before it is
    // shown.
    const int selection = event.GetSelection();
    if (selection == wxNOT_FOUND) {
        m_current = nullptr;
        return;
    }
    m_current = m_book->GetPage(std::size_t(selection));
    m_current->TransferDataToWindow();
    if (m_current != m_profilePage || !m_profilePage->GetGrid())
        return;
    wxGrid* grid = m_profilePage->GetGrid();
    // From here on only the profile page is concerned: its columns are stretched over the width
    // left beside the book's list.
    std::vector<int> widths;
    for (int column = 0; column < grid->GetNumberCols(); ++column)
        widths.push_back(grid->GetColSize(column));
    const int listWidth = m_book->GetListView() ? m_book->GetListView()->GetClientSize().x : 0;
    const std::vector<int> widened = WidenedColumns(widths, m_book->GetClientSize().x, listWidth);
    // WidenedColumns returns nothing when the columns already fill the space, and the loop then
    // leaves the grid untouched.
    for (std::size_t column = 0; column < widened.size(); ++column) {
        grid->SetColSize(int(column), widened[column]);
        // The minimal width stops the user from dragging a column narrower than this.
        grid->SetColMinimalWidth(int(column), widened[column]);
    }
}

void ColorConfiguration::OnSaveClick(wxCommandEvent&)
{
    // Pages that are not showing are asked for their values too. The dialog then ends with
    // wxID_OK, although the button's own id is wxID_SAVE.
    for (std::size_t index = 0; index < m_book->GetPageCount(); ++index)
        m_book->GetPage(index)->TransferDataFromWindow();
    EndModal(wxID_OK);
}

void ColorConfiguration::OnControlClick(wxCommandEvent& event)
{
    if (!m_current)
        return;
    // The click carries the icon's generated id, so the command is found through the icon itself,
    // on the current page only.
    const int id = m_controls.IdOfIcon(m_current, event.GetEventObject());
    if (id < 1)
        return;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(m_current->FindWindow(id));
    // ProcessEvent runs the page's handler before it returns. The page sees an ordinary click on
    // its text button and needs to know nothing of the icons.
    m_current->GetEventHandler()->ProcessEvent(click);
}

void ColorConfiguration::OnControlUpdate(wxUpdateUIEvent& event)
{
    if (!m_current)
        return;
    auto* icon = dynamic_cast<wxWindow*>(event.GetEventObject());
    const int id = m_controls.IdOfIcon(m_current, icon);
    if (id < 1 || !icon)
        return;
    wxUpdateUIEvent query(id);
    // The query starts out disabled, so the icon is enabled only if a handler of the page says so;
    // with no answer it stays grey.
    query.Enable(false);
    query.SetEventObject(m_current->FindWindow(id));
    m_current->GetEventHandler()->ProcessEvent(query);
    icon->Enable(query.GetEnabled());
}

} // namespace Velbrook
