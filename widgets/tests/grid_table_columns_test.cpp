#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>

#include "gui_support.h"
#include "widgets/grid_table.h"
#include "widgets/main_thread.h"

// This file's own names: test files are compiled together in batches.
namespace grid_table_columns_test {

using namespace Velbrook;

namespace {

enum Columns { Name = 0, State = 1, Picture = 2 };

class ColumnTable : public GridTable::Table<Columns> {
public:
    ColumnTable()
    {
        // Display order differs from the enumeration.
        AddColumn(0, Picture, true, false);
        AddColumn(1, State, true, true);
        AddColumn(2, Name, false, false);
    }
    std::vector<int> received;
    int GetNumberRows() override { return 2; }
    void Clear() override {}
    void OnTableEvent(const boost::any& payload) override { received.push_back(boost::any_cast<int>(payload)); }
    wxString GetStringValue(int row, Columns value) override
    {
        return value == Name ? wxString::Format("job %d", row) : wxString();
    }
    const RegisteredString<char>& GetRSValue(int row, Columns value) override
    {
        static const RegisteredString<char> empty(""), done("Done");
        return value == State && row == 0 ? done : empty;
    }
    wxString GetColumnLabel(Columns value) override { return value == Name ? "Name" : value == State ? "State" : ""; }
};

// Installs a queued poster for one test.
class PosterScope {
public:
    PosterScope() : m_previous(MainThread::Install(poster)) {}
    ~PosterScope() { MainThread::Install(m_previous); }
    std::shared_ptr<MainThread::QueuedPoster> poster = std::make_shared<MainThread::QueuedPoster>();

private:
    std::shared_ptr<MainThread::Poster> m_previous;
};

} // namespace

TEST(GridTableColumns, MapsValuesToColumns)
{
    ColumnTable table;
    EXPECT_EQ(table.GetNumberCols(), 3);
    EXPECT_FALSE(table.AddColumn(3, Name, false, false));
    EXPECT_EQ(table.GetColumnIndex(Name), 2);
    EXPECT_EQ(table.GetColumnEnum(0), Picture);
    EXPECT_EQ(table.GetValue(1, 2), "job 1");
    EXPECT_EQ(table.GetValue(0, 1), "Done");
    EXPECT_TRUE(table.IsEmptyCell(1, 1));
    EXPECT_FALSE(table.IsEmptyCell(0, 1));
    EXPECT_TRUE(table.IsEmptyCell(0, 0));
    EXPECT_EQ(table.GetColLabelValue(2), "Name");
    // The first value, 0, may be the stretch column.
    EXPECT_TRUE(table.SetStretchColumnEnum(Name));
    EXPECT_EQ(table.GetStretchColumn(), 2);
    EXPECT_TRUE(table.IsStretchColumn(2));
    EXPECT_FALSE(table.SetStretchColumnEnum(7));
    EXPECT_EQ(table.GetStretchColumn(), 2);
}

TEST(GridTableColumns, NothingReachesATableAfterItsViewIsGone)
{
    REQUIRE_DISPLAY();
    PosterScope scope;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(400, 200));
    auto* grid = new wxGrid(frame, wxID_ANY);
    auto* table = new ColumnTable;
    grid->SetTable(table, true);

    std::thread other([&] { EXPECT_TRUE(table->SendTableEvent(1)); });
    other.join();
    EXPECT_EQ(scope.poster->RunPending(), 1u);
    EXPECT_EQ(table->received, std::vector<int>{1});

    // Sent to the grid, then the grid is detached: dropped.
    EXPECT_TRUE(table->SendTableEvent(2));
    table->SetView(nullptr);
    EXPECT_FALSE(table->SendTableEvent(3));
    scope.poster->RunPending();
    // Sent to an earlier attachment of the same grid: dropped too.
    table->SetView(grid);
    EXPECT_TRUE(table->SendTableEvent(4));
    table->SetView(nullptr);
    table->SetView(grid);
    EXPECT_TRUE(table->SendTableEvent(5));
    scope.poster->RunPending();
    EXPECT_EQ(table->received, (std::vector<int>{1, 5}));

    // Sent, then the table is destroyed with its grid: nothing runs on it.
    EXPECT_TRUE(table->SendTableEvent(6));
    frame->Destroy();
    WidgetsTest::Pump(50);
    EXPECT_EQ(scope.poster->RunPending(), 1u);
}

} // namespace grid_table_columns_test
