// PJL raster files and the printer-data writer: header lines, plane records,
// settings checks, band framing and the header reader.
#include "image/formats.h"
#include "image/pjl_raster.h"
#include "image/halftone.h"
#include "image/operations.h"
#include "image/printer_data.h"
#include "image/threshold_arrays.h"

#include "image_test_util.h"
#include "op_fixture.h"
#include "writer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

// This file's own names: test files are compiled together in batches.
namespace pjl_raster_test {

using namespace OpTest;
using namespace WriterTest;

namespace {

// The folder holds a single 2 x 2 threshold array, so a document whose mDataFolder is Path() gets
// screened with known thresholds.
struct PjlData {
    PjlData() { dir.Write("halftones.data", "/Width 2\n/Height 2\n/Thresholds [\n2864A0DC\n]\n"); }
    // The name "x" serves just to be stripped again: the parent of a file in the folder is the
    // folder itself, which is then widened for mDataFolder.
    std::wstring Path() const { return WidenPath(boost::filesystem::path(dir.File("x")).parent_path().string()); }
    ImageTest::TempDir dir;
};

// Numbers count from 0 here while the file counts from 1: number 0 is expected to come out as
// CURRLAYER 1.
Metadata LayerOptions(int number, int count)
{
    Metadata m;
    m["_layer_number"] = number;
    m["_layer_count"] = count;
    return m;
}

struct Written {
    // The map sorts by name and keeps the last value of a repeated key, so a check on the sequence
    // or on repeats has to use keyOrder.
    std::map<std::string, std::string> keys;
    std::vector<std::string> keyOrder;
    std::string thumbnail;
    // rows[y][p]: the record's bytes (empty for an empty row).
    std::vector<std::vector<std::string>> rows;
    bool trailer = false;
};

// Walks the file front to back with a single position: PJL lines, reset block, thumbnail, rows,
// trailer. Mismatches are EXPECT failures and parsing goes on, so after a wrong length the later
// failures may merely follow from the first one.
Written ParsePjl(const std::string& b)
{
    Written w;
    EXPECT_EQ(b.compare(0, 19, "\x1b%-12345X@PJL JOB\r\n"), 0);
    std::size_t pos = 19;
    for (;;) {
        const std::size_t eol = b.find("\r\n", pos);
        const std::string line = b.substr(pos, eol - pos);
        pos = eol + 2;
        if (line == "@PJL ENTER LANGUAGE = RTL")
            break;
        const std::size_t eq = line.find(" = ");
        // "@PJL SET " is 9 characters, so the key runs from there to the first " = ". Later ones
        // belong to the value: "@PJL SET JOBNAME = a@PJL SET X = 1" gives the key JOBNAME and the
        // value "a@PJL SET X = 1".
        w.keys[line.substr(9, eq - 9)] = line.substr(eq + 3);
        w.keyOrder.push_back(line.substr(9, eq - 9));
    }
    // The literal is split after \x1b because E is a hex digit and would be read as part of the
    // escape. The explicit length 10 keeps the four zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(b.compare(pos, 10, std::string("\x1b" "E\x1b*b\0\0\0\0M", 10)), 0);
    pos += 10;
    EXPECT_EQ(b.compare(pos, 3, "\x1b*b"), 0);
    // The thumbnail size is three bytes, low byte first, and its data starts 8 bytes into the
    // record. The uint8_t casts keep bytes from 0x80 up from being sign-extended and filling the
    // higher bits.
    const std::uint32_t n = std::uint8_t(b[pos + 3]) | std::uint8_t(b[pos + 4]) << 8 | std::uint8_t(b[pos + 5]) << 16;
    EXPECT_EQ(b[pos + 7], 'T');
    w.thumbnail = b.substr(pos + 8, n);
    pos += 8 + n;
    EXPECT_EQ(b.compare(pos, 5, "\x1b*r0A"), 0);
    pos += 5;
    // Rows have no count up front; they last until the end-of-raster sequence. The size test stops
    // the loop when no full 9-byte record header is left.
    while (b.compare(pos, 4, "\x1b*rC") != 0 && pos + 9 <= b.size()) {
        std::vector<std::string> row;
        // A row is eight records, one per plane, present even when they carry no data. The first
        // seven end their header with V and the last with W, which closes the row.
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(b.compare(pos, 3, "\x1b*b"), 0);
            // Two length bytes, low byte first: 5 and 0 mean five data bytes, so the next record
            // starts 9 + 5 = 14 bytes further on.
            const std::uint32_t count = std::uint8_t(b[pos + 3]) | std::uint8_t(b[pos + 4]) << 8;
            EXPECT_EQ(b[pos + 7], p == 7 ? 'W' : 'V');
            EXPECT_EQ(b[pos + 8], char(p));
            row.push_back(b.substr(pos + 9, count));
            pos += 9 + count;
        }
        w.rows.push_back(row);
    }
    // Compares everything that is left, so extra bytes after the end-of-job line make the trailer
    // false as well.
    w.trailer = b.substr(pos) == "\x1b*rC\x1b%-12345X@PJL EOJ\r\n";
    return w;
}

struct PjlFile : ::testing::Test {
    void SetUp() override { RegisterImageFormats(); }
    // Sets up a printable job whose colour and white settings agree, which layers with an
    // underbase need. Tests change single fields afterwards, since a later Make would overwrite
    // them. The platen is 16 x 19.6063 inches, in tenths of a millimetre 4064 x 4980.
    void Make(std::int32_t parts, int w = 9, int h = 5)
    {
        doc.mDataFolder = data.Path();
        doc.mJobName = "job";
        doc.mPlatenSize = Inches(16, 19.6063);
        doc.mColorResolution = Dpi(600, 600);
        doc.mWhiteResolution = Dpi(600, 600);
        doc.mColorPasses = 4;
        doc.mWhitePasses = 4;
        doc.mColorDotSize = 21;
        doc.mWhiteDotSize = 21;
        Fill(doc, kCmyk8, w, h, 600, parts);
        // Two bits per pixel give four dot levels. GetPart may find nothing, as a test asks for
        // just some of the parts, so missing ones are passed over.
        for (std::int32_t k : {1, 2, 32})
            if (auto p = doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(k))
                p->SetHalftoneDepth(2);
    }
    // Returns the bytes and leaves the writer's verdict in `result`, which the next call
    // overwrites; check it before writing again. The log is not cleared between calls.
    std::string Write(std::int32_t layers, int number = 0, int count = 1)
    {
        std::ostringstream out;
        result = loader.Write(out, "image/x-z7400", doc, LayerOptions(number, count), Class::Print, layers);
        return out.str();
    }
    PjlData data;
    ImageAPI doc;
    PelltreeLoader loader;
    bool result = false;
    ImageTest::LogCapture log;
};

} // namespace

