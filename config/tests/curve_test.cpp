// Linearisation curves: interpolation, fitting of control points, colour
// transfer files and loading through the registry.

#include <cmath>
#include <fstream>
#include <sstream>

#include "config/curve.h"
#include "config/linearization_file.h"
#include "config_test_support.h"
#include "sanitizer_build.h"

// This file's own names: test files are compiled together in batches.
namespace curve_test {

using namespace Velbrook;
using namespace VelbrookTest;

namespace {

// Checks how tables of 256 codes become curves with control points in percent, and how those
// curves come through a text file and the registry. Dense, Ramp and Array build the input: a table
// for SetChannel, or a list of codes and the array line that carries it. In the round trips a
// CurveInfo is written by LinearizationFile, read into a second CurveInfo and compared there as
// codes. The loading tests share the registry of CurveInfo, so a test that expects kLoadedNew
// needs file contents that no earlier test in the process has loaded.
const Quantity::QUnit kPercent(Quantity::Percent);

// Calls f for each code from 0 to 255. The parameter is a plain function pointer, so a lambda
// passed here must not capture anything.
CurveInfo::Table Dense(int (*f)(int))
{
    CurveInfo::Table table;
    for (int i = 0; i < 256; ++i)
        table[i] = f(i);
    return table;
}

// Writes one array definition: the letter C with the values 0 and 1 gives "/Ctransarray [0 1] def"
// and a line end. Neither the count nor the range of the values is checked, which lets the tests
// build arrays that are too short, too long or out of range.
std::string Array(char letter, const std::vector<int>& values)
{
    std::ostringstream out;
    out << '/' << letter << "transarray [";
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? " " : "") << values[i];
    out << "] def\n";
    return out.str();
}

// The process's peak resident size in KiB, -1 when unknown.
long PeakRssKiB()
{
    // Where this file does not exist the stream fails to open, the loop body never runs and the
    // result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is 6 characters long, so the number is parsed from offset 6; atol skips the
        // blanks before it and stops at the unit behind it.
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Spreads 0 to 255 over count values in integer arithmetic. Ramp(256) is the identity, since i *
// 255 / 255 is i; Ramp(257) also ends at 255, but its value at position 255 is 254 (65025 / 256).
// The lower bound of 1 on the divisor keeps Ramp(1) from dividing by zero.
std::vector<int> Ramp(int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(i * 255 / std::max(1, count - 1));
    return v;
}

const char kHead[] = "%% Velbrook Color Transfer file\n%% Version 1.0\n";

// Allows a difference of 2 codes: half a percentage point is 1.275 codes of 255, and rounding
// comes on top. The sizes are compared first because the loop indexes b by the size of a. A failed
// ASSERT leaves just this helper, so the calling test goes on.
void ExpectClose(const std::vector<int>& a, const std::vector<int>& b, const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_LE(std::abs(a[k] - b[k]), 2) << what << " code " << k;
}

// Counts the points whose value is in percent. Grid tones without a set value must not count: for
// an identity table the grid has 13 tones, but the result is 2.
int SetPoints(const CurveInfo::Data& data)
{
    int n = 0;
    for (const auto& p : data.GetPoints())
        n += p.second.GetUnit() == kPercent;
    return n;
}

} // namespace

TEST(MonotonicCubicCurve, EvaluatesInsideAndOutsideItsPoints)
{
    MonotonicCubicCurve line;
    ASSERT_TRUE(line.SetPoints(MonotonicCubicCurve::PointList{{0, 0}, {100, 100}}));
    // Two points give a straight line, and it goes on with the same slope on both sides: 120 gives
    // 120 and -10 gives -10, with no clamping to the range of the points.
    EXPECT_DOUBLE_EQ(50, line.Evaluate(50));
    EXPECT_DOUBLE_EQ(120, line.Evaluate(120));
    EXPECT_DOUBLE_EQ(-10, line.Evaluate(-10));

    MonotonicCubicCurve bent;
    ASSERT_TRUE(bent.SetPoints(MonotonicCubicCurve::PointList{{0, 0}, {50, 80}, {100, 100}}));
    EXPECT_DOUBLE_EQ(80, bent.Evaluate(50));
    // Beyond the last point the slope at the first point continues (1.6).
    EXPECT_DOUBLE_EQ(100 + 1.6 * 50, bent.Evaluate(150));
    // Monotone between the points.
    double previous = -1;
    // Samples each whole tone. Starting from -1 lets the first value, 0, pass the comparison.
    for (int x = 0; x <= 100; ++x) {
        const double y = bent.Evaluate(x);
        EXPECT_GE(y, previous);
        previous = y;
    }

    MonotonicCubicCurve empty;
    // A single point does not make a curve: SetPoints refuses it, and Evaluate then returns 0
    // instead of the 4 of that point.
    EXPECT_FALSE(empty.SetPoints(MonotonicCubicCurve::PointList{{3, 4}}));
    EXPECT_EQ(0, empty.Evaluate(10));
}

TEST(CurveInfo, IdentityTableNeedsOnlyItsEnds)
{
    CurveInfo curve;
    ASSERT_TRUE(curve.SetChannel("Cyan", Dense([](int i) { return i; })));
    auto data = curve.GetChannel("Cyan");
    ASSERT_TRUE(data);
    // The straight line between the two ends already meets the table at each grid tone, so the fit
    // has no reason to add a third point.
    EXPECT_EQ(2, SetPoints(*data));
    EXPECT_EQ(13u, curve.GetGrid().size());
    const std::vector<int> codes = data->ToCodes();
    // Compared without tolerance: for the identity, the way from codes to percent and back must
    // not lose a single code.
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(k, codes[k]);
}

TEST(CurveInfo, KneeTableAddsPointsUntilTheGridFits)
{
    CurveInfo curve;
    // Flat at 0 up to code 127, then a steep rise: 128 gives 255 / 128 = 1, and 255 gives 128 *
    // 255 / 128 = 255. A straight line between the ends would be about 50 percent off in the
    // middle, so the fit must add points.
    auto knee = [](int i) { return i <= 127 ? 0 : (i - 127) * 255 / 128; };
    ASSERT_TRUE(curve.SetChannel("Black", Dense(knee)));
    auto data = curve.GetChannel("Black");
    EXPECT_GT(SetPoints(*data), 2);
    EXPECT_EQ(data->GetPoints().count(Quantity(50.0, kPercent)), 1u);
    // The reference is a curve through all 256 table entries, so the fitted curve is measured
    // against the table itself and not against its own control points.
    MonotonicCubicCurve full;
    MonotonicCubicCurve::PointList all;
    for (int i = 0; i < 256; ++i)
        all.emplace_back(i, knee(i));
    full.SetPoints(all);
    // With all 13 grid tones set there is no tone left at which the fit could add a point, so the
    // bound in the loop is asked for only when fewer are set.
    const bool allSet = SetPoints(*data) == 13;
    for (const Quantity& tone : curve.GetGrid()) {
        // Tones are in percent and the reference works in codes, so the tone is scaled up and the
        // result scaled back: 50 percent is looked up at 127.5, and a code of 51 there would count
        // as 20 percent.
        const double target = full.Evaluate(tone.GetValue() * 255 / 100) * 100 / 255;
        if (!allSet) {
            EXPECT_LE(std::fabs(data->Evaluate(tone.GetValue()) - target), 0.5) << tone.GetValue();
        }
    }
}

TEST(CurveInfo, SparseTablesSetPointsAtTheirOwnTones)
{
    CurveInfo curve;
    ASSERT_TRUE(curve.SetChannel("Cyan", CurveInfo::Table{{0, 0}, {51, 25}, {255, 255}}));
    auto data = curve.GetChannel("Cyan");
    // One point for each table entry, with nothing added between them. Code 51 is 51 * 100 / 255 =
    // 20 percent, and its output 25 is about 9.8 percent, which the curve must meet at that tone.
    EXPECT_EQ(3, SetPoints(*data));
    EXPECT_NEAR(25 * 100.0 / 255, data->Evaluate(20), 1e-9);
}

TEST(CurveInfo, PointsChangeOnlyOnGridTones)
{
    CurveInfo curve;
    curve.SetChannel("Cyan", Dense([](int i) { return i; }));
    auto data = curve.GetChannel("Cyan");
    // 33 percent is not a tone of the grid, so the change is refused; 50 percent is one, and its
    // new value shows at once in Evaluate.
    EXPECT_FALSE(data->SetPoint(Quantity(33.0, kPercent), Quantity(40.0, kPercent)));
    EXPECT_TRUE(data->SetPoint(Quantity(50.0, kPercent), Quantity(70.0, kPercent)));
    EXPECT_DOUBLE_EQ(70, data->Evaluate(50));

    // Copies share the channel data.
    std::unique_ptr<IndexedClassBase> base(curve.Clone());
    // Clone hands out a base class pointer that the caller owns, so the cast is needed to reach
    // the channels. The point is then set through the copy, and the original, which had 70, must
    // show 60.
    auto* copy = dynamic_cast<CurveInfo*>(base.get());
    ASSERT_NE(nullptr, copy);
    copy->GetChannel("Cyan")->SetPoint(Quantity(50.0, kPercent), Quantity(60.0, kPercent));
    EXPECT_DOUBLE_EQ(60, curve.GetChannel("Cyan")->Evaluate(50));
}

TEST(LinearizationFile, WrittenFilesReadBackUnchanged)
{
    CurveInfo curve;
    // The name holds both words that the other reader would trip over, so a writer that let it
    // into the file would do real harm; the check for "%% Name" further down guards against that.
    curve.SetName("TAC 120 transarray");
    curve.SetChannel("Cyan", Dense([](int i) { return i; }));
    // Two tables that are not straight lines: the first bends (128 gives 16384 / 255 = 64), the
    // second rises twice as fast and stays at 255 from code 128 on. Both need fitted points, so
    // they are compared with a tolerance later.
    curve.SetChannel("Black", Dense([](int i) { return i * i / 255; }));
    curve.SetChannel("White", Dense([](int i) { return std::min(255, i * 2); }));
    std::ostringstream out;
    LinearizationFile writer(&curve);
    ASSERT_TRUE(writer.Write(out, nullptr));
    const std::string text = out.str();
    EXPECT_EQ(0u, text.find(kHead));
    // Black is written with the letter V, not K or B, and the reader has to map it back to the
    // same channel name.
    EXPECT_NE(std::string::npos, text.find("%% Color Black\n/Vtransarray [0 "));
    EXPECT_NE(std::string::npos, text.find("Wtransarray exch get 255 exch sub 255 div } setcolortransfer\n"));

    CurveInfo back;
    std::istringstream in(text);
    LinearizationFile reader(&back);
    std::string error;
    ASSERT_TRUE(reader.Read(in, &error)) << error;
    // No name or description lines: the image side's reader of these files
    // takes any line holding "TAC" or "transarray" for its own, so no
    // user text is written into them.
    EXPECT_EQ("", reader.GetName());
    EXPECT_EQ(std::string::npos, text.find("%% Name"));
    EXPECT_EQ(curve.GetChannelNames(), back.GetChannelNames());
    // The control points are a fit of the table: codes agree within the
    // fitting error (half a percentage point) plus rounding.
    for (const std::string& name : curve.GetChannelNames())
        ExpectClose(curve.GetChannel(name)->ToCodes(), back.GetChannel(name)->ToCodes(), name);
    // The identity is held exactly by its two end points, so here no tolerance is granted.
    EXPECT_EQ(curve.GetChannel("Cyan")->ToCodes(), back.GetChannel("Cyan")->ToCodes());
    EXPECT_TRUE(back.IsValid());

    // A channel whose first code is not 0 starts at 0 once read; from then
    // on write and read agree.
    CurveInfo raised;
    // The table starts at 40 and reaches 255 at code 215, so its first code does not survive
    // reading.
    raised.SetChannel("Yellow", Dense([](int i) { return std::min(255, i + 40); }));
    std::ostringstream raisedText;
    ASSERT_TRUE(LinearizationFile(&raised).Write(raisedText, nullptr));
    CurveInfo raisedBack, raisedAgain;
    std::istringstream raisedIn(raisedText.str());
    ASSERT_TRUE(LinearizationFile(&raisedBack).Read(raisedIn, nullptr));
    EXPECT_EQ(0, raisedBack.GetChannel("Yellow")->ToCodes()[0]);
    EXPECT_EQ(255, raisedBack.GetChannel("Yellow")->ToCodes()[255]);
    std::ostringstream raisedText2;
    ASSERT_TRUE(LinearizationFile(&raisedBack).Write(raisedText2, nullptr));
    std::istringstream raisedIn2(raisedText2.str());
    ASSERT_TRUE(LinearizationFile(&raisedAgain).Read(raisedIn2, nullptr));
    // The second reading is compared with the first one and not with the original table, because
    // the first reading has already moved the start to 0.
    ExpectClose(raisedBack.GetChannel("Yellow")->ToCodes(), raisedAgain.GetChannel("Yellow")->ToCodes(), "Yellow");
}

TEST(LinearizationFile, CodesOutsideTheByteRangeAreHeldOnWrite)
{
    CurveInfo curve;
    curve.SetChannel("Magenta", Dense([](int i) { return i; }));
    // 160 percent would be code 408 and -20 percent code -51. The reader refuses codes outside 0
    // to 255, so the successful read below shows that the writer brought both into the range.
    curve.GetChannel("Magenta")->SetPoint(Quantity(50.0, kPercent), Quantity(160.0, kPercent));
    curve.GetChannel("Magenta")->SetPoint(Quantity(0.0, kPercent), Quantity(-20.0, kPercent));
    std::ostringstream out;
    ASSERT_TRUE(LinearizationFile(&curve).Write(out, nullptr));
    CurveInfo back;
    std::istringstream in(out.str());
    std::string error;
    ASSERT_TRUE(LinearizationFile(&back).Read(in, &error)) << error;
    const std::vector<int> codes = back.GetChannel("Magenta")->ToCodes();
    EXPECT_EQ(255, codes[128]);
}

TEST(LinearizationFile, ReaderAcceptsTheLooseForms)
{
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::vector<std::string> channels;
    };
    // Spreads the 256 values over several lines: the first break comes after 127, the next after
    // 128 and then after each further multiple of 16. There is also no blank before the bracket,
    // unlike in the lines that Array makes.
    std::string split = "/Ctransarray[0";
    for (int i = 1; i < 128; ++i)
        split += " " + std::to_string(i);
    split += "\n";
    for (int i = 128; i < 256; ++i)
        split += std::to_string(i) + (i % 16 == 0 ? "\n" : " ");
    split += "] def\n";
    // The expected name "Dark shirt " ends in a blank because the carriage return before the line
    // end is turned into one and not removed. 255 values are still enough for a channel, while the
    // test of malformed files shows 254 refused. A letter that comes twice keeps its first place
    // in the channel list.
    const Case cases[] = {
        {"no header lines at all", Array('C', Ramp(256)), "", {"Cyan"}},
        {"array over several lines", std::string(kHead) + split, "", {"Cyan"}},
        {"257 values", std::string(kHead) + Array('M', Ramp(257)), "", {"Magenta"}},
        {"255 values", std::string(kHead) + Array('Y', Ramp(255)), "", {"Yellow"}},
        {"name with carriage returns", "%% Velbrook Color Transfer Linearization file\r\n%% Version 2\r\n"
                                       "%% Name Dark shirt\r\n%% Color Black\r\n" + Array('V', Ramp(256)),
         "Dark shirt ", {"Black"}},
        {"same letter twice", std::string(kHead) + Array('C', Ramp(256)) + Array('W', Ramp(256)) +
                                  Array('C', std::vector<int>(256, 7)),
         "", {"Cyan", "White"}},
        {"procedures and blank lines", std::string(kHead) + "\n" + Array('C', Ramp(256)) +
                                           "{ 255 mul cvi 255 exch sub Ctransarray exch get 255 exch sub 255 div }"
                                           " setcolortransfer\n",
         "", {"Cyan"}},
    };
    for (const Case& c : cases) {
        CurveInfo curve;
        LinearizationFile file(&curve);
        std::istringstream in(c.text);
        std::string error;
        EXPECT_TRUE(file.Read(in, &error)) << c.what << ": " << error;
        EXPECT_EQ(c.name, file.GetName()) << c.what;
        EXPECT_EQ(c.channels, curve.GetChannelNames()) << c.what;
    }
    // The second array of a letter replaced the first.
    CurveInfo curve;
    // Index 5 is the case with the same letter twice; a new row placed before it would shift this
    // number.
    std::istringstream in(cases[5].text);
    ASSERT_TRUE(LinearizationFile(&curve).Read(in, nullptr));
    // The first array would give 255 here, the second is 7 throughout.
    EXPECT_EQ(7, curve.GetChannel("Cyan")->ToCodes()[255]);
}

