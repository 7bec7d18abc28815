/*
 * Checks how quantities are read from text and written back, with their units named in English or
 * through a translator, in narrow and wide characters. Two tables of cases go through the free
 * functions ParseQuantity and FormatQuantity; the other tests cover the members of Quantity, the
 * unit name table and the two-part texts of Dimension. The number locale and the translator are
 * set through static functions of Quantity and outlast a single test, so tests that may change
 * them run in a fixture that puts them back. The round trip tests join both directions: what the
 * formatter writes, the parser must read as the same value and unit.
 */
#include "core/quantity_text.h"
#include "test_case_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <locale>
#include <thread>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace quantity_text_test {

using namespace Velbrook;
typedef Quantity::QUnit QUnit;

namespace {

// Units without a constant here appear in the tests as a pair of numbers: the text "118 dpcm"
// reads as QUnit(2, 5) and "150 lpi" as QUnit(3, 7).
const QUnit kNone(Quantity::None);
const QUnit kPercent(Quantity::Percent);
const QUnit kPx(Quantity::Pixels);
const QUnit kMm(Quantity::Millimetre);
const QUnit kCm(Quantity::Centimetre);
const QUnit kM(Quantity::Metre);
const QUnit kIn(Quantity::Inch);
const QUnit kFt(Quantity::Foot);
const QUnit kPica(Quantity::Pica);
const QUnit kPt(Quantity::Point);
const QUnit kDpi(QUnit::DotsPerInch);

// A decimal comma, as many languages write numbers.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};
// A locale holds a separate numpunct for each character type, so the comma has to be given again
// for wide text. Only the decimal point is overridden; the inherited grouping is empty, so no
// thousands separator turns up in the expected texts.
struct WideCommaPunct : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};

std::locale CommaLocale()
{
    // The locale takes over the new facet and deletes it with the last locale using it, because
    // the facet's own reference count starts at zero.
    std::locale narrow(std::locale::classic(), new CommaPunct);
    return std::locale(narrow, new WideCommaPunct);
}

// Restores the classic quantity locale and no translator after a test.
struct TextSettings : ::testing::Test {
    // This runs even when a test body stops early at a fatal failure. The two tables do not use
    // this fixture and count on the classic locale and English names being in force, so a comma
    // left behind here would break them.
    void TearDown() override
    {
        Quantity::SetLocale(std::locale::classic());
        Quantity::SetTranslator(boost::shared_ptr<Quantity::Translator>());
    }
};

// A small French catalogue.
struct FrenchTranslator : Quantity::Translator {
    // The English singular is the key, long ("inch") or short ("in"), and the English plural is
    // not looked at. The count picks the French form by French rules, so 0 gives "pouce" where
    // English has "0 inches".
    bool TranslatePlural(const std::wstring& singular, const std::wstring& plural, long count,
                         std::wstring& out) override
    {
        const bool one = count == 0 || count == 1; // French: 0 and 1 take the singular
        if (singular == L"inch") {
            out = one ? L"pouce" : L"pouces";
            return true;
        }
        if (singular == L"in") {
            out = L"po";
            return true;
        }
        if (singular == L"millimeter") {
            out = one ? L"millimètre" : L"millimètres";
            return true;
        }
        // An unknown text such as "point" is declined with out left untouched; TranslatedNames
        // then expects the English name.
        return false;
    }
    // The form without a count. Of the names used in these tests it knows just the long plural
    // "inches".
    bool Translate(const std::wstring& text, std::wstring& out) override
    {
        if (text == L"inches") {
            out = L"pouces";
            return true;
        }
        return false;
    }
};

