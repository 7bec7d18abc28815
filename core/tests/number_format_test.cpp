/*
 * Checks the conversion of doubles to text and digits, and the writing of 32-bit integers into a
 * byte buffer in a chosen order. FormatDouble is mostly driven through a small wrapper that
 * pre-fills the output, so stray or missing writes show up; the size tests call it directly to
 * look at bytes past the limit. ShortestDigits is compared with known values and then with the C
 * library's own reading and printing over random doubles. StreamNumber is run under a changed
 * global locale, which the test puts back before it ends.
 */
#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>

// This file's own names: test files are compiled together in batches.
namespace number_format_test {

using Velbrook::EndianBuffer;
using Velbrook::FormatDouble;
using Velbrook::ShortestDigits;
using Velbrook::StreamNumber;

namespace {

// The 'X' filler means the text ends correctly only if FormatDouble wrote its own terminator. The
// size passed on may be smaller or larger than the default, but must not exceed the 512 bytes of
// the local array. The returned pointer has to be the buffer that was handed in.
std::string Format(double x, int digits, std::size_t size = 64)
{
    char buffer[512];
    std::memset(buffer, 'X', sizeof(buffer));
    char* r = FormatDouble(buffer, size, x, digits);
    EXPECT_EQ(buffer, r);
    return std::string(buffer);
}

} // namespace

TEST(FormatDoubleTest, TwoSignificantDigits)
{
    struct Case { double x; const char* text; };
    // Exact ties round away from zero: 5.25 gives 5.3 and -1.25 gives -1.3, where round-half-even
    // would give 5.2 and -1.2. Integer digits are never rounded off, so 123456.7 keeps all six and
    // just loses its fraction instead of becoming 123457. A zero before the point is omitted, as
    // are trailing zeros: 0.0996 rounds to .10 and is written .1.
    const Case cases[] = {
        { 5.25, "5.3" },      { 12.5, "13" },        { 12.4, "12" },     { 9.96, "10" },
        { 0.25, ".25" },      { 0.5, ".5" },         { 0.001234, ".0012" },
        { 59.99, "60" },      { 123456.7, "123456" }, { -1.25, "-1.3" },  { 1.0, "1" },
        { 1.26e-8, ".000000012" }, { 0.1, ".1" },    { 10.0, "10" },     { 100.0, "100" },
        { 3.14159, "3.1" },   { 0.0996, ".1" },      { 1e-16, ".0000000000000001" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Format(c.x, 2)) << c.x;
}

TEST(FormatDoubleTest, OtherDigitCounts)
{
    struct Case { double x; int digits; const char* text; };
    // The digit count is an upper limit, not a width: 2.5 with six digits stays 2.5. For 1234.5678
    // the four integer digits use up four of the six, leaving two decimals. A count of 0 still
    // writes the integer part.
    const Case cases[] = {
        { 3.14159, 1, "3" },      { 3.14159, 4, "3.142" }, { 2.5, 6, "2.5" },
        { 0.125, 1, ".1" },       { 1234.5678, 6, "1234.57" }, { 1e20, 2, "100000000000000000000" },
        { -0.0625, 3, "-.0625" }, { 42.0, 0, "42" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Format(c.x, c.digits)) << c.x << " / " << c.digits;
}

TEST(FormatDoubleTest, SpecialValues)
{
    EXPECT_EQ("0", Format(0.0, 2));
    EXPECT_EQ("0", Format(-0.0, 2));
    // 1e-16 is still written out in the first table, while 1e-17 collapses to a plain zero, and
    // its negative loses the sign as well.
    EXPECT_EQ("0", Format(1e-17, 2));
    EXPECT_EQ("0", Format(-1e-17, 2));
    EXPECT_EQ("NaN", Format(std::numeric_limits<double>::quiet_NaN(), 2));
    EXPECT_EQ("Infinity", Format(std::numeric_limits<double>::infinity(), 2));
    // Negative infinity is expected without a sign, so the two infinities cannot be told apart in
    // the text.
    EXPECT_EQ("Infinity", Format(-std::numeric_limits<double>::infinity(), 2));
}

TEST(FormatDoubleTest, HonoursBufferSize)
{
    // The largest double needs 309 integer digits.
    std::string full = Format(std::numeric_limits<double>::max(), 2, 400);
    EXPECT_EQ(309u, full.size());
    // These are the 17 shortest digits of the largest double, present although only two digits
    // were asked for.
    EXPECT_EQ("17976931348623157", full.substr(0, 17));

    char buffer[64];
    std::memset(buffer, 'X', sizeof(buffer));
    // Written out, 1.5e300 takes 301 digits, far more than 16 bytes, so the exponent form is used
    // instead. The byte at index 16 is the first one outside the stated size and must keep its
    // filler.
    FormatDouble(buffer, 16, 1.5e300, 2);
    EXPECT_STREQ("1.5e+300", buffer);
    EXPECT_EQ('X', buffer[16]);

    std::memset(buffer, 'X', sizeof(buffer));
    FormatDouble(buffer, 16, -1.234e200, 3);
    EXPECT_STREQ("-1.23e+200", buffer);

    // Exactly fitting, one byte short, nothing at all.
    std::memset(buffer, 'X', sizeof(buffer));
    // The size includes the terminator: 5.3 needs three characters plus one. With only three bytes
    // the result is an empty string, not a truncated number that could be misread, and NaN follows
    // the same rule. With size 0 not even a terminator may be written.
    FormatDouble(buffer, 4, 5.25, 2);
    EXPECT_STREQ("5.3", buffer);
    std::memset(buffer, 'X', sizeof(buffer));
    FormatDouble(buffer, 3, 5.25, 2);
    EXPECT_STREQ("", buffer);
    EXPECT_EQ('X', buffer[3]);
    std::memset(buffer, 'X', sizeof(buffer));
    FormatDouble(buffer, 3, std::nan(""), 2);
    EXPECT_STREQ("", buffer);
    std::memset(buffer, 'X', sizeof(buffer));
    FormatDouble(buffer, 0, 5.25, 2);
    EXPECT_EQ('X', buffer[0]);
}

TEST(ShortestDigitsTest, KnownValues)
{
    struct Case { double x; const char* digits; int point; };
    // The value equals 0.DIGITS times ten to the power of point. So 123.456 is 0.123456e3 with
    // point 3, 0.1 is 0.1e0 with point 0, and 1e-300 is 0.1e-299.
    const Case cases[] = {
        { 1.0, "1", 1 },       { 0.1, "1", 0 },      { 123.456, "123456", 3 },
        { 1e-300, "1", -299 }, { 5e-324, "5", -323 }, { 1.7976931348623157e308, "17976931348623157", 309 },
        { 0.3, "3", 0 },       { 2.2250738585072014e-308, "22250738585072014", -307 },
    };
    for (const Case& c : cases) {
        char d[18];
        int point = 0;
        int n = ShortestDigits(c.x, d, point);
        // The string is built from the returned length, so the test does not depend on a
        // terminator after the digits.
        EXPECT_EQ(c.digits, std::string(d, static_cast<std::size_t>(n))) << c.x;
        EXPECT_EQ(c.point, point) << c.x;
    }
    char d[18];
    int point = 7;
    // Zero and negative values yield no digits, so callers have to deal with sign and zero
    // themselves.
    EXPECT_EQ(0, ShortestDigits(0.0, d, point));
    EXPECT_EQ(0, ShortestDigits(-1.0, d, point));
}

TEST(ShortestDigitsTest, RandomDoublesReadBackAndAreShortest)
{
    // The fixed seed makes a failure repeatable. Using raw 64-bit patterns spreads the values over
    // the whole exponent range; NaN, infinity and zero are skipped without counting towards the
    // 50000.
    std::mt19937_64 rng(20240501);
    int checked = 0;
    while (checked < 50000) {
        std::uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof(x));
        x = std::fabs(x);
        if (!std::isfinite(x) || x == 0)
            continue;
        ++checked;
        char d[18];
        int point = 0;
        int n = ShortestDigits(x, d, point);
        char text[64];
        // The precision n bounds how much of d is read, and the leading "0." matches the meaning
        // of point, so strtod must return exactly the same double.
        std::snprintf(text, sizeof(text), "0.%.*se%d", n, d, point);
        ASSERT_EQ(x, std::strtod(text, nullptr)) << text;
        // No shorter correctly rounded form reads back.
        if (n > 1) {
            // A precision of n - 2 prints n - 1 significant digits, because one digit stands
            // before the point. For n = 6 that is %.4e, five digits, which must no longer read
            // back as x.
            std::snprintf(text, sizeof(text), "%.*e", n - 2, x);
            ASSERT_NE(x, std::strtod(text, nullptr)) << text;
        }
    }
}

TEST(EndianBufferTest, PutUInt32)
{
    unsigned char bytes[9] = { 0 };
    // Order 1 selects least significant byte first; the loop further down shows that 0, 2 and -1
    // all select most significant first. PutUInt32 returns 0 on success and 1 on refusal.
    EndianBuffer little(bytes, 9, 1);
    EXPECT_EQ(0, little.PutUInt32(3, 0x01020304u));
    const unsigned char expected[9] = { 0, 0, 0, 4, 3, 2, 1, 0, 0 };
    EXPECT_EQ(0, std::memcmp(expected, bytes, 9));
    EXPECT_FALSE(little.HasError());

    // Offset 6 plus four bytes would end at 10 in a buffer of 9. The write is refused as a whole:
    // the comparison below shows that no byte changed.
    EXPECT_EQ(1, little.PutUInt32(6, 0xAABBCCDDu));
    EXPECT_TRUE(little.HasError());
    EXPECT_EQ(0, std::memcmp(expected, bytes, 9));
    EXPECT_EQ(1, little.PutUInt32(-1, 1));
    // Offset 5 ends exactly at 9, so it fits. An earlier refused write does not block later ones.
    EXPECT_EQ(0, little.PutUInt32(5, 0xAABBCCDDu));
    EXPECT_EQ(0xDD, bytes[5]);
    EXPECT_EQ(0xAA, bytes[8]);

    unsigned char big[4] = { 0 };
    for (int order : { 0, 2, -1 }) {
        EndianBuffer b(big, 4, order);
        EXPECT_EQ(0, b.PutUInt32(0, 0x01020304u));
        EXPECT_EQ(1, big[0]);
        EXPECT_EQ(4, big[3]);
    }
    EndianBuffer edge(big, 4, 1);
    EXPECT_EQ(1, edge.PutUInt32(1, 0));
    // Adding 4 to this offset overflows a 32-bit signed integer, so a range check that wrapped
    // around would wrongly accept it.
    EXPECT_EQ(1, edge.PutUInt32(0x7FFFFFFF, 0));
}

TEST(StreamNumberTest, StreamFormInTheCLocaleWhateverTheProcessLocale)
{
    // A default-constructed std::locale is a copy of the current global one, kept here to be
    // restored.
    std::locale previous;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        // No German locale installed: the checks still hold.
    }
    // The texts follow the default stream format of six significant digits with a decimal point.
    // German conventions would bring a decimal comma, so a formatter that followed the global
    // locale would fail on 2.5.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},        {2.5, "2.5"},          {-0.125, "-0.125"},         {600.0, "600"},
        {1.0 / 3, "0.333333"}, {1234567.0, "1.23457e+06"}, {0.00001, "1e-05"}, {1e300, "1e+300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamNumber(c.value), c.text) << c.value;
    // The global locale belongs to the whole process; leaving it changed would affect tests that
    // run later.
    std::locale::global(previous);
}

} // namespace number_format_test
