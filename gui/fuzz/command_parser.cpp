// Fuzz target: a command from another instance, split and parsed as the
// running instance does (the bytes also as a plain argument list).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> command;
    if (Velbrook::SplitRemoteCommand(reinterpret_cast<const char*>(data), size, command) && !command.empty() &&
        command.size() < 4096) {
        const Velbrook::CommandLine line = Velbrook::ParseCommandLine(command);
        (void)Velbrook::Evaluate(line, true);
    }
    return 0;
}