// One row of the parse table. The value and unit are compared only when ok is true, so in failing
// rows they are mere fillers: the 5 listed for "5em" is not checked.
struct ParseCase {
    const char* text;
    QUnit defaultUnit;
    bool ok;
    double value;
    QUnit unit;
};

} // namespace

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Narrow)
{
    const ParseCase& c = GetParam();
    // No row expects -99, so a parse that reports success without storing a value is noticed. The
    // start unit does appear in the table: for an empty text with the default QUnit(7, 7), the
    // parse succeeds with value 0 and must leave unit at QUnit(9, 9).
    double value = -99;
    QUnit unit(9, 9);
    EXPECT_EQ(ParseQuantity(std::string(c.text), value, unit, c.defaultUnit), c.ok) << c.text;
    if (c.ok) {
        // NaN is unequal even to itself, so it cannot go through the equality check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
    }
}

TEST_P(ParseTable, Wide)
{
    const ParseCase& c = GetParam();
    std::string narrow(c.text);
    // Widening byte by byte is enough because the texts in the table are plain ASCII; a UTF-8 name
    // would have to be decoded first.
    std::wstring wide(narrow.begin(), narrow.end());
    double value = -99;
    QUnit unit(9, 9);
    EXPECT_EQ(ParseQuantity(wide, value, unit, c.defaultUnit), c.ok) << c.text;
    if (c.ok) {
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
    }
}

// A whole number and a fraction add up, and the sign covers both: "-1 1/2 in" is -1.5, not -0.5. A
// unit in the text beats the default, so "12 pels" with default kMm gives pixels, while a bare "3
// / 8" takes the default and gives 0.375 mm. Case and extra blanks do not matter, but a unit
// without a number, such as "mm", fails. "1e400 in" fails because the number is beyond the range
// of a double.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTable,
    ::testing::Values(
        ParseCase{"", kMm, true, 0, kMm}, ParseCase{"", QUnit(7, 7), true, 0, QUnit(9, 9)},
        ParseCase{"mm", kNone, false, 0, kNone}, ParseCase{"12 foo", kNone, false, 0, kNone},
        ParseCase{"12.5mm", kNone, true, 12.5, kMm}, ParseCase{"12.5 mm", kNone, true, 12.5, kMm},
        ParseCase{"  12.5 MM  ", kNone, true, 12.5, kMm}, ParseCase{" 12.5 Millimetres ", kNone, true, 12.5, kMm},
        ParseCase{"3/4 in", kNone, true, 0.75, kIn}, ParseCase{"1 1/2 inches", kNone, true, 1.5, kIn},
        ParseCase{"-1 1/2 in", kNone, true, -1.5, kIn}, ParseCase{"3 / 8", kMm, true, 0.375, kMm},
        ParseCase{"300   dots   per  inch", kNone, true, 300, kDpi}, ParseCase{"12", kMm, true, 12, kMm},
        ParseCase{"12 pels", kMm, true, 12, kPx}, ParseCase{"50%", kNone, true, 50, kPercent},
        ParseCase{"50 percent", kNone, true, 50, kPercent}, ParseCase{"2 ft", kNone, true, 2, kFt},
        ParseCase{"2 feet", kNone, true, 2, kFt}, ParseCase{"6 picas", kNone, true, 6, kPica},
        ParseCase{"72pt", kNone, true, 72, kPt}, ParseCase{"1 metre", kNone, true, 1, kM},
        ParseCase{"1 cm", kNone, true, 1, kCm}, ParseCase{"118 dpcm", kNone, true, 118, QUnit(2, 5)},
        ParseCase{"600 ppi", kNone, true, 600, kDpi}, ParseCase{"150 lpi", kNone, true, 150, QUnit(3, 7)},
        ParseCase{"10 pixels per millimeter", kNone, true, 10, QUnit(2, 6)},
        ParseCase{"1e3 px", kNone, true, 1000, kPx}, ParseCase{"-4.5", kNone, true, -4.5, kNone},
        ParseCase{"5em", kNone, false, 5, kNone}, ParseCase{".5 in", kNone, true, 0.5, kIn},
        // zero denominators and non-finite values are no quantities
        ParseCase{"3/0 in", kNone, false, 0, kNone}, ParseCase{"-3/0 in", kNone, false, 0, kNone},
        ParseCase{"0/0 in", kNone, false, 0, kNone}, ParseCase{"1 1/0", kMm, false, 0, kNone},
        ParseCase{"0/0", kNone, false, 0, kNone}, ParseCase{"inf mm", kNone, false, 0, kNone},
        ParseCase{"-Infinity in", kNone, false, 0, kNone}, ParseCase{"nan in", kMm, false, 0, kNone},
        ParseCase{"nan", kMm, false, 0, kNone}, ParseCase{"1e400 in", kNone, false, 0, kNone},
        ParseCase{"1e999 mm", kNone, false, 0, kNone}, ParseCase{"-1e999", kNone, false, 0, kNone},
        ParseCase{"infra", kNone, false, 0, kNone}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return TestCaseName(info.index, info.param.text); });