TEST_F(PjlFile, WhiteOnlyLayerWritesWhitePlanesAndItsModes)
{
    Make(Part::Color | Part::Underbase);
    const Written w = ParsePjl(Write(Part::Underbase));
    ASSERT_TRUE(result) << log.All();
    // Pins the sequence of the header lines too, which the lookups by key below can't see.
    const std::vector<std::string> order = {"JOBNAME", "DATE", "PRINTWIDTH", "PRINTMODE", "DIRECTION", "WIDTH",
                                            "HEIGHT", "MEDIAWIDTH", "MEDIAHEIGHT", "MAINRES", "SUBRES",
                                            "BITPERPIXEL", "COLORNUM", "COLOR0", "COLOR1", "COLOR2", "COLOR3",
                                            "COLOR4", "COLOR5", "COLOR6", "COLOR7", "DOTFAMILY", "TOTALLAYER",
                                            "CURRLAYER", "DRYTIME", "LAYERTYPE"};
    EXPECT_EQ(w.keyOrder, order);
    EXPECT_EQ(w.keys.at("PRINTMODE"), "2");
    EXPECT_EQ(w.keys.at("DOTFAMILY"), "2");
    EXPECT_EQ(w.keys.at("LAYERTYPE"), "1");
    EXPECT_EQ(w.keys.at("WIDTH"), "9");
    EXPECT_EQ(w.keys.at("HEIGHT"), "5");
    EXPECT_EQ(w.keys.at("MEDIAWIDTH"), "4064");
    EXPECT_EQ(w.keys.at("MEDIAHEIGHT"), "4980");
    EXPECT_EQ(w.keys.at("CURRLAYER"), "1");
    EXPECT_EQ(w.thumbnail.substr(0, 2), "BM");
    ASSERT_EQ(w.rows.size(), 5u);
    bool anyWhite = false;
    for (const auto& row : w.rows) {
        // White goes to planes 2 to 5, four identical copies; the colour planes around them stay
        // as empty records.
        for (int p : {0, 1, 6, 7})
            EXPECT_TRUE(row[p].empty());
        for (int p : {3, 4, 5})
            EXPECT_EQ(row[p], row[2]);
        // Equal planes would also pass if all of them were empty, so at least one row must carry
        // white dots.
        anyWhite = anyWhite || !row[2].empty();
    }
    EXPECT_TRUE(anyWhite);
    EXPECT_TRUE(w.trailer);
    std::vector<std::int64_t> coverage;
    // Writing leaves the dot counts on the part itself, one per level. Each pixel falls in exactly
    // one of the four levels, so they add up to 9 x 5 = 45.
    ASSERT_TRUE(doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(Part::Underbase)->TryGetIntList("InkCoverage", coverage));
    EXPECT_EQ(coverage.size(), 4u);
    EXPECT_EQ(coverage[0] + coverage[1] + coverage[2] + coverage[3], 45);
}

