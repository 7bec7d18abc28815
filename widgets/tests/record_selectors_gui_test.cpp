// The selectors by model record and the simulated button press on real
// controls.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui_support.h"
#include "widgets/choice_helpers.h"
#include "widgets/record_selectors.h"

// This file's own names: test files are compiled together in batches.
namespace record_selectors_gui_test {

using namespace Velbrook;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// The initializers run in declaration order, so the frame exists when the panel takes it as
// parent. Destroying the frame takes the panel and all its controls along.
struct Window {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "record selectors", wxPoint(30, 30), wxSize(480, 240));
    wxPanel* panel = new wxPanel(frame);
    ~Window()
    {
        frame->Destroy();
        WidgetsTest::Pump(50);
    }
};

// Offset and height are the same for every platen, so two of them can differ only in name, width,
// default flag and rotation.
ZentroModelInfo::Platen MakePlaten(const char* name, double width, bool isDefault, int rotation = 0)
{
    ZentroModelInfo::Platen p;
    p.Name = name;
    p.Offset = Dimension(1, 2, kInch);
    p.Size = Dimension(width, 16, kInch);
    p.Default = isDefault;
    p.Rotation = rotation;
    return p;
}

// Builds a resolution in dots per inch; tests vary one field at a time to see which of them count
// in a comparison.
ZentroModelInfo::Resolution MakeQuality(const char* name, double h, double v, int passes)
{
    ZentroModelInfo::Resolution r;
    r.Name = name;
    r.Value = Dimension(h, v, kDpi);
    r.Passes = passes;
    return r;
}

// The events a control's handler saw: (id, integer).
struct Seen {
    std::vector<std::pair<int, int>> events;
    void Bind(wxWindow* w, const wxEventTypeTag<wxCommandEvent>& type)
    {
        // The handler holds a pointer to this object, so a Seen must stay where it is once bound
        // and must outlive the delivery of events. It does not skip the event, which therefore
        // stops here.
        w->Bind(type, [this](wxCommandEvent& e) { events.emplace_back(e.GetId(), e.GetInt()); });
    }
};

} // namespace

TEST(RecordSelectorsGui, EachChoiceSelectsTheEqualRecordAndQueuesItsEvent)
{
    REQUIRE_DISPLAY();
    Window w;
    auto* platens = new wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Platen>(w.panel, 101);
    auto* qualities = new wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>(w.panel, 102);
    auto* dots = new wxControlWithItemsAndType<wxChoice, int>(w.panel, 103);
    // All three records carry the name "Adult" and the same size; only rotation and default flag
    // differ, so a match by name or size would stop at entry 0.
    platens->Append("Adult", MakePlaten("Adult", 14, false));
    platens->Append("Adult rotated", MakePlaten("Adult", 14, false, 90));
    platens->Append("Adult default", MakePlaten("Adult", 14, true));
    qualities->Append("Fine 1", MakeQuality("Fine", 1200, 600, 1));
    qualities->Append("Fine 2", MakeQuality("Fine", 1200, 600, 2));
    qualities->Append("Draft 2", MakeQuality("Draft", 1200, 600, 2));
    dots->Append("Small", 1);
    dots->Append("Large", 3);
    Seen seen;
    for (wxWindow* c : {static_cast<wxWindow*>(platens), static_cast<wxWindow*>(qualities),
                        static_cast<wxWindow*>(dots)})
        seen.Bind(c, wxEVT_CHOICE);
    w.frame->Show();

    // Entry 0 lacks the default flag and entry 1 also has a rotation of 90, which leaves entry 2.
    EXPECT_TRUE(SelectPlaten(platens, MakePlaten("Adult", 14, true)));
    EXPECT_EQ(platens->GetSelection(), 2) << "the default flag tells the platens apart";
    EXPECT_TRUE(seen.events.empty()) << "queued, not sent inside the call";
    // Entry 0 has one pass instead of two and entry 2 is called "Draft", so only entry 1 equals
    // the record.
    EXPECT_TRUE(SelectQuality(qualities, MakeQuality("Fine", 1200, 600, 2)));
    EXPECT_EQ(qualities->GetSelection(), 1) << "passes and name both count";
    ZentroModelInfo::DotSize large;
    // The name matches no label on purpose: the list stores plain integers, and code 3 is found at
    // entry 1.
    large.Name = "Large (any name)";
    large.Code = 3;
    EXPECT_TRUE(SelectDotSize(dots, large));
    EXPECT_EQ(dots->GetSelection(), 1) << "dot sizes by code";
    // Delivers the queued events in the order of the three calls; each carries the control's id
    // and the index selected, such as (101, 2).
    wxTheApp->ProcessPendingEvents();
    const std::vector<std::pair<int, int>> expected{{101, 2}, {102, 1}, {103, 1}};
    EXPECT_EQ(seen.events, expected);

    // No equal record: nothing changes, nothing is sent.
    seen.events.clear();
    // Width 15 instead of 14 is enough to miss, as are 600 instead of 1200 dpi and a code that no
    // entry holds. A null control also gives false.
    EXPECT_FALSE(SelectPlaten(platens, MakePlaten("Adult", 15, true)));
    EXPECT_FALSE(SelectQuality(qualities, MakeQuality("Fine", 600, 600, 2)));
    large.Code = 5;
    EXPECT_FALSE(SelectDotSize(dots, large));
    EXPECT_FALSE(SelectDotSize(nullptr, large));
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(platens->GetSelection(), 2);
    EXPECT_EQ(qualities->GetSelection(), 1);
    EXPECT_EQ(dots->GetSelection(), 1);
}