// The parse table ignores what a failed call stores, so this test pins it down for a good number
// followed by an unknown unit.
TEST_F(TextSettings, UnitTextNamingAnInvalidUnitFails)
{
    double value = 0;
    QUnit unit;
    EXPECT_FALSE(ParseQuantity(std::string("12 bananas"), value, unit, kMm));
    // the value and the default unit are stored all the same
    EXPECT_EQ(value, 12);
    EXPECT_EQ(unit, kMm);
}

TEST_F(TextSettings, QuantityParseMembers)
{
    Quantity q("12.5 mm", kNone);
    EXPECT_TRUE(q.IsValid());
    EXPECT_EQ(q.GetValue(), 12.5);
    EXPECT_EQ(q.GetUnit(), kMm);
    Quantity w(L"2 in", kNone);
    EXPECT_EQ(w.GetUnit(), kIn);
    // The default unit does not rescue a text without a number: the quantity is built all the same
    // but is not valid.
    Quantity bad("nothing", kMm);
    EXPECT_FALSE(bad.IsValid());
    Quantity d(std::string("12"), kMm);
    EXPECT_EQ(d.GetUnit(), kMm);

    struct Counter : Watcher<Quantity> {
        int n = 0;
        // Counts the updates that do not carry the away flag.
        void Update(Watched<Quantity>*, bool away) override { n += away ? 0 : 1; }
    } c;
    q.AddWatcher(&c);
    // Parsing the value and unit that q already has succeeds without telling the watchers, so the
    // count stays 0 until "3 in" really changes something.
    EXPECT_TRUE(q.Parse("12.5 mm"));
    EXPECT_EQ(c.n, 0);
    EXPECT_TRUE(q.Parse("3 in"));
    EXPECT_EQ(c.n, 1);
    EXPECT_EQ(q.GetUnit(), kIn);
    EXPECT_TRUE(q.Parse(L"4", kMm));
    EXPECT_EQ(q.GetUnit(), kMm);
    // A failed Parse does not keep the old 4 mm but makes the quantity invalid. The next good text
    // makes it valid again.
    EXPECT_FALSE(q.Parse("xyz"));
    EXPECT_FALSE(q.IsValid());
    EXPECT_TRUE(q.Parse(std::string("4 mm")));
    EXPECT_TRUE(q.IsValid());
}

// One row of the format table. A unit of kNone in the field as keeps the quantity's own unit. The
// precision is an upper limit on decimals, since trailing zeros are dropped: 2 inches at precision
// 4 give "2 in".
struct FormatCase {
    double value;
    QUnit unit;
    QUnit as;
    int precision;
    bool longNames;
    bool withUnit;
    const char* expected;
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, NarrowAndWide)
{
    const FormatCase& c = GetParam();
    Quantity q(c.value, c.unit);
    // The old content must be replaced, not added to.
    std::string out = "junk";
    EXPECT_TRUE(FormatQuantity(q, out, false, c.as, c.withUnit, c.precision, c.longNames));
    EXPECT_EQ(out, c.expected);
    std::wstring wout;
    // The wide call asks for localised text. With the classic locale and no translator that equals
    // the English text, so one expected string serves both calls.
    FormatQuantity(q, wout, true, c.as, c.withUnit, c.precision, c.longNames);
    EXPECT_EQ(NarrowUtf8(wout), c.expected);
}

