// Formatted lines of records: the fancy formatter's value printing, the
// function formatter's buffers and the basic line.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include "core/blob.h"
#include "jobs/log_client.h"

// This file's own names: test files are compiled together in batches.
namespace log_format_record_test {

using namespace Velbrook;

namespace {

using RS = RegisteredString<char>;

LogInfo::Map WithFormat(const char* format) {
    LogInfo::Map fields;
    fields[VLFKey::Format()].SetString(format);
    return fields;
}

// The fancy line, or "<false>" when the formatter answers false.
std::string Fancy(const LogInfo::Map& fields) {
    CVLFFancyFormatter formatter(RS("test:fancy"));
    // The marker text shows whether a failing formatter touched the line. A refusal that changed
    // it gives "<false, changed>", which matches no expectation, so each "<false>" expected from
    // this helper also checks that the line was left alone.
    std::string out = "<unchanged>";
    if (!formatter.Format(nullptr, fields, out))
        return out == "<unchanged>" ? "<false>" : "<false, changed>";
    return out;
}

// This path differs from Fancy: the formatter comes from a client by name and writes through the
// function formatter's character buffers. A 300-character fancy line is whole from Fancy and cut
// to 256 here. The name has to be one that AddStandardFormatters registers, since the result of
// GetFormatter is used at once.
std::string Through(const char* formatterName, const LogInfo::Map& fields) {
    CVLFClient client;
    client.AddStandardFormatters();
    std::string out;
    if (!client.GetFormatter(RS(formatterName))->Format(&client, fields, out))
        return "<false>";
    return out;
}

TEST(FancyFormatter, PartExamples) {
    {
        LogInfo::Map f = WithFormat("Run time: %[time]");
        // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
        f[RS("time")] = boost::posix_time::time_duration(boost::posix_time::seconds(3725));
        EXPECT_EQ(Fancy(f), "Run time: 01:02:05");
    }
    {
        LogInfo::Map f = WithFormat("%[a]%[b]");
        f[RS("a")] = "x";
        f[RS("b")] = "y";
        EXPECT_EQ(Fancy(f), "xy");
        f = WithFormat("%[a]-%[a]");
        f[RS("a")] = "x";
        EXPECT_EQ(Fancy(f), "x-x");
    }
    EXPECT_EQ(Fancy(WithFormat("%[missing]")), "[\"missing\" not found]");
    {
        LogInfo::Map f = WithFormat("%[n|05d]");
        f[RS("n")] = int64_t(42);
        EXPECT_EQ(Fancy(f), "00042");
    }
    {
        LogInfo::Map f = WithFormat("%[v|.2f]");
        f[RS("v")] = 3.14159;
        EXPECT_EQ(Fancy(f), "3.14");
    }
    {
        LogInfo::Map f = WithFormat("Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
        f[RS("color")] = "Cyan";
        f[RS("volume")] = 1.234;
        f[RS("cost")] = 0.5;
        EXPECT_EQ(Fancy(f), "Ink Cyan: 1.23 mL cost=0.50");
    }
    {
        LogInfo::Map f = WithFormat("Error trying to write to file %[file]: %[error]");
        f[RS("file")].SetPath("/work/a&b \"1\".txt");
        f[RS("error")] = "disk full";
        // A path prints in double quotes with & as the escape character: each & and each quote
        // inside it gets an & in front, so a&b becomes a&&b. The error text was set as a string
        // and stays bare.
        EXPECT_EQ(Fancy(f),
                  "Error trying to write to file \"/work/a&&b &\"1&\".txt\": disk full");
    }
}

TEST(FancyFormatter, ValuesByKind) {
    struct Case {
        const char* format;
        std::function<void(LogInfo::Item&)> set;
        const char* line;
    };
    using namespace boost::posix_time;
    // Plain reals print with six significant digits, so 1234567.0 turns into 1.23457e+06. With
    // .3e, 1234.5 lies halfway between 1.234e+03 and 1.235e+03 and goes to the even digit. A Blob
    // prints as text up to its first zero byte, so the five bytes ab\0cd give ab, and an empty
    // list gives an empty text.
    const Case cases[] = {
        {"%[x]", [](LogInfo::Item& i) { i = true; }, "1"},
        {"%[x]", [](LogInfo::Item& i) { i = false; }, "0"},
        {"%[x]", [](LogInfo::Item& i) { i = int32_t(-1); }, "-1"},
        {"%[x]", [](LogInfo::Item& i) { i = INT64_MIN; }, "-9223372036854775808"},
        {"%[x]", [](LogInfo::Item& i) { i = UINT64_MAX; }, "18446744073709551615"},
        {"%[x|x]", [](LogInfo::Item& i) { i = int64_t(255); }, "ff"},
        {"%[x]", [](LogInfo::Item& i) { i = 0.1; }, "0.1"},
        {"%[x]", [](LogInfo::Item& i) { i = 1234567.0; }, "1.23457e+06"},
        {"%[x]", [](LogInfo::Item& i) { i = 1.0; }, "1"},
        {"%[x|.3e]", [](LogInfo::Item& i) { i = 1234.5; }, "1.234e+03"},
        {"%[x]", [](LogInfo::Item& i) { i = "text"; }, "text"},
        {"%[x|8s]", [](LogInfo::Item& i) { i = "right"; }, "   right"},
        {"%[x|-6s]|", [](LogInfo::Item& i) { i = "left"; }, "left  |"},
        {"%[x]", [](LogInfo::Item& i) { i = RS("registered"); }, "registered"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(hours(1) + minutes(2) + seconds(5)); },
         "01:02:05"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(hours(123)); }, "123:00:00"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(0, 0, 5, 250000); }, "00:00:05.250000"},
        {"%[x]", [](LogInfo::Item& i) { i = -time_duration(0, 1, 30); }, "-00:01:30"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(not_a_date_time); }, "not-a-date-time"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(pos_infin); }, "+infinity"},
        {"%[x]", [](LogInfo::Item& i) { i = time_duration(neg_infin); }, "-infinity"},
        {"%[x]", [](LogInfo::Item& i) { i = Blob(5, "ab\0cd", "src"); }, "ab"},
        {"%[x]", [](LogInfo::Item& i) { i = Blob(3, "abc"); }, "abc"},
        {"%[x]", [](LogInfo::Item& i) { i = Blob(); }, ""},
        {"%[x]", [](LogInfo::Item& i) { i = std::vector<int64_t>{1, -2, 3}; }, "1,-2,3"},
        {"%[x]", [](LogInfo::Item& i) { i = std::vector<int64_t>{}; }, ""},
    };
    for (const Case& c : cases) {
        LogInfo::Map f = WithFormat(c.format);
        c.set(f[RS("x")]);
        EXPECT_EQ(Fancy(f), c.line) << c.format << " -> " << c.line;
    }
}

