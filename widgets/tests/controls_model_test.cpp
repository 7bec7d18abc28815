// The plain parts of the slider, the typed choices and the pickers of
// configuration objects, without a display.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/inkset.h"
#include "config/profile.h"
#include "widgets/indexed_class_listing.h"
#include "widgets/slider_model.h"
#include "widgets/typed_value.h"

// This file's own names: test files are compiled together in batches.
namespace controls_model_test {

using namespace Velbrook;

// ---------------------------------------------------------------------------
// Slider

namespace {

// Stands in for the real control: range and position are plain ints that the base reads through
// the three overrides. OnText only reports an outcome, and nothing here writes it back, so pos
// stays as constructed.
class FakeSlider : public VelbrookSliderModel {
public:
    FakeSlider(int minimum, int maximum, int position) : min(minimum), max(maximum), pos(position)
    {
        // Belongs to the base class, so it can't go in the initialiser list. By the time the body
        // runs, min, max and pos are set and the overrides answer correctly.
        m_strLastText = ValueToText(position);
    }
    int SliderMinimum() const override { return min; }
    int SliderMaximum() const override { return max; }
    int SliderPosition() const override { return pos; }
    int min, max, pos;
};

} // namespace

TEST(SliderModel, TypedTexts)
{
    using A = VelbrookSliderModel::TextAction;
    // The last field counts only for kMove; in the other rows its 0 is filler and isn't compared.
    struct Case {
        int min, max, pos;
        const char* text;
        A action;
        int position;
    };
    // A number outside the range is refused, both ends of the range are allowed, and the present
    // position (40) needs no action. Text that isn't a whole number, finished or not, gives kNone
    // rather than a refusal. The twenty nines exceed even a 64-bit integer, yet must count as out
    // of range and not as "no number". Spaces around a number are ignored.
    const Case cases[] = {
        {0, 100, 40, "101", A::kRefuse, 0},  {0, 100, 40, "-1", A::kRefuse, 0},
        {0, 100, 40, "100", A::kMove, 100},  {0, 100, 40, "0", A::kMove, 0},
        {0, 100, 40, "40", A::kNone, 0},     {-50, 100, 40, "-2", A::kMove, -2},
        {-50, 100, 40, "-", A::kNone, 0},    {-50, 100, 40, "", A::kNone, 0},
        {-50, 100, 40, "1e", A::kNone, 0},   {-50, 100, 40, "abc", A::kNone, 0},
        {-50, 100, 40, " 7 ", A::kMove, 7},  {0, 100, 40, "99999999999999999999", A::kRefuse, 0},
        {0, 100, 40, "1.5", A::kNone, 0},
    };
    for (const Case& c : cases) {
        // A new slider for each case, so that text remembered from one case can't affect the next.
        FakeSlider slider(c.min, c.max, c.pos);
        const auto outcome = slider.OnText(c.text);
        EXPECT_EQ(outcome.action, c.action) << c.text;
        if (c.action == A::kMove) {
            EXPECT_EQ(outcome.position, c.position) << c.text;
        }
    }
    FakeSlider slider(0, 100, 5);
    // Valid means "not a number out of range", in line with the table above, where "abc" gives
    // kNone and "101" is refused. Since TextToValue turns "abc" into 0, a result of 0 doesn't
    // prove that a number was typed.
    EXPECT_TRUE(slider.IsValidText("abc"));
    EXPECT_FALSE(slider.IsValidText("101"));
    EXPECT_EQ(slider.TextToValue("abc"), 0);
    EXPECT_EQ(slider.GetValueText(), "5");
}

TEST(SliderModel, CompanionsInAGridRow)
{
    using K = SizerItemKind;
    const std::vector<K> row = {K::kStaticText, K::kTextCtrl, K::kStaticText, K::kSlider, K::kStaticText};
    // The arguments after the row are the column count, the slider's index and whether a text
    // field is required. Companions are found by their distance from the slider: at index 3 the
    // field is 3 - 2 = 1, the minimum caption 3 - 1 = 2 and the maximum caption 3 + 1 = 4.
    SliderCompanions c = FindSliderCompanions(row, 5, 3, true);
    EXPECT_TRUE(c.complete);
    EXPECT_EQ(c.textField, 1);
    EXPECT_EQ(c.minimumCaption, 2);
    EXPECT_EQ(c.maximumCaption, 4);
    // Without a field in front: captions only.
    const std::vector<K> bare = {K::kOther, K::kOther, K::kStaticText, K::kSlider, K::kStaticText};
    c = FindSliderCompanions(bare, 5, 3, true);
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.minimumCaption, 2);
    EXPECT_EQ(c.textField, -1);
    // The same items are complete once no text field is asked for.
    EXPECT_TRUE(FindSliderCompanions(bare, 5, 3, false).complete);
    // No minimum caption drops the maximum as well.
    const std::vector<K> noMin = {K::kOther, K::kTextCtrl, K::kOther, K::kSlider, K::kStaticText};
    c = FindSliderCompanions(noMin, 5, 3, true);
    EXPECT_EQ(c.maximumCaption, -1);
    EXPECT_EQ(c.minimumCaption, -1);
    // The captions must be in the slider's row.
    const std::vector<K> wrapped = {K::kTextCtrl, K::kStaticText, K::kSlider, K::kStaticText};
    // With three columns, index 2 ends the first row and the caption at index 3 starts the next
    // one. With four columns, all the items share one row.
    EXPECT_FALSE(FindSliderCompanions(wrapped, 3, 2, true).complete);
    EXPECT_TRUE(FindSliderCompanions(wrapped, 4, 2, true).complete);
    // The slider needs two items before it.
    EXPECT_FALSE(FindSliderCompanions({K::kStaticText, K::kSlider, K::kStaticText}, 3, 1, false).complete);
}

