/*
 * Checks how the placement state behind a design window's entries follows the image item, the
 * entry texts and the platen limit. A fake item holds position, size and scale, and a fake window
 * serves the texts and limits and records what it is told. SetItem ties the state to an item; from
 * then on, assignments to its dimensions, or to the item's, are expected to reach the linked
 * values without further calls, while typed text counts only after Update. SendUpdate carries the
 * placement into the item or refuses it with a logged error.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/design/item_info.h"
#include "gui/design/zentro_image_params.h"

// This file's own names: test files are compiled together in batches.
namespace item_info_test {

using namespace Velbrook;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kPercent(Quantity::Percent);
// Serves to enter a size in a unit other than the inches the fakes use.
const Quantity::QUnit kPixels(Quantity::Pixels);

// An item 4 by 2 inches at 100 %. The accessors return references to the members, so a test and
// ItemInfo work on the same Dimension objects and a test can change the item behind ItemInfo's
// back.
struct FakeItem : PlacedItem {
    Dimension position{0, 0, kInch}, size{4, 2, kInch}, scale{100, 100, kPercent};
    Dimension image{4, 2, kInch};
    std::shared_ptr<Viewer::DisplayParams> display = std::make_shared<Viewer::DisplayParams>();
    std::shared_ptr<Viewer::RenderParams> render = std::make_shared<Viewer::RenderParams>();
    Dimension& ItemPosition() override { return position; }
    Dimension& ItemSize() override { return size; }
    Dimension& ItemScale() override { return scale; }
    Dimension ImageSize() const override { return image; }
    std::shared_ptr<Viewer::DisplayParams> GetDisplayParams() const override { return display; }
    std::shared_ptr<Viewer::RenderParams> GetRenderParams() const override { return render; }
};

// Answers from fields that a test sets and records the calls it gets. The texts don't follow
// ItemInfo's dimensions, so a test that needs both to agree sets both.
struct FakeWindow : ItemInfoView {
    std::map<PlacementEntry, std::string> texts;
    bool platen = true;
    Dimension platenSize{16, 20, kInch};
    std::vector<std::string> errors;
    bool scaleCheckCleared = false;
    int noImage = 0;
    // Differs from the fake item's start (0, 0 and 4 by 2), so that a placement taken from here
    // can be told apart.
    Dimension settingsPosition{1, 1, kInch}, settingsSize{8, 4, kInch};

    // The texts match a new FakeItem, so nothing counts as changed at first. GetEntryText uses
    // at(), which throws for an entry that has no text here.
    FakeWindow()
    {
        texts[PlacementEntry::PositionH] = "0 in";
        texts[PlacementEntry::PositionV] = "0 in";
        texts[PlacementEntry::SizeH] = "4 in";
        texts[PlacementEntry::SizeV] = "2 in";
        texts[PlacementEntry::ScaleH] = "100 %";
        texts[PlacementEntry::ScaleV] = "100 %";
    }
    std::string GetEntryText(PlacementEntry e) const override { return texts.at(e); }
    bool GetPlatenSize(Dimension& out) const override
    {
        // Without a platen, the caller's value stays as it was and the false result is the only
        // sign.
        if (platen)
            out = platenSize;
        return platen;
    }
    void GetSettingsPlacement(Dimension& p, Dimension& s) const override
    {
        p = settingsPosition;
        s = settingsSize;
    }
    void ClearScaleLockCheck() override { scaleCheckCleared = true; }
    void LogError(const std::string& m) override { errors.push_back(m); }
    void EnterNoImageState() override { ++noImage; }
};

// The info member holds the window's address, so it is declared after the window and destroyed
// before it.
struct ItemInfoTest : ::testing::Test {
    FakeWindow window;
    std::shared_ptr<FakeItem> item = std::make_shared<FakeItem>();
    ItemInfo info{&window};
    void SetUp() override { info.SetItem(item); }
};

} // namespace

TEST(ItemInfoViews, ViewSetsAsTheTableGives)
{
    FakeWindow window;
    ItemInfo info(&window);
    using namespace DesignViews;
    // Joins the layers in their stored order as key(blend mode), so one comparison covers order,
    // keys and modes. A view missing from the set gives "absent", while a view without layers
    // would give an empty string.
    auto layers = [](const ItemInfo::ViewSet& set, const Viewer::Key& view) {
        std::string out;
        auto it = set.find(view);
        if (it == set.end())
            return std::string("absent");
        for (const auto& l : *it->second)
            out += l.key.str() + "(" + std::to_string(l.blendMode) + ")";
        return out;
    };
    EXPECT_EQ(layers(info.GetViewSetNoUnderbase(), Combined()), "main(2)highlight(0)");
    EXPECT_EQ(layers(info.GetViewSetNoUnderbase(), BackingWhite()), "absent");
    EXPECT_EQ(layers(info.GetViewSetWithUnderbase(), Highlight()), "highlight(0)highlight(0)");
    EXPECT_EQ(layers(info.GetViewSetWithUnderbase(), Combined()), "backing white(1)main(2)highlight(0)");
    EXPECT_EQ(layers(info.GetViewSetWithUnderbase(), WhiteScreen()), "backing white(1)");
    EXPECT_EQ(layers(info.GetViewSetUnderbaseOnly(), Main()), "absent");
    // Alone, the backing white has blend mode 0; under the other layers above it has 1.
    EXPECT_EQ(layers(info.GetViewSetUnderbaseOnly(), BackingWhite()), "backing white(0)");
    EXPECT_EQ(info.m_pDisplayParams->alphaHandling, Viewer::kUseAlpha);
    EXPECT_EQ(info.m_pDisplayParams->views.size(), 4u);
}

TEST_F(ItemInfoTest, TypingBackTheAppliedTextClearsChanged)
{
    window.texts[PlacementEntry::SizeH] = "5 in";
    // The fake window announces no edits, so each change of a text needs its own Update call.
    info.Update(PlacementEntry::SizeH);
    EXPECT_TRUE(info.IsChanged());
    window.texts[PlacementEntry::SizeH] = "4 in";
    info.Update(PlacementEntry::SizeH);
    EXPECT_FALSE(info.IsChanged());

    // With two entries changed, putting back the width alone must not clear the flag: the
    // comparison has to cover the other entries too.
    window.texts[PlacementEntry::SizeH] = "5 in";
    window.texts[PlacementEntry::SizeV] = "3 in";
    info.Update(PlacementEntry::SizeH);
    info.Update(PlacementEntry::SizeV);
    window.texts[PlacementEntry::SizeH] = "4 in";
    info.Update(PlacementEntry::SizeH);
    EXPECT_TRUE(info.IsChanged());   // the height still differs
}

TEST_F(ItemInfoTest, ScaleLockKeepsProportions)
{
    info.m_bScaleLock = true;
    // Width scale 50 % takes the height along, so 4 by 2 inches becomes 2 by 1.
    info.m_scale.GetHorizontal() = Quantity(50.0, kPercent);
    EXPECT_DOUBLE_EQ(info.m_scale.GetVerticalValue(kPercent), 50.0);
    EXPECT_DOUBLE_EQ(info.m_size.GetHorizontalValue(kInch), 2.0);
    EXPECT_DOUBLE_EQ(info.m_size.GetVerticalValue(kInch), 1.0);
    EXPECT_TRUE(info.IsChanged());

    // Now the size leads: 8 inches is four times the current 2, so the height goes from 1 to 4 and
    // both scales from 50 % to 200 %.
    info.m_size.GetHorizontal() = Quantity(8.0, kInch);
    EXPECT_DOUBLE_EQ(info.m_size.GetVerticalValue(kInch), 4.0);
    EXPECT_DOUBLE_EQ(info.m_scale.GetHorizontalValue(kPercent), 200.0);
    EXPECT_DOUBLE_EQ(info.m_scale.GetVerticalValue(kPercent), 200.0);
}

TEST_F(ItemInfoTest, OtherUnitsChangeNothingElse)
{
    // A scale in inches or a size in pixels is not converted into the linked values, which keep
    // their 4 inches, 100 % and 2 inches.
    info.m_scale.GetHorizontal() = Quantity(2.0, kInch);
    EXPECT_DOUBLE_EQ(info.m_size.GetHorizontalValue(kInch), 4.0);
    EXPECT_DOUBLE_EQ(info.m_scale.GetVerticalValue(kPercent), 100.0);
    info.m_size.GetHorizontal() = Quantity(300.0, kPixels);
    EXPECT_DOUBLE_EQ(info.m_scale.GetVerticalValue(kPercent), 100.0);
    EXPECT_DOUBLE_EQ(info.m_size.GetVerticalValue(kInch), 2.0);
}

TEST_F(ItemInfoTest, UnequalScaleFromTheItemReleasesTheLock)
{
    info.m_bScaleLock = true;
    // Only the width changes, giving 150 % against 100 %, which a lock on equal scales can't hold.
    item->scale.GetHorizontal() = Quantity(150.0, kPercent);
    item->scale.Changed();
    EXPECT_FALSE(info.m_bScaleLock);
    EXPECT_TRUE(window.scaleCheckCleared);
    item->position = Dimension(2, 3, kInch);
    EXPECT_EQ(info.m_position, item->position);
}

TEST_F(ItemInfoTest, ApplyRefusals)
{
    // The text is what the window shows and what two of the messages quote; the size is what the
    // state holds at that moment.
    struct Case {
        PlacementEntry entry;
        std::string text;
        Dimension size;
        std::string error;
    };
    // "abc" is refused although the size is valid. The platen is 16 by 20 inches and the limit
    // twice that, 32 by 40, so 33 and 41 are each one inch over.
    const std::vector<Case> cases{
        {PlacementEntry::PositionV, "abc", Dimension(4, 2, kInch), "Invalid value \"abc\""},
        {PlacementEntry::SizeH, "0 in", Dimension(0, 2, kInch),
         "Image sizes less than or equal to zero are not allowed (\"0 in\")"},
        {PlacementEntry::SizeV, "-1 in", Dimension(4, -1, kInch),
         "Image sizes less than or equal to zero are not allowed (\"-1 in\")"},
        {PlacementEntry::SizeH, "33 in", Dimension(33, 2, kInch), "Image size is too large"},
        {PlacementEntry::SizeV, "41 in", Dimension(4, 41, kInch), "Image size is too large"},
    };
    for (const Case& c : cases) {
        // Each case gets its own window and item, so the error count below belongs to that case
        // alone.
        FakeWindow w;
        auto it = std::make_shared<FakeItem>();
        ItemInfo state(&w);
        state.SetItem(it);
        w.texts[c.entry] = c.text;
        // Must come before the size: with the lock on, a change to one side rescales the other.
        state.m_bScaleLock = false;
        state.m_size = c.size;
        EXPECT_FALSE(state.SendUpdate()) << c.text;
        // Stops the test here on a wrong count, since the next line reads errors[0].
        ASSERT_EQ(w.errors.size(), 1u) << c.text;
        EXPECT_EQ(w.errors[0], c.error);
        EXPECT_EQ(it->size, Dimension(4, 2, kInch)) << "the item keeps its place";
    }
}

TEST_F(ItemInfoTest, ApplyAcceptsTwicePlatenAndSkipsTheCheckWithoutPlaten)
{
    info.m_bScaleLock = false;
    // Exactly the limit, which is still accepted. The entry texts still say 4 and 2 inches, so the
    // item's new size comes from these dimensions.
    info.m_size = Dimension(32, 40, kInch);
    info.m_position = Dimension(1, 2, kInch);
    EXPECT_TRUE(info.SendUpdate());
    EXPECT_EQ(item->size, Dimension(32, 40, kInch));
    EXPECT_EQ(item->position, Dimension(1, 2, kInch));
    EXPECT_FALSE(info.IsChanged());

    window.platen = false;
    // Far over 32 by 40, yet accepted, because there is no platen to measure against.
    info.m_size = Dimension(100, 100, kInch);
    EXPECT_TRUE(info.SendUpdate());
}

TEST_F(ItemInfoTest, PlaceFromSettingsAndRelease)
{
    auto second = std::make_shared<FakeItem>();
    // The flag works once: the next SetItem writes the settings' placement into the new item and
    // clears it.
    info.m_bPlaceFromSettings = true;
    info.SetItem(second);
    EXPECT_FALSE(info.m_bPlaceFromSettings);
    EXPECT_EQ(second->position, window.settingsPosition);
    EXPECT_EQ(second->size, window.settingsSize);
    EXPECT_EQ(info.m_size, window.settingsSize);
    // The first item must have no watcher left, or later changes to it would still reach the
    // state.
    EXPECT_EQ(item->size.GetWatcherCount(), 0u);

    info.SetItem(nullptr);
    // One call in all, so the two earlier SetItem calls with an item did not enter this state.
    EXPECT_EQ(window.noImage, 1);
    EXPECT_FALSE(info.HasItem());
    info.m_size = Dimension(1, 1, kInch);   // no item: no notification acts
}

} // namespace item_info_test
