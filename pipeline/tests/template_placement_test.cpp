// Feedwell templates adapted to the printer's model.
#include <gtest/gtest.h>

#include "pipeline/template_placement.h"
#include "printers/model_table.h"
#include "printjob/zentro_model_info.h"

// This file's own names: test files are compiled together in batches.
namespace template_placement_test {

namespace {

using namespace Velbrook;
const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// Looks a model up by its model key, not by the key of the built-in table, so it has to walk all
// entries. The result refers into the table rather than to a copy. An unknown key throws, which
// fails the test at once instead of passing a null model on.
const ZentroModelInfo& Model(const std::string& key)
{
    const ZentroModelInfo* found = nullptr;
    for (const auto& m : BuiltInModels())
        if (m.second.GetModelKey() == key)
            found = &m.second;
    if (!found)
        throw std::logic_error("no model " + key);
    return *found;
}

// A template that has a placement box (10 x 12 inches) and a fixed white mode of 600 x 600 dpi at
// 1200 passes. Only the model and the colour mode vary; `dpi` goes to both axes, so a test with
// unequal axes must set Resolution itself.
DesignSettings Template(const std::string& model, uint32_t passes, double dpi)
{
    DesignSettings d;
    ZentroJobSettings& s = d.JobSettings;
    s.BaseModel = model;
    s.OutputSize.Set(10, 12, kInch);
    s.Resolution.Set(dpi, dpi, kDpi);
    s.ColorPasses = passes;
    s.UnderbaseResolution.Set(600, 600, kDpi);
    s.UnderbasePasses = 4 * 300;
    s.PrinterResolution.Set(300, 300, kDpi);
    return d;
}

// A missing entry gives an empty string, since a std::string must not be built from null; the
// comparison then fails with a readable text.
std::string Text(const LogInfo::Map& error, const char* key)
{
    const char* text = error.GetString(RegisteredStringA(key));
    return text ? text : "";
}

TEST(ReadTemplatePlacement, RefusesATemplateWithoutPlacementBox)
{
    DesignSettings d = Template("KT40", 1200, 600);
    d.JobSettings.Position.Set(1, 1, kInch);
    // The model and modes would match, so the zero size alone causes the refusal; a position does
    // not make up for it.
    d.JobSettings.OutputSize.Set(0, 0, kInch);
    LogInfo::Map error;
    EXPECT_FALSE(ReadTemplatePlacement(d, &Model("KT40"), error));
    EXPECT_EQ(Text(error, "_Message"), "File does not have a placement box");
}

TEST(ReadTemplatePlacement, TakesATemplateOfThePrintersModel)
{
    DesignSettings d = Template("KT40", 1200, 600);
    const DesignSettings before = d;
    LogInfo::Map error;
    EXPECT_TRUE(ReadTemplatePlacement(d, &Model("KT40"), error));
    EXPECT_TRUE(d == before);
}

TEST(ReadTemplatePlacement, MapsAKT40TemplateToKT20ByModeName)
{
    DesignSettings d = Template("KT40", 1200, 600);   // KT40 "Fine"
    // With the underbase on, the white passes are mapped along with the colour: 1200 become 600
    // for both.
    d.JobSettings.GenerateUnderbase = true;
    LogInfo::Map error;
    ASSERT_TRUE(ReadTemplatePlacement(d, &Model("KT20"), error));
    EXPECT_EQ(d.JobSettings.BaseModel, "KT20");
    EXPECT_EQ(d.JobSettings.ColorPasses, 600u);   // KT20 "Fine"
    EXPECT_EQ(d.JobSettings.UnderbasePasses, 600u);
    EXPECT_TRUE(d.JobSettings.PrinterResolution == Dimension(150, 150, kDpi));
}

TEST(ReadTemplatePlacement, GivesATemplateWithoutModelItsModel)
{
    // 600 x 600 at 600 passes is KT40 "Speed" and KT20 "Fine": KT40 wins.
    DesignSettings d = Template("", 600, 600);
    LogInfo::Map error;
    ASSERT_TRUE(ReadTemplatePlacement(d, &Model("KT40"), error));
    EXPECT_EQ(d.JobSettings.BaseModel, "KT40");
    // Tells the two candidates apart: taken as KT20 "Fine", the template would have been mapped to
    // KT40 "Fine" with 1200 passes.
    EXPECT_EQ(d.JobSettings.ColorPasses, 600u);

    // Only KT20 has 150 passes ("Draft").
    DesignSettings d20 = Template("", 150, 0);
    // Replaces the 0 dpi given above.
    d20.JobSettings.Resolution.Set(600, 300, kDpi);
    ASSERT_TRUE(ReadTemplatePlacement(d20, &Model("KT40"), error));
    EXPECT_EQ(d20.JobSettings.BaseModel, "KT40");
    EXPECT_EQ(d20.JobSettings.ColorPasses, 300u);   // KT40 "Draft"
}

TEST(ReadTemplatePlacement, AModeNoModelHasIsRefused)
{
    DesignSettings d = Template("", 7, 600);
    LogInfo::Map error;
    EXPECT_FALSE(ReadTemplatePlacement(d, &Model("KT40"), error));
    EXPECT_EQ(Text(error, "_Message"), "File does not have a printer model");
}

TEST(ReadTemplatePlacement, AnUnmatchedTemplateStaysAsItWas)
{
    // The colour mode matches, the white mode is no KT40 white mode.
    DesignSettings d = Template("KT40", 1200, 600);
    d.JobSettings.GenerateHighlight = true;
    d.JobSettings.UnderbasePasses = 9;
    const DesignSettings before = d;
    LogInfo::Map error;
    EXPECT_FALSE(ReadTemplatePlacement(d, &Model("KT20"), error));
    EXPECT_EQ(Text(error, "_Format"), "Can not match printer model");
    // No half-done mapping is left behind, even though the colour mode alone had a KT20
    // counterpart.
    EXPECT_TRUE(d == before);
}

TEST(ReadTemplatePlacement, APrinterWithoutModelMatchesNothing)
{
    DesignSettings d = Template("KT40", 1200, 600);
    LogInfo::Map error;
    EXPECT_FALSE(ReadTemplatePlacement(d, static_cast<const ZentroModelInfo*>(nullptr), error));
    EXPECT_EQ(Text(error, "_Format"), "Can not match printer model");
}

} // namespace

} // namespace template_placement_test