// The number as written chooses between singular and plural, not the stored value: 0.99999 at
// precision 3 is rounded to 1 and gives "1 inch", while 0 and 1.5 take "inches". Converting comes
// before rounding: 12.5 mm / 25.4 = 0.4921..., written as "0.492 in". The percent sign follows the
// number without a blank, the word "percent" with one. A unit without a name, QUnit(3, 0), leaves
// just the number. Infinity can be written as "inf mm", although the parser refuses that text.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatTable,
    ::testing::Values(FormatCase{12.5, kMm, kIn, 3, false, true, "0.492 in"},
                      FormatCase{2, kIn, kNone, 4, false, true, "2 in"},
                      FormatCase{1, kIn, kNone, 4, true, true, "1 inch"},
                      FormatCase{1.5, kIn, kNone, 4, true, true, "1.5 inches"},
                      FormatCase{0, kIn, kNone, 4, true, true, "0 inches"},
                      FormatCase{50, kPercent, kNone, -1, false, true, "50%"},
                      FormatCase{50, kPercent, kNone, -1, true, true, "50 percent"},
                      FormatCase{0.99999, kIn, kNone, 3, true, true, "1 inch"},
                      FormatCase{2.5, kMm, kNone, -1, false, false, "2.5"},
                      FormatCase{300, kDpi, kNone, 0, false, true, "300 dpi"},
                      FormatCase{1, kDpi, kNone, 0, true, true, "1 dot per inch"},
                      FormatCase{6, kPica, kNone, 2, false, true, "6 picas"},
                      FormatCase{12, QUnit(3, 0), kNone, 2, false, true, "12"},
                      FormatCase{1.5e20, kMm, kNone, -1, false, true, "1.5e+20 mm"},
                      FormatCase{2e20, kMm, kNone, -1, false, true, "2e+20 mm"},
                      FormatCase{INFINITY, kMm, kNone, -1, false, true, "inf mm"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return TestCaseName(info.index, info.param.expected); });

TEST_F(TextSettings, InvalidQuantityFormatsEmpty)
{
    Quantity q(2, kIn);
    // Inches times inches is not a valid quantity. Formatting it still returns true and empties
    // the string that held "x".
    q *= Quantity(3, kIn);
    std::string out = "x";
    EXPECT_TRUE(FormatQuantity(q, out, false, kNone, true, 2, false));
    EXPECT_EQ(out, "");
    EXPECT_EQ(q.ToString(), "");
}

TEST_F(TextSettings, ConvenienceForms)
{
    Quantity q(25.4, kMm);
    EXPECT_EQ(q.ToString(), "25.4 mm");
    // A bool argument decides whether the unit is written; a unit argument converts first, so 25.4
    // mm becomes "1 in".
    EXPECT_EQ(q.ToString(false), "25.4");
    EXPECT_EQ(q.ToString(kIn), "1 in");
    std::string s;
    q.Format(s, true, true);
    EXPECT_EQ(s, "25.4 millimeters");
    std::wstring w;
    // 25.4 mm is 2.54 cm, which one decimal cuts to 2.5.
    q.FormatWide(w, kCm, 1, true, false);
    EXPECT_EQ(w, L"2.5 cm");
}