TEST(FancyFormatter, TimeIsPrintedWithItsZone) {
    using namespace boost::posix_time;
    LogInfo::Map f = WithFormat("at %[t]");
    LogInfo::Item::Time t(ptime(boost::gregorian::date(2017, 3, 9), time_duration(14, 3, 27, 500000)),
                          LogInfo::UtcZone());
    f[RS("t")] = t;
    EXPECT_EQ(Fancy(f), "at 2017-Mar-09 14:03:27.500000 UTC");
}

TEST(FancyFormatter, FormatAndMessage) {
    struct Case {
        const char* format;    // null: absent
        const char* message;   // null: absent
        const char* line;
    };
    // A format that is present wins over the message, even when it is empty. %[a] is turned into a
    // numbered argument, so %1% names the same value and the line is "A and A", while %s and %d
    // carry no number and cannot be mixed with it.
    const Case cases[] = {
        {nullptr, "just the message", "just the message"},
        {nullptr, nullptr, "<false>"},
        {"", "ignored", ""},
        {"100%%", nullptr, "100%"},
        {"%[open", nullptr, "<false>"},
        {"ends in %[x", nullptr, "<false>"},
        {"stray % sign", nullptr, "<false>"},
        {"%[a] and %s", nullptr, "<false>"},
        {"%[a] and %1%", nullptr, "A and A"},
        {"%[a] and %d", nullptr, "<false>"},
        {"no placeholder", "m", "no placeholder"},
        {"%[v|0300.100f]", nullptr, nullptr},   // a long spec works (checked below)
    };
    for (const Case& c : cases) {
        if (!c.line)
            continue;
        LogInfo::Map f;
        if (c.format)
            f[VLFKey::Format()].SetString(c.format);
        if (c.message)
            f[VLFKey::Message()].SetString(c.message);
        f[RS("a")] = "A";
        EXPECT_EQ(Fancy(f), c.line) << (c.format ? c.format : "(none)");
    }
    LogInfo::Map f = WithFormat("%[v|0300.100f]");
    f[RS("v")] = 1.5;
    const std::string line = Fancy(f);
    EXPECT_EQ(line.size(), 300u);
    // Width 300 with the zero flag pads on the left. 1.5 with 100 decimals is 102 characters long,
    // the digit, the point and the decimals, so it starts 102 from the end, after 198 zeros.
    EXPECT_EQ(line.substr(line.size() - 102, 4), "1.50");
}