TEST_F(PjlFile, MismatchedWhiteSettingsWriteNothing)
{
    Make(Part::Color | Part::Underbase | Part::Highlight);
    // Just the pass count differs, 8 against 4. The underbase can't share a layer with the colour
    // then, and the failure has to come before the first byte is written.
    doc.mWhitePasses = 8;
    EXPECT_EQ(Write(Part::Color | Part::Underbase), "");
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.Contains("Color (4)and white (8) number of passes don't match")) << log.All();
    // The log counts layers from 0, unlike CURRLAYER in the file.
    EXPECT_TRUE(log.Contains("Error starting layer 0"));
    // With the highlight the colour settings hold.
    const Written w = ParsePjl(Write(Part::Color | Part::Highlight));
    EXPECT_TRUE(result);
    EXPECT_EQ(w.keys.at("LAYERTYPE"), "3");
    EXPECT_EQ(w.keys.at("PRINTMODE"), "2");
    // Both whites at once: an error, nothing written.
    EXPECT_EQ(Write(Part::Underbase | Part::Highlight), "");
    EXPECT_TRUE(log.Contains("Error: can't print underbase and highlight in same pass"));
}

TEST_F(PjlFile, OffsetsPaddingMediaAndJobName)
{
    struct Case {
        double x, y;
        const char* name;
        double platenW, platenH; // inches
        std::size_t padding, topRows;
        const char* writtenName;
        const char* mediaW;
        const char* mediaH;
    };
    // At 600 dpi, 5 / 600 inch is 5 pixels, or 10 bits at 2 bits each, which take 2 whole bytes of
    // padding. Negative offsets add nothing. Line breaks and escapes are dropped from the job
    // name, so it can't start a PJL line of its own. A width of 4064 or 4065 tenths of a
    // millimetre gives the media size 4064 x 4980 whatever the height, while 3200 x 4572 is
    // written as it is.
    const std::vector<Case> cases = {
        {5 / 600.0, 0, "plain", 16.0, 16.0, 2, 0, "plain", "4064", "4980"},
        {-1, -0.5, "a\r\n@PJL SET X = 1\x1b", 12.6, 18.0, 0, 0, "a@PJL SET X = 1", "3200", "4572"},
        {0, 3 / 600.0, "n", 4065 / 254.0, 4000 / 254.0, 0, 3, "n", "4064", "4980"},
    };
    for (const Case& c : cases) {
        // A fresh document, so that neither the parts nor the offset of the previous case carry
        // over.
        doc = ImageAPI();
        Make(Part::Color);
        doc.mOffset = Inches(c.x, c.y);
        doc.mJobName = c.name;
        doc.mPlatenSize = Inches(c.platenW, c.platenH);
        const Written w = ParsePjl(Write(Part::Color));
        ASSERT_TRUE(result) << log.All();
        EXPECT_EQ(w.keys.at("JOBNAME"), c.writtenName);
        EXPECT_EQ(w.keys.at("MEDIAWIDTH"), c.mediaW) << c.name;
        EXPECT_EQ(w.keys.at("MEDIAHEIGHT"), c.mediaH) << c.name;
        ASSERT_EQ(w.rows.size(), 5 + c.topRows);
        // The vertical offset becomes empty rows ahead of the image, and these count in HEIGHT: 3
        // + 5 = 8 in the last case.
        for (std::size_t y = 0; y < c.topRows; ++y)
            for (const auto& rec : w.rows[y])
                EXPECT_TRUE(rec.empty());
        for (std::size_t y = c.topRows; y < w.rows.size(); ++y)
            for (const auto& rec : w.rows[y])
                if (!rec.empty()) {
                    // Nine pixels of 2 bits are 18 bits, so 3 bytes of data follow the padding.
                    // Empty records are skipped, as they get no padding either.
                    EXPECT_EQ(rec.size(), c.padding + 3);
                    EXPECT_EQ(rec.substr(0, c.padding), std::string(c.padding, '\0'));
                }
        EXPECT_EQ(w.keys.at("HEIGHT"), std::to_string(5 + c.topRows));
    }
}

