// Image files are opened by the bytes of their names: a PNG whose name is
// no UTF-8 (a Latin-1 byte, a lone continuation byte, invalid bytes only,
// an encoded surrogate) reads and loads as one under a UTF-8 name, and the
// library's path conversions are the core's.

#include <gtest/gtest.h>

#include "core/serialization.h"
#include "image/formats.h"
#include "image/image.h"
#include "image_test_util.h"
#include "byte_names.h"
#include "png_test_files.h"

#include <string>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace file_name_bytes_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::PngSpec;
using ImageTest::TempDir;
using ImageTest::WritePng;

TEST(ImageFileNames, APngReadsAndLoadsWhateverTheBytesOfItsName)
{
    RegisterImageFormats();
    TempDir dir;
    for (const TestNames::ByteName& c : TestNames::ByteNames()) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(c.name);
        WritePng(path, 6, 4, PngSpec());
        const std::wstring wide = WidenPath(path);
        EXPECT_EQ(wide, SerializationHelper::WidePath(path));
        EXPECT_EQ(NarrowPath(wide), path);
        EXPECT_EQ(NarrowPath(wide), SerializationHelper::NarrowPath(wide));
        ImageAPI info;
        ASSERT_TRUE(info.ReadInfo(wide));
        const auto state = info.GetImage(kLastState);
        ASSERT_TRUE(state);
        ImageAPI loaded;
        ASSERT_TRUE(loaded.Load(wide, {}));
        ASSERT_TRUE(loaded.GetImage(kLastState));
        EXPECT_EQ(loaded.GetImage(kLastState)->GetFilename(), wide) << "the name it was read under";
    }
}

} // namespace file_name_bytes_test
