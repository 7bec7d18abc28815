// Real quantity controls under X, typed into with the toolkit's simulator.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include "gui_support.h"
#include "quantity_model_fakes.h"
#include "widgets/quantity_choice.h"
#include "widgets/quantity_control.h"

// This file's own names: test files are compiled together in batches.
namespace quantity_controls_gui_test {

using namespace Velbrook;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kMm(Quantity::Millimetre);

// The std::string copies the characters out of the temporary UTF-8 buffer, which is gone at the
// end of the statement.
std::string Text(wxTextCtrl* field)
{
    return std::string(field->GetValue().utf8_str());
}

// A frame with a panel (so that Tab moves the focus) holding the field
// under test and a second field to move to.
struct FieldFrame {
    wxFrame* frame;
    wxPanel* panel;
    QuantityEdit* edit;
    wxTextCtrl* next;

    // The frame owns the panel and the panel owns both fields, so they are allocated with new and
    // not deleted here. The pump after Raise gives the window time to appear before a test sends
    // keys to it.
    FieldFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "quantity field", wxPoint(40, 40), wxSize(360, 140));
        panel = new wxPanel(frame);
        edit = new QuantityEdit(panel, wxID_ANY);
        next = new wxTextCtrl(panel, wxID_ANY, "next");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(edit, 0, wxALL | wxEXPAND, 6);
        sizer->Add(next, 0, wxALL | wxEXPAND, 6);
        panel->SetSizer(sizer);
        frame->Show();
        frame->Raise();
        WidgetsTest::Pump(200);
    }
    ~FieldFrame()
    {
        // Destroy only schedules a top-level window for deletion; the pump lets that deletion
        // happen before the next test opens its own frame.
        frame->Destroy();
        WidgetsTest::Pump(50);
    }

    // Focuses the field, clears it and types `text` key by key.
    void TypeInto(const char* text)
    {
        edit->SetFocus();
        WidgetsTest::Pump(100);
        wxUIActionSimulator sim;
        // Select-all and Backspace go in as real keys, so an attached field passes through an
        // empty text and each partial text before the complete one.
        sim.Char('a', wxMOD_CONTROL);
        WidgetsTest::Pump(30);
        sim.Char(WXK_BACK);
        WidgetsTest::Pump(30);
        sim.Text(text);
        WidgetsTest::Pump(150);
    }
    void Tab()
    {
        wxUIActionSimulator sim;
        sim.Char(WXK_TAB);
        WidgetsTest::Pump(200);
    }
};

} // namespace

TEST(QuantityControlsGui, TypedMillimetresApplyAtOnceAndShowInInchesAfterTab)
{
    REQUIRE_DISPLAY();
    WidgetsTest::DefaultAttributes defaults(kInch, 4);
    // Declared before the frame, so the bound quantity outlives the field that points to it.
    Quantity length(1.0, kInch);
    FieldFrame f;
    EXPECT_STREQ(f.edit->GetClassInfo()->GetClassName(), L"Velbrook::QuantityEdit");
    f.edit->Attach(&length);
    EXPECT_EQ(Text(f.edit), "1");
    f.TypeInto("5 mm");
    EXPECT_DOUBLE_EQ(length.GetValue(), 5.0);
    EXPECT_EQ(length.GetUnit(), kMm);
    // The value has already changed, but the text stays as typed while the field has the focus.
    EXPECT_EQ(Text(f.edit), "5 mm");
    f.Tab();
    EXPECT_TRUE(f.next->HasFocus());
    // 5 mm / 25.4 = 0.19685 in, which is 0.1969 at four decimals; no unit follows because the
    // defaults switch unit names off.
    EXPECT_EQ(Text(f.edit), "0.1969");
    WidgetsTest::Screenshot(f.frame, "quantity_edit_after_tab");

    // Enter re-displays as well.
    f.TypeInto("2 in");
    EXPECT_EQ(Text(f.edit), "2 in");
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    WidgetsTest::Pump(150);
    EXPECT_EQ(Text(f.edit), "2");
    EXPECT_DOUBLE_EQ(length.ValueIn(kInch), 2.0);
}

TEST(QuantityControlsGui, PastedValueAboveTheMaximumGivesOneErrorAfterTab)
{
    REQUIRE_DISPLAY();
    WidgetsTest::DefaultAttributes defaults(kInch, 4);
    Quantity length(3.0, kInch);
    FieldFrame f;
    f.edit->SetMaximum(Quantity(10.0, kInch));
    f.edit->Attach(&length);
    WidgetsTest::LogCapture log;
    f.edit->SetFocus();
    WidgetsTest::Pump(100);
    f.edit->SelectAll();
    // Pasting replaces the selection in one edit.
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject("15"));
    wxTheClipboard->Close();
    wxUIActionSimulator sim;
    sim.Char('v', wxMOD_CONTROL);
    WidgetsTest::Pump(200);
    EXPECT_EQ(Text(f.edit), "15");
    // An out-of-range text is neither reported nor applied while the field has the focus; the
    // quantity keeps 3 until Tab.
    EXPECT_EQ(log.text, "");
    EXPECT_DOUBLE_EQ(length.GetValue(), 3.0);
    f.Tab();
    // One message (the log prefixes its time).
    const std::string message = "15 in is greater than the maximum (10 in)";
    // The second search starts just past the first hit, so it finds only a repeat. The newline
    // count then rules out other messages beside this one.
    const std::size_t at = log.text.find(message);
    EXPECT_NE(at, std::string::npos) << log.text;
    EXPECT_EQ(log.text.find(message, at + 1), std::string::npos) << log.text;
    EXPECT_EQ(std::count(log.text.begin(), log.text.end(), '\n'), 1) << log.text;
    EXPECT_DOUBLE_EQ(length.GetValue(), 3.0);
    EXPECT_EQ(Text(f.edit), "3");
}

TEST(QuantityControlsGui, ReadOnlyFieldUsesTheButtonFaceAndBoundValueDestructionDisables)
{
    REQUIRE_DISPLAY();
    WidgetsTest::DefaultAttributes defaults(kInch, 4);
    // Here the frame comes first and the quantity lives in an inner block, so the quantity dies
    // while still attached.
    FieldFrame f;
    {
        Quantity length(4.0, kInch);
        f.edit->Attach(&length, true);
        EXPECT_FALSE(f.edit->IsEditable());
        EXPECT_EQ(f.edit->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        // Read-only is not the same as disabled: the field refuses edits but stays enabled.
        EXPECT_TRUE(f.edit->IsEnabled());
        f.edit->Attach(&length, false);
        f.edit->SetReadOnly(false);
        EXPECT_TRUE(f.edit->IsEditable());
        EXPECT_EQ(Text(f.edit), "4");
    }
    // Nothing detached the field, so it must have noticed the quantity's destruction by itself; a
    // field still holding the pointer would read a dead object.
    EXPECT_FALSE(f.edit->IsEnabled());
    EXPECT_EQ(Text(f.edit), "");
}

} // namespace quantity_controls_gui_test
