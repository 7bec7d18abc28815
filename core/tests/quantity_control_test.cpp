/*
 * Checks how a control shows a quantity or a dimension and writes new values back to it. Changes
 * reach the control through Update, where TextControl turns the source into text and keeps it, so
 * a test alters a value and then reads the last text or the number of displays. In the other
 * direction SetQuantity and SetDimension report whether the bound value took the new one. The
 * display defaults are one object shared by the tests, so each test runs under DefaultsGuard,
 * which puts them back afterwards.
 */
#include "core/quantity_control.h"
#include "core/quantity_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace quantity_control_test {

using namespace Velbrook;
typedef Quantity::QUnit QUnit;

namespace {

const QUnit kNone(Quantity::None);
const QUnit kMm(Quantity::Millimetre);
const QUnit kIn(Quantity::Inch);
const QUnit kCm(Quantity::Centimetre);

// A control that "shows" its value as text, the way the toolkit side does.
struct TextControl : QuantityControl {
    std::vector<std::string> shown;
    int quantityDisplays = 0;
    int dimensionDisplays = 0;

    void Update(Watched<Quantity>* source, bool goingAway) override
    {
        QuantityControl::Update(source, goingAway);
        // A source that is going away is neither formatted nor counted, so the counters and texts
        // cover real displays only.
        if (goingAway)
            return;
        ++quantityDisplays;
        std::wstring text;
        // A null source leaves the text empty. An unbound control therefore records an empty
        // string, which still counts as a display.
        if (source)
            static_cast<Quantity*>(source)->FormatWide(text, GetDisplayUnit(), GetPrecision(), GetShowUnit());
        shown.push_back(NarrowUtf8(text));
    }
    void Update(Watched<Dimension>* source, bool goingAway) override
    {
        QuantityControl::Update(source, goingAway);
        if (goingAway)
            return;
        ++dimensionDisplays;
        std::string text;
        if (source)
            static_cast<Dimension*>(source)->FormatAs(text, GetDisplayUnit(), GetPrecision(), " by ", GetShowUnit());
        shown.push_back(text);
    }
    using QuantityControl::Update;
    // The marker tells a control that has never displayed anything from one that has displayed an
    // empty text.
    std::string Last() const { return shown.empty() ? std::string("<none>") : shown.back(); }
};

// Fixture that restores the shared defaults after each test. Without it, the centimetre unit and
// precision set by one test would change the texts expected by the others.
struct DefaultsGuard : ::testing::Test {
    void TearDown() override
    {
        QuantityControlAttributes::Default().SetUnit(Quantity::Inch, Quantity::None, 4);
    }
};

} // namespace

TEST_F(DefaultsGuard, DefaultsAndConstruction)
{
    const QuantityControlAttributes& d = QuantityControlAttributes::Default();
    EXPECT_EQ(d.GetUnit(), kIn);
    EXPECT_EQ(d.GetPrecision(), 4);
    EXPECT_FALSE(d.GetShowUnit());
    TextControl c;
    EXPECT_EQ(c.GetQuantity(), nullptr);
    EXPECT_TRUE(c.GetMinimum().GetUnit().IsNone());
    EXPECT_TRUE(c.GetErrorText().empty());
    EXPECT_EQ(c.GetDisplayUnit(), kIn);
    // The control holds the same m_pUnit as the defaults, not merely an equal unit.
    EXPECT_EQ(c.GetAttributes().m_pUnit, d.m_pUnit);
}

TEST_F(DefaultsGuard, AttachQuantityShowsAndFollowsIt)
{
    // 25.4 mm is 1 inch, the default display unit, and the defaults hide the unit name, so the
    // text is a bare "1".
    Quantity q(25.4, kMm);
    TextControl c;
    c.Attach(&q);
    EXPECT_EQ(c.GetQuantity(), &q);
    EXPECT_EQ(c.Last(), "1");
    EXPECT_TRUE(q.HasWatcher(&c));
    const int displays = c.quantityDisplays;
    c.Attach(&q); // the same quantity: nothing happens
    EXPECT_EQ(c.quantityDisplays, displays);
    q.Set(50.8, kMm);
    EXPECT_EQ(c.Last(), "2");

    Quantity other(1, kCm);
    // Attaching to another quantity also ends the watch on the first one; no Detach is needed in
    // between.
    c.Attach(&other);
    EXPECT_FALSE(q.HasWatcher(&c));
    EXPECT_TRUE(other.HasWatcher(&c));
    c.Detach();
    EXPECT_FALSE(other.HasWatcher(&c));
    EXPECT_EQ(c.Last(), "");
    EXPECT_EQ(c.GetQuantity(), nullptr);
}

