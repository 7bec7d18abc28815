// Head-image job files: the layout written (parsed back byte by byte), the
// failures that leave no file, and the reader.
#include "image/headimage.h"
#include "image/formats.h"
#include "image/halftone.h"
#include "image/image_io.h"
#include "image/operations.h"
#include "image/threshold_arrays.h"
#include "jobsettings/job_settings.h"

#include "image_test_util.h"
#include "op_fixture.h"
#include "writer_test_support.h"

#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <sys/resource.h>

// This file's own names: test files are compiled together in batches.
namespace headimage_test {

using namespace OpTest;
using namespace WriterTest;

namespace {

// A data folder with one 2 x 2 threshold array (40, 100 / 160, 220).
struct DataFolder {
    DataFolder() { dir.Write("halftones.data", "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n"); }
    std::wstring Path() const { return WidenPath(boost::filesystem::path(dir.File("x")).parent_path().string()); }
    ImageTest::TempDir dir;
};

// The values stay as text, and data holds the rows interleaved by colour: row 0 of each colour in
// turn, then row 1. The number of colours therefore decides where a row begins.
struct ParsedLayer {
    std::string header;                     // text up to the first zero byte
    std::map<std::string, std::string> values;
    std::vector<std::string> colours;
    std::string data;
};

// The three members follow the order of the file. The preview is empty when the header gives its
// size as 0.
struct ParsedFile {
    std::string global;
    std::string preview;
    std::vector<ParsedLayer> layers;
};

// Finds the first element with this tag and returns an empty string if either end is missing. The
// 2 added to the tag's length stands for the angle brackets. A missing number thus makes
// std::stoul throw in the callers.
std::string Between(const std::string& text, const std::string& tag)
{
    const std::size_t a = text.find("<" + tag + ">");
    const std::size_t b = text.find("</" + tag + ">", a);
    if (a == std::string::npos || b == std::string::npos)
        return "";
    return text.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

// Parses a file the way the swath generator and the back-ends do, checking
// every block size and padding on the way.
ParsedFile Parse(const std::string& bytes)
{
    ParsedFile f;
    const std::string end = "</hif-globalheader>";
    const std::size_t g = bytes.find(end);
    EXPECT_NE(g, std::string::npos);
    f.global = bytes.substr(0, g + end.size());
    // Nothing but this number marks where the preview ends and the first layer starts, so it has
    // to be read before the layers can be found.
    const std::size_t previewSize = std::stoul(Between(f.global, "previewsize"));
    std::size_t pos = f.global.size();
    f.preview = bytes.substr(pos, previewSize);
    pos += previewSize;
    while (pos < bytes.size()) {
        // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which
        // a function returning ParsedFile does not allow.
        EXPECT_GE(bytes.size() - pos, kLayerHeaderBlock);
        ParsedLayer l;
        const std::string block = bytes.substr(pos, kLayerHeaderBlock);
        // The text ends at the first zero byte. It must be shorter than the block, and the rest of
        // the block must be zeros, as the next two checks require.
        l.header = block.substr(0, block.find('\0'));
        EXPECT_LT(l.header.size(), kLayerHeaderBlock);
        EXPECT_EQ(block.find_first_not_of('\0', l.header.size()), std::string::npos) << "padding not zero";
        for (const char* k : {"hdots", "vdots", "bitsperpixel", "passes", "hdpi", "vdpi", "direction"})
            l.values[k] = Between(l.header, k);
        // The colour element occurs once per colour and Between finds just the first, so the
        // header is searched line by line. The order of the lines is the order of the rows in the
        // data.
        std::istringstream lines(l.header);
        for (std::string line; std::getline(lines, line);)
            if (line.find("<color>") != std::string::npos)
                l.colours.push_back(Between(line, "color"));
        const std::size_t hd = std::stoul(l.values["hdots"]), vd = std::stoul(l.values["vdots"]),
                          bits = std::stoul(l.values["bitsperpixel"]);
        // Rows are padded to whole bytes: 10 dots at 2 bits are 20 bits, so 3 bytes, and 130 rows
        // of four colours take 130 * 4 * 3 = 1560 bytes.
        const std::size_t size = vd * l.colours.size() * ((bits * hd + 7) / 8);
        pos += kLayerHeaderBlock;
        EXPECT_LE(pos + size, bytes.size());
        l.data = bytes.substr(pos, size);
        pos += size;
        f.layers.push_back(l);
    }
    // The last layer must end exactly at the end of the file, with no bytes left over or lacking.
    EXPECT_EQ(pos, bytes.size());
    return f;
}

// Drops of colour c of a layer at each level, counted from its data.
DotCounts Count(const ParsedLayer& l, std::size_t c)
{
    // Walks over hdots and not over whole bytes, so the padding bits at the end of a row are not
    // counted as dots of level 0.
    const std::size_t hd = std::stoul(l.values.at("hdots")), vd = std::stoul(l.values.at("vdots"));
    const int bits = std::stoi(l.values.at("bitsperpixel"));
    const std::size_t rb = (bits * hd + 7) / 8;
    DotCounts d;
    for (std::size_t y = 0; y < vd; ++y) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(l.data.data()) + (y * l.colours.size() + c) * rb;
        for (std::size_t x = 0; x < hd; ++x) {
            // The dots are packed from the high bits down. The level then serves as an index from
            // Level0 on, so a level of 2 adds to Level2.
            const int level = bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
            (&d.Level0)[level]++;
        }
    }
    return d;
}

// Returns one count line without its line feed, or an empty string if there is none. The search
// begins at the ink usage block, and nth skips earlier lines of the same name. Names are
// case-sensitive, so "white" and "White" are different lines.
std::string CountLine(const std::string& header, const std::string& name, std::size_t nth = 0)
{
    std::size_t p = header.find("<inkusage>");
    for (std::size_t i = 0; i <= nth; ++i)
        p = header.find("<" + name + " zero=", p + 1);
    return p == std::string::npos ? "" : header.substr(p, header.find('\n', p) - p);
}

// Builds the text in the very form CountLine returns, so that the two can be compared as strings.
std::string Expected(const std::string& name, const DotCounts& d)
{
    return "<" + name + " zero=\"" + std::to_string(d.Level0) + "\" one=\"" + std::to_string(d.Level1) +
           "\" two=\"" + std::to_string(d.Level2) + "\" three=\"" + std::to_string(d.Level3) + "\" />";
}

// Each test gets a fresh fixture: Make fills the document, Save writes it to out, and the test
// parses the file or reads the log. Tests that loop over cases assign a new ImageAPI to doc before
// calling Make again, so no states or extras carry over.
struct HeadImageFile : ::testing::Test {
    // The formats must be registered before Save or Load can find the handler for the file.
    void SetUp() override { RegisterImageFormats(); }
    // Colour and white get different passes and vertical resolutions, and white alone is set
    // bidirectional here, so a layer's header shows which mode it took its values from. The job
    // name holds characters that must be escaped.
    void Make(PixelType type, int w, int h, std::int32_t parts, int scale = 1, int depth = 2)
    {
        doc.mDataFolder = data.Path();
        doc.mJobName = "A&B <x>";
        doc.mPlatenSize = Inches(16, 18);
        doc.mOffset = Inches(1.5, 2);
        doc.mColorResolution = Dpi(600, 1200);
        doc.mWhiteResolution = Dpi(600, 600);
        doc.mColorPasses = 8;
        doc.mWhitePasses = 4;
        doc.mWhiteBidirectional = true;
        Fill(doc, type, w, h, 600, parts);
        auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
        // 1, 2 and 32 are Color, Underbase and Highlight; those the document lacks are skipped.
        // Scale and depth are only noted on the parts here, and the dots are made while saving
        // unless a test screens the parts first.
        for (std::int32_t k : {1, 2, 32})
            if (auto p = cls->GetPart(k)) {
                p->SetScreeningScale(scale);
                p->SetHalftoneDepth(depth);
            }
    }
    std::shared_ptr<Part> PrintPart(std::int32_t kind)
    {
        return doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(kind);
    }
    bool Save(const Metadata& options, std::int32_t layerMask)
    {
        return doc.Save(WidenPath(out), options, Class::Print, layerMask);
    }
    DataFolder data;
    ImageTest::TempDir dir;
    // Built from dir, which therefore has to be declared before it.
    std::string out = dir.File("job.hif");
    ImageAPI doc;
    ImageTest::LogCapture log;
};

Metadata Options(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    Metadata m;
    for (const auto& e : entries)
        m[e.first].SetString(e.second);
    return m;
}

// Colour c of a parsed layer as one plane (its rows one after the other).
std::string PlaneOf(const ParsedLayer& l, std::size_t c)
{
    // Undoes the interleaving of one colour. With four colours and rows of 3 bytes, row 2 of
    // colour 1 starts at (2 * 4 + 1) * 3 = 27.
    const std::size_t hd = std::stoul(l.values.at("hdots")), vd = std::stoul(l.values.at("vdots"));
    const std::size_t rb = (std::stoul(l.values.at("bitsperpixel")) * hd + 7) / 8;
    std::string plane;
    for (std::size_t y = 0; y < vd; ++y)
        plane += l.data.substr((y * l.colours.size() + c) * rb, rb);
    return plane;
}

} // namespace

TEST_F(HeadImageFile, GlobalHeaderLinesInOrderAndLayersFollowDirectly)
{
    // At 600 dpi, 10 x 130 pixels are 0.0166667 x 0.216667 inches, the sizes expected in the
    // header below.
    Make(kCmyk8, 10, 130, Part::Color);
    ASSERT_TRUE(Save(Metadata(), 17)) << log.All();
    const std::string bytes = ImageTest::ReadFile(out);
    const ParsedFile f = Parse(bytes);
    const std::string expected =
        "<hif-globalheader>\n<imagename>A&amp;B &lt;x&gt;</imagename>\n<version>7.1</version>\n"
        "<hinches>0.0166667</hinches>\n<vinches>0.216667</vinches>\n<xoffset>1.5</xoffset>\n<yoffset>2</yoffset>\n"
        "<copies>\n<hcopies>1</hcopies>\n<vcopies>1</vcopies>\n<hcopygap>0.0</hcopygap>\n<vcopygap>0.0</vcopygap>\n"
        "</copies>\n<media>\n<mediawidth>16</mediawidth>\n<mediaheight>18</mediaheight>\n"
        "<mediathickness>0.05</mediathickness>\n</media>\n<previewsize>0</previewsize>\n<extras>\n"
        "<ripproductstring>Velbrook Zentro Driver</ripproductstring>\n<ripdriverversion>1.0</ripdriverversion>\n"
        "<targetprinter>any</targetprinter>\n</extras>\n</hif-globalheader>";
    EXPECT_EQ(f.global, expected);
    ASSERT_EQ(f.layers.size(), 1u);
    // The global header has no padding: with a preview size of 0, the first layer begins right
    // after its closing tag.
    EXPECT_EQ(bytes.compare(f.global.size(), 9, "<header>\n"), 0);
    // A missing linearisation file is worth a warning but does not stop the save.
    EXPECT_TRUE(log.Contains("Warning: No linearization file specified"));
}

// Compares the file's rows with a plane screened in one go, so an offset error where two bands
// meet would show. The counts are checked three ways: in the data, in the header and in the part's
// coverage.
TEST_F(HeadImageFile, ColourLayerIsScreenedInBandsAndCountsAreTheDropsInTheData)
{
    Make(kCmyk8, 10, 130, Part::Color, 1, 2);
    ASSERT_TRUE(Save(Metadata(), 17)) << log.All();
    const ParsedFile f = Parse(ImageTest::ReadFile(out));
    ASSERT_EQ(f.layers.size(), 1u);
    const ParsedLayer& l = f.layers[0];
    EXPECT_EQ(l.colours, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    EXPECT_EQ(l.values.at("bitsperpixel"), "2");
    EXPECT_EQ(l.values.at("vdots"), "130");
    EXPECT_EQ(l.values.at("passes"), "8");
    EXPECT_EQ(l.values.at("hdpi"), "600");
    EXPECT_EQ(l.values.at("vdpi"), "1200");
    EXPECT_EQ(l.values.at("direction"), "unidirectional");
    // In this file the colour layer carries no image name; ImageNamesWithoutControlCharacters
    // finds it in the header of a separate white layer.
    EXPECT_EQ(l.header.find("<imagename>"), std::string::npos);
    EXPECT_NE(l.header.find("  </extras>\n  <previewsize>0</previewsize>\n</header>"), std::string::npos);
    EXPECT_NE(l.header.find("  <media>\n    <mediawidth>16</mediawidth>\n    <mediaheight>18</mediaheight>\n  </media>\n"),
              std::string::npos);

    // Channel 0 equals the whole plane screened at once.
    auto color = PrintPart(Part::Color);
    ThresholdList list;
    ReadThresholdArrays(data.dir.File("halftones.data"), list);
    // 10 dots at 2 bits need 3 bytes a row, for 130 rows.
    std::vector<std::uint8_t> plane(3 * 130);
    DotCounts ref;
    // Uses the scale of 1 and the depth of 2 that Make put on the part; a different pair would
    // give another bitmap.
    ScreenPlane(list[0], SourceOf(color->GetPixels()), 0, 0, 0, 1, 2, PlaneBitmap{plane.data(), 3, 130}, ref);
    // One line of dots takes 12 bytes, 3 for each of four colours, and channel 0 comes first.
    for (std::size_t y = 0; y < 130; ++y)
        ASSERT_EQ(l.data.substr(y * 12, 3), std::string(plane.begin() + y * 3, plane.begin() + y * 3 + 3)) << y;

    std::vector<std::int64_t> coverage;
    // Saving also writes the counts back to the document's part, four per channel, so entry 4 * c
    // + 1 is the number of level 1 drops.
    ASSERT_TRUE(color->TryGetIntList("InkCoverage", coverage));
    ASSERT_EQ(coverage.size(), 16u);
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (std::size_t c = 0; c < 4; ++c) {
        const DotCounts d = Count(l, c);
        EXPECT_EQ(CountLine(l.header, names[c]), Expected(names[c], d));
        EXPECT_EQ(coverage[4 * c + 1], std::int64_t(d.Level1));
    }
    // The patched block keeps the placeholder's length: spaces follow.
    EXPECT_NE(l.header.find("    </inkusage>      "), std::string::npos);
}

// Shows which parts share a layer and in what order the layers come. An underbase with its own
// layer goes before the colours, a highlight with its own layer after them.
TEST_F(HeadImageFile, LayerSetsByOptionsAndMasks)
{
    struct Case {
        PixelType type;
        std::int32_t parts, mask;
        std::vector<std::pair<const char*, const char*>> options;
        std::vector<std::vector<std::string>> colours; // per layer
        // 8 is the colour mode and 4 the white mode. A highlight layer of its own takes the colour
        // passes, an underbase layer the white ones.
        std::vector<std::string> passes;
    };
    // Mask 305 is 256 + 32 + 16 + 1 and lacks the 2, yet the underbase is written when the
    // document has one. The highlight joins the colours unless told otherwise. "True" turns
    // interleaving on, while "Yes" does not. A white part saved alone is named "White", but
    // "white" as a layer beside the colours.
    const std::vector<Case> cases = {
        {kCmyk8, 1 | 2 | 32, 305, {}, {{"white"}, {"Cyan", "Magenta", "Yellow", "Black", "White"}}, {"4", "8"}},
        {kCmyk8, 1 | 2 | 32, 305, {{"interleavefgwhite", "false"}},
         {{"white"}, {"Cyan", "Magenta", "Yellow", "Black"}, {"white"}}, {"4", "8", "8"}},
        {kCmyk8, 1 | 2, 19, {{"interleavebgwhite", "True"}}, {{"Cyan", "Magenta", "Yellow", "Black", "White"}}, {"8"}},
        {kCmyk8, 1 | 2, 19, {{"interleavebgwhite", "Yes"}}, {{"white"}, {"Cyan", "Magenta", "Yellow", "Black"}}, {"4", "8"}},
        // A grey or RGB colour layer has no room for white: own layers.
        {kRgb8, 1 | 32, 305, {}, {{"Red", "Green", "Blue"}, {"white"}}, {"8", "8"}},
        {kGray8, 1 | 32, 305, {}, {{"Black"}, {"white"}}, {"8", "8"}},
        {kGray8, 1 | 2, 18, {}, {{"White"}}, {"4"}},
        {kGray8, 1 | 32, 288, {}, {{"White"}}, {"8"}},
    };
    for (const Case& c : cases) {
        doc = ImageAPI();
        Make(c.type, 9, 5, c.parts);
        Metadata options;
        for (const auto& o : c.options)
            options[o.first].SetString(o.second);
        ASSERT_TRUE(Save(options, c.mask)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        // Fatal, because the loop below indexes the expected lists by layer.
        ASSERT_EQ(f.layers.size(), c.colours.size()) << c.mask;
        for (std::size_t i = 0; i < f.layers.size(); ++i) {
            EXPECT_EQ(f.layers[i].colours, c.colours[i]) << c.mask << " layer " << i;
            EXPECT_EQ(f.layers[i].values.at("passes"), c.passes[i]) << c.mask << " layer " << i;
            for (std::size_t k = 0; k < f.layers[i].colours.size(); ++k) {
                const bool white = f.layers[i].colours.size() == 1 && f.layers[i].colours[0] == "white";
                const std::string name = white ? "white" : f.layers[i].colours[k];
                EXPECT_EQ(CountLine(f.layers[i].header, name), Expected(name, Count(f.layers[i], k)));
            }
        }
    }
}

// The highlight saved alone mixes two modes: passes and vertical resolution come from the colour
// settings, the direction from the white ones. Make sets the two modes apart, so each value shows
// its source.
TEST_F(HeadImageFile, MaskOf288TakesColourModeWithWhiteDirection)
{
    Make(kGray8, 9, 5, 1 | 32);
    ASSERT_TRUE(Save(Metadata(), 288));
    const ParsedFile f = Parse(ImageTest::ReadFile(out));
    ASSERT_EQ(f.layers.size(), 1u);
    EXPECT_EQ(f.layers[0].values.at("passes"), "8");
    EXPECT_EQ(f.layers[0].values.at("vdpi"), "1200");
    EXPECT_EQ(f.layers[0].values.at("direction"), "bidirectional");
}

// Parts that already have planes are not screened again: their bytes go into the file as they are,
// and a coverage list of the right length is copied into the header.
TEST_F(HeadImageFile, ScreenedPartsWriteTheirPlanesWithTheirRealDepth)
{
    Make(kCmyk8, 9, 5, 1 | 2, 2, 1);
    auto color = PrintPart(Part::Color);
    auto under = PrintPart(Part::Underbase);
    std::vector<DotCounts> counts;
    // Scale 2 turns 9 x 5 pixels into 18 x 10 dots; at 1 bit a row takes 3 bytes. These are the
    // numbers used in the checks below.
    ScreenImage(color->GetPixels(), color->GetHalftonePlanes(), 2, 1, counts, boost::filesystem::path(doc.mDataFolder));
    ScreenImage(under->GetPixels(), under->GetHalftonePlanes(), 2, 1, counts, boost::filesystem::path(doc.mDataFolder));
    (*under)["InkCoverage"] = LogInfo::Item::IntList{1, 2, 3, 4};
    ASSERT_TRUE(Save(Options({{"interleavebgwhite", "false"}}), 19)) << log.All();
    const ParsedFile f = Parse(ImageTest::ReadFile(out));
    ASSERT_EQ(f.layers.size(), 2u);
    EXPECT_EQ(f.layers[1].values.at("bitsperpixel"), "1");
    EXPECT_EQ(f.layers[1].values.at("hdots"), "18");
    for (std::size_t y = 0; y < 10; ++y)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(f.layers[1].data.substr((y * 4 + c) * 3, 3),
                      std::string(reinterpret_cast<const char*>(RawData(color->GetHalftonePlanes()[c])) + y * 3, 3));
    // The plane has 18 * 10 = 180 dots, so 1, 2, 3 and 4 cannot be its real counts. Finding them
    // in the header shows that the stored list was used.
    EXPECT_EQ(CountLine(f.layers[0].header, "white"), "<white zero=\"1\" one=\"2\" two=\"3\" three=\"4\" />");

    // A coverage list too short for the header is not read past its end:
    // the drops are counted from the planes, with a warning.
    (*under)["InkCoverage"] = LogInfo::Item::IntList{1, 2};
    // Removed so that the file parsed next can only come from the second save.
    boost::filesystem::remove(out);
    ASSERT_TRUE(Save(Options({{"interleavebgwhite", "false"}}), 19)) << log.All();
    const ParsedFile g = Parse(ImageTest::ReadFile(out));
    EXPECT_EQ(CountLine(g.layers[0].header, "white"), Expected("white", Count(g.layers[0], 0)));
    EXPECT_TRUE(log.Contains("InkCoverage"));
}

// Each case spoils one thing in an otherwise complete document. The save must then return false,
// log the reason and leave the folder empty.
TEST_F(HeadImageFile, FailuresLeaveNoFile)
{
    struct Case {
        const char* name;
        // Runs after Make and before Save, and may change both the document and the options.
        std::function<void(HeadImageFile&, Metadata&)> setup;
        std::int32_t mask;
        const char* message;
    };
    // The highlight is interleaved by default, so setting the underbase option is enough for the
    // first case. The last two go past the block of 24,576 bytes: the extra alone is 30,000, and
    // 5,000 ampersands become 25,000 bytes when escaped as "&amp;".
    const std::vector<Case> cases = {
        {"both whites interleaved", [](HeadImageFile&, Metadata& o) { o["interleavebgwhite"].SetString("t"); }, 307,
         "Can't interleave underbase and highlight with color"},
        {"missing main part",
         [](HeadImageFile& f, Metadata&) { f.doc.GetImage(kLastState)->GetClass(Class::Print)->ReleasePart(Part::Highlight); },
         288, "due to missing data"},
        {"highlight of another height",
         [](HeadImageFile& f, Metadata&) {
             // Replaces the 9 x 5 highlight with one that is a row short; the other parts keep
             // their size.
             auto cls = f.doc.GetImage(kLastState)->GetClass(Class::Print);
             cls->SetPart(Part::Highlight, MakePart(Part::Highlight, kGray8, 9, 4, [](int, int, int) { return 9; }), 0);
         },
         305, "highlight part is 9 x 4"},
        {"alpha of another width",
         [](HeadImageFile& f, Metadata&) {
             auto cls = f.doc.GetImage(kLastState)->GetClass(Class::Print);
             cls->SetPart(Part::Alpha, MakePart(Part::Alpha, kGray8, 8, 5, [](int, int, int) { return 9; }), 0);
         },
         17, "alpha mask width(8) != input width(9)"},
        {"linearisation file is a folder",
         [](HeadImageFile& f, Metadata& o) { o["linearization_file"].SetString(f.dir.File("")); }, 17,
         "Failed to open linearization file"},
        {"extras overflow the global header",
         [](HeadImageFile& f, Metadata&) { f.doc.mExtras["x"] = std::string(30000, 'x'); }, 17, "too long"},
        {"job name overflows a layer header",
         [](HeadImageFile& f, Metadata&) { f.doc.mJobName = std::string(5000, '&'); }, 19, "cannot be written: "},
    };
    for (const Case& c : cases) {
        doc = ImageAPI();
        Make(kCmyk8, 9, 5, 1 | 32);
        auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
        // Make was asked for Color and Highlight, so the underbase is added here. The document
        // then has all three parts, and masks that need an underbase find one.
        cls->SetPart(Part::Underbase, MakePart(Part::Underbase, kGray8, 9, 5, [](int, int, int) { return 9; }), 0);
        Metadata options;
        c.setup(*this, options);
        boost::filesystem::remove(out);
        EXPECT_FALSE(Save(options, c.mask)) << c.name;
        EXPECT_FALSE(boost::filesystem::exists(out)) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name << "\n" << log.All();
        // Counts the entries in the folder: a temporary file left behind would fail the test just
        // like a partial job file.
        EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.File("")),
                                boost::filesystem::directory_iterator()),
                  0)
            << c.name;
    }
}

