// The quantity controls' models without a display: text fields, labels and
// lists against real bound quantities and dimensions.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quantity_model_fakes.h"

// This file's own names: test files are compiled together in batches.
namespace quantity_control_model_test {

using namespace Velbrook;
using WidgetsTest::CountingWatcher;
using WidgetsTest::DefaultAttributes;
using WidgetsTest::FakeField;
using WidgetsTest::FakeList;

namespace {

// Binds the controls' models to real Quantity and Dimension objects and follows changes both ways.
// Typed text or a picked entry is parsed or looked up, checked against the limits and written to
// the bound value. A new display unit, an assignment to the bound value or its destruction comes
// back as new text, labels, selection or enabled state. The display defaults are shared state:
// each fixture sets inches with four decimals before its test, and DefaultAttributes::Set changes
// them for the controls already attached.
const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kMm(Quantity::Millimetre);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

class QuantityFieldModel : public ::testing::Test {
protected:
    // Inches, at most four decimals and no unit after the number, so 1 inch shows as "1".
    DefaultAttributes m_defaults{kInch, 4};
};

} // namespace

TEST_F(QuantityFieldModel, TypedMillimetresApplyAtOnceAndShowInInchesAfterFocusLoss)
{
    Quantity length(1.0, kInch);
    FakeField field;
    field.Attach(&length);
    EXPECT_EQ(field.text, "1");
    EXPECT_TRUE(field.enabled);

    field.Type("5");
    EXPECT_DOUBLE_EQ(length.GetValue(), 5.0);
    // Goes through the texts a user passes while typing the unit. The steps between may or may not
    // parse; the finished text decides the value.
    field.Type("5 ");
    field.Type("5 m");
    field.Type("5 mm");
    EXPECT_DOUBLE_EQ(length.GetValue(), 5.0);
    // The bound value takes the unit that was typed and is not converted to the display unit.
    EXPECT_EQ(length.GetUnit(), kMm);
    EXPECT_EQ(field.text, "5 mm"); // what the user typed stays
    field.OnFocusLost();
    // 5 / 25.4 = 0.19685, shown with four decimals as 0.1969.
    EXPECT_EQ(field.text, "0.1969");
    EXPECT_TRUE(field.errors.empty());

    // Enter does the same.
    field.Type("10 mm");
    EXPECT_EQ(field.text, "10 mm");
    field.OnEnter();
    // 10 / 25.4 = 0.39370, and the trailing zero is dropped.
    EXPECT_EQ(field.text, "0.3937");
}

// The typed text is compared as a quantity and not as characters: "2.50" equals the bound 2.5, so
// the watcher hears nothing. Leaving the field then restores the usual form.
TEST_F(QuantityFieldModel, SameValueWrittenDifferentlyAppliesNothingAndIsReshown)
{
    Quantity length(2.5, kInch);
    CountingWatcher counter;
    length.AddWatcher(&counter);
    FakeField field;
    field.Attach(&length);
    EXPECT_EQ(field.text, "2.5");
    field.Type("2.50");
    EXPECT_EQ(counter.count, 0);
    field.OnFocusLost();
    EXPECT_EQ(field.text, "2.5");
    // The counter is destroyed before length, as locals go in reverse order, so it must be taken
    // off first.
    length.RemoveWatcher(&counter);
}

// Unlike a value out of range, text that is no quantity is neither reported nor replaced, so the
// user can go on correcting it after focus loss or Enter.
TEST_F(QuantityFieldModel, TextThatDoesNotParseIsLeftAlone)
{
    Quantity length(3.0, kInch);
    FakeField field;
    field.Attach(&length);
    field.Type("abc");
    field.OnFocusLost();
    EXPECT_EQ(field.text, "abc");
    EXPECT_DOUBLE_EQ(length.GetValue(), 3.0);
    EXPECT_TRUE(field.errors.empty());
    field.OnEnter();
    EXPECT_EQ(field.text, "abc");
}

TEST_F(QuantityFieldModel, EmptyTextAppliesZeroOrReportsTheMinimumOnce)
{
    Quantity length(3.0, kInch);
    FakeField field;
    field.Attach(&length);
    // Empty text counts as 0 in inches. Without a minimum that is a valid value and applies while
    // typing.
    field.Type("");
    EXPECT_DOUBLE_EQ(length.GetValue(), 0.0);
    EXPECT_EQ(length.GetUnit(), kInch);

    Quantity bounded(3.0, kInch);
    FakeField limited;
    limited.SetMinimum(Quantity(1.0, kInch));
    limited.Attach(&bounded);
    limited.Type("");
    EXPECT_TRUE(limited.errors.empty()); // not while typing
    EXPECT_DOUBLE_EQ(bounded.GetValue(), 3.0);
    // Here the 0 lies below the minimum of 1 inch. It is held back until the field is left, then
    // reported once, and the bound 3 is shown again.
    limited.OnFocusLost();
    ASSERT_EQ(limited.errors.size(), 1u);
    EXPECT_NE(limited.errors[0].find("is less than the minimum"), std::string::npos) << limited.errors[0];
    EXPECT_EQ(limited.text, "3");
}

// Typing applies a value in range at once but keeps quiet about one out of range, since the user
// may not have finished. Focus loss or Enter reports it and shows the bound value again.
TEST_F(QuantityFieldModel, OutOfRangeIsReportedOnceWhenTheUserHasFinished)
{
    Quantity length(3.0, kInch);
    FakeField field;
    field.SetMaximum(Quantity(10.0, kInch));
    field.Attach(&length);
    // Pasted at once.
    field.Type("15");
    EXPECT_TRUE(field.errors.empty());
    EXPECT_DOUBLE_EQ(length.GetValue(), 3.0);
    EXPECT_EQ(field.text, "15");
    field.OnFocusLost();
    ASSERT_EQ(field.errors.size(), 1u);
    // The message names the unit although the field itself shows inches as a bare number.
    EXPECT_EQ(field.errors[0], "15 in is greater than the maximum (10 in)");
    EXPECT_DOUBLE_EQ(length.GetValue(), 3.0);
    EXPECT_EQ(field.text, "3");
    // A second focus loss says nothing more.
    field.OnFocusLost();
    EXPECT_EQ(field.errors.size(), 1u);

    // Typed key by key: "1" is in range and applies, "15" waits for Enter.
    field.Type("1");
    field.Type("15");
    EXPECT_DOUBLE_EQ(length.GetValue(), 1.0);
    EXPECT_EQ(field.errors.size(), 1u);
    field.OnEnter();
    EXPECT_EQ(field.errors.size(), 2u);
    // The text goes back to the last value applied, which is the "1" from the first key and not
    // the 3 from before.
    EXPECT_EQ(field.text, "1");

    // The limits are inclusive.
    field.Type("10");
    field.OnEnter();
    EXPECT_DOUBLE_EQ(length.GetValue(), 10.0);
    EXPECT_EQ(field.errors.size(), 2u);
}

TEST_F(QuantityFieldModel, ALimitWithoutUnitIsNoLimit)
{
    Quantity length(3.0, kInch);
    FakeField field;
    // The two limits contradict each other, with a maximum of 1 and a minimum of 2. If the maximum
    // counted, 15 would be refused.
    field.SetMaximum(Quantity(1.0, Quantity::QUnit()));
    field.SetMinimum(Quantity(2.0, Quantity::QUnit()));
    field.Attach(&length);
    field.Type("15");
    field.OnFocusLost();
    EXPECT_DOUBLE_EQ(length.GetValue(), 15.0);
    EXPECT_TRUE(field.errors.empty());
}

TEST_F(QuantityFieldModel, DisplayUnitChangeRedisplaysAndWritesNothing)
{
    Quantity a(1.0, kInch);
    Dimension d(12.5, 14.0, kInch);
    CountingWatcher counter;
    a.AddWatcher(&counter);
    FakeField field;
    FakeField label(QuantityControlModel::EnableRule::kLabel);
    FakeField axis;
    field.Attach(&a);
    // For a Dimension the second argument picks the axis: 0 is horizontal, 1 vertical and 2 both,
    // shown as "12.5 by 14".
    label.Attach(&d, 2);
    axis.Attach(&d, 1);
    EXPECT_EQ(label.text, "12.5 by 14");
    EXPECT_EQ(axis.text, "14");
    // Two decimals, and the last argument adds the unit to the text. 12.5 * 25.4 = 317.5 and 14 *
    // 25.4 = 355.6, with the unit written once after both numbers.
    DefaultAttributes::Set(kMm, 2, true);
    EXPECT_EQ(field.text, "25.4 mm");
    EXPECT_EQ(label.text, "317.5 by 355.6 mm");
    EXPECT_EQ(axis.text, "355.6 mm");
    // Redisplaying must not pass through the write path: the value keeps its number and its unit,
    // and its watcher is not called.
    EXPECT_EQ(counter.count, 0);
    EXPECT_DOUBLE_EQ(a.GetValue(), 1.0);
    EXPECT_EQ(a.GetUnit(), kInch);
    a.RemoveWatcher(&counter);
}

TEST_F(QuantityFieldModel, ResolutionsFollowTheDisplayLength)
{
    Quantity resolution(300.0, kDpi);
    FakeField field;
    field.Attach(&resolution);
    EXPECT_EQ(field.text, "300");
    DefaultAttributes::Set(kMm, 2, false);
    // The resolution turns into dots per millimetre: 300 / 25.4 = 11.811, shown with two decimals
    // and without a unit.
    EXPECT_EQ(field.text, "11.81");
}

// The bound value dies before the field. The field must notice this, let go of the value and keep
// working, and it can then be attached to another object.
TEST_F(QuantityFieldModel, DestroyingTheBoundValueDisablesAndEmpties)
{
    FakeField field;
    {
        Quantity length(4.0, kInch);
        field.Attach(&length);
        EXPECT_EQ(field.text, "4");
    }
    EXPECT_FALSE(field.enabled);
    EXPECT_EQ(field.text, "");
    EXPECT_FALSE(field.IsBound());
    EXPECT_EQ(field.GetLastText(), "");
    {
        auto d = std::make_unique<Dimension>(1.0, 2.0, kInch);
        field.Attach(d.get(), 0);
        EXPECT_EQ(field.text, "1");
        d.reset();
    }
    EXPECT_FALSE(field.enabled);
    EXPECT_EQ(field.text, "");
    // Typing into the orphaned field does nothing.
    field.Type("7");
    field.OnFocusLost();
    field.OnEnter();
}

TEST_F(QuantityFieldModel, EnableRules)
{
    // The rows show that a field is enabled when it is bound or read-only, a label when it is
    // bound, and a locked control when it is bound and not read-only.
    struct Case {
        QuantityControlModel::EnableRule rule;
        bool readOnly;
        bool bound;
        bool enabled;
    };
    using R = QuantityControlModel::EnableRule;
    const Case cases[] = {
        {R::kField, false, true, true},  {R::kField, false, false, false}, {R::kField, true, false, true},
        {R::kField, true, true, true},   {R::kLabel, false, false, false}, {R::kLabel, true, true, true},
        {R::kLocked, false, true, true}, {R::kLocked, true, true, false},  {R::kLocked, false, false, false},
    };
    for (const Case& c : cases) {
        Quantity q(1.0, kInch);
        FakeField f(c.rule);
        // For a Quantity the second argument is the read-only flag. A null pointer gives an
        // unbound control.
        f.Attach(c.bound ? &q : nullptr, c.readOnly);
        QuantityControl& control = f;
        control.Refresh();
        EXPECT_EQ(f.enabled, c.enabled) << int(c.rule) << " " << c.readOnly << " " << c.bound;
        if (c.rule == R::kField) {
            // A read-only field stays enabled but its window takes no typing, which is a separate
            // state from being locked.
            EXPECT_EQ(f.windowEditable, !c.readOnly);
            EXPECT_FALSE(f.IsLocked());
        }
        f.Detach();
    }
}

// The field is not attached, so the result depends on parsing alone. Empty text, fractions and a
// pair with "by" are accepted, while an unknown unit, a division by zero and "nan" are refused.
TEST_F(QuantityFieldModel, LabelsAndFieldsRefuseTextsThatAreNoQuantity)
{
    FakeField field;
    const std::string refused[] = {"abc", "1 parsec", "1/0", "nan"};
    for (const std::string& t : refused)
        EXPECT_FALSE(field.SetControlText(t)) << t;
    const std::string shown[] = {"", "1", "0.5 mm", "3/4", "12.5 by 14", "1 by 2 in"};
    for (const std::string& t : shown)
        EXPECT_TRUE(field.SetControlText(t)) << t;
}

// All the texts go into one field in turn, so a value accepted from one of them is the starting
// point for the next. Some are valid, such as "-1/2"; what counts is that the bound value stays
// finite and within the limits.
TEST_F(QuantityFieldModel, BadInputWritesNoInfiniteValue)
{
    Quantity length(3.0, kInch);
    FakeField field;
    field.SetMinimum(Quantity(-100.0, kInch));
    field.SetMaximum(Quantity(100.0, kInch));
    field.Attach(&length);
    const std::string bad[] = {
        "1e400", "-1e400", "nan", "inf", "-inf", "1/0", "1 1/0", "-1/2", "-3 1/2",
        std::string(5000, '9'), "1 " + std::string(10240, 'x'), "\xff\xfe\x80", "1 \xc3", "0x10", "1e", "-",
        std::string("1\0 mm", 5),
    };
    for (const std::string& t : bad) {
        field.Type(t);
        EXPECT_TRUE(std::isfinite(length.GetValue())) << t;
        field.OnEnter();
        EXPECT_TRUE(std::isfinite(length.GetValue())) << t;
        // Compared in inches, because an accepted text may have changed the unit. The small margin
        // allows for rounding in that conversion.
        EXPECT_LE(std::fabs(length.ValueIn(kInch)), 100.0 + 1e-9) << t;
    }
    // The sign covers the whole fraction, so the result is -0.5.
    field.Type("-1/2");
    field.OnEnter();
    EXPECT_DOUBLE_EQ(length.GetValue(), -0.5);
}

TEST_F(QuantityFieldModel, WholeDimensionFieldAppliesBothAxes)
{
    Dimension size(1.0, 2.0, kInch);
    FakeField field;
    field.SetMaximum(Quantity(10.0, kInch));
    field.Attach(&size, 2);
    EXPECT_EQ(field.text, "1 by 2");
    field.Type("3 by 4");
    EXPECT_DOUBLE_EQ(size.GetHorizontalValue(kInch), 3.0);
    EXPECT_DOUBLE_EQ(size.GetVerticalValue(kInch), 4.0);
    // The maximum holds for each axis: 40 is too large, so the 3 is not taken alone and the text
    // returns to "3 by 4".
    field.Type("3 by 40");
    EXPECT_TRUE(field.errors.empty());
    field.OnFocusLost();
    EXPECT_EQ(field.errors.size(), 1u);
    EXPECT_EQ(field.text, "3 by 4");
}

TEST_F(QuantityFieldModel, ReadOnlyFieldStaysReadableAndIgnoresEnableRequests)
{
    Quantity q(1.0, kInch);
    FakeField field;
    field.Attach(&q, true);
    EXPECT_FALSE(field.IsFieldEditable());
    EXPECT_FALSE(field.windowEditable);
    // While the field is read-only a request to disable it is ignored, so its text stays readable.
    // The same call works once read-only is off.
    field.EnableControl(false);
    EXPECT_TRUE(field.enabled);
    field.SetReadOnly(false);
    EXPECT_TRUE(field.windowEditable);
    field.EnableControl(false);
    EXPECT_FALSE(field.enabled);
}

// ---------------------------------------------------------------------------
// Lists

namespace {

class QuantityListModel : public ::testing::Test {
protected:
    DefaultAttributes m_defaults{kInch, 4};
};

} // namespace

TEST_F(QuantityListModel, ChoosingWritesTheEntryAndOutOfListIndexesAreIgnored)
{
    Quantity bound(2.0, kInch);
    FakeList list;
    int a = 1, b = 2, c = 3;
    // The third entry is given in millimetres but is labelled in the display unit: 76.2 / 25.4 =
    // 3. The pointers are stored beside the entries by position.
    list.SetValues({Quantity(1.0, kInch), Quantity(2.0, kInch), Quantity(76.2, kMm)}, {&a, &b, &c});
    list.Attach(&bound);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(list.client[2], &c);
    EXPECT_EQ(list.selection, 1);
    list.Pick(2);
    // The entry is written as it was given, so the value is 76.2 in millimetres and not 3.
    EXPECT_DOUBLE_EQ(bound.GetValue(), 76.2);
    EXPECT_EQ(list.selection, 2);
    // -1 means no selection and 3 is one past the last entry; neither may change the bound value.
    list.OnSelChange(-1);
    list.OnSelChange(3);
    EXPECT_DOUBLE_EQ(bound.GetValue(), 76.2);
    // An entry out of range is not applied (and not reported).
    list.SetMaximum(Quantity(2.5, kInch));
    // 76.2 mm is 3 inches and exceeds the maximum of 2.5, so this pick writes nothing, and no
    // error is shown.
    list.Pick(2);
    list.Pick(0);
    EXPECT_DOUBLE_EQ(bound.GetValue(), 1.0);
    EXPECT_TRUE(list.errors.empty());
}

TEST_F(QuantityListModel, DisplayUnitChangeRelabelsAndSelectsTheBoundEntryWithoutWriting)
{
    Quantity bound(2.0, kInch);
    CountingWatcher counter;
    bound.AddWatcher(&counter);
    FakeList list;
    list.SetValues({Quantity(1.0, kInch), Quantity(2.0, kInch), Quantity(3.0, kInch)});
    list.Attach(&bound);
    // Counting starts here, so that calls made while attaching do not matter.
    counter.count = 0;
    DefaultAttributes::Set(kMm, 1, false);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"25.4", "50.8", "76.2"}));
    EXPECT_EQ(list.selection, 1);
    // The selection is restored after relabelling without a notification, which would otherwise
    // look like a choice by the user.
    EXPECT_TRUE(list.notified.empty());
    EXPECT_EQ(counter.count, 0);
    EXPECT_DOUBLE_EQ(bound.GetValue(), 2.0);
    // A bound value equal to no entry: nothing selected, still no write.
    bound = Quantity(2.2, kInch);
    // The assignment above is a change made by the test itself and must not be counted.
    counter.count = 0;
    DefaultAttributes::Set(kInch, 4, false);
    // 2.2 matches none of 1, 2 and 3. Selecting the nearest entry would show a value that is not
    // the bound one.
    EXPECT_EQ(list.selection, -1);
    EXPECT_EQ(counter.count, 0);
    EXPECT_DOUBLE_EQ(bound.GetValue(), 2.2);
    bound.RemoveWatcher(&counter);
}

