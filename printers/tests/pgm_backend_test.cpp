// The layer file scan and the PGM dump back-end on job files laid out as
// the head-image writer writes them.
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <random>
#include <sstream>

#include <sys/resource.h>

#include <boost/filesystem.hpp>

#include "backends/layer_file_scan.h"
#include "core/private_temp_folder.h"
#include "core/serialization.h"
#include "job_file_builder.h"
#include "log_lines.h"
#include "printers/model_table.h"
#include "printers/pgm_backend.h"

namespace Velbrook {
namespace Zentro {
namespace pgm_backend_test {

namespace fs = boost::filesystem;
using SwathgenTest::Bytes;
using SwathgenTest::JobSpec;
using SwathgenTest::LayerSpec;

class PgmBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / fs::unique_path("printers-pgm-%%%%-%%%%");
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path p = dir_ / name;
        std::ofstream out(p.string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static LayerSpec Layer(std::vector<std::string> colours, int hdots, int vdots, int bits)
    {
        LayerSpec l;
        l.colors = std::move(colours);
        l.hdots = hdots;
        l.vdots = vdots;
        l.bitsPerPixel = bits;
        return l;
    }
    fs::path dir_;
};

TEST_F(PgmBackendTest, ScanFindsGlobalPreviewAndLayers)
{
    JobSpec job;
    job.preview = Bytes(1000, 'x');
    job.layers = {Layer({"white"}, 16, 4, 1), Layer({"Cyan", "Magenta", "Yellow"}, 9, 5, 2)};
    const Bytes bytes = SwathgenTest::JobBytes(job);
    const fs::path file = Write("job.quorvan", bytes);
    PBMPrinter p;
    p.Attach(nullptr);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
    ASSERT_EQ(p.LayerCount(), 3);
    std::vector<std::string> colours;
    EXPECT_EQ(p.GetLayerColors(0, colours), 0);
    EXPECT_TRUE(colours.empty());
    EXPECT_EQ(p.GetLayerColors(2, colours), 0);
    EXPECT_EQ(colours, (std::vector<std::string>{"Cyan", "Magenta", "Yellow"}));
    uint32_t h = 0, v = 0, bits = 0;
    EXPECT_EQ(p.GetLayerDots(2, h, v), 0);
    EXPECT_EQ(h, 9u);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(p.GetLayerBits(2, bits), 0);
    EXPECT_EQ(bits, 2u);
    // Index equal to the count: 1 and zero outputs.
    EXPECT_EQ(p.GetLayerDots(3, h, v), 1);
    EXPECT_EQ(h + v, 0u);
    EXPECT_EQ(p.GetLayerColors(3, colours), 1);
    EXPECT_TRUE(colours.empty());
    uint64_t a = 7, b = 7;
    EXPECT_EQ(p.GetLayerCountersB(3, a, b), 1);
    EXPECT_EQ(a + b, 0u);
    const std::size_t global = SwathgenTest::GlobalHeaderText(job).size();
    const std::size_t layer1 = global + 1000;
    const std::size_t layer2 = layer1 + 24576 + 2 * 4;
    // Data 24576 bytes after each opening line; rows of 3 bytes x 3 colours.
    std::ifstream in(file.string(), std::ios::binary);
    std::vector<LayerRecord> records;
    bool seen = false;
    ASSERT_EQ(ScanLayerFile(in, bytes.size(), "job", records, seen, [](int, const std::string&) {}), 0);
    EXPECT_TRUE(seen);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].PreviewStart, global);   // directly after the closing tag
    EXPECT_EQ(records[0].PreviewSize, 1000u);
    EXPECT_EQ(records[0].DataStart, layer1);
    EXPECT_EQ(records[1].HeaderStart, layer1);
    EXPECT_EQ(records[1].DataStart, layer1 + 24576);
    EXPECT_EQ(records[1].PreviewSize, 0u);
    EXPECT_EQ(records[2].DataStart, layer2 + 24576);
    EXPECT_EQ(records[2].DataEnd - records[2].DataStart, 3u * 3u * 5u);
    EXPECT_EQ(bytes.size(), layer2 + 24576 + 3 * 3 * 5);
}

TEST_F(PgmBackendTest, TwoBitLayerGivesOnePgmPerColour)
{
    JobSpec job;
    LayerSpec first = Layer({"white"}, 8, 1, 1);
    LayerSpec l = Layer({"Cyan", "Magenta", "Yellow", "Black"}, 9, 2, 2);
    // Row bytes 3; first byte of Cyan row 0 is 10 00 01 11 -> levels 2 0 1 3.
    l.rows.assign(2, std::vector<Bytes>(4, Bytes{0x87, 0x1B, 0xC0}));
    job.layers = {first, l};
    const fs::path file = Write("shirt.quorvan", SwathgenTest::JobBytes(job));
    PBMPrinter p;
    p.Attach(nullptr);
    PrinterJobOptions o;
    o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "out" / "job.prn").string());
    p.Connect(o);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
    ASSERT_EQ(p.SendLayer(2, nullptr), 0);
    for (const char* c : {"Cyan", "Magenta", "Yellow", "Black"}) {
        const std::string text = Read(dir_ / "out" / (std::string("job_img2_") + c + ".pgm"));
        const std::string header = std::string("P5\n# Channel ") + c + " for image shirt.quorvan\n9 2 3\n";
        ASSERT_EQ(text.substr(0, header.size()), header) << c;
        const std::string levels = text.substr(header.size());
        ASSERT_EQ(levels.size(), 18u);
        const std::string row("\x02\x00\x01\x03\x00\x01\x02\x03\x03", 9);
        EXPECT_EQ(levels, row + row);
    }
    // An index equal to the count writes nothing.
    EXPECT_EQ(p.SendLayer(3, nullptr), 1);
}

