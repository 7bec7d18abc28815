// Idle-time choices and the Feedwell loading schedule.

#include <gtest/gtest.h>

#include "gui/app/idle_state.h"

// This file's own names: test files are compiled together in batches.
namespace idle_state_test {

using namespace Velbrook;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks two pure decisions made at idle time and one installable hook. NextIdleAction turns five
// flags into a single action, so a table of flag sets pins its precedence. IdleSchedule gets the
// time as an argument, which lets the tests step through seconds without sleeping. The Feedwell
// loader is a process-wide callback, called through LoadFeedwellFolders.
TEST(IdleAction, OneCasePerCallInOrder)
{
    struct Case {
        bool window, file, kept, run, report;
        IdleAction expected;
    };
    // Several flags are set at once to show which wins: a kept design goes before a file argument,
    // and a run request before a crash report. A waiting file without a window holds back even
    // these last two.
    const std::vector<Case> cases = {
        {true, false, false, false, false, IdleAction::None},
        {false, true, false, true, true, IdleAction::None}, // files wait for the window
        {true, true, false, true, true, IdleAction::OpenFileArgument},
        {true, true, true, true, false, IdleAction::OpenKeptDesign},
        {true, false, false, true, true, IdleAction::RunRequest},
        {false, false, false, true, false, IdleAction::RunRequest},
        {false, false, false, false, true, IdleAction::ShowCrashReport},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.expected, NextIdleAction(c.window, c.file, c.kept, c.run, c.report)) << "case " << i;
    }
}

TEST(IdleSchedule, LoadsOnceAfterFiveWholeSeconds)
{
    IdleSchedule s;
    const auto t0 = IdleSchedule::Clock::now();
    IdleSchedule::Step step = s.OnIdle(t0, false, false);
    EXPECT_FALSE(step.load);
    EXPECT_EQ(5000, step.startTimerMs);
    step = s.OnIdle(t0 + seconds(2), false, true);
    EXPECT_EQ(0, step.startTimerMs); // the timer runs already
    step = s.OnIdle(t0 + seconds(3), false, false);
    // With no timer running, the rest of the wait is asked for again: 5000 ms less the 3000 ms
    // gone by.
    EXPECT_EQ(2000, step.startTimerMs);
    step = s.OnIdle(t0 + milliseconds(5900), false, true);
    EXPECT_FALSE(step.load); // 5 whole seconds are not more than 5
    step = s.OnIdle(t0 + seconds(6), false, true);
    EXPECT_TRUE(step.load);
    EXPECT_TRUE(s.Loaded());
    EXPECT_FALSE(s.OnIdle(t0 + seconds(7), false, true).load);
}

TEST(IdleSchedule, BusyStartLoadsAtTheFirstIdleAfterwardsAndReportsBlock)
{
    IdleSchedule s;
    const auto t0 = IdleSchedule::Clock::now();
    EXPECT_FALSE(s.OnIdle(t0, true, false).load); // a crash report is pending
    EXPECT_EQ(0, s.OnIdle(t0, true, false).startTimerMs);
    s.OnIdle(t0, false, false);
    EXPECT_TRUE(s.OnIdle(t0 + seconds(10), false, false).load);
}

TEST(FeedwellLoader, InstalledLoaderRunsAndNoneIsANoOp)
{
    SetFeedwellLoader(nullptr);
    LoadFeedwellFolders();
    int calls = 0;
    SetFeedwellLoader([&] { ++calls; });
    LoadFeedwellFolders();
    EXPECT_EQ(1, calls);
    // The installed lambda refers to the local counter, so it must be removed before the test
    // returns.
    SetFeedwellLoader(nullptr);
}

} // namespace idle_state_test