TEST(LinearizationFile, MalformedFilesAreRefusedWithTheirMessage)
{
    std::vector<int> bad = Ramp(256);
    bad[10] = 300;
    std::vector<int> negative = Ramp(256);
    negative[3] = -1;
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // An empty expected error means that the file is refused without a message, as with 254 values
    // or with words in the array. An array that never closes, or has no opening bracket, does not
    // count as a colour at all. Black's letter is V, so K is unknown.
    const Case cases[] = {
        {"empty file", "", "No colors found\n"},
        {"procedures only", std::string(kHead) + "{ 255 mul cvi } setcolortransfer\n", "No colors found\n"},
        {"colour before the header", "%% Version 1.0\n%% Color Cyan\n" + Array('C', Ramp(256)),
         "Name and version header items not found\n"},
        {"colour before the version", "%% Velbrook Color Transfer file\n%% Color Cyan\n" + Array('C', Ramp(256)),
         "Name and version header items not found\n"},
        {"unknown letter", std::string(kHead) + Array('K', Ramp(256)), "Unrecognized transfer color \"/Ktransarray\"\n"},
        {"value too large", std::string(kHead) + "%% Color Cyan\n" + Array('C', bad),
         "Invalid value (300) in \"Cyan\"transarray\n"},
        {"value 256, the first above the range", std::string(kHead) + "%% Color Cyan\n" + Array('C', [] {
             std::vector<int> v = Ramp(256);
             v[255] = 256;
             return v;
         }()),
         "Invalid value (256) in \"Cyan\"transarray\n"},
        {"negative value", std::string(kHead) + Array('W', negative), "Invalid value (-1) in \"White\"transarray\n"},
        {"too few values", std::string(kHead) + Array('C', Ramp(254)), ""},
        {"words in the array", std::string(kHead) + "/Ctransarray [0 1 two 3] def\n", ""},
        {"array cut by the end", std::string(kHead) + "/Ctransarray [0 1 2 3\n4 5\n", "No colors found\n"},
        {"no opening bracket", std::string(kHead) + "/Ctransarray\n", "No colors found\n"},
    };
    for (const Case& c : cases) {
        CurveInfo curve;
        LinearizationFile file(&curve);
        std::istringstream in(c.text);
        std::string error;
        EXPECT_FALSE(file.Read(in, &error)) << c.what;
        // The text is compared in full, with its line end, and the string starts empty, so a
        // message written where none is expected fails as well.
        EXPECT_EQ(c.error, error) << c.what;
    }
}