TEST(FancyFormatter, MessageListUsesComma) {
    LogInfo::Map f;
    f[VLFKey::Message()] = std::vector<int64_t>{4, 5};
    EXPECT_EQ(Fancy(f), "4,5");
}

TEST(StandardFormatters, BasicLine) {
    LogInfo::Map f(3);
    f[VLFKey::Message()].SetString("disk full");
    f[VLFKey::Time()] = int64_t(99);
    // PID and Host depend on where the test runs and could turn up among the fields, so they are
    // removed before an exact line is compared.
    f.erase(VLFKey::PID());
    f.erase(VLFKey::Host());
    f[RS("file")] = "a.txt";
    EXPECT_EQ(Through("formatter:basic", f), "99, L3: \"disk full\" file = a.txt");
    LogInfo::Map empty;
    EXPECT_EQ(Through("formatter:basic", empty), ", L: \"\"");
}

TEST(StandardFormatters, DebugEqualsBasic) {
    std::vector<LogInfo::Map> records;
    records.emplace_back(3);
    records.emplace_back();
    records.push_back(WithFormat("%[x]"));
    records.back()[RS("x")] = 2.5;
    records.emplace_back(7);
    // This record is too long on purpose. The 700-character message rules out the 256 and 512 byte
    // buffers, and the list of 300 sevens takes 599 characters with its commas, so the two
    // together pass 1024 and both formatters must cut at the same place.
    records.back()[VLFKey::Message()].SetString(std::string(700, 'm'));
    records.back()[RS("many")] = std::vector<int64_t>(300, 7);
    for (const LogInfo::Map& r : records)
        EXPECT_EQ(Through("formatter:basic", r), Through("formatter:debug", r));
}

TEST(StandardFormatters, BasicLineBuffers) {
    // First part (time, level, message) of exactly 256 characters: made in
    // the first buffer, without fields.
    const std::string prefix = ", L7: \"\"";   // with empty time
    LogInfo::Map f;
    f[VLFKey::Level()] = int64_t(7);
    // prefix holds the 8 characters around the message, both quotes included, so 248 m's make
    // exactly 256. The first part fits with no room to spare, and the field is dropped without a
    // try with a larger buffer.
    f[VLFKey::Message()].SetString(std::string(256 - prefix.size(), 'm'));
    f[RS("extra")] = "field";
    std::string line = Through("formatter:basic", f);
    EXPECT_EQ(line.size(), 256u);
    EXPECT_EQ(line.find("extra"), std::string::npos);

    // 257 characters: the 512-byte buffer, with the field.
    f[VLFKey::Message()].SetString(std::string(257 - prefix.size(), 'm'));
    line = Through("formatter:basic", f);
    // One character more no longer fits in 256, so the line is made again with 512, where the 14
    // characters of the field find room: 257 + 14 = 271.
    EXPECT_EQ(line.size(), 257u + std::string(" extra = field").size());

    // Fields beyond the buffer are cut at its end.
    f[VLFKey::Message()].SetString(std::string(250 - prefix.size(), 'm'));
    f[RS("extra")] = std::string(100, 'e');
    line = Through("formatter:basic", f);
    EXPECT_EQ(line.size(), 256u);
    // The first part takes 250 of 256 characters, so 6 remain for the field: a blank and the word
    // extra. Unlike a long message, a long field does not lead to a larger buffer.
    EXPECT_EQ(line.substr(250), " extra");

    // Beyond 1024 bytes nothing fits: false.
    f[VLFKey::Message()].SetString(std::string(1100, 'm'));
    EXPECT_EQ(Through("formatter:basic", f), "<false>");
}