TEST_F(PgmBackendTest, OneBitLayerCopiesRows)
{
    JobSpec job;
    LayerSpec l = Layer({"white", "../x"}, 12, 3, 1);
    job.layers = {l};
    const Bytes bytes = SwathgenTest::JobBytes(job);
    const fs::path file = Write("w.quorvan", bytes);
    PBMPrinter p;
    p.Attach(nullptr);
    PrinterJobOptions o;
    o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "job.prn").string());
    p.Connect(o);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
    ASSERT_EQ(p.SendLayer(1, nullptr), 0);
    const std::string white = Read(dir_ / "job_img1_white.pbm");
    const std::string header = "P4\n# Channel white for image w.quorvan\n12 3\n";
    ASSERT_EQ(white.substr(0, header.size()), header);
    std::string rows;
    for (int y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 2; ++x)
            rows.push_back(static_cast<char>(SwathgenTest::PatternByte(y, 0, x)));
    EXPECT_EQ(white.substr(header.size()), rows);
    EXPECT_TRUE(fs::exists(dir_ / "job_img1____x.pbm"));   // the name made safe
}

TEST_F(PgmBackendTest, WithoutFinalPathIntoThePrivateFolder)
{
    JobSpec job;
    job.layers = {Layer({"white"}, 8, 1, 1)};
    const fs::path file = Write("solo.quorvan", SwathgenTest::JobBytes(job));
    PBMPrinter p;
    p.Attach(nullptr);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
    ASSERT_EQ(p.SendLayer(1, nullptr), 0);
    const fs::path out = PrivateTemporaryFolderPath("tintora-pgm") / "solo_img1_white.pbm";
    EXPECT_TRUE(fs::exists(out));
    fs::remove(out);
}

