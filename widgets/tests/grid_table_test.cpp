/*
 * Checks column stretching, event delivery and string caching of the grid table. The width sums
 * are plain calls that need no window. The window test attaches a small 3 x 3 table to a real
 * wxGrid, pumps events until the layout has settled and then reads the middle column's width.
 * Payloads sent from a second thread must reach the table's own handler in sending order.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>

#include "gui_support.h"
#include "widgets/grid_table.h"

// This file's own names: test files are compiled together in batches.
namespace grid_table_test {

using namespace Velbrook;

TEST(GridTableStretch, WidthSum)
{
    // Three columns of 50, 70 (stretched) and 30 with 1-pixel lines.
    EXPECT_EQ(GridTable::StretchWidth(400, {50, 70, 30}, {1, 1, 1}, 1, 1), 400 - (1 + 50 + 2 + 2 + 30 + 1));
    // A computed width of 60 becomes 100.
    EXPECT_EQ(GridTable::StretchWidth(150, {50, 0, 30}, {1, 1, 1}, 1, 1), 100);
    // A scroll step of 7 raises the width to a multiple of it.
    EXPECT_EQ(GridTable::StretchWidth(400, {100}, {0, 0}, 1, 7), 406 - 100);
}

namespace {

// Identifiers start at 1 and positions at 0: identifier 2 is position 1, the column that stretches
// by default.
class TestTable : public GridTable::Base {
public:
    int stretch = 1;
    std::vector<int> received;
    int GetNumberRows() override { return 3; }
    int GetNumberCols() override { return 3; }
    wxString GetValue(int row, int col) override { return wxString::Format("%d,%d", row, col); }
    void SetValue(int, int, const wxString&) override {}
    void Clear() override {}
    // any_cast throws unless the payload holds exactly an int, so tests must send plain ints.
    void OnTableEvent(const boost::any& payload) override { received.push_back(boost::any_cast<int>(payload)); }
    bool SetStretchColumnEnum(int identifier) override { return identifier >= 1; }
    int GetStretchColumn() const override { return stretch; }
    bool IsStretchColumn(int position) const override { return position == stretch; }
    void DeclareColumn(int, int, int, int) override {}
    int GetColumnPosition(int identifier) const override { return identifier - 1; }
    int GetColumnEnum(int position) const override { return position + 1; }
};

} // namespace

TEST(GridTableBase, WithoutGridNothingIsQueued)
{
    TestTable table;
    EXPECT_FALSE(table.SendTableEvent(5));
}

TEST(GridTableBase, StretchesAndDeliversEventsFromOtherThreads)
{
    REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(600, 300));
    auto* grid = new wxGrid(frame, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND);
    frame->SetSizer(sizer);
    auto* table = new TestTable;
    // The grid owns the table from here on, so `table` is valid only until the frame is deleted.
    grid->SetTable(table, true);
    grid->SetRowLabelSize(0);
    grid->SetColSize(0, 80);
    grid->SetColSize(2, 90);
    frame->Show();
    WidgetsTest::Pump(300);
    const int client = grid->GetClientSize().x;
    EXPECT_GE(grid->GetColSize(1), 100);
    // The outer columns take 80 + 90, so a client width of 600 would leave 430, give or take 12
    // pixels.
    EXPECT_NEAR(grid->GetColSize(1), client - 80 - 90, 12);

    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            table->SendTableEvent(i);
    });
    // All five sends are over before the pump that has to deliver them.
    other.join();
    WidgetsTest::Pump(200);
    EXPECT_EQ(table->received, (std::vector<int>{0, 1, 2, 3, 4}));
    WidgetsTest::Screenshot(frame, "grid_table");
    frame->Destroy();
    WidgetsTest::Pump(50);
}

TEST(GridTableBase, ToWxStringIsCached)
{
    const RegisteredString<char> key("queued job");
    const wxString& a = GridTable::ToWxString(key);
    const wxString& b = GridTable::ToWxString(RegisteredString<char>("queued job"));
    // Compares addresses: two separate keys with equal text must give the same string object.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a, "queued job");
}

} // namespace grid_table_test
