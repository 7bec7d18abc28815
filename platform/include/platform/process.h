#pragma once
#include <ctime>
#include <string>

namespace Velbrook {
namespace Platform {

// Full path of the running executable (UTF-8), or an empty string when it
// cannot be determined.
std::string ExecutablePath();

// Identifier of the running process.
unsigned long ProcessId();

// Host name of this computer, or an empty string.
std::string ComputerName();

// The moment this process began, in whole seconds of the system clock
// (taken while the program's static data is set up, before main runs).
std::time_t ProcessStartTime();

// For the tests of the real program: when the environment variable
// `variable` names a FIFO, waits until something opens that FIFO for
// writing (standing in for a slow disk at that point). Returns at once when
// the variable is not set or names no FIFO.
void WaitForTestHold(const char* variable);
// For the tests of the real program: whether the environment variable
// `variable` names a path where something exists (a point of the program
// that leaves its work waiting while it does, without blocking its thread).
bool TestHoldStands(const char* variable);

} // namespace Platform
} // namespace Velbrook
