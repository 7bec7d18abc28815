// Opening design files: the image found beside a moved design, probed, and
// the settings of older versions brought up to date.

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "design_of_size.h"
#include "gui/app/app_base.h"
#include "gui_test_support.h"
#include "image/formats.h"
#include "jobsettings/design_settings.h"

// This file's own names: test files are compiled together in batches.
namespace app_base_design_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// A 2 x 2 grey PGM image.
void WritePgm(const std::string& path)
{
    // The header gives width 2, height 2 and a maximum value of 255; the four bytes after it are
    // the pixels, one byte each.
    GuiTest::WriteFile(path, std::string("P5\n2 2\n255\n") + std::string("\x10\x20\x30\x40", 4));
}

// Saves through a const_cast, so the object passed should not itself be declared const; the
// callers here pass plain locals. A failed save is recorded by EXPECT_TRUE and the test runs on.
std::string SaveDesign(const std::string& path, const DesignSettings& design)
{
    EXPECT_TRUE(const_cast<DesignSettings&>(design).Save(path, SerializationHelper::kXmlArchive));
    return path;
}

class OpenDesign : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening a design probes its image, so the formats are registered before each test body
        // runs.
        Image::RegisterImageFormats();
        dir = GuiTest::MakeTempDir("open-design");
    }
    std::string dir;
};

} // namespace

TEST_F(OpenDesign, MovedDesignFindsItsImageBesideItAndOldValuesAreUpdated)
{
    fs::create_directories(dir + "/old");
    fs::create_directories(dir + "/new");
    DesignSettings design;
    // No image is ever written to this path, so the open can succeed only by finding shirt.pgm in
    // the design's own folder.
    design.FilePath = dir + "/old/shirt.pgm";
    // An old value: 720 x 1440 is expected back as 600 x 1200.
    design.JobSettings.Resolution = Dimension(720.0, 1440.0, kDpi);
    design.JobSettings.PrinterResolution = Dimension(300.0, 300.0, kDpi);
    // With no base model stored, the printer resolution decides: 300 x 300 must give KT40, and the
    // next test's 150 x 150 KT20.
    design.JobSettings.BaseModel.clear();
    // Stays 0 when opened as a design, but becomes 1 when opened as a template.
    design.JobSettings.ICCHandling = 0;
    SaveDesign(dir + "/new/shirt.qvd", design);
    WritePgm(dir + "/new/shirt.pgm"); // the image moved with the design

    // Each pass reads the same file into a new DesignSettings, so no value carries over from the
    // other mode.
    for (bool isTemplate : {false, true}) {
        DesignSettings opened;
        std::string error;
        ASSERT_TRUE(TintoraAppBase::OpenDesignImage(dir + "/new/shirt.qvd", opened, error, isTemplate)) << error;
        EXPECT_EQ(dir + "/new/shirt.pgm", opened.FilePath.string());
        EXPECT_DOUBLE_EQ(600.0, opened.JobSettings.Resolution.GetHorizontal().ValueIn(kDpi));
        EXPECT_DOUBLE_EQ(1200.0, opened.JobSettings.Resolution.GetVertical().ValueIn(kDpi));
        EXPECT_EQ("KT40", opened.JobSettings.BaseModel);
        EXPECT_EQ(isTemplate ? 1 : 0, opened.JobSettings.ICCHandling);
    }
}

TEST_F(OpenDesign, BaseModelFromThePrinterResolution)
{
    // FilePath is not set and no image is written, yet the open must succeed.
    DesignSettings design;
    design.JobSettings.BaseModel.clear();
    design.JobSettings.PrinterResolution = Dimension(150.0, 150.0, kDpi);
    SaveDesign(dir + "/kt20.qvd", design);
    DesignSettings opened;
    std::string error;
    ASSERT_TRUE(TintoraAppBase::OpenDesignImage(dir + "/kt20.qvd", opened, error, false));
    EXPECT_EQ("KT20", opened.JobSettings.BaseModel);
}

TEST_F(OpenDesign, FailuresAndTheirTexts)
{
    DesignSettings design;
    design.FilePath = dir + "/gone.png";
    SaveDesign(dir + "/missing-image.qvd", design);
    design.FilePath = dir + "/garbage.png";
    // This file exists but holds no image, which separates the "process" error from the "open"
    // error of gone.png.
    GuiTest::WriteFile(dir + "/garbage.png", "this is no image");
    SaveDesign(dir + "/bad-image.qvd", design);
    GuiTest::WriteFile(dir + "/broken.qvd", "<not a design");

    DesignSettings opened;
    std::string error;
    EXPECT_FALSE(TintoraAppBase::OpenDesignImage(dir + "/missing-image.qvd", opened, error, false));
    EXPECT_EQ("Unable to open image file \"" + dir + "/gone.png\".", error);
    // Cleared between calls so that a text left by the previous failure cannot satisfy or spoil
    // the next check.
    error.clear();
    EXPECT_FALSE(TintoraAppBase::OpenDesignImage(dir + "/bad-image.qvd", opened, error, false));
    EXPECT_EQ("Unable to process file \"" + dir + "/garbage.png\".", error);
    error.clear();
    EXPECT_FALSE(TintoraAppBase::OpenDesignImage(dir + "/broken.qvd", opened, error, false));
    // A design that cannot be parsed fails without a text, so callers must go by the result and
    // not by the error string.
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(TintoraAppBase::OpenDesignImage(dir + "/none.qvd", opened, error, false));
    // A design one byte beyond the bound of design files says so.
    design.FilePath.clear();
    // With FilePath empty, the size is the only reason left for this open to fail.
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(design, dir + "/beyond.qvd", DesignSettings::kMaxFileSize + 1));
    EXPECT_FALSE(TintoraAppBase::OpenDesignImage(dir + "/beyond.qvd", opened, error, false));
    EXPECT_EQ(error, DesignSettings::BeyondBoundText());
}

} // namespace app_base_design_test