// A limit on the file size stands in for a full disk. The image needs 100 bytes a row for each of
// four colours over 300 rows, so 120,000 bytes of data, which is more than the 100,000 allowed.
TEST_F(HeadImageFile, FullDiskIsAFailedWriteAndTheTargetIsLeftAlone)
{
    Make(kCmyk8, 400, 300, Part::Color);
    ImageTest::ReadFile(out);
    // The old content shows whether the target was touched before the write had succeeded.
    std::ofstream(out) << "old";
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error the writer can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be set again without
    // special rights.
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = Save(Metadata(), 17);
    // The limit and the signal handler apply to the whole process, so both are restored before the
    // first check can write any output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ImageTest::ReadFile(out), "old");
    EXPECT_TRUE(log.Contains("failed to write")) << log.All();
    // One entry, the old target itself: the failed attempt left no temporary file beside it.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.File("")), boost::filesystem::directory_iterator()), 1);
}

// The white parts receive the colour file's white transfer and then the
// white file's; the main part the colour file (a white main part the white
// file in its place).  Both files' white and black arrays differ from the
// identity, so every wrong choice shows in the dots.
TEST_F(HeadImageFile, WhiteLinearisationTakesTheColourFileThenTheWhiteFile)
{
    auto identity = Identity, invert = Invert, half = Half, raise = Raise;
    const std::string colour = dir.Write("c.lin", ColourTransferText());
    const std::string white = dir.Write("w.lin", WhiteTransferText([](int) { return 0; }));
    ThresholdList list;
    ReadThresholdArrays(data.dir.File("halftones.data"), list);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> options;
        std::int32_t mask;
        std::function<int(int)> whiteCurve; // what the white layer's pixels go through
        std::function<int(int)> blackCurve; // the colour layer's black channel
    };
    // An absent white option and an empty one differ. Absent, the colour file is applied a second
    // time, giving half(half(v)); empty, the second step is dropped and half(v) remains. In
    // raise(half(v)) the colour file's curve comes first, and swapping the two would change the
    // dots.
    const std::vector<Case> cases = {
        {"both files", {{"linearization_file", colour}, {"white_linearization_file", white}}, 19,
         [=](int v) { return raise(half(v)); }, invert},
        {"no white file: the colour file serves twice", {{"linearization_file", colour}}, 19,
         [=](int v) { return half(half(v)); }, invert},
        {"empty white file", {{"linearization_file", colour}, {"white_linearization_file", ""}}, 19, half, invert},
        {"empty colour file", {{"linearization_file", ""}, {"white_linearization_file", white}}, 19, raise, identity},
        {"underbase alone: the white file in the colour file's place",
         {{"linearization_file", colour}, {"white_linearization_file", white}}, 18, raise, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc = ImageAPI();
        Make(kCmyk8, 9, 70, 1 | 2);
        Metadata options;
        // Keeps the underbase in a layer of its own, so layer 0 is the white and layer 1 the
        // colours.
        options["interleavebgwhite"].SetString("false");
        for (const auto& o : c.options)
            options[o.first].SetString(o.second);
        ASSERT_TRUE(Save(options, c.mask)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        ASSERT_EQ(f.layers.size(), c.mask == 18 ? 1u : 2u);
        const auto under = PrintPart(Part::Underbase);
        EXPECT_EQ(PlaneOf(f.layers[0], 0), ScreenedPlane(list[0], *under, 0, 0, 0, c.whiteCurve));
        // The case that saves the underbase alone has no colour layer. Its nullptr makes an empty
        // std::function, which tests as false.
        if (c.blackCurve) {
            const auto color = PrintPart(Part::Color);
            // Colour 3 is black, the channel the colour file inverts; colour 0 must match a plane
            // screened with no curve given.
            EXPECT_EQ(PlaneOf(f.layers[1], 3), ScreenedPlane(list[0], *color, 3, 0, 0, c.blackCurve));
            EXPECT_EQ(PlaneOf(f.layers[1], 0), ScreenedPlane(list[0], *color, 0, 0, 0));
        }
        // The document's own pixels stay as they were.
        EXPECT_EQ(Pixel(*under, 3, 0, 0), 197);
        // Screening done for the save leaves no planes on the part, so a later save does not take
        // it for a part screened beforehand.
        EXPECT_TRUE(under->GetHalftonePlanes().empty());
    }
}

// Channel i of the colour layer uses array i mod a of a arrays; channels
// beyond the list use their array shifted by (width / k, height / k),
// k = ceil(a / (n - a)) for n channels.  Three distinct 6 x 6 arrays and
// rows over two bands show the array, the shift and the band offset.
TEST_F(HeadImageFile, EachChannelTakesItsArrayAndShift)
{
    ThreeArrays arrays;
    struct Case {
        std::int32_t parts, mask;
        std::vector<std::pair<std::size_t, std::size_t>> arrayAndShift; // per colour: array, shift
    };
    // With a = 3 arrays, n = 4 gives k = ceil(3 / 1) = 3 and a shift of 6 / 3 = 2, and channel 3
    // goes back to array 0. With n = 5, k = ceil(3 / 2) = 2 and the shift is 6 / 2 = 3 for
    // channels 3 and 4, on arrays 0 and 1.
    const std::vector<Case> cases = {
        {Part::Color, 17, {{0, 0}, {1, 0}, {2, 0}, {0, 2}}},                   // n = 4: k = 3
        {Part::Color | Part::Highlight, 305, {{0, 0}, {1, 0}, {2, 0}, {0, 3}, {1, 3}}}, // n = 5: k = 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        doc = ImageAPI();
        Make(kCmyk8, 13, 70, c.parts);
        // Has to follow Make, which sets the folder with the single array.
        doc.mDataFolder = arrays.Path();
        ASSERT_TRUE(Save(Metadata(), c.mask)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        ASSERT_EQ(f.layers.size(), 1u);
        ASSERT_EQ(f.layers[0].colours.size(), c.arrayAndShift.size());
        for (std::size_t i = 0; i < c.arrayAndShift.size(); ++i) {
            SCOPED_TRACE(i);
            // The fifth colour is the interleaved highlight. It is read from channel 0 of its own
            // part but counts as channel 4 when the array is chosen.
            const auto part = PrintPart(i < 4 ? Part::Color : Part::Highlight);
            const std::size_t shift = c.arrayAndShift[i].second;
            // The arrays are square, so the shift is the same across and down.
            EXPECT_EQ(PlaneOf(f.layers[0], i),
                      ScreenedPlane(arrays.list[c.arrayAndShift[i].first], *part, i < 4 ? int(i) : 0, shift, shift));
        }
    }
}

// A document screened by CreateHalftone whose coverage EstimateInk then
// cleared is saved: the ink-usage blocks hold the drops of the file's data.
TEST_F(HeadImageFile, SavingAfterAnInkEstimateCountsTheDrops)
{
    // Run with both settings because the white counts stand in a header of their own in one case
    // and beside the four colours in the other.
    for (const char* interleave : {"false", "true"}) {
        SCOPED_TRACE(interleave);
        doc = ImageAPI();
        Make(kCmyk8, 11, 70, 1 | 2);
        ASSERT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 2, Part::Color | Part::Underbase}), 1);
        ASSERT_GE(DoOperation(doc, Class::Print, kOpEstimateInk, {0, 0, Part::Color | Part::Underbase}), 1);
        std::vector<std::int64_t> cleared;
        // The key must be present with an empty list: this is the state the estimate leaves, and
        // the one the save has to cope with.
        ASSERT_TRUE(PrintPart(Part::Color)->TryGetIntList("InkCoverage", cleared));
        ASSERT_TRUE(cleared.empty());
        ASSERT_TRUE(Save(Options({{"interleavebgwhite", interleave}}), 19)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        ASSERT_EQ(f.layers.size(), std::string(interleave) == "true" ? 1u : 2u);
        std::uint64_t drops = 0;
        for (const ParsedLayer& l : f.layers)
            for (std::size_t c = 0; c < l.colours.size(); ++c) {
                const bool white = l.colours.size() == 1;
                const std::string name = white ? "white" : l.colours[c];
                const DotCounts d = Count(l, c);
                drops += d.Level1 + d.Level2 + d.Level3;
                EXPECT_EQ(CountLine(l.header, name), Expected(name, d)) << name;
            }
        // Guards against a hollow match: equal counts would prove nothing if the layers held no
        // drops.
        EXPECT_GT(drops, 0u);
        // The counts are the colour layer's parts' coverage again.
        std::vector<std::int64_t> coverage;
        ASSERT_TRUE(PrintPart(Part::Color)->TryGetIntList("InkCoverage", coverage));
        // 16 is four colours at four levels. That holds for the interleaved layer of five colours
        // too, so the white counts are not mixed into the colour part's list.
        EXPECT_EQ(coverage.size(), 16u);
    }
}