// Every plane of layers of 1 to 8 bits, random dots in three colours, equals
// the plane decoded from the file's bytes (dot j of a row at bit j x bits,
// highest bit first; widths that do not divide 8 cross bytes).
TEST_F(PgmBackendTest, DumpsEqualThePlanesDecodedFromTheFile)
{
    const int bitsCases[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int bits : bitsCases) {
        SCOPED_TRACE(bits);
        const int hdots = 13, vdots = 7;
        const std::vector<std::string> colours = {"Cyan", "Magenta", "Black"};
        LayerSpec l = Layer(colours, hdots, vdots, bits);
        std::mt19937 random(static_cast<unsigned>(bits));
        const std::size_t rowBytes = SwathgenTest::RowBytes(bits, hdots);
        for (int y = 0; y < vdots; ++y) {
            std::vector<Bytes> line;
            for (std::size_t c = 0; c < colours.size(); ++c) {
                Bytes row(rowBytes);
                for (auto& b : row)
                    b = static_cast<std::uint8_t>(random());
                line.push_back(row);
            }
            l.rows.push_back(line);
        }
        JobSpec job;
        job.layers = {Layer({"white"}, 8, 1, 1), l};
        const Bytes bytes = SwathgenTest::JobBytes(job);
        const fs::path file = Write("planes.quorvan", bytes);
        PBMPrinter p;
        p.Attach(nullptr);
        PrinterJobOptions o;
        o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "planes" / "job.prn").string());
        p.Connect(o);
        ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
        ASSERT_EQ(p.LayerCount(), 3);
        ASSERT_EQ(p.SendLayer(2, nullptr), 0);
        // The layer's data: the last vdots x colours rows of the file.
        const std::size_t data = bytes.size() - rowBytes * colours.size() * vdots;
        const unsigned maxval = (1u << bits) - 1;
        for (std::size_t c = 0; c < colours.size(); ++c) {
            SCOPED_TRACE(colours[c]);
            std::string expected;
            for (int y = 0; y < vdots; ++y) {
                const std::uint8_t* row = bytes.data() + data + (static_cast<std::size_t>(y) * colours.size() + c) * rowBytes;
                if (bits == 1) {
                    expected.append(reinterpret_cast<const char*>(row), rowBytes);
                    continue;
                }
                for (int j = 0; j < hdots; ++j) {
                    unsigned level = 0;
                    for (int k = 0; k < bits; ++k) {
                        const int bit = j * bits + k;
                        level = level << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
                    }
                    expected.push_back(static_cast<char>(level & maxval));
                }
            }
            const std::string name = PBMPrinter::ImageName("job", 2, colours[c], static_cast<uint32_t>(bits));
            const std::string text = Read(dir_ / "planes" / name);
            const std::string header = std::string(bits == 1 ? "P4" : "P5") + "\n# Channel " + colours[c] +
                                       " for image planes.quorvan\n13 7" +
                                       (bits == 1 ? std::string() : " " + std::to_string(maxval)) + "\n";
            ASSERT_EQ(text.substr(0, header.size()), header);
            EXPECT_TRUE(text.substr(header.size()) == expected);
        }
    }
}

// Lying or damaged job files: the scan keeps the records read so far and
// answers 2 (with the header error line) when a block, preview or layer data
// would lie past the end; a file that ends inside a block ends the scan
// with the result unchanged.
TEST_F(PgmBackendTest, ScanOfLyingFiles)
{
    const std::string global = "<hif-globalheader>\n<previewsize>4</previewsize>\n</hif-globalheader>\nPPPP";
    auto layer = [](const std::string& dots, const std::string& bits, int colours, std::size_t data) {
        std::string h = "<header>\n" + dots + "<bitsperpixel>" + bits + "</bitsperpixel>\n<colormap>\n";
        for (int c = 0; c < colours; ++c)
            h += "<color>C" + std::to_string(c) + "</color>\n";
        h += "</colormap>\n</header>\n";
        h.resize(24576, '\0');
        return h + std::string(data, '\x55');
    };
    const std::string good = layer("<hdots>16</hdots>\n<vdots>2</vdots>\n", "2", 2, 16);
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        std::size_t records;
    };
    const Case cases[] = {
        {"well formed", global + good, 0, 2},
        {"no closing tag", global + "<header>\n<hdots>16</hdots>\n<color>C</color>\n", 0, 2},
        {"cut inside the header block", global + good.substr(0, 300), 2, 2},
        {"cut inside the data", global + good.substr(0, good.size() - 1), 2, 2},
        {"lying rows", global + layer("<hdots>16</hdots>\n<vdots>4294967295</vdots>\n", "2", 2, 16), 2, 2},
        {"lying width", global + layer("<hdots>4294967295</hdots>\n<vdots>2</vdots>\n", "8", 2, 16), 2, 2},
        {"lying bits and width", global + layer("<hdots>4294967295</hdots>\n<vdots>1</vdots>\n", "4294967295", 8, 16),
         2, 2},
        {"a preview past the end", "<hif-globalheader>\n<previewsize>999999999</previewsize>\n</hif-globalheader>\n", 2,
         1},
        {"a second layer past the end", global + good + layer("<hdots>8</hdots>\n<vdots>9</vdots>\n", "1", 1, 3), 2, 3},
        {"a colour line before any block", "<color>lost</color>\n" + global + good, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes, std::ios::binary);
        std::vector<LayerRecord> records;
        std::vector<std::string> lines;
        bool seen = false;
        const int result = ScanLayerFile(in, c.bytes.size(), "lying.quorvan", records, seen,
                                         [&lines](int, const std::string& text) { lines.push_back(text); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(records.size(), c.records);
        if (c.result == 2) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("Error: File lying.quorvan failed to read header: ", 0), 0u) << lines[0];
        }
        for (const LayerRecord& r : records) {
            EXPECT_LE(r.DataStart, c.bytes.size());
            EXPECT_LE(r.DataEnd, c.bytes.size());
        }
    }
}

