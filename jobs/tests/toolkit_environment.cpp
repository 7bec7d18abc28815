// The program initialises the toolkit on its main thread before any queue,
// watcher or bus thread exists; the toolkit then tells the main thread from
// the others. The test program does the same, so that toolkit calls made on
// background threads of one test (for example a log suppression around a
// file read) stay per thread and cannot switch logging off for later tests.
#include <gtest/gtest.h>
#include <wx/init.h>

// This file's own names: test files are compiled together in batches.
namespace toolkit_environment {

namespace {

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { wxInitialize(); }
    void TearDown() override { wxUninitialize(); }
};

const ::testing::Environment* const kToolkit =
    ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

} // namespace

} // namespace toolkit_environment