// 255 is the last value in the range; 256 (above) is refused.
TEST(LinearizationFile, ValueRangeEndsAt255)
{
    std::vector<int> top(256, 255);
    CurveInfo curve;
    std::istringstream in(std::string(kHead) + Array('C', top));
    std::string error;
    ASSERT_TRUE(LinearizationFile(&curve).Read(in, &error)) << error;
    EXPECT_EQ(std::vector<std::string>{"Cyan"}, curve.GetChannelNames());
}

// A line holding millions of values: the first 256 are taken, the rest of
// the line is skipped without being taken apart (values far above the
// range after the 256th do not matter), and the reader's memory stays small.
TEST(LinearizationFile, AVeryLongArrayLineKeepsItsFirst256Values)
{
    std::string text = std::string(kHead) + "%% Color Cyan\n/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        text += std::to_string(i) + " ";
    // Each of the two million values takes 8 characters, 16,000,000 in all. Reserving them at once
    // avoids regrowing the string, where the old and the new buffer exist together and would lift
    // the peak before it is first measured, hiding memory that the reader uses.
    text.reserve(text.size() + 8u * 2000000u + 64);
    for (int i = 0; i < 2000000; ++i)
        text += "9999999 ";
    // Another colour follows the long line, so skipping must end at the line end and not swallow
    // what comes after it.
    text += "] def\n%% Color Black\n" + Array('V', std::vector<int>(256, 40));
    std::istringstream in(text);
    // The stream holds its own copy of the text; swapping with an empty temporary gives the
    // storage of the first one back, which clear() need not do.
    std::string().swap(text);
    const long before = PeakRssKiB();
    CurveInfo curve;
    std::string error;
    ASSERT_TRUE(LinearizationFile(&curve).Read(in, &error)) << error;
    // The same channels as a file holding just those 256 values.
    CurveInfo same;
    std::istringstream sameIn(std::string(kHead) + "%% Color Cyan\n" + Array('C', Ramp(256)) + "%% Color Black\n" +
                              Array('V', std::vector<int>(256, 40)));
    ASSERT_TRUE(LinearizationFile(&same).Read(sameIn, nullptr));
    EXPECT_EQ(curve.GetChannelNames(), same.GetChannelNames());
    EXPECT_EQ(curve.GetChannel("Cyan")->ToCodes(), same.GetChannel("Cyan")->ToCodes());
    EXPECT_EQ(curve.GetChannel("Black")->ToCodes(), same.GetChannel("Black")->ToCodes());
    // Every value as a string would take hundreds of megabytes; the line
    // itself is 16 MB and already counted before. (A sanitizer's shadow
    // memory for what the reader touches counts too: plain builds only.)
    if (before > 0 && !kSanitizedBuild) {
        // The peak never goes down, so the difference is what the reader added above the earlier
        // peak. The limit is 32 MiB, counted in KiB.
        EXPECT_LT(PeakRssKiB() - before, 32 * 1024);
    }
}

