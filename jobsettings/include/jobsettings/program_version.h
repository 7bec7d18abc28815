#pragma once
// The running program's version text, set once at start-up; job settings
// write it as their "ProgramVersion".

#include <string>

namespace Velbrook {

// Stores the version the first time and answers true; later calls change
// nothing and answer whether they name the same text.
bool SetProgramVersion(const std::string& version);
// The stored version; empty before SetProgramVersion.
std::string GetProgramVersion();

} // namespace Velbrook