TEST_F(PjlFile, ReaderTakesTheJobNameAndRejectsOtherFiles)
{
    Make(Part::Color);
    doc.mJobName = "Shirt 12";
    ImageTest::TempDir dir;
    const std::string path = dir.File("job.prn");
    ASSERT_TRUE(loader.Save(WidenPath(path), "image/x-z7400", doc, LayerOptions(0, 1), Class::Print, Part::Color));
    // Read into a new document, so the name can't be left over from the one that was saved.
    ImageAPI back;
    EXPECT_TRUE(loader.ReadInfo(WidenPath(path), "image/x-z7400", back, nullptr));
    EXPECT_EQ(back.mJobName, "Shirt 12");

    struct Case {
        std::string bytes;
        bool ok;
        const char* error;
    };
    const std::string head = "\x1b%-12345X@PJL JOB\r\n";
    // A null error means the message isn't compared. The third input is well formed but ends
    // before the ENTER LANGUAGE line, which the reader needs to succeed. The last one shows that
    // blank lines are skipped and that the name loses its outer blanks but keeps the inner one.
    const std::vector<Case> cases = {
        {"%!PS-Adobe-3.0 and more bytes", false, "invalid header"},
        {head + "@PJL SET JOBNAME = x\r\nGARBAGE\r\n", false, "invalid line in file"},
        {head + "@PJL SET JOBNAME = x\r\n", false, nullptr},
        {head + "@PJL SET JOBNAME = " + std::string(10000, 'a') + "\r\n", false, "line too long"},
        {head + "\r\n\r\n@PJL SET JOBNAME =  \t y z \r\n@PJL ENTER LANGUAGE = RTL\r\n\x1b", true, nullptr},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        std::string name, error;
        // Cuts the input in the failure message, as one case is over 10000 characters long.
        EXPECT_EQ(ReadPjlHeader(in, name, error), c.ok) << c.bytes.substr(0, 40);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        if (c.ok) {
            EXPECT_EQ(name, "y z");
        }
    }
}

namespace {

// Records the framing calls of the printer-data writer.
class Recorder : public PrinterLoaderBase {
public:
    bool StartJob(PrinterDataContext&) override { calls += "J"; return true; }
    bool StartLayer(PrinterDataContext&, int l) override { calls += "L" + std::to_string(l); return true; }
    bool WriteRows(PrinterDataContext& c, std::size_t rows) override
    {
        calls += "R" + std::to_string(rows);
        // Starts over with each band, so after a write the keys are those of the last one.
        keys.clear();
        for (const auto& b : c.Bands)
            keys.push_back(b.first);
        return true;
    }
    bool EndLayer(PrinterDataContext&, int l) override { calls += "E" + std::to_string(l); return true; }
    bool EndJob(PrinterDataContext&) override { calls += "X"; return true; }
    const char* GetName() const override { return "Recorder"; }
    std::string calls;
    std::vector<int> keys;
};

} // namespace