// Control characters are removed from the image name; an empty name gives
// the input file's stem, or "Untitled".  Every header stays one element a
// line, with line feeds only.
TEST_F(HeadImageFile, ImageNamesWithoutControlCharacters)
{
    struct Case {
        std::string job;
        std::wstring file;
        std::string name;
    };
    // A name that is empty once its control characters are gone, such as "\r\n", falls through to
    // the file's stem, which is cleaned in the same way. Spaces alone count as empty too. Just the
    // last extension is cut off, so "Front logo.v2.png" keeps its ".v2".
    const std::vector<Case> cases = {
        {"a\r\nb\tc\x01", L"", "abc"},
        {std::string("x\x7fy\x1f<z>"), L"", "xy&lt;z&gt;"},
        {"", L"/prints/Front logo.v2.png", "Front logo.v2"},
        {"\r\n", L"/prints/back\tside.tif", "backside"},
        {"", L"", "Untitled"},
        {"   ", L"", "Untitled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc = ImageAPI();
        Make(kCmyk8, 9, 5, 1 | 2);
        doc.mJobName = c.job;
        if (!c.file.empty())
            SetFilename(*doc.GetImage(kLastState), c.file);
        ASSERT_TRUE(Save(Options({{"interleavebgwhite", "false"}}), 19)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        EXPECT_EQ(Between(f.global, "imagename"), c.name);
        ASSERT_EQ(f.layers.size(), 2u);
        // Layer 0 is the underbase, whose header repeats the name from the global header.
        EXPECT_EQ(Between(f.layers[0].header, "imagename"), c.name);
        for (const std::string& text : {f.global, f.layers[0].header, f.layers[1].header}) {
            EXPECT_EQ(text.find('\r'), std::string::npos);
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                // The line feeds were used up by getline, so a control character found here would
                // have come from a value.
                for (char ch : line)
                    EXPECT_FALSE((unsigned char)ch < 0x20 || ch == 0x7f) << line;
                // An element opened on a line is closed on it.
                const std::size_t open = line.find("<imagename>");
                if (open != std::string::npos) {
                    EXPECT_NE(line.find("</imagename>"), std::string::npos) << line;
                }
            }
        }
    }
}

// Settings in the extras differ from those Make puts on the document (6 colour passes against 8, a
// platen of 14 x 16 against 0.1 x 0.05), so the values loaded show that the reader takes them from
// the settings block.
TEST_F(HeadImageFile, ReaderTakesBackSettingsPreviewAndOffsets)
{
    Make(kCmyk8, 12, 8, Part::Color, 1, 2);
    auto state = doc.GetImage(kLastState);
    auto preview = MakeClass(Class::Preview, kRgb8, 6, 4, 300, Part::Color);
    state->SetClass(Class::Preview, preview, 0);
    doc.mOffset = Inches(-1.5, 0.25);
    doc.mPlatenSize = Inches(0.1, 0.05);
    // Larger than the platen set above, so the size of the loaded part tells the two apart: 0.12 x
    // 0.06 inches at 300 dpi are 36 x 18 pixels.
    doc.mMaxPlatenSize = Inches(0.12, 0.06);
    ZentroJobSettings settings;
    settings.PlatenSize = Inches(14, 16);
    settings.ColorPasses = 6;
    settings.UnderbaseDotSize = 21;
    settings.Resolution = Dpi(600, 1200);
    doc.mExtras["PrintSettings"] = MakePrintSettingsExtra(settings);
    ASSERT_TRUE(Save(Metadata(), 17)) << log.All();
    const ParsedFile f = Parse(ImageTest::ReadFile(out));
    ASSERT_GT(f.preview.size(), 2u);
    // "BM" is the signature at the start of a BMP file.
    EXPECT_EQ(f.preview.substr(0, 2), "BM");
    EXPECT_EQ(f.layers.size(), 1u);

    ImageAPI back;
    ASSERT_TRUE(back.Load(WidenPath(out), {})) << log.All();
    EXPECT_EQ(back.mColorPasses, 6);
    EXPECT_EQ(back.mWhiteDotSize, 21);
    EXPECT_EQ(back.mColorResolution, Dpi(600, 1200));
    EXPECT_EQ(back.mPlatenSize, Inches(14, 16));
    // Compared with a tolerance because the offset has been through decimal text, and with a
    // negative value so that a lost sign would show.
    EXPECT_NEAR(back.mOffset.GetHorizontalValue(Quantity::QUnit(Quantity::Inch)), -1.5, 1e-9);
    auto color = back.GetImage(kLastState)->GetClass(Class::Print)->GetPart(Part::Color);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->GetWidth(), 36); // 0.12 inch at 300 dpi
    EXPECT_EQ(color->GetHeight(), 18);
    ZentroJobSettings again;
    // The settings can also be read back straight from the global header's text, without loading
    // the image.
    EXPECT_TRUE(ReadPrintSettingsExtra(f.global, again));
    EXPECT_EQ(again.PlatenSize, settings.PlatenSize);
    EXPECT_EQ(again.ColorPasses, 6u);
}

