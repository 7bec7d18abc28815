// Real sliders, typed choices, pickers, the ink-set cell editor and a
// gallery of every control under X.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "config/inkset.h"
#include "config/profile.h"
#include "gui_support.h"
#include "jobsettings/job_settings.h"
#include "quantity_model_fakes.h"
#include "widgets/class_choice.h"
#include "widgets/ink_set_cell_editor.h"
#include "widgets/quantity_choice.h"
#include "widgets/quantity_control.h"
#include "widgets/typed_choice.h"
#include "widgets/velbrook_slider.h"
#include "widgets/viewer_params.h"

// This file's own names: test files are compiled together in batches.
namespace controls_gui_test {

using namespace Velbrook;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kMm(Quantity::Millimetre);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// Converts through UTF-8 whatever the locale, so results compare with plain literals.
std::string Str(const wxString& s)
{
    return std::string(s.utf8_str());
}

// One top-level window with a panel for the controls under test. Controls are created as children
// of the panel first and laid out by Show afterwards. The toolkit's parent owns its children,
// which is why the tests delete none of them.
struct Frame {
    wxFrame* frame;
    wxPanel* panel;
    explicit Frame(const char* title, wxSize size = wxSize(520, 240))
    {
        frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(30, 30), size);
        panel = new wxPanel(frame);
    }
    void Show(wxSizer* sizer)
    {
        // The panel takes over the sizer and deletes it later.
        panel->SetSizer(sizer);
        frame->Show();
        frame->Raise();
        panel->Layout();
        WidgetsTest::Pump(200);
    }
    ~Frame()
    {
        // A top-level window is not deleted at once by Destroy but when events are next handled,
        // hence the pump after it.
        frame->Destroy();
        WidgetsTest::Pump(50);
    }
};

// An empty description leaves the object's description unset, which the picker test needs for a
// label without brackets.
template <class T>
std::shared_ptr<T> Named(const std::string& name, const std::string& description = std::string())
{
    auto object = T::Create();
    object->SetName(name);
    if (!description.empty())
        object->SetDescription(description);
    return object;
}

} // namespace