TEST(RecordSelectorsGui, SimulatedPressesReachButtonsAndRadios)
{
    REQUIRE_DISPLAY();
    Window w;
    // The extra panel puts the button one level deeper than the radios, so a search of direct
    // children alone would miss it.
    auto* inner = new wxPanel(w.panel);
    auto* button = new wxButton(inner, 20022, "Center");
    // wxRB_GROUP starts a group that the next radio joins; selecting "None" must therefore clear
    // this one.
    auto* first = new wxRadioButton(w.panel, 20027, "Embedded", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* none = new wxRadioButton(w.panel, 20026, "None");
    new wxStaticText(w.panel, 20040, "label");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(inner);
    sizer->Add(first);
    sizer->Add(none);
    w.panel->SetSizer(sizer);
    // Setting the value from code sends no event, so the radio list starts empty.
    first->SetValue(true);
    Seen buttons, radios;
    buttons.Bind(w.frame, wxEVT_BUTTON);   // command events travel up to the frame
    radios.Bind(w.frame, wxEVT_RADIOBUTTON);
    w.frame->Show();

    EXPECT_TRUE(SimulateButtonPress(w.frame, 20022)) << "found below a nested panel";
    EXPECT_TRUE(SimulateButtonPress(w.frame, 20026));
    EXPECT_TRUE(none->GetValue()) << "the radio is selected at once";
    EXPECT_FALSE(first->GetValue());
    // The press only queues its event, although the radio's state has already changed.
    EXPECT_TRUE(buttons.events.empty());
    wxTheApp->ProcessPendingEvents();
    // A button's event carries 0, while a radio's carries 1 for being selected.
    EXPECT_EQ(buttons.events, (std::vector<std::pair<int, int>>{{20022, 0}}));
    EXPECT_EQ(radios.events, (std::vector<std::pair<int, int>>{{20026, 1}}));

    EXPECT_FALSE(SimulateButtonPress(w.frame, 29999)) << "no such window";
    EXPECT_FALSE(SimulateButtonPress(nullptr, 20022));
    EXPECT_TRUE(SimulateButtonPress(w.frame, 20040)) << "a static text is a control; its event goes nowhere";
    (void)button;
}

} // namespace record_selectors_gui_test