TEST_F(HeadImageFile, ReaderRejectsCutAndLyingHeaders)
{
    RegisterImageFormats();
    ZentroLoader loader;
    const std::string global = "<hif-globalheader>\n<hinches>2</hinches>\n<vinches>1</vinches>\n"
                               "<previewsize>%</previewsize>\n</hif-globalheader>";
    // Puts a size in place of the percent sign. The size is passed as text, so that values too
    // large for an integer can be tried.
    auto with = [&](const std::string& size) {
        std::string g = global;
        g.replace(g.find('%'), 1, size);
        return g;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    // The two large sizes end differently: 999999999999 is a valid number that runs past the end
    // of the file and is refused, while 40 nines fit no integer type and the file still loads.
    const std::vector<Case> cases = {
        {"no preview", with("0") + std::string(10, '\0'), true},
        {"preview longer than the file", with("999999999999") + "BMxx", false},
        {"preview size beyond any number", with(std::string(40, '9')) + "BM", true},
        {"header never ends", "<hif-globalheader>\n<hinches>2</hinches>\n", false},
        {"header longer than a block", "<hif-globalheader>\n" + std::string(30000, 'a'), false},
        {"empty file", "", false},
        {"layer-only header", "<header>\n<hdots>3000</hdots>\n<vdots>2000</vdots>\n<hdpi>600</hdpi>\n<vdpi>400</vdpi>\n"
                              "<direction>Bidirectional</direction>\n</header>",
         true},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("t.hif", c.bytes);
        ImageAPI d;
        auto cls = std::make_shared<Class>(Class::Print);
        EXPECT_EQ(loader.Load(WidenPath(path), "image/x-headimage", d, cls, {}), c.ok) << c.name;
        // 3000 dots at 600 dpi and 2000 at 400 dpi both make 5 inches, so the size has to use each
        // axis's own resolution. "Bidirectional" with a capital B leaves the flag off.
        if (std::string(c.name) == "layer-only header") {
            EXPECT_EQ((*cls).GetDimension("Size"), Inches(5, 5));
            EXPECT_FALSE(d.mColorBidirectional);
        }
    }
}

// The room measured before any image work holds for the file written:
// settings grown until the measure leaves one byte of the block write a
// file whose longest header is no longer (and not far shorter); one byte
// more is refused, naming the block and the bytes the settings take; the
// settings of a converter printer's job are not measured.
TEST_F(HeadImageFile, HeaderRoomMeasuredBeforehandHoldsForTheWrittenFile)
{
    struct Case {
        const char* name;
        std::int32_t parts;
        std::int32_t mask;
        const char* interleaveUnderbase;
        std::uint32_t copies;
        // Whether a layer header, and not the global one, is expected to be the longest and so to
        // set the limit.
        bool layerLongest;
    };
    const Case cases[] = {
        {"one copy", Part::Color | Part::Underbase, 17, "false", 1, false},
        {"two copies, the white layer names the image", Part::Color | Part::Underbase, 17, "false", 2, true},
        {"two copies, a colour layer of five colours", Part::Color | Part::Underbase, 19, "true", 2, true},
        {"two copies, a white layer alone", Part::Underbase, 18, "false", 2, true},
    };
    // Writes a comma before the last three digits, as the message does, and is meant for 1,000 to
    // 999,999. The zeros matter: 24005 has the low part "5", which is padded to "005" and gives
    // "24,005".
    const auto grouped = [](std::size_t n) {
        const std::string low = std::to_string(n % 1000);
        return std::to_string(n / 1000) + "," + std::string(3 - low.size(), '0') + low;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc = ImageAPI();
        Make(kCmyk8, 9, 5, c.parts);
        doc.mPrintRuns = std::int32_t(c.copies);
        ZentroJobSettings s;
        s.BaseModel = "KT40";
        s.PlatenSize = doc.mPlatenSize;
        s.NumberOfCopies = c.copies;
        const std::size_t start = MeasureHeaderRoom(s, doc.mJobName).headerBytes;
        // Makes sure the subtraction on the next line cannot wrap around and ask for a huge
        // string.
        ASSERT_LT(start, kLayerHeaderBlock - 1);
        // An x needs no escaping and takes one byte, so the header grows by exactly the number
        // added and ends one byte short of the block.
        s.MediaType.assign(kLayerHeaderBlock - 1 - start, 'x');
        HeaderRoom room = MeasureHeaderRoom(s, doc.mJobName);
        ASSERT_EQ(room.headerBytes, kLayerHeaderBlock - 1);
        EXPECT_TRUE(room.Fits());
        EXPECT_EQ(room.layerHeader, c.layerLongest);
        EXPECT_EQ(room.settingsBytes, MakePrintSettingsExtra(s).size());
        std::string message;
        EXPECT_TRUE(SettingsFitHeaders(s, doc.mJobName, message));

        // The very settings that were measured go into the document, so the measured and the
        // written lengths describe the same job.
        doc.mExtras["PrintSettings"] = MakePrintSettingsExtra(s);
        ASSERT_TRUE(Save(Options({{"interleavebgwhite", c.interleaveUnderbase}}), c.mask)) << log.All();
        const ParsedFile f = Parse(ImageTest::ReadFile(out));
        std::size_t longest = f.global.size();
        for (const ParsedLayer& l : f.layers)
            longest = std::max(longest, l.header.size());
        EXPECT_LE(longest, room.headerBytes);
        // What only the image work decides, and the widest layer, are
        // reserved: a few hundred bytes at most.
        EXPECT_GE(longest + 800, room.headerBytes);

        // The header now fills the whole block. That is already one byte too many, since the text
        // must be shorter than the block for a zero byte to follow it, as Parse also demands.
        s.MediaType += 'x';
        room = MeasureHeaderRoom(s, doc.mJobName);
        EXPECT_FALSE(room.Fits());
        EXPECT_EQ(room.Excess(), 1u);
        EXPECT_FALSE(SettingsFitHeaders(s, doc.mJobName, message));
        EXPECT_NE(message.find("within the 24,576 bytes"), std::string::npos) << message;
        EXPECT_NE(message.find("take " + grouped(room.settingsBytes) + " bytes"), std::string::npos) << message;
        EXPECT_NE(message.find("(1 byte too many)"), std::string::npos) << message;
        // The message should name the layer header just in those cases where it is the longest
        // one.
        EXPECT_EQ(message.find("layer header") != std::string::npos, c.layerLongest) << message;
        // The settings are still too long; changing the model alone makes them pass, because this
        // one's settings are not measured.
        s.BaseModel = "Z7400";
        EXPECT_TRUE(SettingsFitHeaders(s, doc.mJobName, message));
    }
}

TEST_F(HeadImageFile, CancelledSaveLeavesNoFile)
{
    Make(kCmyk8, 9, 130, Part::Color);
    doc.NewProgress();
    // Cancelled before the save starts, so the writer meets the request during its own work and
    // must clean up what it began.
    doc.mProgress->Cancel();
    EXPECT_FALSE(Save(Metadata(), 17));
    EXPECT_FALSE(boost::filesystem::exists(out));
    EXPECT_TRUE(log.Contains("was cancelled")) << log.All();
    // The progress is registered for the thread and not for the fixture, so it is cleared here
    // before the next test runs on the same thread.
    SetThreadProgress(nullptr);
}

} // namespace headimage_test