TEST_F(PjlFile, PrinterDataFramingAndBands)
{
    Make(Part::Color | Part::Underbase, 7, 130);
    Recorder r;
    std::ostringstream out;
    EXPECT_TRUE(r.Write(out, "", doc, LayerOptions(0, 2), Class::Print, Part::Color | Part::Underbase));
    // 130 rows come as 64 + 64 + 2. The job is opened with the first layer and closed with the
    // last, so layer 0 of 2 has a J but no X, and layer 1 the reverse.
    EXPECT_EQ(r.calls, "JL0R64R64R2E0");
    EXPECT_EQ(r.keys, (std::vector<int>{1, 2, 3, 4, 5}));
    r.calls.clear();
    EXPECT_TRUE(r.Write(out, "", doc, LayerOptions(1, 2), Class::Print, Part::Underbase));
    EXPECT_EQ(r.calls, "L1R64R64R2E1X");
    // White keeps key 5 when printed without colour: keys name the channel, not its place in the
    // layer.
    EXPECT_EQ(r.keys, (std::vector<int>{5}));
    // The layer number and count are required; options without them are a caller's mistake and
    // throw instead of returning false.
    EXPECT_THROW(r.Write(out, "", doc, Metadata(), Class::Print, Part::Color), std::logic_error);
    // A white part of another size: nothing is framed.
    auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
    cls->SetPart(Part::Underbase, MakePart(Part::Underbase, kGray8, 7, 129, [](int, int, int) { return 1; }), 0);
    r.calls.clear();
    EXPECT_FALSE(r.Write(out, "", doc, LayerOptions(0, 1), Class::Print, Part::Color | Part::Underbase));
    EXPECT_EQ(r.calls, "");
    // Recorder has no Load of its own, so the base class answers, printing to stdout the mime type
    // and the name from GetName. The capture must start before the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(r.Load(L"x", "image/x-test", doc, nullptr, {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Undefined Loader type for mime image/x-test for loader type Recorder\n");
}

namespace {

// Keeps every band of every channel key as whole planes.
class PlaneRecorder : public PrinterLoaderBase {
public:
    bool WriteRows(PrinterDataContext& c, std::size_t rows) override
    {
        // Bands arrive from top to bottom, so appending rebuilds the plane. Taking rows *
        // RowBytes() and no more matters for the last band, which can be shorter: 70 rows come as
        // 64 + 6.
        for (const auto& b : c.Bands)
            planes[b.first].append(reinterpret_cast<const char*>(RawData(*b.second)), rows * c.RowBytes());
        return true;
    }
    const char* GetName() const override { return "PlaneRecorder"; }
    std::map<int, std::string> planes;
};

} // namespace

// Channel i (in key order) uses array i mod n; channels beyond the list use
// their array shifted by (width / k, height / k), k = ceil(n / (c - n)).
TEST_F(PjlFile, PrinterDataChannelsTakeTheirArrayAndShift)
{
    ThreeArrays arrays;
    const ThresholdList& list = arrays.list;
    struct Case {
        std::int32_t mask;
        std::vector<std::pair<std::size_t, std::size_t>> arrayAndShift; // keys 1.., array, shift
    };
    // With n = 3 arrays and four channels, k = ceil(3 / 1) = 3; with five, k = ceil(3 / 2) = 2.
    // The shift is a fraction of the array, so the same array 0 moves by 2 in one case and by 3 in
    // the other.
    const std::vector<Case> cases = {
        {Part::Color, {{0, 0}, {1, 0}, {2, 0}, {0, 2}}},                          // c = 4: k = 3
        {Part::Color | Part::Underbase, {{0, 0}, {1, 0}, {2, 0}, {0, 3}, {1, 3}}}, // c = 5: k = 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        doc = ImageAPI();
        // 70 rows cross a band boundary, so a threshold pattern that started again at row 64 would
        // show up in the comparison.
        Make(Part::Color | Part::Underbase, 13, 70);
        // Has to follow Make, which points the document at the folder with the single 2 x 2 array.
        doc.mDataFolder = arrays.Path();
        PlaneRecorder r;
        std::ostringstream out;
        ASSERT_TRUE(r.Write(out, "", doc, LayerOptions(0, 1), Class::Print, c.mask)) << log.All();
        ASSERT_EQ(r.planes.size(), c.arrayAndShift.size());
        auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
        for (std::size_t i = 0; i < c.arrayAndShift.size(); ++i) {
            SCOPED_TRACE(i);
            const auto part = cls->GetPart(i < 4 ? Part::Color : Part::Underbase);
            const std::size_t shift = c.arrayAndShift[i].second;
            // Keys 1 to 4 are channels 0 to 3 of the colour part; key 5 is the single channel of
            // the white part.
            EXPECT_EQ(r.planes[int(i) + 1],
                      ScreenedPlane(list[c.arrayAndShift[i].first], *part, i < 4 ? int(i) : 0, shift, shift));
        }
    }
}

