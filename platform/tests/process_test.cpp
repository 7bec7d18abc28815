/*
 * Checks the process queries against the live test process, and the data folder against changed
 * environment variables.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/user_paths.h"
#include <cstdlib>

// This file's own names: test files are compiled together in batches.
namespace process_test {

using namespace Velbrook::Platform;

TEST(PlatformProcess, ExecutablePathNamesThisTestProgram)
{
    std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.front());
    // The test binary's path must contain this text, so renaming the program breaks the test.
    EXPECT_NE(std::string::npos, path.find("platform_tests"));
}

TEST(PlatformProcess, ProcessIdAndComputerName)
{
    EXPECT_EQ(static_cast<unsigned long>(::getpid()), ProcessId());
    EXPECT_FALSE(ComputerName().empty());
}

TEST(PlatformUserPaths, XdgDataHomeAndHome)
{
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv; oldXdg is later
    // compared with null only.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(UserDataDirectory(), "/srv/data/Tintora");
    setenv("XDG_DATA_HOME", "relative", 1);   // ignored: not absolute
    const char* home = std::getenv("HOME");
    // Without HOME the folder would come from the password database, so the check is skipped.
    if (home && *home) {
        EXPECT_EQ(UserDataDirectory(), std::string(home) + "/.local/share/Tintora");
    }
    // The variable belongs to the whole process, so it is put back for the tests that follow.
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace process_test