TEST_F(TextSettings, RoundTripsInEveryUnit)
{
    for (const QUnit& unit : UnitNames::Instance().GetNamedUnits()) {
        // These values have an exact binary form and at most three decimals, so a precision of 6
        // loses nothing. 1.0 brings out the singular names and the others the plurals. With 24
        // named units, five values and two name lengths this makes 240 round trips for each
        // character width.
        for (double value : {0.0, 1.0, 2.5, 1234.125, -7.75}) {
            for (bool longNames : {false, true}) {
                Quantity q(value, unit);
                std::string text;
                FormatQuantity(q, text, false, kNone, true, 6, longNames);
                // The default is kNone, so the unit can come only from the text.
                Quantity back(text, kNone);
                EXPECT_TRUE(back.IsValid()) << text;
                EXPECT_EQ(back.GetUnit(), unit) << text;
                EXPECT_DOUBLE_EQ(back.GetValue(), value) << text;
                std::wstring wtext;
                FormatQuantity(q, wtext, true, kNone, true, 6, longNames);
                Quantity wback(wtext, kNone);
                EXPECT_EQ(wback.GetUnit(), unit);
                EXPECT_DOUBLE_EQ(wback.GetValue(), value);
            }
        }
    }
}

TEST_F(TextSettings, LocaleDecimalMarkRoundTrips)
{
    Quantity::SetLocale(CommaLocale());
    Quantity q(12.5, kMm);
    std::string text;
    // The third argument asks for localised text; only then does the comma appear.
    FormatQuantity(q, text, true, kNone, true, 2, false);
    EXPECT_EQ(text, "12,5 mm");
    Quantity back(text, kNone);
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetValue(), 12.5);
    EXPECT_EQ(back.GetUnit(), kMm);
    // the point is still read
    Quantity point("0.75 in", kNone);
    EXPECT_EQ(point.GetValue(), 0.75);
    std::wstring wide;
    q.FormatWide(wide, kCm, 3, true, false);
    EXPECT_EQ(wide, L"1,25 cm");
    Quantity wback(wide, kNone);
    EXPECT_EQ(wback.GetValue(), 1.25);
    EXPECT_EQ(wback.GetUnit(), kCm);
    // settings texts of a dimension keep the classic point
    Dimension d(1.5, 2.5, kIn);
    // The comma locale is still set here, yet the numbers keep their points.
    EXPECT_EQ(d.ToString("x", true), "1.5x2.5 in");
}

// The comma is a decimal mark only under a locale that says so. Here the text must fail as a whole
// rather than be read as 1 or as 15.
TEST_F(TextSettings, ClassicLocaleReadsNoComma)
{
    double value = 0;
    QUnit unit;
    EXPECT_FALSE(ParseQuantity(std::string("1,5 mm"), value, unit, kNone));
}

TEST_F(TextSettings, EnglishNamesAndLookUp)
{
    UnitNames& names = UnitNames::Instance();
    EXPECT_EQ(names.GetEnglishName(kIn, 1, true), "inch");
    EXPECT_EQ(names.GetEnglishName(kIn, 2, true), "inches");
    // The short name "in" serves each count, whereas the short name of the pica still has a
    // plural.
    EXPECT_EQ(names.GetEnglishName(kIn, 0, false), "in");
    EXPECT_EQ(names.GetEnglishName(kPica, 1, false), "pica");
    EXPECT_EQ(names.GetEnglishPlural(kPica, false), "picas");
    EXPECT_EQ(names.GetEnglishPluralWide(kDpi, true), L"dots per inch");
    EXPECT_EQ(names.GetEnglishName(QUnit(3, 0), 2, true), "");
    QUnit unit;
    EXPECT_TRUE(names.LookUp(std::string("centimetres"), unit));
    EXPECT_EQ(unit, kCm);
    // Look-up ignores case and surrounding blanks. "ppcm" leads to the same unit that the parse
    // table gets from "dpcm".
    EXPECT_TRUE(names.LookUp(std::wstring(L"  PPCM "), unit));
    EXPECT_EQ(unit, QUnit(2, 5));
    EXPECT_FALSE(names.LookUp(std::string("lines"), unit));
    std::wstring name;
    // GetName takes no count and gives the plural as the long form.
    EXPECT_TRUE(kIn.GetName(name, true));
    EXPECT_EQ(name, L"inches");
    EXPECT_TRUE(kIn.GetName(name, false));
    EXPECT_EQ(name, L"in");
    EXPECT_FALSE(kNone.GetName(name, true));
    EXPECT_EQ(names.GetNamedUnits().size(), 24u);
}

