#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace Velbrook::Platform;

TEST(PlatformProcess, ExecutablePathNamesThisTestProgram)
{
    std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.front());
    EXPECT_NE(std::string::npos, path.find("platform_tests"));
}

TEST(PlatformProcess, ProcessIdAndComputerName)
{
    EXPECT_EQ(static_cast<unsigned long>(::getpid()), ProcessId());
    EXPECT_FALSE(ComputerName().empty());
}
