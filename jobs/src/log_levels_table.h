#pragma once
// The texts of the eight log levels, shared by the level tables and the
// filter language.

namespace Velbrook {

constexpr int kLevelCount = 8;

constexpr const char* kLevelNameTexts[kLevelCount] = {
    "EMERGENCY", "ALERT", "CRITICAL", "ERROR", "WARNING", "NOTICE", "INFORMATION", "DEBUG",
};

constexpr const char* kLevelConstantTexts[kLevelCount] = {
    "VLF_LEVEL_EMERGENCY", "VLF_LEVEL_ALERT",  "VLF_LEVEL_CRITICAL",
    "VLF_LEVEL_ERROR",     "VLF_LEVEL_WARNING", "VLF_LEVEL_NOTICE",
    "VLF_LEVEL_INFORMATION", "VLF_LEVEL_DEBUG",
};

} // namespace Velbrook
