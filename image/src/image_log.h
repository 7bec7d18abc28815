// Log lines of the image code, through the calling thread's log client.
#pragma once

#include "jobs/log_client.h"
#include "jobs/loginfo.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace Velbrook {
namespace Image {
namespace detail {

// One record: level, a "%[name]" template and named text fields.
inline void Log(int level, const char* format,
                std::initializer_list<std::pair<const char*, std::string>> fields = {})
{
    try {
        LogInfo::Map record(level);
        record["_Format"].SetString(format);
        for (const auto& field : fields)
            record[field.first].SetString(field.second);
        CVLFClient::GetCurrentClient()->Log(record);
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace detail
} // namespace Image
} // namespace Velbrook