// Follows one slider through pasted, typed and programmatic changes, checking the text field, the
// two captions and the events the parent receives. The steps build on each other: the value 40 set
// here is the one restored later, and the event count runs on.
TEST(SliderGui, CompanionsFromTheGridRowRefuseOutOfRangeAndAcceptNegatives)
{
    REQUIRE_DISPLAY();
    Frame f("slider");
    auto* grid = new wxFlexGridSizer(4, 6, 6);
    auto* text = new wxTextCtrl(f.panel, wxID_ANY, "", wxDefaultPosition, wxSize(30, -1));
    auto* minimum = new wxStaticText(f.panel, wxID_ANY, "?");
    auto* slider = new wxVelbrookSlider(f.panel, 4711, 40, -50, 100, wxDefaultPosition, wxSize(200, -1));
    auto* maximum = new wxStaticText(f.panel, wxID_ANY, "?");
    // The order in the four-column row matters: text, minimum, slider, maximum. Nothing here names
    // the companions to the slider; it finds them by their place in the grid, and the \"?\"
    // captions show whether it filled them in.
    grid->Add(text);
    grid->Add(minimum);
    grid->Add(slider);
    grid->Add(maximum);
    int thumbTracks = 0, lastTrack = 0;
    // Scroll events travel up to the parent as command events, so the panel sees what a dialog
    // around the slider would see.
    f.panel->Bind(wxEVT_SCROLL_THUMBTRACK, [&](wxScrollEvent& e) {
        ++thumbTracks;
        lastTrack = e.GetPosition();
    });
    f.Show(grid);
    // The toolkit's class name is a wide string, hence the L literal.
    EXPECT_STREQ(slider->GetClassInfo()->GetClassName(), L"wxVelbrookSlider");
    // An ASSERT, as the checks below make no sense if the slider has not found its field.
    ASSERT_EQ(slider->GetCompanionText(), text);
    EXPECT_EQ(slider->GetMinimumCaption(), minimum);
    EXPECT_EQ(Str(minimum->GetLabel()), "-50");
    EXPECT_EQ(Str(maximum->GetLabel()), "100");
    EXPECT_EQ(Str(text->GetValue()), "40");

    // Pasted out of range: restored.
    text->SetValue("101");
    // SetValue sends a text event just as typing does. 101 is one above the maximum of 100, so the
    // field goes back to 40 and the parent hears nothing.
    WidgetsTest::Pump(50);
    EXPECT_EQ(Str(text->GetValue()), "40");
    EXPECT_EQ(slider->GetValue(), 40);
    EXPECT_EQ(thumbTracks, 0);

    // Typed: "-" waits, "-2" moves the slider and tells the parent.
    text->SetFocus();
    WidgetsTest::Pump(100);
    wxUIActionSimulator sim;
    // Selects the whole text, so that the next character replaces \"40\" and is not added to it.
    sim.Char('a', wxMOD_CONTROL);
    WidgetsTest::Pump(30);
    sim.Char('-');
    WidgetsTest::Pump(100);
    // A lone minus is no number yet but may begin one, so it stays in the field, unlike the 101
    // above, while the slider keeps 40.
    EXPECT_EQ(Str(text->GetValue()), "-");
    EXPECT_EQ(slider->GetValue(), 40);
    sim.Char('2');
    WidgetsTest::Pump(150);
    EXPECT_EQ(slider->GetValue(), -2);
    EXPECT_EQ(Str(text->GetValue()), "-2");
    // Two characters were typed but just one event arrived: the minus alone moved nothing.
    EXPECT_EQ(thumbTracks, 1);
    EXPECT_EQ(lastTrack, -2);
    // The same number again: no event.
    text->SetValue("-2");
    WidgetsTest::Pump(50);
    EXPECT_EQ(thumbTracks, 1);

    // Captions follow the range; the field follows the slider and grows.
    slider->SetRange(0, 10);
    EXPECT_EQ(Str(minimum->GetLabel()), "0");
    EXPECT_EQ(Str(maximum->GetLabel()), "10");
    // Seven digits are wider than the field, which was made 30 pixels wide, so the SetValue below
    // has to enlarge it.
    slider->SetRange(-5, 1000000);
    const int before = text->GetSize().x;
    slider->SetValue(1000000);
    const int grown = text->GetSize().x;
    EXPECT_GT(grown, before);
    // The field leaves a fifth more than the bare width of the digits.
    EXPECT_GE(grown, static_cast<int>(text->GetTextExtent("1000000").x * 1.2));
    slider->SetValue(1);
    // The field grows but does not shrink again: going back to \"1\" keeps the width reached for
    // 1000000.
    EXPECT_EQ(text->GetSize().x, grown);
    EXPECT_EQ(Str(text->GetValue()), "1");
    // Disabling the slider takes its companions along, so callers need not disable the field and
    // captions themselves.
    slider->Enable(false);
    EXPECT_FALSE(text->IsEnabled());
    EXPECT_FALSE(minimum->IsEnabled());
    slider->Enable(true);
    WidgetsTest::Screenshot(f.frame, "slider_row");
}

TEST(SliderGui, CustomSliderShowsNumbers)
{
    REQUIRE_DISPLAY();
    Frame f("custom slider");
    auto* text = new wxTextCtrl(f.panel, wxID_ANY);
    auto* minimum = new wxStaticText(f.panel, wxID_ANY, "");
    auto* maximum = new wxStaticText(f.panel, wxID_ANY, "");
    // 101 positions over 0.0 to 1.0 make steps of 0.01, so position and number differ by a factor
    // of 100: the start value 0.5 is position 50, and position 25 is 0.25.
    auto* slider = new wxVelbrookCustomSlider<double>(f.panel, wxID_ANY, 0.5, 0.0, 1.0, 101);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(text);
    row->Add(minimum);
    row->Add(slider, 1);
    row->Add(maximum);
    f.Show(row);
    // The search for companions fails in a box sizer, so they are handed over explicitly in the
    // order minimum, maximum, text.
    EXPECT_FALSE(slider->FindCompanionControls()); // not in a grid sizer
    slider->SetCompanionControls(minimum, maximum, text);
    EXPECT_EQ(slider->GetValue(), 50);
    EXPECT_EQ(Str(minimum->GetLabel()), "0.000000");
    EXPECT_EQ(Str(maximum->GetLabel()), "1.000000");
    EXPECT_EQ(Str(text->GetValue()), "0.500000");
    slider->SetValue(25);
    EXPECT_DOUBLE_EQ(slider->GetNumber(), 0.25);
    EXPECT_EQ(Str(text->GetValue()), "0.250000");
    text->SetValue("0.75");
    WidgetsTest::Pump(50);
    EXPECT_EQ(slider->GetValue(), 75);
    // The text stays as typed; it is not rewritten as \"0.750000\" under the user's cursor.
    EXPECT_EQ(Str(text->GetValue()), "0.75");
    // Above the maximum of 1.0: the position stays at 75 and the field is rewritten from it, this
    // time with six decimals.
    text->SetValue("1.5");
    EXPECT_EQ(slider->GetValue(), 75);
    EXPECT_EQ(Str(text->GetValue()), "0.750000");
}

