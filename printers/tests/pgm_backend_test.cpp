// The layer file scan and the PGM dump back-end on job files laid out as
// the head-image writer writes them.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include <boost/filesystem.hpp>

#include "backends/layer_file_scan.h"
#include "core/private_temp_folder.h"
#include "core/serialization.h"
#include "job_file_builder.h"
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

} // namespace pgm_backend_test
} // namespace Zentro
} // namespace Velbrook
