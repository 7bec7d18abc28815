// Writes the seed corpora of the printers folder's fuzz targets when
// VELBROOK_WRITE_FUZZ_SEEDS names their folder (printers/fuzz/corpus).
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "job_file_builder.h"
#include "store_fixture.h"

namespace Velbrook {
namespace Printer {
namespace fuzz_seeds_test {

namespace fs = boost::filesystem;

TEST_F(StoreFixture, WriteFuzzSeeds)
{
    const char* root = std::getenv("VELBROOK_WRITE_FUZZ_SEEDS");
    if (!root)
        GTEST_SKIP() << "writes the seed corpora when VELBROOK_WRITE_FUZZ_SEEDS names their folder";
    const fs::path store = fs::path(root) / "printer_store";
    fs::create_directories(store);
    FillSaved();
    const char* names[] = {"", "store.txt", "store.xml", "store.bin"};
    for (int kind : {1, 2, 3})
        ASSERT_TRUE(Info::Saver::Get().Save(SerializationHelper::WidePath((store / names[kind]).string()), kind));
    for (unsigned v = 0; v <= 7; ++v) {
        const OldEntry a("Press", "00:11:22", "KT40", "kEthernet", "10.0.0.2", true, "20240305T101112");
        const OldEntry b("KT20", "\\\\?\\usb#v#A1#{x}", "KT20", "USB", "\\\\?\\usb#v#A1#{x}", false, "");
        const OldEntry c("P:", "MAC:P", "KT40", "kEthernet", "10.0.0.3");
        const OldEntry d("P", "MAC:Q", "KT40", "kEthernet", "10.0.0.4");
        Write(store / ("version" + std::to_string(v) + ".xml"), StoreXml(v, {{"a", a}, {"USB", b}, {"c", c}, {"d", d}}));
    }
    // Last-access times the date-time library cannot write back.
    Write(store / "far_times.xml", StoreXmlWithFarTimes());

    // Job files for the layer file scan: small layers, kept short.
    const fs::path scan = fs::path(root) / "layer_file_scan";
    fs::create_directories(scan);
    auto put = [&](const char* name, const SwathgenTest::Bytes& bytes) {
        Write(scan / name, std::string(bytes.begin(), bytes.end()));
    };
    SwathgenTest::JobSpec job;
    job.preview = SwathgenTest::Bitmap(3, 2, 40);
    SwathgenTest::LayerSpec white;
    white.hdots = 16;
    white.vdots = 2;
    SwathgenTest::LayerSpec colour;
    colour.colors = {"Cyan", "Magenta", "Yellow", "Black"};
    colour.hdots = 9;
    colour.vdots = 2;
    colour.bitsPerPixel = 2;
    job.layers = {white, colour};
    put("job.quorvan", SwathgenTest::JobBytes(job));
    job.preview.clear();
    job.layers = {colour};
    put("no_preview.quorvan", SwathgenTest::JobBytes(job));
    SwathgenTest::Bytes layer = SwathgenTest::LayerBytes(white);
    put("layer_only.quorvan", layer);
    layer.resize(layer.size() - 3);
    put("truncated.quorvan", layer);

    // Hostile files: a block that never closes but claims huge rows, lines
    // of an element longer than a block, a flood of opening lines, a layer
    // naming more colours than a printer has inks.
    auto text = [&](const char* name, const std::string& bytes) { Write(scan / name, bytes); };
    text("unclosed_block.quorvan",
         "<header>\n<hdots>4000000000</hdots>\n<vdots>9</vdots>\n<color>C</color>\n<bitsperpixel>8\n");
    std::string longLines = "<hif-globalheader>\n";
    for (int i = 0; i < 3; ++i)
        longLines += "<previewsize>1" + std::string(12000, ' ') + "\n";
    text("long_element_lines.quorvan", longLines);
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += "<header>\n";
    text("header_flood.quorvan", flood);
    std::string colours = "<hif-globalheader>\n</hif-globalheader>\n<header>\n<hdots>8</hdots>\n<vdots>1</vdots>\n";
    for (int c = 0; c < 200; ++c)
        colours += "<color>" + std::to_string(c) + "</color>\n";
    text("many_colours.quorvan", colours + "</header>\n" + std::string(200, 'U'));
}

} // namespace fuzz_seeds_test
} // namespace Printer
} // namespace Velbrook