TEST_F(QuantityListModel, SetControlValueSelectsWithinToleranceAndNotifies)
{
    Quantity bound(1.0, kInch);
    FakeList list;
    list.SetValues({Quantity(1.0, kInch), Quantity(2.0, kInch)});
    list.Attach(&bound);
    // 50.8 / 25.4 = 2, so the second entry matches despite the other unit. The flag true notifies
    // directly, while false puts the notification in the queue.
    EXPECT_TRUE(list.SetControlValue(Quantity(50.8, kMm), true));
    EXPECT_EQ(list.notified, std::vector<int>{1});
    EXPECT_EQ(list.selection, 1);
    EXPECT_DOUBLE_EQ(bound.ValueIn(kInch), 2.0);
    EXPECT_TRUE(list.SetControlValue(Quantity(1.0, kInch), false));
    EXPECT_EQ(list.queued, std::vector<int>{0});
    EXPECT_FALSE(list.SetControlValue(Quantity(7.0, kInch), true));
    EXPECT_EQ(list.notified.size(), 2u);
    // A list of single quantities has no entry that could equal a Dimension, so the call is
    // refused.
    EXPECT_FALSE(list.SetControlValue(Dimension(1.0, 1.0, kInch), true));
}

TEST_F(QuantityListModel, NamedListShowsNamesAndKeepsSelectionForUnknownValues)
{
    Quantity bound(600.0, kDpi);
    FakeList list(QuantityChoiceModel::Kind::kNamed);
    list.SetValues({Quantity(300.0, kDpi), Quantity(600.0, kDpi)});
    // Names belong to values by position: 300 dpi is Draft and 600 dpi is Fine.
    list.SetNames({"Draft", "Fine"});
    list.Attach(&bound);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"Draft", "Fine"}));
    EXPECT_EQ(list.selection, 1);
    bound = Quantity(450.0, kDpi);
    EXPECT_EQ(list.FormatQuantityText(bound), "");
    // A named list keeps its old selection for a value without a name, whereas the plain list
    // above goes to -1.
    EXPECT_EQ(list.selection, 1);
    list.selection = 0;
    // Changed reads the selection that is set now and writes its entry, as after a choice in the
    // control.
    list.Changed();
    EXPECT_DOUBLE_EQ(bound.GetValue(), 300.0);
    // A dimension list by name.
    Dimension platen(16.0, 20.0, kInch);
    FakeList platens(QuantityChoiceModel::Kind::kNamed);
    platens.SetValues(std::vector<Dimension>{Dimension(14.0, 16.0, kInch), Dimension(16.0, 20.0, kInch)});
    platens.SetNames({"Standard", "Large"});
    platens.Attach(&platen, 2);
    EXPECT_EQ(platens.labels, (std::vector<std::string>{"Standard", "Large"}));
    EXPECT_EQ(platens.selection, 1);
    platens.Pick(0);
    EXPECT_DOUBLE_EQ(platen.GetHorizontalValue(kInch), 14.0);
}