TEST_F(DefaultsGuard, RangeChecks)
{
    Quantity q(20, kMm);
    TextControl c;
    c.Attach(&q);
    c.SetMinimum(Quantity(10, kMm));
    // The second argument decides whether a refusal writes an error text. The value is refused
    // either way.
    EXPECT_FALSE(c.SetQuantity(Quantity(5, kMm), false));
    EXPECT_TRUE(c.GetErrorText().empty());
    EXPECT_FALSE(c.SetQuantity(Quantity(5, kMm), true));
    // The message gives each quantity in its own unit, not in the display unit, which is inches
    // here.
    EXPECT_EQ(c.GetErrorText(), "5 mm is less than the minimum (10 mm)");
    EXPECT_EQ(q.GetValue(), 20);

    // A default quantity has no unit, so this lifts the minimum before the maximum is tested.
    c.SetMinimum(Quantity());
    // 2 in is 50.8 mm: 51 mm is over the limit, while 50.8 mm equals it and is accepted.
    c.SetMaximum(Quantity(2, kIn));
    EXPECT_FALSE(c.SetQuantity(Quantity(51, kMm), true));
    EXPECT_EQ(c.GetErrorText(), "51 mm is greater than the maximum (2 in)");
    EXPECT_TRUE(c.SetQuantity(Quantity(50.8, kMm), true));
    EXPECT_EQ(q.GetValue(), 50.8);
    // an accepted value leaves the previous error text
    EXPECT_EQ(c.GetErrorText(), "51 mm is greater than the maximum (2 in)");
    // a limit without unit is no limit
    c.SetMaximum(Quantity(1, kNone));
    EXPECT_TRUE(c.SetQuantity(Quantity(500, kMm), true));
    EXPECT_TRUE(c.CheckRange(Quantity(1, kMm)));
}

TEST_F(DefaultsGuard, SetQuantityWithoutBindingFails)
{
    TextControl c;
    EXPECT_FALSE(c.SetQuantity(Quantity(1, kMm)));
    EXPECT_FALSE(c.SetDimension(Dimension(1, 1, kMm)));
}

TEST_F(DefaultsGuard, AxisBinding)
{
    Dimension d(10, 20, kMm);
    TextControl h, v;
    // The index picks the part of the dimension: 0 is the horizontal axis, 1 the vertical one, and
    // 2, used further down, the whole.
    h.Attach(&d, 0);
    v.Attach(&d, 1);
    // The control points at the axis inside the dimension, not at a copy, and watches just that
    // axis.
    EXPECT_EQ(h.GetQuantity(), &d.GetHorizontal());
    EXPECT_EQ(v.GetQuantity(), &d.GetVertical());
    EXPECT_TRUE(d.GetHorizontal().HasWatcher(&h));
    EXPECT_FALSE(d.GetVertical().HasWatcher(&h));
    // The 10 mm of the axis is replaced by 1 in, unit included. Two axes in different length units
    // are still a valid dimension.
    EXPECT_TRUE(h.SetQuantity(Quantity(1, kIn)));
    EXPECT_EQ(d.GetHorizontal().GetUnit(), kIn);
    EXPECT_EQ(h.Last(), "1");
    EXPECT_FALSE(v.SetQuantity(Quantity(300, QUnit::DotsPerInch))); // mixed axes: invalid dimension
    EXPECT_FALSE(h.SetDimension(Dimension(1, 1, kMm)));             // not a whole binding
    h.Detach();
    EXPECT_FALSE(d.GetHorizontal().HasWatcher(&h));
}

TEST_F(DefaultsGuard, WholeDimensionBinding)
{
    Dimension d(1, 2, kIn);
    TextControl c;
    // The shared default hides the unit, so the control needs its own setting for "in" to appear
    // in the text.
    c.GetAttributes().UseOwnShowUnit(true);
    c.Attach(&d, 2);
    EXPECT_TRUE(c.IsBoundToWholeDimension());
    // With both axes bound there is no single quantity to return, so this is null although the
    // control is bound.
    EXPECT_EQ(c.GetQuantity(), nullptr);
    EXPECT_EQ(c.Last(), "1 by 2 in");
    EXPECT_TRUE(c.SetDimension(Dimension(3, 4, kIn)));
    EXPECT_EQ(c.Last(), "3 by 4 in");
    EXPECT_FALSE(c.SetDimension(Dimension(Quantity(300, QUnit::DotsPerInch), Quantity(1, kIn))));
    c.Detach();
    EXPECT_FALSE(d.HasWatcher(&c));
    EXPECT_EQ(c.Last(), "");
}

TEST_F(DefaultsGuard, BoundValueGoingAwayUnbinds)
{
    TextControl c;
    {
        // The quantity dies at the end of the block while still attached. The control must drop
        // its pointer then, or it would be left dangling.
        Quantity q(1, kIn);
        c.Attach(&q);
    }
    EXPECT_EQ(c.GetQuantity(), nullptr);
    {
        Dimension d(1, 1, kIn);
        c.Attach(&d, 1);
    }
    EXPECT_EQ(c.GetQuantity(), nullptr);
    EXPECT_EQ(c.GetDimension(), nullptr);
    {
        Dimension d(1, 1, kIn);
        c.Attach(&d, 2);
    }
    EXPECT_EQ(c.GetDimension(), nullptr);
    // Refreshing with nothing bound must be harmless.
    c.Refresh();
}