// A layer that claims a huge width but has no rows writes empty images at
// once, without making room for a row.
TEST_F(PgmBackendTest, WideLayerWithoutRowsHoldsNothing)
{
    std::string bytes = "<hif-globalheader>\n</hif-globalheader>\n";
    std::string h = "<header>\n<hdots>4294967295</hdots>\n<vdots>0</vdots>\n<bitsperpixel>8</bitsperpixel>\n"
                    "<colormap>\n<color>Cyan</color>\n</colormap>\n</header>\n";
    h.resize(24576, '\0');
    bytes += h;
    const fs::path file = dir_ / "wide.quorvan";
    std::ofstream(file.string(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    PBMPrinter p;
    p.Attach(nullptr);
    PrinterJobOptions o;
    o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "wide.prn").string());
    p.Connect(o);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);
    ASSERT_EQ(p.SendLayer(1, nullptr), 0);
    EXPECT_EQ(Read(dir_ / "wide_img1_Cyan.pgm"), "P5\n# Channel Cyan for image wide.quorvan\n4294967295 0 255\n");
}

TEST_F(PgmBackendTest, BadLayersFail)
{
    struct Case {
        const char* what;
        int bits;
        bool truncate;
        int32_t result;
    };
    const Case cases[] = {{"0 bits", 0, false, 2}, {"9 bits", 9, false, 2}, {"truncated data", 1, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobSpec job;
        LayerSpec l = Layer({"white"}, 16, 8, c.bits);
        if (c.bits == 0 || c.bits > 8)
            l.omitData = true;
        job.layers = {l};
        Bytes bytes = SwathgenTest::JobBytes(job);
        if (c.truncate)
            bytes.resize(bytes.size() - 5);
        const fs::path file = Write("bad.quorvan", bytes);
        PBMPrinter p;
        p.Attach(nullptr);
        PrinterJobOptions o;
        o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "bad.prn").string());
        p.Connect(o);
        const int32_t opened = p.OpenLayerFile(SerializationHelper::WidePath(file.string()));
        if (c.truncate) {
            EXPECT_EQ(opened, 2);   // the data does not fit: the scan ends with 2
            EXPECT_EQ(p.LayerCount(), 2);
            continue;
        }
        EXPECT_EQ(p.SendLayer(1, nullptr), c.result);
    }
}

