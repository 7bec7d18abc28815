#pragma once
// One test of this test program run again in a child process, with
// environment variables of its own: a second installation, a second start.

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include <unistd.h>

#include <boost/filesystem/path.hpp>

namespace TestChild {

// Runs the test `filter` ("Suite.Name") of this program in a child process
// with the given environment variables, its output going to `log`; answers
// 0 only when the child exited with 0 and its log shows that exactly its
// one test ran and passed (a child that skipped its test, or whose filter
// matched no test, also exits with 0); else the child's exit status, or 1
// when that was 0; -1 when the program's own path is unknown.
inline int RunTestInChild(std::initializer_list<std::pair<const char*, std::string>> environment,
                          const std::string& filter, const boost::filesystem::path& log)
{
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return -1;
    std::string command;
    for (const auto& variable : environment)
        command += std::string(variable.first) + "='" + variable.second + "' ";
    command += std::string("'") + self + "' --gtest_filter=" + filter + " >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    if (status != 0)
        return status;
    std::ifstream in(log.string(), std::ios::binary);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool ranOne = output.find("[==========] 1 test from 1 test suite ran.") != std::string::npos;
    const bool passedOne = output.find("[  PASSED  ] 1 test.") != std::string::npos;
    const bool skipped = output.find("[  SKIPPED ]") != std::string::npos;
    return ranOne && passedOne && !skipped ? 0 : 1;
}

} // namespace TestChild