// A control whose emptied display applies a value, as a text field's change
// handler does when its text is cleared.
struct ApplyingWhenEmptied : QuantityControl {
    // Result of each attempt to write 0 in while the display was being emptied.
    std::vector<bool> applied;

    void Update(Watched<Quantity>* source, bool goingAway) override
    {
        QuantityControl::Update(source, goingAway);
        if (!source && !goingAway)
            applied.push_back(SetQuantity(Quantity(0, kIn), false));
    }
    void Update(Watched<Dimension>* source, bool goingAway) override
    {
        QuantityControl::Update(source, goingAway);
        if (!source && !goingAway)
            applied.push_back(SetQuantity(Quantity(0, kIn), false));
    }
    using QuantityControl::Update;
};

// The binding has to be gone before the display is emptied. Otherwise the handler's 0 in would be
// written into a value that is being destroyed or has just been released.
TEST_F(DefaultsGuard, ValueGoingAwayIsNotWrittenWhileTheDisplayEmpties)
{
    ApplyingWhenEmptied c;
    {
        Quantity q(1, kIn);
        c.Attach(&q);
    }
    {
        Dimension d(1, 1, kIn);
        c.Attach(&d, 0);
    }
    {
        // Here the quantity outlives the binding, so it can be checked that it still holds 1 and
        // not the 0 applied by the handler.
        Quantity q(1, kIn);
        c.Attach(&q);
        c.Detach();
        EXPECT_DOUBLE_EQ(q.GetValue(), 1.0);
    }
    // One refused write for each of the three ways to lose the binding: quantity destroyed,
    // dimension destroyed, and Detach.
    EXPECT_EQ(c.applied, (std::vector<bool>{false, false, false}));
}

TEST_F(DefaultsGuard, LockedFlag)
{
    Quantity q(1, kIn);
    TextControl c;
    c.Attach(&q, true);
    EXPECT_TRUE(c.IsLocked());
    const int displays = c.quantityDisplays;
    // The result is true even though nothing changed, so it can't be used to detect a change.
    EXPECT_TRUE(c.SetLocked(true)); // unchanged: no redisplay
    EXPECT_EQ(c.quantityDisplays, displays);
    EXPECT_TRUE(c.SetReadOnly(false));
    EXPECT_EQ(c.quantityDisplays, displays + 1);
}

TEST_F(DefaultsGuard, DefaultDisplayUnitRedisplaysFollowers)
{
    Quantity q(25.4, kMm);
    TextControl follower, own;
    follower.Attach(&q);
    own.Attach(&q);
    // Giving the control its own unit redisplays it at once, here as 25.4 instead of 1.
    own.GetAttributes().UseOwnUnit(kMm);
    EXPECT_EQ(own.Last(), "25.4");
    const int ownDisplays = own.quantityDisplays;

    // 25.4 mm is 2.54 cm. With the precision set to 1 further down, the same value reads 2.5.
    EXPECT_TRUE(QuantityControlAttributes::Default().SetUnit(Quantity::Centimetre, Quantity::None));
    EXPECT_EQ(follower.Last(), "2.54");
    EXPECT_EQ(follower.GetDisplayUnit(), kCm);
    EXPECT_EQ(own.GetDisplayUnit(), kMm);
    EXPECT_EQ(own.Last(), "25.4"); // redisplayed, still in its own unit
    EXPECT_GT(own.quantityDisplays, ownDisplays);
    // Unlike SetLocked, this returns false when the setting is already in place.
    EXPECT_FALSE(QuantityControlAttributes::Default().SetUnit(kCm)); // no change
    QuantityControlAttributes::Default().SetUnit(kCm, 1);
    EXPECT_EQ(follower.Last(), "2.5");

    own.GetAttributes().FollowUnit(QuantityControlAttributes::Default());
    EXPECT_EQ(own.GetDisplayUnit(), kCm);
}

TEST_F(DefaultsGuard, GeneralBinding)
{
    struct Settings {
        Quantity width{5.0, kMm};
        Dimension size{1, 2, kIn};
    } settings;
    TextControl c;
    QuantityControl::GeneralBinding b;
    // The callbacks capture the settings by reference, so the settings must outlive the binding.
    // They are declared before the control and are thus destroyed after it.
    b.getQuantity = [&] { return &settings.width; };
    // The setter's return value reports whether the stored quantity is valid.
    b.setQuantity = [&](const Quantity& q) {
        settings.width = q;
        return settings.width.IsValid();
    };
    b.getDimension = [&] { return &settings.size; };
    c.Attach(b);
    EXPECT_EQ(c.GetQuantity(), &settings.width);
    EXPECT_TRUE(c.SetQuantity(Quantity(7, kMm)));
    EXPECT_EQ(settings.width.GetValue(), 7);
    c.Detach();
    EXPECT_EQ(c.GetQuantity(), nullptr);
}

} // namespace quantity_control_test
