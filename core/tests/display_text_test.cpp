// File names as bytes: the conversion between narrow (file system) and wide
// paths gives back any byte string, and the text shown for bytes replaces
// every byte outside a valid UTF-8 character and keeps everything else.

#include "core/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/serialization.h"

// This file's own names: test files are compiled together in batches.
namespace display_text_test {

using Velbrook::DisplayText;
using Velbrook::IsUtf8;
using Velbrook::SerializationHelper::NarrowPath;
using Velbrook::SerializationHelper::WidePath;

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Case {
    std::string what;
    std::string bytes;
    std::string shown; // DisplayText
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = [] {
        std::vector<Case> made = {
            {"empty", "", ""},
            {"plain ASCII", "plain/ascii.png", "plain/ascii.png"},
            {"UTF-8 with accents", "caf\xC3\xA9 cr\xC3\xA8me.png", "caf\xC3\xA9 cr\xC3\xA8me.png"},
            {"three- and four-byte characters", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
            {"a Latin-1 byte", "caf\xE9.png", "caf" + R + ".png"},
            {"a lone continuation byte", "a\x80z.png", "a" + R + "z.png"},
            {"invalid bytes only", "\xFF\xFE\xE9\x80", R + R + R + R},
            {"an overlong slash", "a\xC0\xAF" "b", "a" + R + R + "b"},
            {"an overlong three-byte form", "\xE0\x80\xAF", R + R + R},
            {"an encoded surrogate", "s\xED\xB2\x80", "s" + R + R + R},
            {"an encoded U+DCE9 is not the byte E9", "\xED\xB3\xA9", R + R + R},
            {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
            {"a character cut at the end", "cut \xE2\x82", "cut " + R + R},
            {"a lead byte before ASCII", "\xC3(", R + "("},
            {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
            {"the first four-byte character", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
            {"the last character, U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
            {"the last four-byte lead byte, past U+10FFFF", "\xF7\xBF\xBF\xBF", R + R + R + R},
        };
        // F8..FF start no UTF-8 character: each, before the lowest and the
        // highest three continuation bytes, is a byte of its own (taken for
        // a four-byte lead, F9 80 80 80 would be read as U+40000 and written
        // back as F1 80 80 80).
        const char* const hex = "0123456789ABCDEF";
        for (int lead = 0xF8; lead <= 0xFF; ++lead)
            for (const char* tail : {"\x80\x80\x80", "\xBF\xBF\xBF"}) {
                const bool lowest = tail[0] == '\x80';
                made.push_back({std::string("lead byte ") + hex[lead >> 4] + hex[lead & 15] +
                                    (lowest ? " before 80 80 80" : " before BF BF BF"),
                                std::string(1, static_cast<char>(lead)) + tail, R + R + R + R});
            }
        return made;
    }();
    return cases;
}

} // namespace

TEST(FileNameBytes, EveryByteStringSurvivesTheWidePathAndShowsWithInvalidBytesReplaced)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::wstring wide = WidePath(c.bytes);
        EXPECT_EQ(NarrowPath(wide), c.bytes);
        EXPECT_EQ(DisplayText(c.bytes), c.shown);
        EXPECT_EQ(DisplayText(wide), c.shown);
        EXPECT_EQ(IsUtf8(c.bytes), c.shown == c.bytes);
        EXPECT_TRUE(IsUtf8(DisplayText(c.bytes)));
        // Nothing shown is taken for a byte of the name.
        for (wchar_t wc : WidePath(DisplayText(c.bytes)))
            EXPECT_FALSE(wc >= 0xDC80 && wc <= 0xDCFF);
        // A byte that is no UTF-8 is carried as U+DC80..U+DCFF, one each.
        std::size_t carried = 0;
        for (wchar_t wc : wide)
            carried += wc >= 0xDC80 && wc <= 0xDCFF;
        std::size_t replaced = 0;
        for (std::size_t at = c.shown.find(R); at != std::string::npos; at = c.shown.find(R, at + R.size()))
            ++replaced;
        EXPECT_EQ(carried, replaced);
    }
}

TEST(FileNameBytes, WidePathsHoldingByteEscapesGiveTheBytes)
{
    const std::wstring latin1 = std::wstring(L"/tmp/caf") + wchar_t(0xDCE9) + L".png";
    EXPECT_EQ(NarrowPath(latin1), "/tmp/caf\xE9.png");
    EXPECT_EQ(WidePath(NarrowPath(latin1)), latin1);
    EXPECT_EQ(DisplayText(latin1), "/tmp/caf" + R + ".png");
    // Other surrogates and values past U+10FFFF are no characters to show.
    EXPECT_EQ(DisplayText(std::wstring(1, wchar_t(0xD800))), R);
    EXPECT_EQ(DisplayText(std::wstring(1, wchar_t(0xDC7F))), R);
    EXPECT_EQ(DisplayText(std::wstring(1, wchar_t(0x110000))), R);
    EXPECT_EQ(DisplayText(std::wstring(L"caf\u00e9")), "caf\xC3\xA9");
}

} // namespace display_text_test