TEST_F(QuantityListModel, MultiplierShowsPlainMultiplesOfItsBase)
{
    Quantity bound(600.0, kDpi);
    FakeList list(QuantityChoiceModel::Kind::kMultiplier);
    list.SetBase(Quantity(300.0, kDpi));
    list.SetValues({Quantity(300.0, kDpi), Quantity(600.0, kDpi), Quantity(1200.0, kDpi)});
    list.Attach(&bound);
    // Each label is the entry divided by the base: 300 / 300 = 1, 600 / 300 = 2 and 1200 / 300 =
    // 4.
    EXPECT_EQ(list.labels, (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(list.selection, 1);
    // The display unit of the defaults does not reach the plain numbers.
    DefaultAttributes::Set(kMm, 2, true);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"1", "2", "4"}));
    list.selection = 2;
    list.Changed();
    // The entry's full resolution is written and not its label 4.
    EXPECT_DOUBLE_EQ(bound.GetValue(), 1200.0);
    EXPECT_EQ(bound.GetUnit(), kDpi);
}

TEST_F(QuantityListModel, DimensionListFollowsTheBoundDimension)
{
    Dimension size(14.0, 16.0, kInch);
    FakeList list;
    list.SetValues(std::vector<Dimension>{Dimension(14.0, 16.0, kInch), Dimension(16.0, 20.0, kInch)});
    list.Attach(&size, 2);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"14 by 16", "16 by 20"}));
    EXPECT_EQ(list.selection, 0);
    list.Pick(1);
    EXPECT_DOUBLE_EQ(size.GetVerticalValue(kInch), 20.0);
    // Assigning to the bound object directly must move the selection too, without a call to the
    // list.
    size = Dimension(14.0, 16.0, kInch);
    EXPECT_EQ(list.selection, 0);
    // 406.4 / 25.4 = 16 and 508 / 25.4 = 20, so both axes match the second entry.
    EXPECT_TRUE(list.SetControlValue(Dimension(406.4, 508.0, kMm), true));
    EXPECT_DOUBLE_EQ(size.GetHorizontalValue(kInch), 16.0);
}

} // namespace quantity_control_model_test
