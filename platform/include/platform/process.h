#pragma once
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

} // namespace Platform
} // namespace Velbrook