TEST_F(PgmBackendTest, ScanEdgeCases)
{
    // No global block, no preview size, a "B" after the header: a preview
    // of 524288 bytes is skipped.
    LayerSpec l = Layer({"white"}, 8, 2, 1);
    l.headerOverride = "<header>\n<hdots>8</hdots>\n<vdots>2</vdots>\n<bitsperpixel>1</bitsperpixel>\n"
                       "<colormap>\n<color>white</color>\n</colormap>\n</header>\n";
    Bytes bytes = SwathgenTest::LayerBytes(l);
    Bytes data(bytes.begin() + 24576, bytes.end());
    bytes.resize(24576);
    Bytes preview(524288, 'B');
    bytes.insert(bytes.end(), preview.begin(), preview.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    PBMPrinter p;
    p.Attach(nullptr);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(Write("peek.quorvan", bytes).string())), 0);
    ASSERT_EQ(p.LayerCount(), 1);
    PrinterJobOptions o;
    o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "peek.prn").string());
    p.Connect(o);
    ASSERT_EQ(p.SendLayer(0, nullptr), 0);
    const std::string out = Read(dir_ / "peek_img0_white.pbm");
    EXPECT_EQ(out.substr(out.size() - 2), std::string(data.begin(), data.end()));

    // The same without the preview bytes: the preview lies past the end.
    bytes.resize(24576);
    bytes.push_back('B');
    PBMPrinter q;
    q.Attach(nullptr);
    EXPECT_EQ(q.OpenLayerFile(SerializationHelper::WidePath(Write("short.quorvan", bytes).string())), 2);
    // A missing file.
    EXPECT_EQ(q.OpenLayerFile(SerializationHelper::WidePath((dir_ / "none").string())), 2);
}

// Peak resident size of the process in MiB (it only grows).
long PeakMiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct ScanResult {
    int result = 0;
    std::vector<LayerRecord> records;
    std::vector<std::string> lines;
};

ScanResult ScanBytes(const std::string& bytes)
{
    ScanResult s;
    std::istringstream in(bytes, std::ios::binary);
    bool seen = false;
    s.result = ScanLayerFile(in, bytes.size(), "hostile.quorvan", s.records, seen,
                             [&s](int, const std::string& text) { s.lines.push_back(text); });
    return s;
}

// A layer block padded to its 24576 bytes, then `data` bytes.
std::string LayerBlock(const std::string& lines, std::size_t data)
{
    std::string h = "<header>\n" + lines + "</header>\n";
    h.resize(24576, '\0');
    return h + std::string(data, '\x55');
}

