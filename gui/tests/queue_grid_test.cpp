/*
 * Feeds queue messages to a queue table that sits in a real wxGrid, and checks that rows, cell
 * texts and layer bars follow. Helper functions build a job in a given state and wrap it in a
 * message; the table turns each message into row changes that the grid must show. A frame is
 * created and shown, so the test needs a GUI toolkit.
 */
#include "gui/queue/queue_grid.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>

#include "gui_test_support.h"
#include "jobs/job_impl.h"
#include "printjob/gui_print_job.h"

// This file's own names: test files are compiled together in batches.
namespace queue_grid_test {

namespace {

using namespace Velbrook;

std::shared_ptr<GUIPrintJob> Job(const std::string& name, Queue::Job::State state)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->GetImpl().SetState(state);
    return job;
}

// The boost::any must hold exactly a QueueMessage, as any_cast matches the stored type and does no
// conversion.
boost::any Message(Queue::Manager::Message::Type type, const Queue::JobPtr& job)
{
    auto message = std::make_shared<Queue::Manager::Message>();
    message->type = type;
    message->job = job;
    return QueueGrid::QueueMessage{message};
}

} // namespace

TEST(QueueGridTable, RowsFollowTheQueueAndRunningJobsShowLayerBars)
{
    REQUIRE_GUI_TOOLKIT();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Queue grid", wxPoint(0, 0), wxSize(700, 300));
    auto* grid = new wxGrid(frame, 11012, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxHSCROLL | wxVSCROLL,
                            "grid");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND);
    frame->SetSizer(sizer);
    auto* table = new QueueGrid::Table(false);
    // Passing true hands the table to the grid, which deletes it. The raw pointer kept here is
    // valid only as long as the grid lives.
    grid->SetTable(table, true, wxGrid::wxGridSelectRows);
    grid->SetRowLabelSize(0);
    EXPECT_EQ(grid->GetNumberCols(), 7);
    EXPECT_EQ(table->GetColLabelValue(3), "Progress");
    EXPECT_EQ(table->GetStretchColumn(), 3);

    auto paused = Job("Paused shirt", Queue::Job::Running);
    auto image = std::make_shared<Progress::Worker>(), print = std::make_shared<Progress::Worker>();
    auto colorImage = std::make_shared<Progress::Worker>(), colorPrint = std::make_shared<Progress::Worker>();
    for (auto& w : {image, print, colorImage, colorPrint})
        w->SetSelf(w);
    paused->GetImageWorkers()[PrintJob::White] = image;
    paused->GetPrintWorkers()[PrintJob::White] = print;
    paused->GetImageWorkers()[PrintJob::Color] = colorImage;
    paused->GetPrintWorkers()[PrintJob::Color] = colorPrint;
    // White has finished its image, so its bar moves on to printing; color is at 0.75 of its image
    // and stays there.
    image->SetFinished();
    print->SetProgress(0.4, std::string("Sending"));
    colorImage->SetProgress(0.75);

    auto waiting = Job("Waiting cap", Queue::Job::Pending);
    // The running job arrives second but takes row 0, ahead of the pending one. Its repeated
    // message adds no row, so the count stays 2.
    table->OnTableEvent(Message(Queue::Manager::Message::JobAdded, waiting));
    table->OnTableEvent(Message(Queue::Manager::Message::JobAdded, paused));
    table->OnTableEvent(Message(Queue::Manager::Message::JobAdded, paused));
    ASSERT_EQ(grid->GetNumberRows(), 2);
    EXPECT_EQ(table->GetValue(0, 2), "Paused shirt");
    EXPECT_EQ(table->GetValue(1, 2), "Waiting cap");
    EXPECT_EQ(table->GetValue(1, 1), "Pending");
    paused->GetImpl().SetState(Queue::Job::Paused);
    const auto bars = table->GetModel().GetBars(paused);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].caption, "White printing:  ");
    EXPECT_EQ(bars[1].caption, "Color image:  ");
    EXPECT_TRUE(table->GetModel().GetBars(waiting).empty());

    grid->AutoSizeRows(false);
    frame->Show();
    GuiTest::Pump(300);
    GuiTest::Screenshot("queue_grid_layer_bars");

    table->OnTableEvent(Message(Queue::Manager::Message::JobFinished, paused));
    EXPECT_EQ(grid->GetNumberRows(), 1);
    EXPECT_EQ(table->GetValue(0, 2), "Waiting cap");
    // Destroy only schedules a top-level window for deletion, so events must run once more before
    // the test ends.
    frame->Destroy();
    GuiTest::Pump(50);
}

} // namespace queue_grid_test
