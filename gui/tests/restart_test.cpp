// Restarting the program: a new process of the same executable with the
// given arguments, in a session of its own (nothing of the ending process
// ends it), started before Restart returns.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "gui/app/tintora_app.h"
#include "gui_test_support.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace restart_test {

namespace {
const char* const kMark = "TINTORA_TEST_RESTART_MARK";
}

TEST(Restart, StartsTheProgramAgainInASessionOfItsOwn)
{
    if (const char* mark = std::getenv(kMark)) {
        // The restarted copy (this same test program): say who it is.
        std::ofstream out(mark);
        out << ::getsid(0) << ' ' << ::getpid() << '\n';
        return;
    }
    const std::string dir = GuiTest::MakeTempDir("restart");
    const std::string mark = dir + "/mark";
    ::setenv(kMark, mark.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    const bool started = Velbrook::ZentroProcessorApp::Restart(
        {"--gtest_filter=Restart.StartsTheProgramAgainInASessionOfItsOwn"});
    ::unsetenv(kMark);
    ASSERT_TRUE(started);
    // The new process gets its 2 seconds before this one goes on.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::string text;
    TestWait::WaitUntil(
        [&] {
            text = GuiTest::ReadFile(mark);
            if (text.find('\n') != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        60);
    ASSERT_NE(std::string::npos, text.find('\n')) << "the restarted program did not run";
    long sid = 0, pid = 0;
    std::istringstream in(text);
    in >> sid >> pid;
    EXPECT_EQ(sid, pid); // it leads a session of its own
    EXPECT_NE(sid, long(::getsid(0)));
}

} // namespace restart_test
