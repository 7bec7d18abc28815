/*
 * Turns job log records into lines of time and text and shows errors, and warnings if wanted,
 * through wxWidgets logging. Filtering and formatting happen on the calling thread, and only
 * finished strings go to the main thread.
 */
#include "viewer_log.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <wx/log.h>

#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "widgets/main_thread.h"
#include "widgets/wx_text.h"

namespace Velbrook {
namespace Viewer {

std::string FormatViewerLogRecord(const LogInfo::Map& fields, const char* formatterName)
{
    CVLFFancyFormatter formatter{RegisteredString<char>(formatterName)};
    std::string text;
    // If the formatter declines the record, its plain message is used.
    if (!formatter.Format(nullptr, fields, text))
        text = fields.GetString(VLFKey::Message());
    std::string time;
    try {
        time = fields.GetString(VLFKey::Time(), "%x %I:%M %p");
    } catch (const std::exception&) {
        // A time that cannot be read leaves that part empty instead of losing the line.
        time.clear();
    }
    return time + ":  " + text;
}

void ShowViewerLogRecords(const Queue::Job::LogList& records, const char* formatterName, bool withWarnings)
{
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& record : records) {
        if (!record)
            continue;
        const int level = std::atoi(record->GetString(VLFKey::Level()));
        if (level == VLF_LEVEL_ERROR || (withWarnings && level == VLF_LEVEL_WARNING))
            lines.emplace_back(level, FormatViewerLogRecord(*record, formatterName));
    }
    if (lines.empty() || !MainThread::Get())
        return;
    // The lines are captured by value because the caller's records may be gone when this runs.
    MainThread::CallAfter([lines] {
        for (const auto& line : lines) {
            // The text is an argument, never a format.
            if (line.first == VLF_LEVEL_ERROR)
                wxLogError("%s", ShownText(line.second));
            else
                wxLogWarning("%s", ShownText(line.second));
        }
    });
}

} // namespace Viewer
} // namespace Velbrook
