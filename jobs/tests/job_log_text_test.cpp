#include "jobs/job_log_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "jobs/log_record.h"
#include "jobs/loginfo.h"

// This file's own names: test files are compiled together in batches.
namespace job_log_text_test {

namespace {

using namespace Velbrook;
using namespace Velbrook::Queue;
namespace pt = boost::posix_time;

std::shared_ptr<CVLFMessage> Record(const LogInfo::Item& level, const std::string& format)
{
    auto record = std::make_shared<CVLFMessage>();
    (*record)["_Level"] = level;
    (*record)["_Format"].SetString(format);
    (*record)["_Time"].SetTime(pt::ptime(boost::gregorian::date(2024, 3, 5), pt::hours(14) + pt::seconds(7)),
                               LogInfo::UtcZone());
    (*record)["n"] = 12;
    return record;
}

LogInfo::Item Number(long long n)
{
    LogInfo::Item item;
    item = static_cast<std::int64_t>(n);
    return item;
}

LogInfo::Item Text(const char* text)
{
    LogInfo::Item item;
    item.SetString(text);
    return item;
}

TEST(JobLogText, LevelsReadAsWholeNumbers)
{
    struct Case {
        LogInfo::Item level;
        bool reads;
        long long value;
        bool shown;
    };
    LogInfo::Item real;
    real = 2.0;
    LogInfo::Item half;
    half = 2.5;
    const Case cases[] = {
        {Number(0), true, 0, true},   {Number(6), true, 6, true},    {Number(7), true, 7, false},
        {Text("3"), true, 3, true},   {Text(" 4 "), true, 4, true},  {Text("7"), true, 7, false},
        {Text("abc"), false, 0, false}, {Text("3x"), false, 0, false}, {Text(""), false, 0, false},
        {Text("99999999999999999999"), false, 0, false}, {real, true, 2, true}, {half, false, 0, false},
        {Number(-1), true, -1, true},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto record = Record(cases[i].level, "x");
        long long level = 77;
        EXPECT_EQ(ReadLogLevel(*record, level), cases[i].reads) << i;
        if (cases[i].reads) {
            EXPECT_EQ(level, cases[i].value) << i;
        }
        EXPECT_EQ(IsShownLogRecord(*record), cases[i].shown) << i;
    }
    CVLFMessage none;
    long long level = 0;
    EXPECT_FALSE(ReadLogLevel(none, level));
}

TEST(JobLogText, DebugAndUnreadableRecordsAreLeftOut)
{
    Job::LogList log;
    log.push_back(Record(Number(6), "shown %[n]"));
    log.push_back(Record(Number(7), "debug %[n]"));
    log.push_back(Record(Text("abc"), "no level"));
    log.push_back(nullptr);
    log.push_back(Record(Text("3"), "error"));
    const std::string text = JobLogText(log, nullptr);
    EXPECT_EQ(text, "03/05/24 02:00:07 PM:  shown 12\n03/05/24 02:00:07 PM:  error\n");
    EXPECT_TRUE(HasShownLogRecord(std::make_shared<Job::LogList>(log)));
    Job::LogList debugOnly;
    debugOnly.push_back(Record(Number(7), "debug"));
    EXPECT_FALSE(HasShownLogRecord(std::make_shared<Job::LogList>(debugOnly)));
    EXPECT_FALSE(HasShownLogRecord(nullptr));
}

TEST(JobLogText, FormatAndMessagePassThroughTheTranslation)
{
    Job::LogList log;
    auto record = Record(Number(5), "layer %[n]");
    (*record)["other"].SetString("kept");
    log.push_back(record);
    auto message = std::make_shared<CVLFMessage>();
    (*message)["_Level"] = Number(4);
    (*message)["_Message"].SetString("plain message");
    log.push_back(message);
    const std::string text = JobLogText(log, [](const std::string& s) {
        if (s == "layer %[n]")
            return std::string("Schicht %[n]");
        return "<" + s + ">";
    });
    EXPECT_NE(text.find("Schicht 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<plain message>"), std::string::npos) << text;
    // The record itself is unchanged.
    EXPECT_STREQ(record->GetString(VLFKey::Format()), "layer %[n]");
}

TEST(JobLogText, ALongLogShowsItsFirstLinesAndSaysHowManyAreNotShown)
{
    struct Case {
        std::size_t shown, debug;
        std::size_t lines;
        const char* last;
    };
    const std::size_t max = kMaxShownLogLines;
    const Case cases[] = {
        {max, 7, max, "step"},
        {max + 1, 7, max + 1, "1 more log records are not shown"},
        {max + 40, 0, max + 1, "40 more log records are not shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Job::LogList log;
        for (std::size_t i = 0; i < c.shown; ++i) {
            log.push_back(Record(Number(6), "step %[n]"));
            if (i < c.debug)
                log.push_back(Record(Number(7), "debug %[n]"));   // never counted
        }
        std::size_t translated = 0;
        const std::string text = JobLogText(log, [&](const std::string& s) {
            ++translated;
            return s;
        });
        std::size_t lines = 0;
        for (char ch : text)
            lines += ch == '\n';
        EXPECT_EQ(lines, c.lines);
        const std::size_t lastLine = text.rfind('\n', text.size() - 2);
        EXPECT_NE(text.find(c.last, lastLine == std::string::npos ? 0 : lastLine), std::string::npos)
            << text.substr(lastLine == std::string::npos ? 0 : lastLine);
        EXPECT_LE(translated, 2 * (max + 1));   // the records left out are never formatted
        EXPECT_EQ(text.find("debug"), std::string::npos);
    }
}

// A record's text longer than a line of the dialog can show is cut at a
// character's start after kMaxShownRecordBytes bytes or kMaxShownRecordLines
// lines, and a note says how much is not shown (only "the rest" when a field
// or the template was cut before formatting, so that the whole size is not
// known); a text within the bounds is shown whole.
TEST(JobLogText, ALongRecordIsCutWithANote)
{
    struct Case {
        std::string message;
        std::string shown;   // the record's text as shown, before any note
        std::string note;    // empty: none
        // Empty: `message` is the record's message; else the record's
        // template, over the field "t" that holds `message`.
        std::string format = {};
    };
    const std::size_t most = kMaxShownRecordBytes;
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "line " + std::to_string(i) + "\n";
    std::string first40;
    for (int i = 0; i < int(kMaxShownRecordLines); ++i)
        first40 += "line " + std::to_string(i) + (i + 1 < int(kMaxShownRecordLines) ? "\n" : "");
    std::string accents = "a";
    while (accents.size() < most + 10)
        accents += "\xc3\xa9";   // two bytes each, the last one whole at most - 1
    const auto more = [](std::size_t bytes) {
        return " [" + std::to_string(bytes) + " more bytes of this record are not shown]";
    };
    const std::string rest = " [the rest of this record is not shown]";
    const Case cases[] = {
        {std::string(most, 'a'), std::string(most, 'a'), ""},
        {std::string(most + 1, 'a'), std::string(most, 'a'), more(1)},
        {std::string(5000, 'a'), std::string(most, 'a'), more(5000 - most)},
        {lines, first40, more(lines.size() - first40.size())},
        {accents, accents.substr(0, most - 1), more(accents.size() - (most - 1))},
        // A field cut before formatting: its whole size is not known.
        {std::string(5000, 'a'), std::string(most, 'a'), rest, "%[t]"},
        // Fields whole, the text they make too long: its size is known.
        {std::string(600, 'a'), std::string(most, 'a'), more(1200 - most), "%[t]%[t]"},
        // The template cut before formatting.
        {"", std::string(most, 'a'), rest, std::string(5000, 'a') + "%[t]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message.size()) + " bytes, template of " + std::to_string(c.format.size()));
        Job::LogList log;
        auto record = Record(Number(6), c.format);
        if (c.format.empty()) {
            record->erase(VLFKey::Format());
            (*record)["_Message"].SetString(c.message);
        } else {
            (*record)["t"].SetString(c.message);
        }
        log.push_back(record);
        const std::string text = JobLogText(log, nullptr);
        const std::string time = "03/05/24 02:00:07 PM:  ";
        ASSERT_EQ(text.compare(0, time.size() + c.shown.size(), time + c.shown), 0) << text.substr(0, 200);
        const std::string rest = text.substr(time.size() + c.shown.size());
        EXPECT_EQ(rest, c.note + "\n");
    }
}

// The dialog's text holds at most kMaxShownLogBytes bytes and
// kMaxShownLogLines lines, whatever its records hold, and ends in the note
// of the records not shown; the records it shows are formatted once each.
TEST(JobLogText, TheTextStaysWithinItsBytesAndLines)
{
    struct Case {
        const char* name;
        std::string message;
        std::size_t records;
        bool sameRecord;   // one record, referred to again and again
    };
    std::string manyLines;
    for (int i = 0; i < 30; ++i)
        manyLines += "l\n";
    const Case cases[] = {
        {"long records", std::string(100000, 'x'), 10000, true},
        {"long records, each its own", std::string(3000, 'x'), 10000, false},
        {"records of many lines", manyLines, 10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job::LogList log;
        auto record = Record(Number(6), "");
        record->erase(VLFKey::Format());
        (*record)["_Message"].SetString(c.message);
        for (std::size_t i = 0; i < c.records; ++i)
            log.push_back(c.sameRecord ? record : std::make_shared<CVLFMessage>(*record));
        std::size_t translated = 0;
        LogDialogText builder([&](const std::string& s) {
            ++translated;
            return s;
        });
        for (const auto& r : log)
            builder.Add(*r);
        const std::size_t shownLines = builder.Lines();
        const std::uint64_t leftOut = builder.LeftOut();
        const std::string text = builder.Finish();
        const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_LE(lastLine, kMaxShownLogBytes);
        EXPECT_LE(shownLines, kMaxShownLogLines);
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), shownLines + 1);
        EXPECT_GT(leftOut, 0u);
        EXPECT_EQ(text.substr(lastLine), std::to_string(leftOut) + " more log records are not shown\n");
        if (c.sameRecord) {
            EXPECT_LE(translated, 3u);   // the record, its cut note, the closing note
        }
    }
}

// Records whose lines are short but whose templates name long fields many
// times: each is formatted from at most kMaxRecordDirectives directives over
// fields cut to what a line shows, and once the formatting of all records
// has read and written kMaxLogFormatBytes the rest are not shown.
TEST(JobLogText, FormattingStopsWhenItsBoundIsSpent)
{
    std::string format;
    for (int i = 0; i < 100; ++i)
        format += "%[t|.1s]";
    Job::LogList log;
    for (int i = 0; i < 2000; ++i) {
        auto record = Record(Number(6), format);
        (*record)["t"].SetString(std::string(3000, 't'));
        log.push_back(record);
    }
    LogDialogText builder(nullptr);
    for (const auto& r : log)
        builder.Add(*r);
    EXPECT_LE(builder.FormatBytes(), kMaxLogFormatBytes);
    const std::uint64_t leftOut = builder.LeftOut();
    const std::size_t lines = builder.Lines();
    const std::string text = builder.Finish();
    EXPECT_GT(lines, 100u);
    EXPECT_GT(leftOut, 0u);
    EXPECT_EQ(lines + leftOut, log.size());
    // Each shown line: the time, the first 32 directives' characters and the
    // note that the rest is not shown.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "03/05/24 02:00:07 PM:  " + std::string(kMaxRecordDirectives, 't') +
                  " [the rest of this record is not shown]\n");
    EXPECT_NE(text.find(std::to_string(leftOut) + " more log records are not shown\n"), std::string::npos);
}

TEST(JobLogText, AHostileTemplateGivesNoLine)
{
    Job::LogList log;
    log.push_back(Record(Number(3), "%[n|99999999d]"));
    log.push_back(Record(Number(3), "fine"));
    EXPECT_EQ(JobLogText(log, nullptr), "03/05/24 02:00:07 PM:  fine\n");
}

} // namespace
} // namespace job_log_text_test