// A block that never closes keeps the dots, rows and bits it named, but
// its record is refused before the PGM dump sizes a row from it: a 61-byte
// file that claims 4 x 10^9 dots of 8 bits writes nothing.
TEST_F(PgmBackendTest, UnclosedBlockIsRefusedBeforeItsRowsAreMade)
{
    const std::string bytes =
        "<header>\n<hdots>4000000000</hdots>\n<vdots>9</vdots>\n<color>C</color>\n<bitsperpixel>8\n";
    const fs::path file = dir_ / "unclosed.quorvan";
    std::ofstream(file.string(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const long before = PeakMiB();
    Testing::LogLines log;
    PBMPrinter p;
    p.Attach(nullptr);
    PrinterJobOptions o;
    o.FinalOutputPath = SerializationHelper::WidePath((dir_ / "out" / "unclosed.prn").string());
    p.Connect(o);
    ASSERT_EQ(p.OpenLayerFile(SerializationHelper::WidePath(file.string())), 0);   // the records so far
    ASSERT_EQ(p.LayerCount(), 1);
    uint32_t h = 0, v = 0;
    EXPECT_EQ(p.GetLayerDots(0, h, v), 0);
    EXPECT_EQ(h, 4000000000u);
    EXPECT_EQ(p.SendLayer(0, nullptr), 2);
    EXPECT_TRUE(log.Contains("subimage 0 cannot be written: its header block at offset 0 is not closed")) << log.All();
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_LT(PeakMiB() - before, 300);
}

// Records are checked against the data span the scan skipped: a closed
// layer passes, a block that never closed, a global block with colours
// and a record whose dots were changed after the scan do not.
TEST_F(PgmBackendTest, LayerRecordsAreCheckedAgainstTheirData)
{
    const std::string global =
        "<hif-globalheader>\n<color>G</color>\n<hdots>8</hdots>\n<vdots>2</vdots>\n</hif-globalheader>\n";
    const std::string good = LayerBlock("<hdots>16</hdots>\n<vdots>2</vdots>\n<bitsperpixel>2</bitsperpixel>\n"
                                        "<color>C</color>\n<color>M</color>\n",
                                        16);
    const ScanResult s = ScanBytes(global + good + "<header>\n<hdots>8</hdots>\n<vdots>1</vdots>\n<color>K</color>\n");
    ASSERT_EQ(s.result, 0);
    ASSERT_EQ(s.records.size(), 3u);
    std::string why;
    EXPECT_FALSE(LayerDataChecked(s.records[0], why));   // colours without data
    EXPECT_NE(why.find("do not match the 0 bytes of data"), std::string::npos) << why;
    EXPECT_TRUE(LayerDataChecked(s.records[1], why)) << why;
    EXPECT_FALSE(LayerDataChecked(s.records[2], why));
    EXPECT_NE(why.find("is not closed"), std::string::npos) << why;
    LayerRecord changed = s.records[1];
    changed.VDots = 3;
    EXPECT_FALSE(LayerDataChecked(changed, why));
    EXPECT_EQ(why, "its 3 rows of 16 dots at 2 bits in 2 colours do not match the 16 bytes of data in the file");
    changed = s.records[1];
    changed.HDots = 4294967295u;
    changed.BitsPerPixel = 4294967295u;
    EXPECT_FALSE(LayerDataChecked(changed, why));
    LayerRecord none;   // a record no scan filled
    EXPECT_FALSE(LayerDataChecked(none, why));
}

// The elements a block is searched for are read line by line, as the
// pattern "<tag>[^0-9]*([0-9]+).*</tag>" reads them within a line.
TEST_F(PgmBackendTest, PreviewSizeIsReadFromItsLine)
{
    struct Case {
        const char* line;
        std::uint64_t preview;
    };
    const Case cases[] = {
        {"<previewsize>4</previewsize>", 4},
        {"  <previewsize> 4 </previewsize> ", 4},
        {"<previewsize>-4</previewsize>", 4},                      // no sign
        {"<previewsize>size=4 bytes</previewsize>", 4},
        {"<previewsize>x</previewsize><previewsize>4</previewsize>", 4},
        {"<previewsize>4", 0},                                     // no closing tag: no preview
        {"<previewsize>4\f</previewsize>", 0},                     // a form feed ends the line
        {"<previewsize>9\f<previewsize>4</previewsize>", 4},
        {"<previewsize></previewsize>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ScanResult s =
            ScanBytes(std::string("<hif-globalheader>\n") + c.line + "\n</hif-globalheader>\nPPPP");
        ASSERT_EQ(s.result, 0);
        ASSERT_EQ(s.records.size(), 1u);
        EXPECT_EQ(s.records[0].PreviewSize, c.preview);
        EXPECT_EQ(s.records[0].DataStart, s.records[0].HeaderEnd + c.preview);
    }
    // Dots are taken the same way: junk before the digits is skipped.
    const ScanResult s = ScanBytes(LayerBlock("<hdots>w=16</hdots>\n<vdots>2</vdots>\n<color>C</color>\n", 4));
    ASSERT_EQ(s.result, 0);
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].HDots, 16u);
    EXPECT_EQ(s.records[0].DataEnd - s.records[0].DataStart, 4u);
}

// Hostile files end the scan at once with 2 and a line naming what was
// refused: long lines of an element that once went through a regular
// expression (17 lines of 1 MB took minutes), a flood of opening lines
// (one record per 9 bytes until memory ran out), and a layer naming more
// colours than a printer has inks (one image file per colour).
TEST_F(PgmBackendTest, HostileBlocksAreRefused)
{
    const std::string global = "<hif-globalheader>\n<previewsize>0</previewsize>\n</hif-globalheader>\n";
    std::string colours;
    for (int c = 0; c <= MaxLayerColors(); ++c)
        colours += "<color>C" + std::to_string(c) + "</color>\n";
    std::string manyColours;
    for (int c = 0; c < 200000; ++c)
        manyColours += "<color>" + std::to_string(c) + "</color>\n";
    std::string longLines = "<hif-globalheader>\n";
    for (int i = 0; i < 17; ++i)
        longLines += "<previewsize>1" + std::string(1 << 20, ' ') + "\n";
    std::string flood;
    for (int i = 0; i < 2000000; ++i)
        flood += "<header>\n";
    const std::string at = "the header block at offset " + std::to_string(global.size());
    // A layer whose text runs past its 24576 bytes before it closes.
    const std::string longLayer =
        "<header>\n<color>C</color>\n" + std::string(30000, 'x') + "\n</header>\n" + std::string(64, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t records;
        std::string line;
    };
    const Case cases[] = {
        {"long element lines", longLines, 1, "the header block at offset 0 does not end within 24576 bytes"},
        {"a block without its end", global + LayerBlock("", 0).replace(9, 10, "<color>C</color>\n") + "x\n</header>\n",
         2, at + " does not end within 24576 bytes"},
        {"a header block longer than its area", global + longLayer, 2, at + " does not end within 24576 bytes"},
        {"a flood of opening lines", flood, 2 + flood.size() / 24576,
         "more header blocks than a file of 18000000 bytes can hold"},
        {"one colour too many", global + LayerBlock("<hdots>8</hdots>\n<vdots>1</vdots>\n" + colours, 8), 2,
         at + " names more than " + std::to_string(MaxLayerColors()) + " colours"},
        {"200000 colours",
         global + "<header>\n<hdots>8</hdots>\n<vdots>1</vdots>\n" + manyColours + "</header>\n" +
             std::string(200000, '\x55'),
         2, at + " names more than " + std::to_string(MaxLayerColors()) + " colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = PeakMiB();
        const ScanResult s = ScanBytes(c.bytes);
        EXPECT_EQ(s.result, 2);
        EXPECT_EQ(s.records.size(), c.records);
        ASSERT_EQ(s.lines.size(), 1u);
        EXPECT_EQ(s.lines[0].rfind("Error: File hostile.quorvan failed to read header: ", 0), 0u) << s.lines[0];
        EXPECT_NE(s.lines[0].find(c.line), std::string::npos) << s.lines[0];
        EXPECT_LT(PeakMiB() - before, 300);
    }
    // As many colours as a printer has inks are read.
    std::string most;
    for (int c = 0; c < MaxLayerColors(); ++c)
        most += "<color>C" + std::to_string(c) + "</color>\n";
    const ScanResult s = ScanBytes(global + LayerBlock("<hdots>8</hdots>\n<vdots>1</vdots>\n" + most, 5));
    EXPECT_EQ(s.result, 0);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].Colors.size(), std::size_t(MaxLayerColors()));
}