TEST(SliderModel, FieldGrowsButNeverShrinks)
{
    // The new width is 20 more than the second argument: 100 gives 120. A field that already has
    // that width or more gets -1, meaning leave it alone.
    EXPECT_EQ(GrownFieldWidth(50, 100), 120);
    EXPECT_EQ(GrownFieldWidth(120, 100), -1);
    EXPECT_EQ(GrownFieldWidth(130, 20), -1);
}

TEST(SliderModel, CustomScale)
{
    // The third value counts positions, not steps: 101 positions run from 0 to 100, so one step is
    // 1.0 / 100 = 0.01 and 0.5 lands on 50.
    SliderScale<double> scale{0.0, 1.0, 101};
    EXPECT_EQ(scale.NumberToPosition(0.5), 50);
    EXPECT_DOUBLE_EQ(scale.PositionToNumber(25), 0.25);
    // Five positions make four steps of (2 - -2) / 4 = 1.0, so position 1 is -1.0 and the upper
    // end is position 4, not 5.
    SliderScale<double> wide{-2.0, 2.0, 5};
    EXPECT_EQ(wide.NumberToPosition(-2.0), 0);
    EXPECT_EQ(wide.NumberToPosition(2.0), 4);
    EXPECT_DOUBLE_EQ(wide.PositionToNumber(1), -1.0);
    double x = 0;
    EXPECT_TRUE(ReadSliderNumber(" 0.25 ", x));
    EXPECT_DOUBLE_EQ(x, 0.25);
    // The whole text must be one finite number: "0.2x" has a rest, and "1e400" is beyond the range
    // of a double.
    for (const char* bad : {"", "-", "1e", "nan", "1e400", "0.2x", "abc"})
        EXPECT_FALSE(ReadSliderNumber(bad, x)) << bad;
    EXPECT_EQ(SliderNumberText(0.5), "0.500000");
}

// ---------------------------------------------------------------------------
// Typed values