// The colour part takes "linearization_file"; the white part only
// "white_linearization_file" (absent or empty: nothing); a part screened
// before is not linearised again.  The colour file's white and black arrays
// differ from the identity.
TEST_F(PjlFile, PrinterDataLinearisesEachContonePartWithItsOwnFile)
{
    ImageTest::TempDir files;
    auto identity = Identity, invert = Invert, raise = Raise;
    const std::string colour = files.Write("c.lin", ColourTransferText());
    const std::string white = files.Write("w.lin", WhiteTransferText(Half));
    ThresholdList list;
    ReadThresholdArrays(data.dir.File("halftones.data"), list);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> options;
        bool colourScreenedBefore;
        std::function<int(int)> whiteCurve, blackCurve;
    };
    // In the first two cases white must stay untouched although the colour file has a white array
    // that would change it. In the last, the colour part was screened beforehand, so black stays
    // as it is while white still gets its curve.
    const std::vector<Case> cases = {
        {"no white file", {{"linearization_file", colour}}, false, identity, invert},
        {"empty white file", {{"linearization_file", colour}, {"white_linearization_file", ""}}, false, identity, invert},
        {"both files", {{"linearization_file", colour}, {"white_linearization_file", white}}, false, raise, invert},
        {"colour part screened before", {{"linearization_file", colour}, {"white_linearization_file", white}}, true,
         raise, identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc = ImageAPI();
        Make(Part::Color | Part::Underbase, 9, 70);
        auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
        if (c.colourScreenedBefore) {
            ASSERT_GE(DoOperation(doc, Class::Print, kOpCreateHalftone, {1, 2, Part::Color}), 1);
        }
        Metadata options = LayerOptions(0, 1);
        // An empty value is still set as an option, which makes the second case differ from the
        // first, where the key is absent.
        for (const auto& o : c.options)
            options[o.first].SetString(o.second);
        PlaneRecorder r;
        std::ostringstream out;
        ASSERT_TRUE(r.Write(out, "", doc, options, Class::Print, Part::Color | Part::Underbase)) << log.All();
        // Five channels over one 2 x 2 array: every shift is a whole array.
        EXPECT_EQ(r.planes[5], ScreenedPlane(list[0], *cls->GetPart(Part::Underbase), 0, 0, 0, c.whiteCurve));
        EXPECT_EQ(r.planes[4], ScreenedPlane(list[0], *cls->GetPart(Part::Color), 3, 0, 0, c.blackCurve));
        EXPECT_EQ(r.planes[1], ScreenedPlane(list[0], *cls->GetPart(Part::Color), 0, 0, 0));
    }
}

TEST_F(PjlFile, CancelledWriteIsAFailure)
{
    Make(Part::Color, 9, 130);
    doc.NewProgress();
    // Cancelled before the write begins, so the failure is reported at the start of layer 0, and
    // Save must not leave a file behind.
    doc.mProgress->Cancel();
    ImageTest::TempDir dir;
    const std::string path = dir.File("job.prn");
    EXPECT_FALSE(loader.Save(WidenPath(path), "image/x-z7400", doc, LayerOptions(0, 1), Class::Print, Part::Color));
    EXPECT_FALSE(boost::filesystem::exists(path));
    EXPECT_TRUE(log.Contains("Error starting layer 0")) << log.All();
    // Clears the thread's progress so that the cancelled one can't affect later tests on this
    // thread. The checks above are EXPECTs, so this line is reached even when they fail.
    SetThreadProgress(nullptr);
}

} // namespace pjl_raster_test