TEST(StandardFormatters, FancyThroughBufferIsCut) {
    LogInfo::Map f = WithFormat("%[x]");
    f[RS("x")].SetString(std::string(300, 'z'));
    // The fancy text is cut at 256 characters and not tried again with 512, where all 300 would
    // fit. The formatter still answers true.
    EXPECT_EQ(Through("formatter:fancy", f), std::string(256, 'z'));
    EXPECT_EQ(Through("formatter:fancy", LogInfo::Map()), "<false>");
    f = WithFormat("short");
    EXPECT_EQ(Through("formatter:fancy", f), "short");
}

TEST(StandardFormatters, FuncFormatterCapacities) {
    // Static storage lets the lambda use the vector without a capture; a lambda with a capture
    // cannot turn into a plain function pointer. The vector outlives the test, so clear() is
    // needed when tests are repeated in one process.
    static std::vector<unsigned> seen;
    seen.clear();
    // length brings the capacity in. Answering false leads to another try with twice the size
    // until 1024 has been refused; then Format itself answers false and out keeps its text.
    auto never = [](CVLFClient*, const LogInfo::Map&, char*, unsigned* length, void*) {
        seen.push_back(*length);
        return false;
    };
    CVLFFuncFormatter formatter(RS("never"), never, nullptr);
    std::string out = "kept";
    EXPECT_FALSE(formatter.Format(nullptr, LogInfo::Map(), out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(seen, (std::vector<unsigned>{256, 512, 1024}));
}

TEST(StandardFormatters, FuncFormatterPassesClientAndUserData) {
    struct Seen {
        CVLFClient* client = nullptr;
        void* user = nullptr;
    };
    static Seen seen;
    auto remember = [](CVLFClient* client, const LogInfo::Map&, char* buffer, unsigned*,
                       void* user) {
        seen.client = client;
        seen.user = user;
        // One byte is written, with no terminator and no length reported back. The expected "k"
        // therefore also relies on the formatter handing over a buffer in which the text ends
        // after that byte.
        buffer[0] = 'k';
        return true;
    };
    int token = 0;
    CVLFClient client;
    CVLFFuncFormatter formatter(RS("remember"), remember, &token);
    std::string out;
    EXPECT_TRUE(formatter.Format(&client, LogInfo::Map(), out));
    EXPECT_EQ(out, "k");
    EXPECT_EQ(seen.client, &client);
    EXPECT_EQ(seen.user, &token);
}

TEST(StandardFormatters, Names) {
    EXPECT_STREQ(VLFBasicFormatterName().c_str(), "formatter:basic");
    EXPECT_STREQ(VLFDebugFormatterName().c_str(), "formatter:debug");
    EXPECT_STREQ(VLFFancyFormatterName().c_str(), "formatter:fancy");
    EXPECT_EQ(VLFFancyFormatterName().Get(), RS("formatter:fancy").Get());
}

} // namespace

// Templates are parsed once and kept: lines made again and again from many
// templates, in turns, on two threads at once, still carry each record's
// own values, and a template that failed keeps failing the same way.
TEST(FancyFormatter, TemplatesReusedAcrossRecordsAndThreads) {
    auto work = [](int seed, std::vector<std::string>& errors) {
        for (int round = 0; round < 300; ++round) {
            // 7 and 40 share no factor, so 40 rounds in a row visit 40 different templates. The
            // seed shifts the order: one thread starts with 0, 7, 14, the other with 3, 10, 17.
            // With seed 0, template T0 comes back at round 40 with 10.00 and 040 after 0.00 and
            // 000, so a value kept from the earlier use would show.
            const int t = (round * 7 + seed) % 40;   // more templates than are kept
            const std::string format = "T" + std::to_string(t) + " %[name]: %[v|.2f] #%[n|03d]";
            LogInfo::Map f = WithFormat(format.c_str());
            f[RS("name")] = round % 2 ? "odd" : "even";
            f[RS("v")] = 0.25 * round;
            f[RS("n")] = int64_t(round % 1000);
            char expected[96];
            std::snprintf(expected, sizeof expected, "T%d %s: %.2f #%03d", t, round % 2 ? "odd" : "even",
                          0.25 * round, round % 1000);
            const std::string line = Fancy(f);
            if (line != expected)
                errors.push_back(line + " != " + expected);
            if (round % 50 == 0 && Fancy(WithFormat("%[a] and %d")) != "<false>")
                errors.push_back("a failing template passed");
        }
    };
    std::vector<std::string> errorsA, errorsB;
    std::thread other(work, 3, std::ref(errorsB));
    work(0, errorsA);
    // The other thread writes errorsB until it ends, so the join has to come before that list is
    // read.
    other.join();
    // The streamed part of a gtest check is evaluated on failure, when the list has an entry, so
    // front() is not called on an empty one.
    EXPECT_TRUE(errorsA.empty()) << errorsA.front();
    EXPECT_TRUE(errorsB.empty()) << errorsB.front();
}

// Lines the formatter prints without the format library must be exactly
// what the library prints: every directive shape against values of every
// kind it prints directly (and some it leaves to the library).
TEST(FancyFormatter, DirectLinesEqualTheFormatLibrary) {
    const char* const specs[] = {"",    "|d",   "|5d",   "|-5d", "|05d",  "|+d",   "|u",    "|i",
                                 "|.2f", "|8.3f", "|08.2f", "|+.1f", "|-9.2f", "|e",    "|.3E",  "|g",
                                 "|.3g", "|G",   "|f",    "|F",   "|s",    "|10s",  "|-10s", "|.2s",
                                 "|+5d", "|-05d", "|x",   "|.3d", "|5"};
    // set and feed must give the same value in the same type, since the library's output for feed
    // is the expectation for set. No line is written by hand, so odd pairs such as text with |d
    // follow whatever the library does.
    struct Value {
        const char* what;
        std::function<void(LogInfo::Item&)> set;
        std::function<void(boost::format&)> feed;
    };
    const std::vector<Value> values = {
        {"int", [](LogInfo::Item& i) { i = int64_t(-42); }, [](boost::format& f) { f % int64_t(-42); }},
        {"big int", [](LogInfo::Item& i) { i = int64_t(123456789012); },
         [](boost::format& f) { f % int64_t(123456789012); }},
        {"uint", [](LogInfo::Item& i) { i = uint64_t(7); }, [](boost::format& f) { f % uint64_t(7); }},
        {"real", [](LogInfo::Item& i) { i = -1.5; }, [](boost::format& f) { f % -1.5; }},
        {"small real", [](LogInfo::Item& i) { i = 0.0001234; }, [](boost::format& f) { f % 0.0001234; }},
        {"large real", [](LogInfo::Item& i) { i = 1.25e20; }, [](boost::format& f) { f % 1.25e20; }},
        {"round real", [](LogInfo::Item& i) { i = 3.0; }, [](boost::format& f) { f % 3.0; }},
        {"text", [](LogInfo::Item& i) { i = "Cyan ink"; }, [](boost::format& f) { f % "Cyan ink"; }},
        {"truth", [](LogInfo::Item& i) { i = true; }, [](boost::format& f) { f % true; }},
    };
    for (const char* spec : specs) {
        const std::string format = std::string("<%[v") + spec + "]> and %[w]!";
        std::vector<RS> names;
        const std::string rewritten = CVLFFancyFormatter::RewriteTemplate(format, names);
        for (const Value& value : values) {
            LogInfo::Map f = WithFormat(format.c_str());
            value.set(f[RS("v")]);
            std::string expected;
            try {
                boost::format library(rewritten);
                value.feed(library);
                // %[w] has no field in the record, so the library is fed the text the formatter
                // puts in its place. It goes second because v comes first in the template.
                library % "[\"w\" not found]";
                expected = library.str();
            } catch (const std::exception&) {
                expected = "<false>";
            }
            EXPECT_EQ(Fancy(f), expected) << format << " with " << value.what;
        }
    }
}

// Reals of every size printed by the direct path equal the format library's
// text in each notation and precision.
TEST(FancyFormatter, DirectRealsEqualTheFormatLibrary) {
    // Many of these sit at edges of printing: 2.5 is a tie for .0f, 999999.5 rounds up to 1e+06 at
    // six digits, -0.0 has to keep its sign, and 5e-324 and 1.7e308 lie near the ends of the
    // double range.
    const double values[] = {0.0,     -0.0,   1.0,      -1.5,   0.125,    2.5,     0.005,  1e-7,
                             123.456, 1e15,   1.25e20,  -9.995, 0.015625, 5e-324,  1.7e308, 999999.5,
                             0.1,     2.0 / 3, 1234567.0, 0.0001234};
    const char* const specs[] = {"", "|f", "|.0f", "|.2f", "|.10f", "|e", "|.3e", "|E", "|g",
                                 "|.0g", "|.1g", "|.3g", "|.12g", "|G", "|F", "|.17g"};
    for (const char* spec : specs) {
        const std::string format = std::string("%[v") + spec + "]";
        std::vector<RS> names;
        const std::string rewritten = CVLFFancyFormatter::RewriteTemplate(format, names);
        for (double v : values) {
            LogInfo::Map f = WithFormat(format.c_str());
            f[RS("v")] = v;
            EXPECT_EQ(Fancy(f), (boost::format(rewritten) % v).str()) << format << " with " << v;
        }
    }
}

// Widths, precisions and argument numbers are bounded before the format
// library sees them: a template of a saved job's records once made the
// library pad a field to 2 GB (and read its width into an int unchecked).
// A refused template answers false with the line unchanged, as one the
// library rejects.
TEST(FancyFormatter, HugeDirectivesAreRefused) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the peak of the process in kilobytes, so dividing by 1024 gives
    // megabytes. A peak does not fall, so the first reading must come before the templates are
    // tried. One field padded to 2000000000 bytes would add about 1907, far over the 300 allowed
    // below.
    const long before = usage.ru_maxrss / 1024;
    // Directives inside %[name|...] and those written straight into the template are both bounded.
    // -0004097 is width 4097 once flag and zeros are read, one over the limit, and %2$s asks for a
    // second value where %[a] supplies one. The last literal is split because a hex escape takes
    // in the hex digits that follow it, so 00d would join \xff.
    const char* refused[] = {
        "%[text|2000000000s]",
        "%[n|5555555555d]",
        "%[v|.2000000000f]",
        "%[v|-0004097.2f]",
        "%[a] %2000000000t",
        "%[a] %|2000000000s|",
        "%[a] %|1$.99999999999999999999999s|",
        "%[a] %2$s",
        "%[a] %2000000000$s",
        "%[a] %T%%5000000000d",   // "T" takes the next "%" as its fill
        "%[4ex=] %T%%500([00000\xff\xff\xff\xff" "00d",   // the library read past its directives
    };
    for (const char* format : refused) {
        LogInfo::Map f = WithFormat(format);
        f[RS("text")] = "t";
        f[RS("n")] = int64_t(1);
        f[RS("v")] = 1.5;
        f[RS("a")] = "A";
        EXPECT_EQ(Fancy(f), "<false>") << format;
    }
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024 - before, 300);

    // The bound itself is a field's width.
    LogInfo::Map f = WithFormat("%[text|4096s]|%[a] %|1$-4096.4096s|");
    f[RS("text")] = "t";
    f[RS("a")] = "A";
    EXPECT_EQ(Fancy(f), std::string(4095, ' ') + "t|A t" + std::string(4095, ' '));
}

