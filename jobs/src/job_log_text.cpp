/*
 * Turns a job's log records into one bounded text for display. JobLogText feeds each non-null
 * record to LogDialogText::Add, which skips records below the shown level, has MakeLine format the
 * others and appends their lines until a limit on lines, bytes or formatting work is met. MakeLine
 * works on a copy of the record whose fields and template are cut first, so that the formatter is
 * never handed the oversized originals. The members carry running totals from one Add to the next,
 * and Finish, called once at the end, adds the count of records left out and gives the text away.
 */
#include "jobs/job_log_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/blob.h"
#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"

namespace Velbrook {
namespace Queue {
namespace {

// Accepts only a text that is a whole decimal number apart from surrounding spaces and tabs: " 42
// " gives 42, while "4.0" and "4x" fail. On failure `out` keeps its value.
bool ParseWholeNumber(const std::string& text, long long& out)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // Without this check an empty text would pass as 0, because strtoll would stop exactly at its
    // end.
    if (begin == end)
        return false;
    const std::string digits = text.substr(begin, end - begin);
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &stop, 10);
    if (errno != 0 || stop != digits.c_str() + digits.size())
        return false;
    out = value;
    return true;
}

} // namespace

// Reads the level from whichever type the field holds: the number types directly, anything else
// through its text. It answers false, with `level` untouched, when the field is absent or does not
// hold a whole number.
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
        // A larger value would turn negative in the conversion and then count as a very low level.
        if (*u > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        level = static_cast<long long>(*u);
        return true;
    }
    if (const double* d = item->GetIf<double>()) {
        // NaN, infinities and fractions are no levels: 4.0 gives 4, 2.5 fails. Below 1e15 a double
        // holds whole numbers exactly and the cast stays in the range of long long.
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

// Lower numbers pass, without a lower bound. A record whose level is missing or unreadable is not
// shown.
bool IsShownLogRecord(const CVLFMessage& record)
{
    long long level = 0;
    return ReadLogLevel(record, level) && level <= VLF_LEVEL_INFORMATION;
}

// Uses the same level test as LogDialogText::Add and stops at the first hit. True does not promise
// a text, since a record that fails to format adds nothing.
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

using Item = LogInfo::Item;

// A field's text beyond this many bytes could not be shown: the copy a
// record is formatted from holds no more of it.
constexpr std::size_t kFieldBytes = kMaxShownRecordBytes + 8;
// The most bytes of a template the copy keeps.
constexpr std::size_t kTemplateBytes = 4 * kMaxShownRecordBytes;

// How many of the first `length` bytes at `text` remain when they are cut
// to at most `most`: never part of a UTF-8 character.
std::size_t CutLength(const char* text, std::size_t length, std::size_t most)
{
    if (length <= most)
        return length;
    std::size_t keep = most;
    // Bytes of the form 10xxxxxx continue a character, so the cut steps back until the first
    // dropped byte starts one. With the bytes 61 C3 A9 and `most` 2, text[2] is a continuation, so
    // the cut moves to 1 and only 61 stays. text[keep] is readable because `most` is less than
    // `length` here.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    return keep;
}

std::string CutText(const std::string& text, std::size_t most)
{
    return text.substr(0, CutLength(text.data(), text.size(), most));
}

// Cuts the copy's field to what a record's text could show; true when
// anything was cut.
bool BoundField(Item& item)
{
    switch (item.Which()) {
    case Item::kText: {
        const char* text = item.GetIf<VarString>()->c_str();
        // Looks at one byte past the limit at most, which is enough to tell "too long" without
        // walking a huge text.
        const std::size_t length = ::strnlen(text, kFieldBytes + 1);
        if (length <= kFieldBytes)
            return false;
        // The string is built before SetString replaces the contents that `text` points into.
        item.SetString(std::string(text, CutLength(text, length, kFieldBytes)));
        return true;
    }
    case Item::kPath: {
        const std::string path = item.GetIf<Item::Path>()->string();
        if (path.size() <= kFieldBytes)
            return false;
        item.SetPath(Item::Path(CutText(path, kFieldBytes)));
        return true;
    }
    case Item::kTextList: {
        const Item::TextList& list = *item.GetIf<Item::TextList>();
        std::size_t total = 0, i = 0;
        // Counts one separator per entry and stops just after the entry that crosses the limit.
        // With a limit of 10 and entries of 4 bytes the totals run 5, 10, 15, so three entries are
        // kept.
        for (; i < list.size() && total <= kFieldBytes; ++i)
            total += list[i].size() + 1;
        if (total <= kFieldBytes && i == list.size())
            return false;
        Item::TextList kept(list.begin(), list.begin() + long(i));
        // The entry that crossed the limit may itself be huge, so each kept entry is cut as well.
        for (std::string& text : kept)
            text = CutText(text, kFieldBytes);
        item = kept;
        return true;
    }
    case Item::kIntList:
    case Item::kUIntList:
    case Item::kRealList: {
        // Every number shows at least one character and a separator.
        const std::size_t most = kFieldBytes / 2;
        bool cut = false;
        if (const Item::IntList* list = item.GetIf<Item::IntList>()) {
            if ((cut = list->size() > most))
                item = Item::IntList(list->begin(), list->begin() + long(most));
        } else if (const Item::UIntList* list = item.GetIf<Item::UIntList>()) {
            if ((cut = list->size() > most))
                item = Item::UIntList(list->begin(), list->begin() + long(most));
        } else if (const Item::RealList* list = item.GetIf<Item::RealList>()) {
            if ((cut = list->size() > most))
                item = Item::RealList(list->begin(), list->begin() + long(most));
        }
        return cut;
    }
    case Item::kBlob: {
        const Blob* blob = item.GetBlobPtr();
        if (!blob || blob->GetSize() <= kFieldBytes)
            return false;
        // A blob shows as its bytes up to the first zero byte.
        const char* data = blob->GetData();
        const void* zero = std::memchr(data, '\0', kFieldBytes + 1);
        // The blob has more than kFieldBytes bytes here, so reading kFieldBytes + 1 of them stays
        // inside it.
        const std::size_t length = zero ? std::size_t(static_cast<const char*>(zero) - data) : kFieldBytes + 1;
        item.SetString(std::string(data, CutLength(data, length, kFieldBytes)));
        // When a zero byte was found, nothing that would have been shown is lost, so this does not
        // count as a cut, although the item now holds a text.
        return !zero;
    }
    default:
        return false;
    }
}

// The most bytes a field's text may take in a line (a bound, not its text).
std::size_t FieldTextBound(const Item* item)
{
    if (!item)
        return 64;
    switch (item->Which()) {
    case Item::kText:
        return std::strlen(item->GetIf<VarString>()->c_str());
    case Item::kPath:
        return item->GetIf<Item::Path>()->native().size();
    case Item::kTextList: {
        std::size_t total = 0;
        for (const std::string& text : *item->GetIf<Item::TextList>())
            total += text.size() + 1;
        return total;
    }
    case Item::kIntList:
        // A 64-bit integer takes at most 20 characters with its sign, which leaves room for a
        // separator.
        return item->GetIf<Item::IntList>()->size() * 24;
    case Item::kUIntList:
        return item->GetIf<Item::UIntList>()->size() * 24;
    case Item::kRealList:
        // The largest double has 309 digits before the point in fixed notation, to which a sign,
        // the point and decimals are added.
        return item->GetIf<Item::RealList>()->size() * 400;
    case Item::kBlob:
        return item->GetBlobPtr() ? item->GetBlobPtr()->GetSize() : 0;
    default:
        return 400;   // a number in fixed notation, a time, a quantity
    }
}

// The largest number in a directive's spec (its width or precision).
std::size_t LargestNumber(const std::string& spec)
{
    std::size_t largest = 0, value = 0;
    for (char c : spec) {
        if (c >= '0' && c <= '9')
            value = std::min<std::size_t>(value * 10 + std::size_t(c - '0'), 1u << 20);
        else
            value = 0;
        largest = std::max(largest, value);
    }
    return largest;
}

// Bounds the template of the copy: at most kMaxRecordDirectives directives
// ("%[name]" or "%[name|spec]") and kTemplateBytes bytes, never cut inside
// a directive. Answers the most bytes formatting it may read and write;
// `cut` tells whether the template was cut.
std::size_t BoundTemplate(std::string& format, const LogInfo::Map& fields, bool& cut)
{
    std::size_t work = 0, directives = 0, pos = 0, end = format.size();
    for (;;) {
        const std::size_t open = format.find("%[", pos);
        if (open == std::string::npos)
            break;
        const std::size_t close = format.find(']', open + 2);
        if (close == std::string::npos)
            break;
        // Ending at `open` drops the whole directive, so the formatter never sees an unclosed "%["
        // made by the cut.
        if (directives == kMaxRecordDirectives || close >= kTemplateBytes) {
            end = open;
            break;
        }
        ++directives;
        const std::size_t bar = format.find('|', open + 2);
        // A bar behind the closing bracket belongs to a later directive: in "%[a] %[b|5]" the
        // first one has no spec.
        const bool plain = bar == std::string::npos || bar > close;
        const std::string name = format.substr(open + 2, (plain ? close : bar) - (open + 2));
        work += FieldTextBound(fields.FindItem(RegisteredString<char>(name.c_str())));
        if (!plain)
            work += LargestNumber(format.substr(bar + 1, close - bar - 1));
        pos = close + 1;
    }
    // Plain text after the last directive can still be too long, so the byte limit is applied here
    // once more.
    end = CutLength(format.data(), std::min(end, format.size()), kTemplateBytes);
    cut = end < format.size();
    if (cut) {
        format.resize(end);
        // Nor does it end in half of a "%%".
        while (!format.empty() && format.back() == '%')
            format.pop_back();
    }
    return work + format.size();
}

} // namespace

