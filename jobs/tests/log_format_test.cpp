// Log formatters: placeholder rewriting, value printing, the function
// formatter's buffers and the standard lines.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "jobs/log_format.h"

// This file's own names: test files are compiled together in batches.
namespace log_format_test {

using namespace Velbrook;

namespace {

struct RewriteCase {
    const char* text;
    const char* format;
    std::vector<std::string> names;
};

const RewriteCase kRewriteCases[] = {
    {"Run time: %[time]", "Run time: %1%", {"time"}},
    {"%[a]%[b]", "%1%%2%", {"a", "b"}},
    {"%[a]%[a]", "%1%%2%", {"a", "a"}},
    {"Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]", "Ink %1%: %2$.2f mL cost=%3$.2f",
     {"color", "volume", "cost"}},
    {"%[n|05d]", "%1$05d", {"n"}},
    {"%[missing]", "%1%", {"missing"}},
    {"no placeholders", "no placeholders", {}},
    {"100%%", "100%%", {}},
    {"%[open", "%[open", {}},
    {"ab%[x", "ab%[x", {}},            // fewer than three characters after "%"
    {"%[]", "%[]", {}},                // "%" + 3 is the end: not scanned
    {"%[] ", "%1% ", {""}},            // an empty name
    {"%[a|b]x|y]", "%1$bx|y]", {"a"}},
    {"%[a]|b]", "%1%|b]", {"a"}},      // a "|" after the "]" makes no spec
    {"% [a]", "% [a]", {}},
    {"%[a] %[", "%1% %[", {"a"}},
    // A long name shrinks the text below its first length; the scan stops
    // where the first length says, within the text it has.
    {"%[a_rather_long_name]%[b]", "%1%%2%", {"a_rather_long_name", "b"}},
    {"%[a_rather_long_name]%", "%1%%", {"a_rather_long_name"}},
    // A spec longer than any fixed buffer.
    {"%[v|0200.150f]", "%1$0200.150f", {"v"}},
};

TEST(FancyTemplate, RewritesPlaceholders) {
    for (const RewriteCase& c : kRewriteCases) {
        std::vector<RegisteredString<char>> names;
        EXPECT_EQ(CVLFFancyFormatter::RewriteTemplate(c.text, names), c.format) << c.text;
        std::vector<std::string> texts;
        for (const auto& n : names)
            texts.push_back(n.c_str());
        EXPECT_EQ(texts, c.names) << c.text;
    }
}

TEST(FancyTemplate, NamesAreRegistered) {
    std::vector<RegisteredString<char>> names;
    CVLFFancyFormatter::RewriteTemplate("%[some_field]", names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].Get(), RegisteredString<char>("some_field").Get());
}

TEST(FancyTemplate, VeryLongSpecIsKept) {
    const std::string spec(300, '0');
    std::vector<RegisteredString<char>> names;
    EXPECT_EQ(CVLFFancyFormatter::RewriteTemplate("%[v|" + spec + "d]", names), "%1$" + spec + "d");
}

} // namespace

} // namespace log_format_test
