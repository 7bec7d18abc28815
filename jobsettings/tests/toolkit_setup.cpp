// The GUI toolkit's base library is set up once for the whole test program,
// on the main thread, as the program does before it loads any settings.
#include <gtest/gtest.h>
#include <wx/init.h>

// This file's own names: test files are compiled together in batches.
namespace toolkit_setup {

namespace {

struct ToolkitSetup : ::testing::Environment {
    void SetUp() override { wxInitialize(); }
    void TearDown() override { wxUninitialize(); }
};

::testing::Environment* const kSetup = ::testing::AddGlobalTestEnvironment(new ToolkitSetup);

} // namespace

} // namespace toolkit_setup