LogDialogText::LogDialogText(TranslateText translate)
    : m_translate(std::move(translate)), m_formatter(new CVLFFancyFormatter(RegisteredString<char>("GUI log")))
{
}

LogDialogText::~LogDialogText() = default;

// Formats a notice of the dialog's own as a warning record, with `value` as the field `key` when a
// key is given. A failure gives an empty text. The work is not charged to m_formatBytes, so
// notices still appear once that budget is spent.
std::string LogDialogText::Note(const char* format, const char* key, std::uint64_t value)
{
    CVLFMessage note(VLFDefaultFields());
    note[VLFKey::Level()] = static_cast<std::int64_t>(VLF_LEVEL_WARNING);
    note[VLFKey::Format()].SetString(m_translate ? m_translate(format) : std::string(format));
    if (key)
        note[RegisteredString<char>(key)] = static_cast<std::int64_t>(value);
    std::string text;
    try {
        if (m_formatter->Format(nullptr, note, text))
            return text;
    } catch (...) {
    }
    return std::string();
}

// False means that the formatting budget is spent, and Add then stops taking records. True with an
// empty `line` means that this one record could not be formatted and is passed over.
bool LogDialogText::MakeLine(const CVLFMessage& record, std::string& line)
{
    static const char* const kTimeFormat = "%x %I:%M:%S %p:  ";
    line.clear();
    // The copy: the default fields with the record's over them, each cut to
    // what could be shown; the texts that are whole pass through the
    // translation.
    CVLFMessage copy(VLFDefaultFields());
    bool fieldsCut = false;
    std::size_t messageBytes = 0;   // of a message that was cut, before the cut
    for (const auto& field : record) {
        const bool isFormat = field.first == VLFKey::Format();
        const bool isText = isFormat || field.first == VLFKey::Message();
        std::string value;
        if (isText) {
            try {
                value = field.second.AsString().str();
            } catch (...) {
                // A text that cannot be read is not copied, so the default field, if there is one,
                // stays in place.
                continue;
            }
        }
        Item& item = copy[field.first] = field.second;
        if (!isText) {
            fieldsCut = BoundField(item) || fieldsCut;
        } else if (!isFormat) {
            // Bounded as a text; the template is bounded below.
            const std::size_t keep = CutLength(value.data(), value.size(), kFieldBytes);
            if (keep < value.size()) {
                fieldsCut = true;
                messageBytes = value.size();
                item.SetString(value.substr(0, keep));
            } else {
                item.SetString(m_translate ? m_translate(value) : value);
            }
        }
    }
    std::size_t work = 0;
    bool templateCut = false;
    if (copy.Has(VLFKey::Format())) {
        Item& format = copy[VLFKey::Format()];
        std::string text = format.AsString().str();
        // Runs after the loop because the template may name any field, and the sizes added up must
        // be those of the cut copies.
        work = BoundTemplate(text, copy, templateCut);
        format.SetString(templateCut || !m_translate ? text : m_translate(text));
    } else if (const LogInfo::Item* message = copy.FindItem(VLFKey::Message())) {
        work = FieldTextBound(message);
    }
    // Checked before formatting, so that a record over the budget costs no formatting at all.
    if (m_formatBytes + work > kMaxLogFormatBytes)
        return false;
    m_formatBytes += work;

    std::string body;
    try {
        if (!m_formatter->Format(nullptr, copy, body))
            return true;
    } catch (...) {
        return true;
    }
    // At most kMaxShownRecordLines lines and kMaxShownRecordBytes bytes.
    std::size_t keep = body.size(), lines = 0;
    for (std::size_t i = 0; i < body.size() && i < kMaxShownRecordBytes; ++i)
        if (body[i] == '\n' && ++lines == kMaxShownRecordLines) {
            // The cut falls before the line break that reaches the limit. With a limit of 3,
            // "a\nb\nc\nd" keeps "a\nb\nc".
            keep = i;
            break;
        }
    keep = CutLength(body.data(), keep, kMaxShownRecordBytes);
    const bool bodyCut = keep < body.size();
    if (bodyCut || templateCut) {
        ++m_recordsCut;
        // The whole text's size is known when nothing it is made of was cut,
        // or when it is the message alone.
        std::size_t whole = 0;
        if (!copy.Has(VLFKey::Format()))
            whole = messageBytes > 0 ? messageBytes : body.size();
        else if (!fieldsCut && !templateCut)
            whole = body.size();
        // `whole` stays 0 when the size is unknown, which selects the notice without a number. The
        // comparison also keeps the unsigned subtraction from wrapping: 5000 bytes with 4000 kept
        // reports 1000.
        std::string note = whole > keep ? Note("%[left_out] more bytes of this record are not shown", "left_out",
                                               whole - keep)
                                        : Note("the rest of this record is not shown", nullptr, 0);
        body.resize(keep);
        body += " [" + note + "]";
    }
    if (copy.FindItem(VLFKey::Time())) {
        try {
            line = copy.GetString(VLFKey::Time(), kTimeFormat);
        } catch (...) {
            line.clear();
        }
    }
    line += body;
    line += '\n';
    return true;
}