// The same name is asked for with changing counts and lengths, and count 1 comes back after 2 and
// 7, so an answer for one count must not be handed out for another.
TEST_F(TextSettings, TranslatedNames)
{
    Quantity::SetTranslator(boost::shared_ptr<Quantity::Translator>(new FrenchTranslator));
    UnitNames& names = UnitNames::Instance();
    std::wstring out;
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 1, out));
    EXPECT_EQ(out, L"pouce");
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 0, out));
    EXPECT_EQ(out, L"pouce");
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 2, out));
    EXPECT_EQ(out, L"pouces");
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 7, out));
    EXPECT_EQ(out, L"pouces");
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 1, out));
    EXPECT_EQ(out, L"pouce");
    EXPECT_TRUE(names.GetTranslatedName(kIn, false, 2, out));
    EXPECT_EQ(out, L"po");
    // the long form for a count whose short form was asked first
    EXPECT_TRUE(names.GetTranslatedName(kIn, true, 3, out));
    EXPECT_EQ(out, L"pouces");
    // no translation: the English name
    EXPECT_TRUE(names.GetTranslatedName(kPt, true, 2, out));
    EXPECT_EQ(out, L"points");
    // a name without a plain narrow form is written in UTF-8
    std::string narrow;
    // The narrow overload returns UTF-8: the letter è, U+00E8, becomes the two bytes C3 A8.
    EXPECT_TRUE(names.GetTranslatedName(kMm, true, 2, narrow));
    EXPECT_EQ(narrow, "millim\xc3\xa8tres");
    EXPECT_TRUE(kIn.GetName(out, true));
    EXPECT_EQ(out, L"pouces");

    Quantity q(2, kIn);
    std::wstring text;
    q.FormatWide(text, kNone, 2, true, true);
    EXPECT_EQ(text, L"2 pouces");
    // ToString stays English under a translator, while FormatWide above is translated.
    EXPECT_EQ(q.ToString(kNone, true), "2 in"); // English
}

TEST_F(TextSettings, TranslatedLookUpInANamedLocale)
{
    Quantity::SetTranslator(boost::shared_ptr<Quantity::Translator>(new FrenchTranslator));
    Quantity::SetLocale(CommaLocale());
    // nothing asked for yet: the parser computes the translated names
    Quantity q(L"2,5 millimètres", kNone);
    EXPECT_TRUE(q.IsValid());
    EXPECT_EQ(q.GetValue(), 2.5);
    EXPECT_EQ(q.GetUnit(), kMm);
    Quantity n("3 pouces", kNone);
    EXPECT_EQ(n.GetUnit(), kIn);
    // The singular after a 3 is accepted, as the parser does not check that the name agrees with
    // the number.
    Quantity u("3 millim\xc3\xa8tre", kNone);
    EXPECT_EQ(u.GetUnit(), kMm);
    // English names are still read while a translator is set.
    Quantity e("3 inches", kNone);
    EXPECT_EQ(e.GetUnit(), kIn);
    Quantity bad("3 bananes", kNone);
    EXPECT_FALSE(bad.IsValid());
}

// The base class is usable as it stands: it hands back the English singular for 1 and the plural
// for 5.
TEST_F(TextSettings, BaseTranslatorIsTheIdentity)
{
    Quantity::SetTranslator(boost::shared_ptr<Quantity::Translator>(new Quantity::Translator));
    std::wstring out;
    EXPECT_TRUE(UnitNames::Instance().GetTranslatedName(kIn, true, 1, out));
    EXPECT_EQ(out, L"inch");
    EXPECT_TRUE(UnitNames::Instance().GetTranslatedName(kIn, true, 5, out));
    EXPECT_EQ(out, L"inches");
    EXPECT_TRUE(kFt.GetName(out, true));
    EXPECT_EQ(out, L"feet");
}