// Covers the choice whose entries carry a typed value: entries without a value, duplicates,
// unknown values, indexes out of range, and object pointers asked for as another class.
TEST(TypedChoiceGui, LookUpsByValue)
{
    REQUIRE_DISPLAY();
    Frame f("typed choice");
    wxArrayString initial;
    // Passed to the constructor as text alone, so this entry has no value.
    initial.Add("plain");
    auto* intents = new wxControlWithItemsAndType<wxChoice, int>(f.panel, wxID_ANY, wxDefaultPosition,
                                                                 wxDefaultSize, initial);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(intents);
    f.Show(sizer);
    intents->SetSelection(0);
    // The entry without a value must not be mistaken for one that holds 0.
    EXPECT_EQ(intents->FindValue(0), -1);
    // Something is selected, yet there is no value: callers have to check for null before they
    // dereference.
    EXPECT_EQ(intents->GetSelectedValue(), nullptr);
    intents->Append("Perceptual", 1);
    intents->Append("Relative", 3);
    // A second entry with the value 1, at index 3 behind \"plain\", \"Perceptual\" and
    // \"Relative\". The look-up below gives the first match, index 1.
    intents->Append("Perceptual again", 1);
    EXPECT_EQ(intents->FindValue(1), 1);
    EXPECT_TRUE(intents->SetSelectedValue(1));
    EXPECT_EQ(intents->GetSelection(), 1);
    // An unknown value is refused and the selection stays where it was.
    EXPECT_FALSE(intents->SetSelectedValue(7));
    EXPECT_EQ(intents->GetSelection(), 1);
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(intents->GetValue(2), nullptr);
    EXPECT_EQ(*intents->GetValue(2), 3);
    // There are four entries, 0 to 3, so both -1 and 9 lie outside and give null.
    EXPECT_EQ(intents->GetValue(-1), nullptr);
    EXPECT_EQ(intents->GetValue(9), nullptr);

    auto* objects = new wxControlWithItemsAndType<wxChoice, IndexedClassPtr>(f.panel, wxID_ANY);
    auto inkSet = Named<Printer::InkSet>("typed choice ink set");
    objects->Append("ink set", inkSet);
    objects->SetSelection(0);
    std::shared_ptr<Color::Profile> profile;
    // The entry holds an ink set, not a profile. GetSelectedValue returns true but sets a null
    // pointer, while GetValue returns false; so the pointer has to be checked too, not the result
    // alone.
    EXPECT_TRUE(objects->GetSelectedValue(profile));
    EXPECT_FALSE(profile);
    EXPECT_FALSE(objects->GetValue(0, profile));
    std::shared_ptr<Printer::InkSet> back;
    EXPECT_TRUE(objects->GetValue(0, back));
    EXPECT_EQ(back, inkSet);
    EXPECT_EQ(objects->FindValue(IndexedClassPtr(inkSet)), 0);
    // A different object with the same name is not found: an equal name does not make two objects
    // the same value.
    EXPECT_EQ(objects->FindValue(IndexedClassPtr(Named<Printer::InkSet>("typed choice ink set"))), -1);

    // The other value types build and compare.
    auto* alpha = new wxControlWithItemsAndType<wxChoice, Viewer::AlphaHandling>(f.panel, wxID_ANY);
    alpha->Append("Use alpha", Viewer::kUseAlpha);
    EXPECT_TRUE(alpha->SetSelectedValue(Viewer::kUseAlpha));
    auto* colours = new wxControlWithItemsAndType<wxChoice, ZentroJobSettings::Colors>(f.panel, wxID_ANY);
    colours->Append("Cyans", ZentroJobSettings::Cyans);
    EXPECT_EQ(colours->FindValue(ZentroJobSettings::Cyans), 0);
    auto* units = new wxControlWithItemsAndType<wxChoice, Quantity::QUnit>(f.panel, wxID_ANY);
    units->Append("mm", kMm);
    units->Append("in", kInch);
    EXPECT_EQ(units->FindValue(kInch), 1);
}

