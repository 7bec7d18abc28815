// The built-in printer models and the model record's rules.
#include <gtest/gtest.h>

#include "jobsettings/job_settings.h"
#include "printers/model_table.h"

namespace Velbrook {
namespace model_table_test {

using QUnit = Quantity::QUnit;
const QUnit kInch(Quantity::Inch);
const QUnit kMm(Quantity::Millimetre);

// Finds a built-in model by its exact table key. A name that is missing throws, which fails the
// calling test with the name in the message, instead of dereferencing the end iterator.
const ZentroModelInfo& Model(const std::string& name)
{
    const ModelTable& t = BuiltInModels();
    auto it = t.find(name);
    if (it == t.end())
        throw std::runtime_error("no model " + name);
    return it->second;
}

TEST(ModelTable, CreateModelsOnEmptyTableGivesSeven)
{
    ModelTable t;
    // The result counts the models built, not the entries that are new: the repeated call adds no
    // name and still has to answer 7.
    EXPECT_EQ(CreateModels(t), 7);
    // Again on a full table: same names replaced.
    EXPECT_EQ(CreateModels(t), 7);
}

// Every model prints cyan, magenta, yellow, black and white: a layer of a
// job file holds at most these five (the colour layer with its white).
TEST(ModelTable, LayersHoldAtMostEveryInk)
{
    EXPECT_EQ(MaxLayerColors(), 5);
}

// Rows may share a model key but not a type name: KT40, KT40e and Zu 7600 all have the key KT40. A
// new built-in model needs a row here and a new count in the test of CreateModels.
TEST(ModelTable, RowsAsBuilt)
{
    struct Row {
        const char* name;
        const char* type;
        const char* key;
        const char* typeName;
        int resolution;
        const char* ink;
    };
    const Row rows[] = {
        {"Stellan KT40 Printer", "Zentro", "KT40", "KT40", 300, "Halvern Type K5"},
        {"Stellan KT40e Printer", "Zentro", "KT40", "KT40e", 300, "Halvern Type K5"},
        {"Halvern Zu 7600 Printer", "Zentro", "KT40", "Zu 7600", 300, "Halvern Type K5"},
        {"Stellan KT20 Printer", "Zentro", "KT20", "KT20", 150, "Halvern Type K5"},
        {"Stellan KT20e Printer", "Zentro", "KT20", "KT20e", 150, "Halvern Type K5"},
        {"Halvern Zu 7200 Printer", "Zentro", "KT20", "Zu 7200", 150, "Halvern Type K5"},
        {"Halvern Zu 7400 Printer", "KVX", "Z7400", "Zu 7400", 300, "Halvern Zu 7400"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ZentroModelInfo& m = Model(r.name);
        EXPECT_EQ(m.GetPrinterType(), r.type);
        EXPECT_EQ(m.GetModelKey(), r.key);
        EXPECT_EQ(m.GetTypeName(), r.typeName);
        // The type name must also be among the hardware names, whatever other names the set holds.
        EXPECT_EQ(m.GetHardwareNames().count(r.typeName), 1u);
        EXPECT_EQ(m.GetBaseResolution(), Dimension(r.resolution, r.resolution, QUnit::DotsPerInch));
        EXPECT_EQ(m.GetInkType(), r.ink);
        EXPECT_EQ(m.GetHalftoneDepth(), 2);
        // The six Zentro rows share one set of drop volumes and allow copies; the single KVX row
        // differs in both, so the expected values follow from the type.
        const bool swath = std::string(r.type) == "Zentro";
        EXPECT_EQ(m.CopiesEnabled(), swath);
        EXPECT_DOUBLE_EQ(m.GetColorDropVolume(), swath ? 1.06e-8 : 1e-9);
        EXPECT_DOUBLE_EQ(m.GetWhiteDropVolume(), swath ? 1.2e-8 : 1e-9);
        // A halftone depth of 2 bits gives 2 x 2 = 4 levels, hence four values.
        EXPECT_EQ(m.GetColorInkPerLevel("Fine", "Narrow"), std::vector<double>(4, 1.0));

        // One default platen, one default quality and dot size per layer.
        int defaults = 0;
        // Default is summed as a number, so a total of 1 rules out both a list without a default
        // and one with two.
        for (const auto& p : m.GetPlatens())
            defaults += p.Default;
        EXPECT_EQ(defaults, 1);
        for (const auto* list : {&m.GetColorResolutions(), &m.GetWhiteResolutions()}) {
            int d = 0;
            for (const auto& q : *list)
                d += q.Default;
            EXPECT_EQ(d, 1);
        }
        for (const auto* list : {&m.GetColorDotSizes(), &m.GetUnderbaseDotSizes()}) {
            int d = 0;
            for (const auto& q : *list) {
                d += q.Default;
                // One multiplier for each of the four levels. This has to be an ASSERT, because
                // back() on an empty vector is undefined. The last multiplier equals the code: {0,
                // 3, 14, 37} belongs to code 37.
                ASSERT_EQ(q.Multipliers.size(), 4u);
                EXPECT_EQ(q.Multipliers.back(), q.Code);
            }
            EXPECT_EQ(d, 1);
        }
    }
    EXPECT_EQ(Model("Halvern Zu 7600 Printer").GetHardwareNames(), (std::set<std::string>{"7600", "KT40r", "Zu 7600"}));
    EXPECT_EQ(Model("Halvern Zu 7200 Printer").GetHardwareNames(), (std::set<std::string>{"7200", "KT20r", "Zu 7200"}));
}

// Pass counts scale with the vertical base resolution, so one model of 300 and one of 150 dots per
// inch are checked against the same formulas. Fine is 4 x r: 1200 passes on the KT40 and 600 on
// the KT20e.
TEST(ModelTable, SwathQualitiesUseTheRowResolution)
{
    for (const char* name : {"Stellan KT40 Printer", "Stellan KT20e Printer"}) {
        const ZentroModelInfo& m = Model(name);
        const int r = static_cast<int>(m.GetBaseResolution().GetVertical().GetValue());
        struct Q {
            const char* name;
            double h, v;
            int passes;
            int isDefault;
        };
        const Q color[] = {{"Draft", 600, 300, r, 0}, {"Speed", 600, 600, 2 * r, 0}, {"Fine", 600, 600, 4 * r, 1},
                           {"Super Fine", 600, 600, 8 * r, 0}};
        // White has no Super Fine, and its Draft and Speed differ from the colour ones in
        // resolution while the pass formulas agree. The entries are compared by index, so their
        // order in the model counts too.
        const Q white[] = {{"Draft", 1200, 600, r, 0}, {"Speed", 1200, 1200, 2 * r, 0}, {"Fine", 600, 600, 4 * r, 1}};
        // The loops below index both lists, so a wrong size has to stop the test here.
        ASSERT_EQ(m.GetColorResolutions().size(), 4u);
        ASSERT_EQ(m.GetWhiteResolutions().size(), 3u);
        for (size_t i = 0; i < 4; ++i) {
            const auto& q = m.GetColorResolutions()[i];
            EXPECT_EQ(q.Name, color[i].name);
            EXPECT_EQ(q.Value, Dimension(color[i].h, color[i].v, QUnit::DotsPerInch));
            EXPECT_EQ(q.Passes, color[i].passes);
            EXPECT_EQ(q.Default, color[i].isDefault);
        }
        for (size_t i = 0; i < 3; ++i) {
            const auto& q = m.GetWhiteResolutions()[i];
            EXPECT_EQ(q.Name, white[i].name);
            EXPECT_EQ(q.Value, Dimension(white[i].h, white[i].v, QUnit::DotsPerInch));
            EXPECT_EQ(q.Passes, white[i].passes);
            EXPECT_EQ(q.Default, white[i].isDefault);
        }
    }
}

// The converter's pass counts are fixed numbers, not multiples of its base resolution: Fine takes
// 8 and the third quality 16, where a 300 dpi swath model takes 1200 for Fine.
TEST(ModelTable, ConverterQualitiesAndDotSizes)
{
    const ZentroModelInfo& m = Model("Halvern Zu 7400 Printer");
    ASSERT_EQ(m.GetColorResolutions().size(), 3u);
    ASSERT_EQ(m.GetWhiteResolutions().size(), 2u);
    EXPECT_EQ(m.GetColorResolutions()[0].Name, "Speed");
    EXPECT_EQ(m.GetColorResolutions()[1].Name, "Fine");
    EXPECT_EQ(m.GetColorResolutions()[1].Passes, 8);
    EXPECT_EQ(m.GetColorResolutions()[2].Value, Dimension(1200, 1200, QUnit::DotsPerInch));
    EXPECT_EQ(m.GetColorResolutions()[2].Passes, 16);
    EXPECT_EQ(m.GetWhiteResolutions()[1].Value, Dimension(600, 1200, QUnit::DotsPerInch));
    ASSERT_EQ(m.GetColorDotSizes().size(), 3u);
    EXPECT_EQ(m.GetColorDotSizes()[2].Name, "Extra wide");
    EXPECT_EQ(m.GetColorDotSizes()[2].Multipliers, (std::vector<int32_t>{0, 3, 14, 37}));
    ASSERT_EQ(m.GetUnderbaseDotSizes().size(), 1u);
}

// Offsets are measured in a print area 14 inches wide. Sleeve and Youth are centred across it: (14
// - 4) / 2 = 5 and (14 - 8.5) / 2 = 2.75. The two pockets mirror each other, each 0.5 inch from
// its side, since 9.5 + 4 = 13.5.
TEST(ModelTable, SwathPlatens)
{
    const ZentroModelInfo& m = Model("Stellan KT40 Printer");
    struct P {
        const char* name;
        Dimension size, offset;
    };
    const P platens[] = {
        {"Main", Dimension(14, 18, kInch), Dimension(0, 0, kInch)},
        {"Sleeve", Dimension(4, 16.8, kInch), Dimension(5, 1.188, kInch)},
        {"Youth", Dimension(8.5, 12, kInch), Dimension(2.75, 4.688, kInch)},
        {"Pocket Right", Dimension(4, 5.5, kInch), Dimension(0.5, 0.75, kInch)},
        {"Pocket Left", Dimension(4, 5.5, kInch), Dimension(9.5, 0.75, kInch)},
        {"Hat", Dimension(143.1, 82.6, kMm), Dimension((14 - 14.31 / 2.54) / 2, 9, kInch)},
    };
    ASSERT_EQ(m.GetPlatens().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(platens[i].name);
        EXPECT_EQ(m.GetPlatens()[i].Name, platens[i].name);
        EXPECT_EQ(m.GetPlatens()[i].Size, platens[i].size);
        EXPECT_EQ(m.GetPlatens()[i].Offset, platens[i].offset);
        EXPECT_EQ(m.GetPlatens()[i].Rotation, 0);
    }
}

// All six platens are centred across a width of 17 inches, or 431.8 mm, so each x plus half the
// width gives 215.9. For Medium that is 55.9 + 160, for Hat 140.9 + 75. A changed width therefore
// needs a changed x.
TEST(ModelTable, ConverterPlatensLaidOutInTheirPrintArea)
{
    const ZentroModelInfo& m = Model("Halvern Zu 7400 Printer");
    const double in = 25.4;
    struct P {
        const char* name;
        double w, h, x, y;   // millimetres
        int rotation;
        bool isDefault;
    };
    const P platens[] = {
        {"Large", 16 * in, 498, 0.5 * in, -5, 0, false},
        {"Medium", 320, 18 * in, (17 * in - 320) / 2, 0, 0, true},
        {"Small", 10.5 * in, 13 * in, 3.25 * in, 0, 0, false},
        {"Hat", 150, 80, 128.2 + 0.5 * in, 237.66, 180, false},
        {"Sleeve", 100, 450, 153.2 + 0.5 * in, 0, 0, false},
        {"Shoe", 406.4, 497.5, 0.5 * in, 0.5, 0, false},
    };
    ASSERT_EQ(m.GetPlatens().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(platens[i].name);
        const auto& p = m.GetPlatens()[i];
        EXPECT_EQ(p.Name, platens[i].name);
        // Lengths are compared in millimetres with a tolerance, because the model holds them in
        // inches, as checked below, and the conversion rounds.
        EXPECT_NEAR(p.Size.GetHorizontalValue(kMm), platens[i].w, 0.01);
        EXPECT_NEAR(p.Size.GetVerticalValue(kMm), platens[i].h, 0.01);
        EXPECT_NEAR(p.Offset.GetHorizontalValue(kMm), platens[i].x, 0.01);
        EXPECT_NEAR(p.Offset.GetVerticalValue(kMm), platens[i].y, 0.01);
        EXPECT_TRUE(p.Size.GetHorizontal().IsLength());
        EXPECT_EQ(p.Size.GetHorizontal().GetUnit(), kInch);
        EXPECT_EQ(p.Rotation, platens[i].rotation);
        EXPECT_EQ(p.Default, platens[i].isDefault);
    }
}

// The first part reads values from the built-in models; the second builds a bare model to show
// which entry wins when several fit.
TEST(ModelTable, InkPerLevelLookup)
{
    const ZentroModelInfo& swath = Model("Stellan KT20 Printer");
    EXPECT_EQ(swath.GetWhiteInkPerLevel("Fine", "Narrow"), std::vector<double>(4, 4.0));
    EXPECT_EQ(swath.GetWhiteInkPerLevel("Draft", "Narrow"), std::vector<double>(4, 1.0));
    const ZentroModelInfo& conv = Model("Halvern Zu 7400 Printer");
    EXPECT_EQ(conv.GetWhiteInkPerLevel("Fine", "Extra wide"), std::vector<double>(4, 2.1));
    EXPECT_EQ(conv.GetWhiteInkPerLevel("Super Fine", "Extra wide"), std::vector<double>(4, 2.0));

    // (Q, D) before (Q, any) before (any, D); (any, any) never consulted.
    ZentroModelInfo m("test");
    // Two bits mean four levels, so an entry of a single value, such as {2.0}, has to come back as
    // four times 2.0.
    m.SetHalftoneDepth(2);
    // An empty name stands for any. The 9.0 is there to be noticed: if this entry were ever used,
    // the Draft and Narrow lookup at the end would give 9.0 instead of the plain 1.0.
    m.AddColorInkPerLevel("", "", {9.0});
    m.AddColorInkPerLevel("", "Wide", {3.0});
    m.AddColorInkPerLevel("Fine", "", {2.0});
    m.AddColorInkPerLevel("Fine", "Wide", {1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(m.GetColorInkPerLevel("Fine", "Wide"), (std::vector<double>{1, 2, 3, 4}));
    // No entry names Narrow, so the one for Fine with any dot size applies. Draft with Wide falls
    // through to the entry for Wide in the same way.
    EXPECT_EQ(m.GetColorInkPerLevel("Fine", "Narrow"), std::vector<double>(4, 2.0));
    EXPECT_EQ(m.GetColorInkPerLevel("Draft", "Wide"), std::vector<double>(4, 3.0));
    EXPECT_EQ(m.GetColorInkPerLevel("Draft", "Narrow"), std::vector<double>(4, 1.0));
}

// On the converter each direction setting depends on its own dot size alone, and only code 37
// among those tried enables it. Trying all nine pairs shows that neither answer is swayed by the
// other layer's size. The swath model answers true for every pair.
TEST(ModelTable, BiDirectionalEnablers)
{
    ZentroJobSettings s;
    const ZentroModelInfo& conv = Model("Halvern Zu 7400 Printer");
    const ZentroModelInfo& swath = Model("Stellan KT40 Printer");
    for (uint32_t color : {3u, 8u, 37u})
        for (uint32_t under : {3u, 21u, 37u}) {
            s.DotSize = color;
            s.UnderbaseDotSize = under;
            EXPECT_EQ(conv.ColorBiDirectionalEnabled(s), color == 37);
            EXPECT_EQ(conv.UnderbaseBiDirectionalEnabled(s), under == 37);
            EXPECT_TRUE(swath.ColorBiDirectionalEnabled(s));
            EXPECT_TRUE(swath.UnderbaseBiDirectionalEnabled(s));
        }
    // Both dot sizes are still 37 from the last turn of the loops, so false here comes from the
    // model having no predicate, not from the size.
    ZentroModelInfo bare("bare");
    EXPECT_FALSE(bare.ColorBiDirectionalEnabled(s));
    EXPECT_FALSE(bare.UnderbaseBiDirectionalEnabled(s));
    // A copy keeps the predicates.
    ZentroModelInfo copy = conv;
    s.DotSize = 37;
    EXPECT_TRUE(copy.ColorBiDirectionalEnabled(s));
    // Assigning a model to itself must not lose the predicate either.
    copy = copy;
    EXPECT_TRUE(copy.ColorBiDirectionalEnabled(s));
}

// Each refused call has to return false and leave the record as it was, which the sizes and
// getters read afterwards confirm.
TEST(ModelTable, RefusedValuesChangeNothing)
{
    ZentroModelInfo m("test");
    EXPECT_TRUE(m.AddPlaten("A", Dimension(0, 0, kInch), Dimension(1, 1, kInch), 0, true));
    // A second default platen is refused whole, not added without its default mark; the list still
    // holds one entry.
    EXPECT_FALSE(m.AddPlaten("B", Dimension(0, 0, kInch), Dimension(1, 1, kInch), 0, true));
    // A platen's size must be a length, so dots per inch are refused. The resolution below fails
    // the opposite way, being given in inches.
    EXPECT_FALSE(m.AddPlaten("C", Dimension(0, 0, kInch), Dimension(300, 300, QUnit::DotsPerInch), 0, false));
    EXPECT_EQ(m.GetPlatens().size(), 1u);
    EXPECT_FALSE(m.AddResolution("R", Dimension(1, 1, kInch), 1, false, false));
    EXPECT_TRUE(m.GetColorResolutions().empty());
    EXPECT_FALSE(m.AddColorDotSize("x", 0, {}, false));
    EXPECT_FALSE(m.AddColorDotSize("x", 100, {}, false));
    EXPECT_FALSE(m.AddUnderbaseDotSize("x", 100, {}, false));
    EXPECT_TRUE(m.AddColorDotSize("x", 99, {0, 1, 2, 99}, false));
    EXPECT_TRUE(m.SetHalftoneDepth(3));
    // A refused depth keeps the earlier one, so the getter still answers 3.
    EXPECT_FALSE(m.SetHalftoneDepth(0));
    EXPECT_FALSE(m.SetHalftoneDepth(8));
    EXPECT_EQ(m.GetHalftoneDepth(), 3);
    // A null name is allowed and leaves the type name empty. With false as the second argument,
    // the name joins the hardware names without becoming the type name.
    m.SetTypeName(nullptr, true);
    EXPECT_TRUE(m.GetTypeName().empty());
    m.SetTypeName("X1", false);
    EXPECT_TRUE(m.GetTypeName().empty());
    EXPECT_EQ(m.GetHardwareNames().count("X1"), 1u);
}

// The pattern is searched for inside the text, ignoring case, with a hyphen, a space, an
// underscore or nothing before the digits. Text around it does no harm, but all four digits are
// needed, so "Zu 760" fails.
TEST(ModelTable, NamePatterns)
{
    const ZentroModelInfo& m = Model("Halvern Zu 7600 Printer");
    for (const char* yes : {"ZU-7600", "Zu 7600", "zu7600", "Halvern ZU_7600 rev2"})
        EXPECT_TRUE(m.MatchesNamePattern(yes)) << yes;
    for (const char* no : {"Zu 7200", "", "Zu 760"})
        EXPECT_FALSE(m.MatchesNamePattern(no)) << no;
    // The KT40 pattern also accepts the name of a KT40e, so a match alone does not tell these two
    // models apart.
    EXPECT_TRUE(Model("Stellan KT40 Printer").MatchesNamePattern("kt40e"));
    // A pattern that does not compile matches nothing.
    ZentroModelInfo broken("broken");
    // The bracket is never closed, which makes the expression invalid. Asking with the very same
    // text shows that the pattern is not compared literally instead, and that no exception reaches
    // the caller.
    broken.SetNamePattern("Zu[");
    EXPECT_FALSE(broken.MatchesNamePattern("Zu["));
}

} // namespace model_table_test
} // namespace Velbrook