// No name has been asked for since the translator was set, so the threads may all need the French
// names at the same moment.
TEST_F(TextSettings, NamesFromManyThreads)
{
    Quantity::SetTranslator(boost::shared_ptr<Quantity::Translator>(new FrenchTranslator));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Whole numbers from 0 to 42, so precision 0 loses nothing and the value must come
                // back exactly. The loop variable t is captured by value because the main thread
                // goes on changing it.
                Quantity q(double(i % 40 + t), kIn);
                std::wstring text;
                q.FormatWide(text, kNone, 0, true, true);
                Quantity back(text, kNone);
                if (back.GetUnit() != kIn || back.GetValue() != q.GetValue())
                    ++bad;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(TextSettings, DimensionTexts)
{
    Dimension a(16, 20, kIn);
    // A unit common to both parts is written once, at the end; parts with different units each
    // carry their own.
    EXPECT_EQ(a.ToString("x", true), "16x20 in");
    Dimension b(320, kMm, 18, kIn);
    EXPECT_EQ(b.ToString("x", true), "320 mmx18 in");
    EXPECT_EQ(a.ToString("x", false), "16x20");

    Dimension pa, pb;
    // The first number has no unit of its own and takes the inches given after the second.
    EXPECT_TRUE(pa.Parse("16x20 in", "x"));
    EXPECT_TRUE(pa == a);
    EXPECT_EQ(pa.GetHorizontal().GetUnit(), kIn);
    EXPECT_TRUE(pb.Parse("320 mmx18 in", "x"));
    EXPECT_TRUE(pb == b);
    EXPECT_EQ(pb.GetHorizontal().GetUnit(), kMm);
    Dimension pc;
    EXPECT_TRUE(pc.Parse("16 x 20 in"));
    EXPECT_TRUE(pc == a);
    // Neither part names a unit here, so the default applies to both.
    EXPECT_TRUE(pc.Parse("12 x 4", kMm, "x"));
    EXPECT_EQ(pc.GetHorizontal().GetUnit(), kMm);

    // Unlike Quantity::Parse, a failed Dimension::Parse leaves the old content as it was, whether
    // a part is missing, the separator is missing or the unit is unknown.
    Dimension unchanged(1, 2, kIn);
    EXPECT_FALSE(unchanged.Parse("16 x", "x"));
    EXPECT_FALSE(unchanged.Parse("16 20", "x"));
    EXPECT_FALSE(unchanged.Parse("16 x 20 foo", "x"));
    EXPECT_TRUE(unchanged == Dimension(1, 2, kIn));

    // a unit name holding the separator
    Dimension px(16, kPx, 20, kIn);
    const std::string text = px.ToString("x", true);
    EXPECT_EQ(text, "16 pxx20 in");
    Dimension back;
    // In "16 pxx20 in" the first x belongs to "px". Splitting there would leave "16 p", which
    // names no unit, so the parser has to settle on the second x.
    EXPECT_TRUE(back.Parse(text, "x"));
    EXPECT_TRUE(back == px);

    std::string f;
    b.Format(f, " x ", true);
    EXPECT_EQ(f, "320 mm x 18 in");
    // 320 mm / 25.4 = 12.598..., written as 12.6 with two decimals because the trailing zero is
    // dropped.
    b.FormatAs(f, kIn, 2, " by ", true);
    EXPECT_EQ(f, "12.6 by 18 in");
    std::wstring wf;
    // 320 mm are 32 cm, and 18 in * 2.54 = 45.72 cm, cut to 45.7 by the single decimal.
    b.FormatAs(wf, kCm, 1, L" x ", true);
    EXPECT_EQ(wf, L"32 x 45.7 cm");
    EXPECT_EQ(b.ToString(kMm, "x", 0, true), "320x457 mm");
}

} // namespace quantity_text_test
