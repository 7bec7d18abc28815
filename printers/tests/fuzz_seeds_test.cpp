// Writes the seed corpora of the printers folder's fuzz targets when
// VELBROOK_WRITE_FUZZ_SEEDS names their folder (printers/fuzz/corpus).
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "store_fixture.h"

namespace Velbrook {
namespace Printer {
namespace {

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
}

} // namespace
} // namespace Printer
} // namespace Velbrook