TEST(TypedValue, PlatensAndResolutions)
{
    const Quantity::QUnit in(Quantity::Inch), mm(Quantity::Millimetre);
    ZentroModelInfo::Platen a;
    a.Name = "Standard";
    a.Size = Dimension(14.0, 16.0, in);
    a.Offset = Dimension(1.0, 1.0, in);
    ZentroModelInfo::Platen b = a;
    // The same sizes in the other unit: 14 x 25.4 = 355.6 and 16 x 25.4 = 406.4. Equality goes by
    // the physical length, not by the stored number or unit.
    b.Size = Dimension(355.6, 406.4, mm);
    b.Offset = Dimension(25.4, 25.4, mm);
    EXPECT_TRUE(TypedValueEqual(a, b));
    b.Rotation = 90;
    EXPECT_FALSE(TypedValueEqual(a, b));
    // Starting again from a copy of a keeps each check down to a single differing field.
    b = a;
    b.Default = true;
    EXPECT_FALSE(TypedValueEqual(a, b));
    b = a;
    b.Name = "Large";
    EXPECT_FALSE(TypedValueEqual(a, b));

    ZentroModelInfo::Resolution r;
    r.Name = "Fine";
    r.Value = Dimension(1200.0, 600.0, Quantity::QUnit::DotsPerInch);
    r.Passes = 4;
    ZentroModelInfo::Resolution sought = r;
    sought.Name.clear();
    EXPECT_TRUE(TypedValueEqual(r, sought)); // an empty name matches any
    sought.Name = "Draft";
    EXPECT_FALSE(TypedValueEqual(r, sought));
    sought = r;
    sought.Passes = 2;
    EXPECT_FALSE(TypedValueEqual(r, sought));
    sought = r;
    // A difference of 0.05 dots per inch still counts as equal, so resolutions are compared with a
    // tolerance.
    sought.Value = Dimension(1200.05, 600.0, Quantity::QUnit::DotsPerInch);
    EXPECT_TRUE(TypedValueEqual(r, sought));

    ZentroModelInfo model;
    // A whole model isn't equal even to itself, so false from TypedValueEqual doesn't prove that
    // two values differ.
    EXPECT_FALSE(TypedValueEqual(model, model));
    EXPECT_TRUE(TypedValueEqual(Quantity::QUnit(Quantity::Inch), Quantity::QUnit(Quantity::Inch)));
}

TEST(TypedValue, FirstEqualEntryWinsAndEntriesWithoutValueAreSkipped)
{
    const int values[] = {3, 5, 5};
    // The null entry stands for one without a value. It is skipped but keeps its index, so 3 is
    // found at 1, and 5 at 2 although index 3 holds it too.
    const int* held[] = {nullptr, &values[0], &values[1], &values[2]};
    auto at = [&held](int i) { return held[i]; };
    EXPECT_EQ(FindTypedValue(4, at, 5), 2);
    EXPECT_EQ(FindTypedValue(4, at, 3), 1);
    EXPECT_EQ(FindTypedValue(4, at, 7), -1);
    EXPECT_EQ(FindTypedValue(0, at, 3), -1);
}

// ---------------------------------------------------------------------------
// Pickers of configuration objects

namespace {

IndexedClassPtr MakeProfile(const std::string& name, const std::string& description)
{
    auto profile = Color::Profile::Create();
    profile->SetName(name);
    if (!description.empty())
        profile->SetDescription(description);
    return profile;
}

// Counts the objects it is asked about and accepts those whose name has
// the text.
class CountingFilter : public IndexedClassBase::FilterBase {
public:
    CountingFilter(std::string text, std::shared_ptr<int> asked) : m_text(std::move(text)), m_asked(asked) {}
    bool Test(const IndexedClassPtr& object) const override
    {
        // Counted before the name is looked at, so refused objects are included. An empty m_text
        // is found in every name and accepts everything.
        ++*m_asked;
        return object->GetName().find(m_text) != std::string::npos;
    }
    // The copy shares the counter through the shared_ptr, so a test can still read the count when
    // a clone does the asking.
    std::shared_ptr<FilterBase> Clone() const override { return std::make_shared<CountingFilter>(*this); }

private:
    std::string m_text;
    std::shared_ptr<int> m_asked;
};

std::vector<std::string> Labels(const IndexedClassListing& listing)
{
    std::vector<std::string> labels;
    for (const auto& e : listing.entries)
        labels.push_back(e.label);
    return labels;
}

} // namespace