// Once m_full is set, each further shown record is only counted. A later short record is not
// squeezed in, so the text has no silent gap before its closing notice.
void LogDialogText::Add(const CVLFMessage& record)
{
    if (!IsShownLogRecord(record))
        return;
    if (m_full) {
        ++m_leftOut;
        return;
    }
    // Lines are remembered by the record's address, so a record added twice is formatted once but
    // appended twice. Records must therefore stay alive and unchanged until Finish.
    auto made = m_made.find(&record);
    if (made == m_made.end()) {
        std::string line;
        if (!MakeLine(record, line)) {
            m_full = true;
            ++m_leftOut;
            return;
        }
        made = m_made.emplace(&record, std::move(line)).first;
    }
    const std::string& line = made->second;
    if (line.empty())
        return;
    const std::size_t lines = std::size_t(std::count(line.begin(), line.end(), '\n'));
    // Tested before appending, so the limits hold for all record lines; the notice from Finish
    // comes on top.
    if (m_lines + lines > kMaxShownLogLines || m_text.size() + line.size() > kMaxShownLogBytes) {
        m_full = true;
        ++m_leftOut;
        return;
    }
    m_text += line;
    m_lines += lines;
}

// Moves the text out but leaves the totals and m_full as they are, so the object is not meant for
// a second log.
std::string LogDialogText::Finish()
{
    if (m_leftOut > 0) {
        m_text += Note("%[left_out] more log records are not shown", "left_out", m_leftOut);
        m_text += '\n';
    }
    m_made.clear();
    return std::move(m_text);
}

std::string JobLogText(const Job::LogList& log, const TranslateText& translate)
{
    LogDialogText text(translate);
    for (const auto& record : log)
        if (record)
            text.Add(*record);
    return text.Finish();
}

} // namespace Queue
} // namespace Velbrook