// A stream buffer whose reads fail for want of memory after `good` bytes.
class StarvedBuffer : public std::streambuf {
public:
    StarvedBuffer(std::string bytes, std::size_t good) : m_bytes(std::move(bytes)), m_good(good) {}

protected:
    int_type underflow() override
    {
        if (m_at >= m_good)
            throw std::bad_alloc();
        if (m_at >= m_bytes.size())
            return traits_type::eof();
        setg(&m_bytes[m_at], &m_bytes[m_at], &m_bytes[m_at] + 1);
        ++m_at;
        return traits_type::to_int_type(m_bytes[m_at - 1]);
    }

private:
    std::string m_bytes;
    std::size_t m_good;
    std::size_t m_at = 0;
};

// Running out of memory inside the scan is a failed header read (2 and a
// line), not an exception out of the back-end.
TEST_F(PgmBackendTest, ScanOutOfMemoryIsAnError)
{
    StarvedBuffer buffer("<hif-globalheader>\n<previewsize>0</previewsize>\n</hif-globalheader>\n", 30);
    std::istream in(&buffer);
    std::vector<LayerRecord> records;
    std::vector<std::string> lines;
    bool seen = false;
    EXPECT_EQ(ScanLayerFile(in, 1000, "starved.quorvan", records, seen,
                            [&lines](int, const std::string& text) { lines.push_back(text); }),
              2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error: File starved.quorvan failed to read header: not enough memory for its records");
}

} // namespace pgm_backend_test
} // namespace Zentro
} // namespace Velbrook
