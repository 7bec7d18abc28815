// Image progress: spans, fractions, clamping, cancel, per-thread objects.

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/img_progress.h"

#include <thread>

// This file's own names: test files are compiled together in batches.
namespace progress_test {

using namespace Velbrook;
using namespace Velbrook::Image;

// These tests drive ImgProgress directly through Update and, through ReportProgress, by way of the
// object registered for the calling thread. A "SetSpans" update states how many passes the work
// has, and later updates give a position within the current pass. A position lower than the one
// before starts the next span. An update returns 1 to go on, and ReportProgress returns 0 once the
// work is cancelled. Creating an ImageAPI registers its progress object for the thread that
// creates it.
TEST(ImageProgress, SpansAdvanceWhenTheQuantumGoesDown)
{
    auto progress = std::make_shared<ImgProgress>();
    progress->SetSelf(progress);
    EXPECT_EQ(progress->Update("SetSpans", 3, 3), 1);
    struct Step {
        std::int64_t quantum;
        double fraction;
    } steps[] = {{5, 1.0 / 6}, {0, 1.0 / 3}, {5, 0.5}};
    // With three spans, 5 of 10 gives 0.5 / 3 = 1/6. The drop to 0 opens the second span at 1/3,
    // and 5 of 10 there gives 1.5 / 3 = 0.5.
    for (const auto& step : steps) {
        EXPECT_EQ(progress->Update("Working", step.quantum, 10), 1);
        EXPECT_NEAR(progress->GetProgress(), step.fraction, 1e-9) << step.quantum;
    }
    EXPECT_EQ(progress->GetSpanIndex(), 2);
}

TEST(ImageProgress, SmallStepsPostNothingAndQuantaAreClamped)
{
    auto progress = std::make_shared<ImgProgress>();
    progress->SetSelf(progress);
    progress->Update("SetSpans", 1, 1);
    progress->Update("Rows", 5, 1000);
    EXPECT_DOUBLE_EQ(progress->GetLastFraction(), 0.0) << "0.005 is below the 0.01 step";
    // The pause is polled even when the step is too small to post, so a long run of tiny steps can
    // still be paused.
    EXPECT_TRUE(progress->WasPausePolled());
    // Above the span: clamped to the span's end, never thrown.
    EXPECT_EQ(progress->Update("Rows", 5000, 1000), 1);
    EXPECT_DOUBLE_EQ(progress->GetProgress(), 1.0);
    // A total of zero, for the rows or for the spans, must still answer 1 and let the work go on.
    EXPECT_EQ(progress->Update("Rows", 7, 0), 1);
    EXPECT_EQ(progress->Update("SetSpans", 0, 0), 1);
    EXPECT_EQ(progress->Update("Rows", 3, 4), 1);
}

TEST(ImageProgress, BeyondTheLastSpanIsComplete)
{
    auto progress = std::make_shared<ImgProgress>();
    progress->SetSelf(progress);
    progress->Update("SetSpans", 2, 2);
    progress->Update("a", 5, 10);
    progress->Update("a", 1, 10); // span 2
    progress->Update("a", 0, 10); // span 3 > spans
    EXPECT_EQ(progress->GetSpanIndex(), 3);
    progress->Update("a", 1, 10);
    EXPECT_DOUBLE_EQ(progress->GetProgress(), 1.0);
}

TEST(ImageProgress, CancelStopsTheWork)
{
    ImageAPI doc;
    EXPECT_EQ(ReportProgress("SetSpans", 1, 1, nullptr), 1u);
    EXPECT_EQ(ReportProgress("Rows", 1, 10, nullptr), 1u);
    doc.mProgress->Cancel();
    EXPECT_EQ(ReportProgress("Rows", 2, 10, nullptr), 0u);
}

TEST(ImageProgress, ThreadsReportToTheirOwnObject)
{
    ImageAPI here;
    std::shared_ptr<ImgProgress> there;
    unsigned int unregistered = 0;
    std::thread([&] {
        unregistered = ReportProgress("Rows", 1, 2, nullptr); // no record yet
        EXPECT_FALSE(HasThreadProgressRecord());
        SetThreadProgress(std::make_shared<ImgProgress>()); // left alone
        EXPECT_FALSE(GetThreadProgress());
        ImageAPI doc;
        // The shared pointer outlives the document, which dies with the thread, so the progress
        // can be read after the join.
        there = doc.mProgress;
        EXPECT_EQ(GetThreadProgress(), doc.mProgress);
        ReportProgress("SetSpans", 1, 1, nullptr);
        ReportProgress("Rows", 1, 2, nullptr);
    }).join();
    EXPECT_EQ(unregistered, 1u);
    EXPECT_EQ(GetThreadProgress(), here.mProgress);
    EXPECT_NEAR(there->GetProgress(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(here.mProgress->GetProgress(), 0.0);
    auto child = here.mProgress->NewChild(0.5);
    auto image = std::dynamic_pointer_cast<ImgProgress>(child);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetDocument(), &here);
}

} // namespace progress_test