TEST(LinearizationFile, WriterRefusesChannelsWithoutALetter)
{
    CurveInfo curve;
    curve.SetChannel("Orange", Dense([](int i) { return i; }));
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(LinearizationFile(&curve).Write(out, &error));
    // Unlike the messages of the reader, this one ends without a line end.
    EXPECT_EQ("Can't handle color \"Orange\"", error);
}

TEST(CurveInfo, CurveFilesLoadOnceThroughTheRegistry)
{
    ScratchFolder folder;
    const std::string text = std::string(kHead) + "%% Name Light shirt\n%% Description For white shirts\n" +
                             "%% Color Cyan\n" + Array('C', Ramp(256)) + "%% Color Black\n" +
                             Array('V', std::vector<int>(256, 12));
    WriteText(folder / "light.lin", text);
    // The same bytes under another path; the registry is expected to recognise them by content.
    WriteText(folder / "other/light copy.lin", text);
    WriteText(folder / "broken.lin", std::string(kHead) + Array('C', Ramp(10)));
    WriteText(folder / "notes.txt", "not a curve");

    CurveInfoPtr curve, again, copy;
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(folder / "light.lin", curve));
    EXPECT_EQ("Light shirt", curve->GetName());
    EXPECT_EQ("For white shirts", curve->GetDescription());
    EXPECT_EQ(12, curve->GetMaximum());
    EXPECT_TRUE(curve->IsValid());
    // Input 0 maps to 12: the curve still starts at 0 percent.
    EXPECT_DOUBLE_EQ(0, curve->GetChannel("Black")->Evaluate(0));
    EXPECT_EQ(kLoadedKnown, CurveInfo::LoadFile(folder / "light.lin", again));
    EXPECT_EQ(curve, again);
    EXPECT_EQ(kLoadedKnown, CurveInfo::LoadFile(folder / "other/light copy.lin", copy));
    EXPECT_EQ(curve, copy);

    SourceDirectory request;
    request.directory = folder.Path();
    CurveInfo::Prototype().AddDefaultPatterns(request);
    ASSERT_EQ(std::vector<std::string>{"*.lin"}, request.patterns);
    IndexedClassBase::LoadList list;
    // Subfolders are not entered, the text file does not match the pattern and the broken curve
    // fails, so one file is left. It is already registered and still counts.
    EXPECT_EQ(1u, CurveInfo::LoadDirectory(CurveInfo::Prototype(), request, &list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(curve, list[0].second);

    CurveInfoPtr found;
    // The extra "." makes another spelling of the path, which must lead to the object already
    // loaded.
    EXPECT_TRUE(CurveInfo::FindOrLoad(folder / "." / "light.lin", found));
    EXPECT_EQ(curve, found);
    EXPECT_FALSE(CurveInfo::FindOrLoad(folder / "broken.lin", found));
}

TEST(CurveInfo, CurvesWithTheSameNameInTheirFilesAreBothRegistered)
{
    ScratchFolder folder;
    WriteText(folder / "a.lin", std::string(kHead) + "%% Name Twin\n" + Array('C', Ramp(256)));
    // The letter differs, so the bytes differ; identical files would give one object, and the
    // second load would report kLoadedKnown.
    WriteText(folder / "b.lin", std::string(kHead) + "%% Name Twin\n" + Array('M', Ramp(256)));
    CurveInfoPtr a, b, found;
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(folder / "a.lin", a));
    ASSERT_EQ(kLoadedNew, CurveInfo::LoadFile(folder / "b.lin", b));
    // The parser's name is taken as it is; the newer object wins the look-up.
    EXPECT_EQ("Twin", a->GetName());
    EXPECT_EQ("Twin", b->GetName());
    ASSERT_TRUE(CurveInfo::FindByName("Twin", found));
    EXPECT_EQ(b, found);
}

} // namespace curve_test
