// Kestrelconv's command line and job loop.
#pragma once

namespace Velbrook {
namespace RawConv {

// Exit code when no job of the input was converted.
constexpr int kExitNoJobConverted = 1;

// Runs the converter program: parses the arguments, converts every job of
// the input and returns the exit code (0 when at least one job converted or
// after the usage text; -1 after an argument error; kExitNoJobConverted when
// the input held no job that converted).
int RunKestrelconv(int argc, char* argv[]);

} // namespace RawConv
} // namespace Velbrook