TEST(FancyFormatter, RefusedDirectivesAreNamed) {
    struct Case {
        const char* format;
        size_t arguments;
        const char* why;   // null: accepted
    };
    // Offsets count from 0 and point at the number itself: in %1$2000000000s the width follows %,
    // 1 and $ and so starts at 3, and a precision is located at the digit after its point. A very
    // long number is shortened in the message.
    const Case cases[] = {
        {"%1$2000000000s", 1, "width 2000000000 at offset 3 is over 4096"},
        {"a %1$.4097f", 1, "precision 4097 at offset 6 is over 4096"},
        {"%1% %3%", 2, "argument number 3 at offset 5 is over 2"},
        {"%1$55555555555555555555555555555d", 1, "width 55555555555555555555... at offset 3 is over 4096"},
        {"%1$-+ #04096.4096f %2% %% %|2$10| %3t %1$I64d %2$lld", 2, nullptr},
        {"%1% %T%%5d", 1, "a tabulation filled with \"%\" at offset 5"},
        {"%1% %T*%1%", 1, nullptr},
        {"%0%", 0, nullptr},   // the library's own refusal
        {"trailing %", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CVLFFancyFormatter::CheckDirectives(c.format, c.arguments, why), c.why == nullptr) << c.format;
        // An accepted template must leave why empty, so each row checks both the answer and the
        // text.
        EXPECT_EQ(why, c.why ? c.why : "") << c.format;
    }
}

} // namespace log_format_record_test
