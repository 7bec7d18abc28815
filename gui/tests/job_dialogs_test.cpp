/*
 * Checks how per-channel job costs become display rows, and that the ink cost and log dialogs hold
 * the content given to them. One cost map feeds both the row test and the ink dialog test, so a
 * change to its numbers changes the expected strings in both. The dialog tests need a GUI toolkit
 * and read the controls back before showing the window for a screenshot.
 */
#include "gui/queue/job_dialogs.h"

#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace job_dialogs_test {

using namespace Velbrook;

namespace {

InkUsage::JobCosts::Map Costs()
{
    InkUsage::JobCosts::Map costs;
    costs[InkUsage::Key("Total")] = {1.2346, 30.0};
    costs[InkUsage::Key("Black")] = {0.4939, 17.6546};
    costs[InkUsage::Key("Orange")] = {9.0, 9.0};
    costs[InkUsage::Key("Cyan")] = {0.7406, 12.3454};
    return costs;
}

// Keeps the sizer's child order; spacers and other controls fail the cast and are skipped, and
// nested sizers are not searched.
std::vector<wxString> Labels(wxSizer* sizer)
{
    std::vector<wxString> labels;
    for (wxSizerItem* item : sizer->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow()))
            labels.push_back(text->GetLabel());
    return labels;
}

} // namespace

TEST(JobDialogs, CostRowsInChannelOrderOnlyKnownChannels)
{
    const std::vector<InkCostRow> rows = MakeInkCostRows(Costs());
    // Fatal, because the checks below index the rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].channel, "Cyan");
    EXPECT_EQ(rows[0].volume, "12.345 mL");
    EXPECT_EQ(rows[0].cost, "0.741");
    EXPECT_EQ(rows[1].channel, "Black");
    EXPECT_EQ(rows[2].channel, "Total");
    EXPECT_EQ(rows[2].cost, "1.235");
    EXPECT_TRUE(MakeInkCostRows({}).empty());
}

TEST(JobDialogs, InkCostDialogShowsHeaderAndChannelRows)
{
    REQUIRE_GUI_TOOLKIT();
    auto* dialog = new InkCostDlg(nullptr, 10052, "Ink Cost", wxDefaultPosition, wxSize(400, 300),
                                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    // Before any costs are set, the grid holds just its three headings.
    EXPECT_EQ(Labels(dialog->GetChannelGrid()).size(), 3u);
    dialog->SetCosts(Costs());
    const std::vector<wxString> labels = Labels(dialog->GetChannelGrid());
    const std::vector<wxString> expected = {"Channel", "Ink used", "Cost",     "Cyan",  "12.345 mL", "0.741",
                                            "Black",   "17.655 mL", "0.494", "Total", "30.000 mL", "1.235"};
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(dialog->GetChannelGrid()->GetRows(), 4);
    dialog->Show();
    GuiTest::Pump(200);
    GuiTest::Screenshot("ink_cost_dialog");
    // wxWidgets defers deleting a top-level window, so events are pumped once more afterwards.
    dialog->Destroy();
    GuiTest::Pump(50);
}

TEST(JobDialogs, LogDialogTextIsReadOnly)
{
    REQUIRE_GUI_TOOLKIT();
    auto* dialog = new LogDialog(nullptr, 10067, "Log", wxDefaultPosition, wxSize(400, 300),
                                 wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    ASSERT_NE(dialog->GetTextCtrl(), nullptr);
    EXPECT_FALSE(dialog->GetTextCtrl()->IsEditable());
    EXPECT_TRUE(dialog->GetTextCtrl()->IsMultiLine());
    wxString text;
    for (int i = 0; i < 60; ++i)
        text << wxString::Format("12/17/26 11:59:%02d AM:  Line %d of the job's log\n", i % 60, i);
    // Read-only stops typing, not SetValue from code.
    dialog->GetTextCtrl()->SetValue(text);
    EXPECT_EQ(dialog->GetTextCtrl()->GetValue(), text);
    EXPECT_NE(dialog->FindWindow(wxID_OK), nullptr);
    dialog->Show();
    GuiTest::Pump(200);
    GuiTest::Screenshot("log_dialog");
    dialog->Destroy();
    GuiTest::Pump(50);
}

} // namespace job_dialogs_test
