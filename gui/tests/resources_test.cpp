/*
 * Checks the image lookups of the queue's resources: a main icon kept after its first decode and
 * handed out as shared data, the icon made from the same name, and tool images decoded again for
 * each call. Sharing is judged by IsSameAs, which compares the underlying data and not the pixels,
 * and by a count of decodes. Kept images outlive a test, so the one that counts decodes releases
 * them before and after.
 */
#include "gui/queue/resources.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace resources_test {

using namespace Velbrook;

TEST(Resources, TheMainIconIsDecodedOnceAndShared)
{
    REQUIRE_GUI_TOOLKIT();
    ReleaseBitmapResources();
    // Compared as a difference, since decodes made earlier in the same process are counted too.
    const int before = BitmapResourceDecodes();
    const wxBitmap a = GetBitmapResource("Main icon");
    const wxBitmap b = GetBitmapResource("Main icon");
    ASSERT_TRUE(a.IsOk());
    EXPECT_TRUE(a.IsSameAs(b));
    EXPECT_EQ(BitmapResourceDecodes(), before + 1);
    EXPECT_EQ(a.GetWidth(), 32);
    EXPECT_EQ(a.GetHeight(), 32);
    const wxImage image = a.ConvertToImage();
    EXPECT_TRUE(image.HasAlpha());
    // Transparent corner, opaque middle.
    EXPECT_EQ(image.GetAlpha(0, 0), 0);
    EXPECT_EQ(image.GetAlpha(16, 16), 255);

    const wxIcon icon = GetIconResource("Main icon");
    EXPECT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    ReleaseBitmapResources();
}

TEST(Resources, OtherNamesGiveNothing)
{
    REQUIRE_GUI_TOOLKIT();
    // Names match exactly, case included, and a tool image's name finds no bitmap or icon here.
    for (const char* name : {"main icon", "Main Icon", "", "play"}) {
        EXPECT_FALSE(GetBitmapResource(name).IsOk()) << name;
        EXPECT_FALSE(GetIconResource(name).IsOk()) << name;
    }
}

TEST(Resources, ToolImagesAre32PixelsWithAlpha)
{
    REQUIRE_GUI_TOOLKIT();
    for (const char* name : {"play", "stop", "delete", "trash", "print", "folder"}) {
        const wxBitmap bitmap = GetToolImage(name);
        ASSERT_TRUE(bitmap.IsOk()) << name;
        EXPECT_EQ(bitmap.GetWidth(), 32) << name;
        EXPECT_EQ(bitmap.GetHeight(), 32) << name;
        EXPECT_TRUE(bitmap.ConvertToImage().HasAlpha()) << name;
        // Decoded anew each time.
        EXPECT_FALSE(bitmap.IsSameAs(GetToolImage(name))) << name;
    }
    EXPECT_FALSE(GetToolImage("Main icon").IsOk());
}

} // namespace resources_test
