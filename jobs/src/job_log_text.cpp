#include "jobs/job_log_text.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"

namespace Velbrook {
namespace Queue {
namespace {

bool ParseWholeNumber(const std::string& text, long long& out)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (begin == end)
        return false;
    const std::string digits = text.substr(begin, end - begin);
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &stop, 10);
    if (errno != 0 || stop != digits.c_str() + digits.size())
        return false;
    out = value;
    return true;
}

} // namespace

bool ReadLogLevel(const CVLFMessage& record, long long& level)
{
    const LogInfo::Item* item = record.FindItem(VLFKey::Level());
    if (!item)
        return false;
    if (const std::int64_t* i = item->GetIf<std::int64_t>()) {
        level = *i;
        return true;
    }
    if (const std::uint64_t* u = item->GetIf<std::uint64_t>()) {
        if (*u > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        level = static_cast<long long>(*u);
        return true;
    }
    if (const double* d = item->GetIf<double>()) {
        if (!std::isfinite(*d) || std::floor(*d) != *d || std::fabs(*d) > 1e15)
            return false;
        level = static_cast<long long>(*d);
        return true;
    }
    try {
        return ParseWholeNumber(item->AsString().str(), level);
    } catch (...) {
        return false;
    }
}

bool IsShownLogRecord(const CVLFMessage& record)
{
    long long level = 0;
    return ReadLogLevel(record, level) && level <= VLF_LEVEL_INFORMATION;
}

bool HasShownLogRecord(const Job::LogListPtr& log)
{
    if (!log)
        return false;
    for (const auto& record : *log)
        if (record && IsShownLogRecord(*record))
            return true;
    return false;
}

namespace {

// Appends the record's line: its time, then the record formatted from the
// default fields with the record's fields over them (the texts translated).
void AppendLine(CVLFFancyFormatter& formatter, const CVLFMessage& record, const TranslateText& translate,
                std::string& text)
{
    static const char* const kTimeFormat = "%x %I:%M:%S %p:  ";
    CVLFMessage copy(VLFDefaultFields());
    for (const auto& field : record) {
        if (translate && (field.first == VLFKey::Format() || field.first == VLFKey::Message())) {
            std::string value;
            try {
                value = field.second.AsString().str();
            } catch (...) {
                continue;
            }
            copy[field.first].SetString(translate(value));
        } else {
            copy[field.first] = field.second;
        }
    }
    std::string line;
    try {
        if (!formatter.Format(nullptr, copy, line))
            return;
    } catch (...) {
        return;
    }
    if (record.FindItem(VLFKey::Time()))
        text += record.GetString(VLFKey::Time(), kTimeFormat);
    text += line;
    text += '\n';
}

} // namespace

std::string JobLogText(const Job::LogList& log, const TranslateText& translate)
{
    CVLFFancyFormatter formatter(RegisteredString<char>("GUI log"));
    std::string text;
    std::size_t shown = 0;
    std::uint64_t leftOut = 0;
    for (const auto& record : log) {
        if (!record || !IsShownLogRecord(*record))
            continue;
        if (shown == kMaxShownLogLines) {
            ++leftOut;
            continue;
        }
        const std::size_t before = text.size();
        AppendLine(formatter, *record, translate, text);
        if (text.size() != before)
            ++shown;
    }
    if (leftOut > 0) {
        CVLFMessage note{LogInfo::Map(VLF_LEVEL_WARNING)};
        note[VLFKey::Format()].SetString("%[left_out] more log records are not shown");
        note[RegisteredString<char>("left_out")] = static_cast<std::int64_t>(leftOut);
        AppendLine(formatter, note, translate, text);
    }
    return text;
}

} // namespace Queue
} // namespace Velbrook