TEST(IndexedClassListing, LabelsNamesAndDescriptions)
{
    IndexedClassBase::IndexMap map;
    map[3] = MakeProfile("sRGB", "sRGB");
    map[1] = MakeProfile("Shirt", "Light shirts");
    map[2] = MakeProfile("Plain", "");
    const auto translate = [](const std::string& t) { return t == "Shirt" ? std::string("Hemd") : t; };
    // The name is translated before it goes into the format. The description is left out when it
    // is empty ("Plain") or the same as the name ("sRGB"). With no object remembered and no
    // no-object entry, the selection is -1.
    IndexedClassListing l = ListIndexedClasses(&map, {}, "%1$s (%2$s)", "", translate, IndexedClassPtr());
    EXPECT_EQ(Labels(l), (std::vector<std::string>{"Hemd (Light shirts)", "Plain", "sRGB"}));
    EXPECT_EQ(l.selection, -1);
    l = ListIndexedClasses(&map, {}, "", "{no profile}", translate, map[2]);
    EXPECT_EQ(Labels(l), (std::vector<std::string>{"{no profile}", "Hemd", "Plain", "sRGB"}));
    // The no-object entry takes index 0 and moves the objects down by one, so map[2], "Plain", is
    // at 2.
    EXPECT_EQ(l.selection, 2);
    EXPECT_EQ(l.entries[2].object, map[2]);
    // Nothing remembered selects the no-object entry.
    l = ListIndexedClasses(&map, {}, "", "{no profile}", translate, IndexedClassPtr());
    EXPECT_EQ(l.selection, 0);
    // No map: only the no-object entry.
    l = ListIndexedClasses(nullptr, {}, "", "{none}", nullptr, IndexedClassPtr());
    EXPECT_EQ(Labels(l), std::vector<std::string>{"{none}"});
    EXPECT_EQ(FillLabelFormat("%s - %s %%", "a", "b"), "a - b %");
    EXPECT_EQ(FillLabelFormat("%2$s/%1$s", "a", "b"), "b/a");
}

TEST(IndexedClassListing, FirstRefusingFilterEndsTheTestAndRemovedSelectionIsLost)
{
    IndexedClassBase::IndexMap map;
    map[1] = MakeProfile("keep one", "");
    map[2] = MakeProfile("drop", "");
    map[3] = MakeProfile("keep two", "");
    auto first = std::make_shared<int>(0), second = std::make_shared<int>(0);
    FilterList filters = {std::make_shared<CountingFilter>("keep", first),
                          std::make_shared<CountingFilter>("", second)};
    // "keep" is asked about all three objects and stops "drop", so the second filter sees two.
    // map[3] is then the second remaining entry, index 1.
    IndexedClassListing l = ListIndexedClasses(&map, filters, "", "", nullptr, map[3]);
    EXPECT_EQ(Labels(l), (std::vector<std::string>{"keep one", "keep two"}));
    EXPECT_EQ(*first, 3);
    EXPECT_EQ(*second, 2); // not asked about "drop"
    EXPECT_EQ(l.selection, 1);
    l = ListIndexedClasses(&map, filters, "", "", nullptr, map[2]);
    EXPECT_EQ(l.selection, -1);
    // A remembered object that was filtered out gives -1 even though a no-object entry exists;
    // that entry is selected only when nothing was remembered.
    l = ListIndexedClasses(&map, filters, "", "{no profile}", nullptr, map[2]);
    EXPECT_EQ(l.selection, -1);
}

TEST(IndexedClassListing, FilteredMixInClonesAndReportsEveryChange)
{
    struct Counting : Filtered {
        int changes = 0;
        void FiltersChanged() override { ++changes; }
    } f;
    auto asked = std::make_shared<int>(0);
    CountingFilter filter("x", asked);
    f.AddFilter(filter);
    f.AddFilter(filter);
    EXPECT_EQ(f.GetFilters().size(), 2u);
    // AddFilter stores a clone, so the caller's filter needn't outlive the call.
    EXPECT_NE(f.GetFilters()[0].get(), &filter);
    f.SetFilter(filter);
    EXPECT_EQ(f.GetFilters().size(), 1u);
    const FilterList shared = {std::make_shared<CountingFilter>("y", asked)};
    f.SetFilters(shared);
    // SetFilters, unlike AddFilter, keeps the very objects it is given.
    EXPECT_EQ(f.GetFilters()[0], shared[0]);
    f.ClearFilters();
    EXPECT_TRUE(f.GetFilters().empty());
    // Two AddFilter calls, SetFilter, SetFilters and ClearFilters: one notice each.
    EXPECT_EQ(f.changes, 5);
    // The typed filter refuses objects of another class.
    IndexedClass<Printer::InkSet>::Filter inkSets([](const std::shared_ptr<Printer::InkSet>&) { return true; });
    EXPECT_FALSE(inkSets.Test(MakeProfile("p", "")));
    EXPECT_TRUE(inkSets.Test(Printer::InkSet::Create()));
}

} // namespace controls_model_test