// Checks what a picker does with its selection when its list is filled again: a profile that is
// still listed stays chosen, and one that was filtered out leaves nothing chosen until the next
// refill.
TEST(ClassChoiceGui, ProfilePickerKeepsTheChosenProfileAcrossRefills)
{
    REQUIRE_DISPLAY();
    Frame f("profile picker");
    auto library = std::make_shared<IndexedClassLibrary<Color::Profile>>();
    auto a = Named<Color::Profile>("picker A", "Adobe-ish");
    // The description repeats the name on purpose, so that the label test below can see that it is
    // not shown twice.
    auto b = Named<Color::Profile>("picker B", "picker B");
    auto c = Named<Color::Profile>("picker C");
    ASSERT_TRUE(library->Add(a));
    ASSERT_TRUE(library->Add(b));
    ASSERT_TRUE(library->Add(c));
    auto* picker = new IndexedClassChoice<Color::Profile>(f.panel, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(picker);
    f.Show(sizer);
    EXPECT_EQ(Str(picker->GetName()), "choice");
    picker->SetNoObjectLabel("{no profile}");
    picker->SetLabelFormat("%1$s (%2$s)");
    picker->SetInstanceMaps(library);
    // Three profiles and, at index 0, the entry for no object.
    ASSERT_EQ(picker->GetCount(), 4u);
    EXPECT_EQ(picker->GetSelection(), 0);
    EXPECT_EQ(Str(picker->GetString(1)), "picker A (Adobe-ish)");
    EXPECT_EQ(Str(picker->GetString(2)), "picker B");
    ASSERT_TRUE(picker->SetSelectedValue(IndexedClassPtr(b)));

    // Another filter that keeps B: still chosen.
    picker->SetFilter([](const std::shared_ptr<Color::Profile>& p) { return p->GetName() != "picker C"; });
    std::shared_ptr<Color::Profile> chosen;
    ASSERT_TRUE(picker->GetSelectedValue(chosen));
    EXPECT_EQ(chosen, b);
    // The no-object entry, A and B; the filter dropped C.
    EXPECT_EQ(picker->GetCount(), 3u);
    // B filtered out: lost, and the next refill shows the no-object entry.
    picker->SetFilter([](const std::shared_ptr<Color::Profile>& p) { return p->GetName() != "picker B"; });
    // B was chosen and is gone. The picker does not move to another profile by itself, so a caller
    // can tell a lost choice from a deliberate \"no profile\".
    EXPECT_EQ(picker->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(picker->GetSelectedValue(chosen));
    picker->UpdateChoices();
    EXPECT_EQ(picker->GetSelection(), 0);
    // The no-object entry counts as a selected value: the result is true and the pointer null,
    // whereas no selection gave false above.
    EXPECT_TRUE(picker->GetSelectedValue(chosen));
    EXPECT_FALSE(chosen);
    WidgetsTest::Screenshot(f.frame, "profile_picker");
}

// Opens and closes the editor on two cells of a column, one whose text matches an ink set but for
// its case and one whose text matches none.
TEST(ClassChoiceGui, InkSetCellEditorInARealGrid)
{
    REQUIRE_DISPLAY();
    Frame f("ink set grid", wxSize(420, 200));
    auto library = std::make_shared<IndexedClassLibrary<Printer::InkSet>>();
    ASSERT_TRUE(library->Add(Named<Printer::InkSet>("Grid Light")));
    ASSERT_TRUE(library->Add(Named<Printer::InkSet>("Grid Dark")));
    auto* grid = new wxGrid(f.panel, wxID_ANY, wxDefaultPosition, wxSize(400, 150));
    grid->CreateGrid(2, 1);
    grid->SetColSize(0, 200);
    grid->SetCellValue(0, 0, "grid DARK");
    grid->SetCellValue(1, 0, "unknown");
    auto* editor = new InkSetCellEditor(IndexedClassGridCellChoiceEditorBase::kUseLabelFormat, "%1$s (%2$s)");
    editor->SetInstanceMaps(library);
    auto* attr = new wxGridCellAttr;
    attr->SetEditor(editor);
    attr->SetRenderer(new InkSetCellRenderer);
    // The grid takes over the attribute, which in turn holds the editor and the renderer.
    grid->SetColAttr(0, attr);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND);
    f.Show(sizer);

    grid->SetGridCursor(0, 0);
    grid->EnableCellEditControl();
    WidgetsTest::Pump(150);
    // The grid hands out the editor with an added reference, which the DecRef at the end of the
    // test gives back.
    wxGridCellEditor* active = grid->GetCellEditor(0, 0);
    auto* inkEditor = dynamic_cast<IndexedClassGridCellChoiceEditorBase*>(active);
    ASSERT_NE(inkEditor, nullptr);
    ASSERT_NE(inkEditor->GetChoice(), nullptr);
    EXPECT_EQ(Str(inkEditor->GetValue()), "Grid Dark"); // case ignored
    WidgetsTest::Screenshot(f.frame, "ink_set_cell_editor");
    inkEditor->GetChoice()->SetSelection(0);
    // Closing the editor is what writes the chosen name into the cell.
    grid->DisableCellEditControl();
    WidgetsTest::Pump(100);
    EXPECT_EQ(Str(grid->GetCellValue(0, 0)), "Grid Light");

    grid->SetGridCursor(1, 0);
    grid->EnableCellEditControl();
    WidgetsTest::Pump(100);
    // \"unknown\" names no ink set in the library, so the editor starts on the first entry;
    // closing it then stores that entry even though nobody picked it.
    EXPECT_EQ(Str(inkEditor->GetValue()), "Grid Light"); // first entry
    grid->DisableCellEditControl();
    WidgetsTest::Pump(50);
    EXPECT_EQ(Str(grid->GetCellValue(1, 0)), "Grid Light");
    active->DecRef();
}

// Puts the controls into one window, binds them to values in inches and dots per inch, then
// switches the display unit to millimetres while they are shown. Texts have to follow the unit,
// whereas the bound values must keep their numbers.
TEST(ControlsGallery, EveryControlFollowsTheDisplayUnitAndNoBoundValueChanges)
{
    REQUIRE_DISPLAY();
    WidgetsTest::DefaultAttributes defaults(kInch, 4);
    // The controls are attached to the addresses of these values, so they are declared before the
    // frame: locals are destroyed in reverse order, and the values outlive the controls.
    Quantity length(2.5, kInch);
    Dimension size(12.5, 14.0, kInch);
    Quantity margin(0.5, kInch);
    Quantity resolution(600.0, kDpi);
    Quantity multiple(600.0, kDpi);
    Quantity combo(1.0, kInch);
    Dimension platen(16.0, 20.0, kInch);

    Frame f("controls gallery", wxSize(720, 620));
    auto* grid = new wxFlexGridSizer(2, 6, 10);
    // Adds two cells, a caption and its control, to fill one row of the two-column grid.
    auto add = [&](const char* caption, wxWindow* control) {
        grid->Add(new wxStaticText(f.panel, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxEXPAND);
    };
    auto* edit = new QuantityEdit(f.panel, wxID_ANY);
    auto* label = new QuantityStatic(f.panel, wxID_ANY, "");
    auto* choice = new QuantityChoice(f.panel, wxID_ANY);
    auto* named = new NamedQuantityChoice(f.panel, wxID_ANY);
    auto* multiplier = new QuantityChoiceMultiplier(f.panel, wxID_ANY);
    auto* comboBox = new QuantityCombo(f.panel, wxID_ANY);
    auto* platens = new NamedQuantityChoice(f.panel, wxID_ANY);
    auto* readOnly = new QuantityEdit(f.panel, wxID_ANY);
    add("Length (QuantityEdit)", edit);
    add("Size (QuantityStatic)", label);
    add("Margin (QuantityChoice)", choice);
    add("Quality (NamedQuantityChoice)", named);
    add("Resolution (QuantityChoiceMultiplier)", multiplier);
    add("Offset (QuantityCombo)", comboBox);
    add("Platen (named dimensions)", platens);
    add("Read-only length", readOnly);
    choice->SetValues({Quantity(0.25, kInch), Quantity(0.5, kInch), Quantity(1.0, kInch)});
    named->SetValues({Quantity(300.0, kDpi), Quantity(600.0, kDpi), Quantity(1200.0, kDpi)});
    // Names go with the values by position: 600 dpi is the second value and so shows as \"Fine\".
    named->SetNames({"Draft", "Fine", "Super Fine"});
    // Entries are shown as multiples of this base: 600 dpi over 300 dpi is \"2\".
    multiplier->SetBase(Quantity(300.0, kDpi));
    multiplier->SetValues({Quantity(300.0, kDpi), Quantity(600.0, kDpi), Quantity(1200.0, kDpi)});
    comboBox->Append("0.5");
    comboBox->Append("1");
    comboBox->Append("2");
    platens->SetValues(std::vector<Dimension>{Dimension(14.0, 16.0, kInch), Dimension(16.0, 20.0, kInch)});
    platens->SetNames({"Standard 14 x 16", "Large 16 x 20"});
    edit->Attach(&length);
    label->Attach(&size, 2);
    choice->Attach(&margin);
    named->Attach(&resolution);
    multiplier->Attach(&multiple);
    comboBox->Attach(&combo);
    platens->Attach(&platen, 2);
    // Bound to the same length as the first field, so both have to show the same text after the
    // unit changes.
    readOnly->Attach(&length, true);

    auto* alpha = new wxControlWithItemsAndType<wxChoice, Viewer::AlphaHandling>(f.panel, wxID_ANY);
    alpha->Append("Opaque", Viewer::kOpaque);
    alpha->Append("Use alpha", Viewer::kUseAlpha);
    alpha->SetSelectedValue(Viewer::kUseAlpha);
    add("Transparency (typed choice)", alpha);
    auto profiles = std::make_shared<IndexedClassLibrary<Color::Profile>>();
    profiles->Add(Named<Color::Profile>("gallery sRGB", "sRGB IEC61966-2.1"));
    profiles->Add(Named<Color::Profile>("gallery Shirt"));
    auto* picker = new IndexedClassChoice<Color::Profile>(f.panel, wxID_ANY);
    picker->SetNoObjectLabel("{no profile}");
    picker->SetLabelFormat("%1$s (%2$s)");
    picker->SetInstanceMaps(profiles);
    picker->SetSelection(1);
    add("Input profile (picker)", picker);

    auto* sliders = new wxFlexGridSizer(4, 4, 4);
    auto* sliderText = new wxTextCtrl(f.panel, wxID_ANY, "", wxDefaultPosition, wxSize(40, -1));
    // Same order as in the slider test, so this slider too finds its field and captions by their
    // place in the row.
    sliders->Add(sliderText);
    sliders->Add(new wxStaticText(f.panel, wxID_ANY, ""));
    auto* slider = new wxVelbrookSlider(f.panel, wxID_ANY, 20, -50, 100, wxDefaultPosition, wxSize(200, -1));
    sliders->Add(slider);
    sliders->Add(new wxStaticText(f.panel, wxID_ANY, ""));
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 0, wxALL | wxEXPAND, 10);
    outer->Add(new wxStaticText(f.panel, wxID_ANY, "Brightness (wxVelbrookSlider)"), 0, wxLEFT, 10);
    outer->Add(sliders, 0, wxALL, 10);
    auto* inkGrid = new wxGrid(f.panel, wxID_ANY, wxDefaultPosition, wxSize(320, 60));
    inkGrid->CreateGrid(1, 1);
    inkGrid->SetColSize(0, 200);
    inkGrid->SetColLabelValue(0, "Ink set (cell editor)");
    inkGrid->SetCellValue(0, 0, "Gallery Inks");
    auto* inkAttr = new wxGridCellAttr;
    inkAttr->SetEditor(new InkSetCellEditor);
    inkAttr->SetRenderer(new InkSetCellRenderer);
    inkGrid->SetColAttr(0, inkAttr);
    outer->Add(inkGrid, 0, wxALL, 10);
    f.Show(outer);
    f.frame->Layout();
    WidgetsTest::Pump(200);

    EXPECT_EQ(Str(edit->GetValue()), "2.5");
    EXPECT_EQ(Str(label->GetLabel()), "12.5 by 14");
    EXPECT_EQ(Str(choice->GetStringSelection()), "0.5");
    EXPECT_EQ(Str(named->GetStringSelection()), "Fine");
    EXPECT_EQ(Str(multiplier->GetStringSelection()), "2");
    EXPECT_EQ(Str(comboBox->GetValue()), "1");
    EXPECT_EQ(Str(platens->GetStringSelection()), "Large 16 x 20");
    EXPECT_EQ(Str(sliderText->GetValue()), "20");
    // Read-only is not the same as disabled: the text cannot be changed, but the control stays
    // enabled.
    EXPECT_FALSE(readOnly->IsEditable());
    EXPECT_TRUE(readOnly->IsEnabled());
    WidgetsTest::Screenshot(f.frame, "controls_gallery_inches");

    // Changes the unit under live controls; nothing is attached again. At 25.4 mm to the inch, 2.5
    // becomes 63.5, 12.5 by 14 becomes 317.5 by 355.6, and the margin of 0.5 becomes 12.7.
    WidgetsTest::DefaultAttributes::Set(kMm, 2, true);
    WidgetsTest::Pump(200);
    EXPECT_EQ(Str(edit->GetValue()), "63.5 mm");
    EXPECT_EQ(Str(readOnly->GetValue()), "63.5 mm");
    EXPECT_EQ(Str(label->GetLabel()), "317.5 by 355.6 mm");
    EXPECT_EQ(Str(choice->GetString(0)), "6.35 mm");
    EXPECT_EQ(Str(choice->GetStringSelection()), "12.7 mm");
    // Names and multiples do not depend on the unit, so these selections read as before.
    EXPECT_EQ(Str(named->GetStringSelection()), "Fine");
    EXPECT_EQ(Str(multiplier->GetStringSelection()), "2");
    EXPECT_EQ(Str(platens->GetStringSelection()), "Large 16 x 20");
    // The combo's bound value is no entry in millimetres: it is shown as
    // text, and passing through the field writes nothing.
    EXPECT_EQ(Str(comboBox->GetValue()), "25.4 mm");
    comboBox->Changed();
    WidgetsTest::Pump(200); // queued events, if any, would write now
    // Compares with the numbers set at the start. A control that wrote back its millimetre text
    // would show up here as 63.5 or as a changed unit.
    EXPECT_DOUBLE_EQ(length.GetValue(), 2.5);
    EXPECT_EQ(length.GetUnit(), kInch);
    EXPECT_DOUBLE_EQ(size.GetHorizontalValue(kInch), 12.5);
    EXPECT_DOUBLE_EQ(margin.GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(resolution.GetValue(), 600.0);
    EXPECT_DOUBLE_EQ(multiple.GetValue(), 600.0);
    EXPECT_DOUBLE_EQ(combo.ValueIn(kInch), 1.0);
    EXPECT_DOUBLE_EQ(platen.GetHorizontalValue(kInch), 16.0);
    f.frame->Layout();
    WidgetsTest::Screenshot(f.frame, "controls_gallery_millimetres");
}

// Puts unusual texts into each text field and checks that the bound values stay finite and within
// their limits. It does not fix whether a text is refused or clamped, just that the result is in
// range, and at the end that the fields still accept plain numbers.
TEST(ControlsGui, HostileTextsInEveryFieldWriteNothingUnsound)
{
    REQUIRE_DISPLAY();
    WidgetsTest::DefaultAttributes defaults(kInch, 4);
    Quantity length(2.0, kInch);
    Quantity offset(1.0, kInch);
    Frame f("hostile texts", wxSize(640, 260));
    auto* edit = new QuantityEdit(f.panel, wxID_ANY);
    auto* combo = new QuantityCombo(f.panel, wxID_ANY);
    auto* grid = new wxFlexGridSizer(4, 6, 6);
    auto* sliderText = new wxTextCtrl(f.panel, wxID_ANY);
    grid->Add(sliderText);
    grid->Add(new wxStaticText(f.panel, wxID_ANY, ""));
    auto* slider = new wxVelbrookSlider(f.panel, wxID_ANY, 10, -50, 100, wxDefaultPosition, wxSize(160, -1));
    grid->Add(slider);
    grid->Add(new wxStaticText(f.panel, wxID_ANY, ""));
    auto* customText = new wxTextCtrl(f.panel, wxID_ANY);
    auto* customMin = new wxStaticText(f.panel, wxID_ANY, "");
    auto* customMax = new wxStaticText(f.panel, wxID_ANY, "");
    auto* custom = new wxVelbrookCustomSlider<double>(f.panel, wxID_ANY, 0.5, 0.0, 1.0, 101);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(edit, 0, wxEXPAND);
    column->Add(combo, 0, wxEXPAND);
    column->Add(grid);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(customText);
    row->Add(customMin);
    row->Add(custom, 1);
    row->Add(customMax);
    column->Add(row, 0, wxEXPAND);
    // The limits are set before the values are attached. Those of the combo differ from those of
    // the edit: a negative number such as -3 1/2 fits the edit's range of -10 to 10 but not the
    // combo's 0 to 5.
    edit->SetMinimum(Quantity(-10.0, kInch));
    edit->SetMaximum(Quantity(10.0, kInch));
    combo->SetMinimum(Quantity(0.0, kInch));
    combo->SetMaximum(Quantity(5.0, kInch));
    edit->Attach(&length);
    combo->Attach(&offset);
    f.Show(column);
    // These controls stand in a box sizer, where the slider does not find its companions by
    // itself.
    custom->SetCompanionControls(customMin, customMax, customText);
    ASSERT_EQ(slider->GetCompanionText(), sliderText);
    WidgetsTest::LogCapture log;

    const std::string badUtf8("\xff\xfe\x80 mm\xc3", 8);
    // Numbers too large for a double (1e400; the limit is near 1.8e308), words that number parsers
    // may accept, fractions with a zero denominator, negative fractions, very long texts, bytes
    // that are no UTF-8, and unfinished or empty input. The literal before \"5\" is kept separate
    // because a hex escape would take in the digit.
    const std::vector<wxString> texts = {
        wxString('9', 100000),
        "1e400",
        "-1e400",
        "nan",
        "inf",
        "1/0",
        "1 1/0",
        "-1/2",
        "-3 1/2",
        "1 " + wxString('x', 10240),
        wxString(badUtf8.data(), wxConvISO8859_1, badUtf8.size()),
        wxString::FromUTF8(badUtf8.data(), badUtf8.size()),
        "\xe2\x80\xae" "5",
        "-",
        "",
    };
    for (const wxString& text : texts) {
        // Names the text in a failure message; cut to 20 characters because the first one has
        // 100000.
        const std::string shown = Str(text.Left(20));
        // Pasting replaces a field's whole text in one edit.
        edit->SetValue(text);
        edit->Changed();
        combo->SetValue(text);
        combo->Changed();
        sliderText->SetValue(text);
        customText->SetValue(text);
        WidgetsTest::Pump(20);
        EXPECT_TRUE(std::isfinite(length.GetValue())) << shown;
        // The small margin allows for rounding when the value is converted between units.
        EXPECT_LE(std::fabs(length.ValueIn(kInch)), 10.0 + 1e-9) << shown;
        EXPECT_TRUE(std::isfinite(offset.GetValue())) << shown;
        EXPECT_GE(offset.ValueIn(kInch), -1e-9) << shown;
        EXPECT_LE(offset.ValueIn(kInch), 5.0 + 1e-9) << shown;
        EXPECT_GE(slider->GetValue(), -50) << shown;
        EXPECT_LE(slider->GetValue(), 100) << shown;
        EXPECT_TRUE(std::isfinite(custom->GetNumber())) << shown;
        // Position limits, not numbers: 101 steps give 0 to 100.
        EXPECT_GE(custom->GetValue(), 0) << shown;
        EXPECT_LE(custom->GetValue(), 100) << shown;
    }
    // The fields still work afterwards.
    edit->SetValue("3");
    // No call to Changed here: a valid text is written to the bound value as soon as it is set.
    EXPECT_DOUBLE_EQ(length.ValueIn(kInch), 3.0);
    sliderText->SetValue("-7");
    EXPECT_EQ(slider->GetValue(), -7);
    customText->SetValue("0.25");
    // 0.25 on the scale of 0.01 steps is position 25.
    EXPECT_EQ(custom->GetValue(), 25);
}

} // namespace controls_gui_test
