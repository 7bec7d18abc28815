// The colour settings dialog's layout rules without windows: the icons'
// places in a button row, the spacer between icons and text buttons, the
// forwarded update-UI kinds, the widening of the "Profiles" columns and the
// page controls' look-ups.

#include <vector>

#include <gtest/gtest.h>

#include "gui/configdialogs/color_config_layout.h"

// This file's own names: test files are compiled together in batches.
namespace color_config_layout_test {

using namespace Velbrook;

ButtonRowItem Icon(int kind)
{
    ButtonRowItem item;
    item.type = ButtonRowItem::kIcon;
    item.kind = kind;
    return item;
}
ButtonRowItem Text(bool target = false)
{
    ButtonRowItem item;
    item.type = ButtonRowItem::kTextButton;
    item.target = target;
    return item;
}
ButtonRowItem Spacer()
{
    ButtonRowItem item;
    item.type = ButtonRowItem::kSpacer;
    return item;
}

// A row as the dialog converts it: the plan applied to a model of the row.
std::vector<ButtonRowItem> Apply(std::vector<ButtonRowItem> row, int kind)
{
    const IconPlacement p = PlaceIcon(row, kind);
    if (p.insertSpacer)
        row.insert(row.begin(), Spacer());
    if (p.removeSpacerAt >= 0)
        row.erase(row.begin() + p.removeSpacerAt);
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it->type == ButtonRowItem::kTextButton && it->target) {
            row.erase(it);   // hidden: no longer a shown item
            break;
        }
    row.insert(row.begin() + p.iconPosition, Icon(kind));
    return row;
}

std::string Describe(const std::vector<ButtonRowItem>& row)
{
    std::string text;
    for (const ButtonRowItem& item : row)
        text += item.type == ButtonRowItem::kIcon ? std::to_string(item.kind)
                : item.type == ButtonRowItem::kSpacer ? "_"
                                                      : "T";
    return text;
}

TEST(ColorConfigLayout, IconsGatherInKindOrderBeforeASpacerThatGoesWithTheLastText)
{
    struct Case {
        std::vector<int> kinds;   // the order AddControl is called in
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // The ink-set page: six buttons, kinds 0 to 5.
        {{0, 1, 2, 3, 4, 5}, {"0_TTTTT", "01_TTTT", "012_TTT", "0123_TT", "01234_T", "012345"}},
        // The profile page: kinds 0, 1, 4.
        {{0, 1, 4}, {"0_TT", "01_T", "014"}},
        // The curve page: kinds 0, 1.
        {{0, 1}, {"0_T", "01"}},
        // Out of order: still in kind order.
        {{4, 0, 1}, {"4_TT", "04_T", "014"}},
    };
    for (const Case& c : cases) {
        std::vector<ButtonRowItem> row(c.kinds.size(), Text());
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            // The i-th call replaces the first text button still shown.
            for (ButtonRowItem& item : row)
                item.target = false;
            for (ButtonRowItem& item : row)
                if (item.type == ButtonRowItem::kTextButton) {
                    item.target = true;
                    break;
                }
            row = Apply(row, c.kinds[i]);
            EXPECT_EQ(c.rows[i], Describe(row)) << "call " << i;
        }
    }
    // A single button: no spacer at all.
    EXPECT_EQ("1", Describe(Apply({Text(true)}, 1)));
}

TEST(ColorConfigLayout, UpdateUIIsForwardedForDeleteEditAndExport)
{
    std::vector<int> forwarded;
    for (int kind = -1; kind <= kColorCommandKinds; ++kind)
        if (ForwardsUpdateUI(kind))
            forwarded.push_back(kind);
    EXPECT_EQ(std::vector<int>({kColorCommandDelete, kColorCommandEdit, kColorCommandExport}), forwarded);
}

TEST(ColorConfigLayout, ProfileColumnsWidenOnlyWhileNarrowerThanHalfTheSpace)
{
    struct Case {
        std::vector<int> widths;
        int book, list;
        std::vector<int> expected;   // empty: unchanged
    };
    const Case cases[] = {
        // A = (700 - 100) / 2 = 300, S = 150, e = 50.
        {{50, 50, 50}, 700, 100, {100, 100, 100}},
        // S = A: unchanged; S > A: never narrowed.
        {{100, 100, 100}, 700, 100, {}},
        {{200, 200, 200}, 700, 100, {}},
        // (A - S) / n below 1: at least 1.
        {{99, 100, 100}, 700, 100, {100, 101, 101}},
        // Integer arithmetic truncating: A = (701 - 100) / 2 = 300, e = (300 - 149) / 3 = 50.
        {{49, 50, 50}, 701, 100, {99, 100, 100}},
        // A negative space (list wider than the book): unchanged.
        {{10, 10, 10}, 100, 300, {}},
        // No columns.
        {{}, 700, 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, WidenedColumns(c.widths, c.book, c.list)) << c.book << " " << c.list;
    // Shown twice: the second time the sum has reached A, nothing changes.
    const std::vector<int> once = WidenedColumns({50, 50, 50}, 700, 100);
    EXPECT_TRUE(WidenedColumns(once, 700, 100).empty());
}

TEST(ColorConfigLayout, PageControlsFindTheirIcons)
{
    ColorPageControls controls;
    int page1 = 0, page2 = 0, icon = 0, other = 0, text = 0;
    EXPECT_EQ(-1, controls.KindOfIcon(&page1, &icon));
    ColorPageControls::Kinds& entry = controls.Lookup(&page1);
    for (const auto& slot : entry)
        EXPECT_TRUE(slot.id == 0 && !slot.text && !slot.icon) << "made with all fields zero";
    entry[kColorCommandExport] = {10083, &text, &icon};
    EXPECT_EQ(kColorCommandExport, controls.KindOfIcon(&page1, &icon));
    EXPECT_EQ(10083, controls.IdOfIcon(&page1, &icon));
    EXPECT_EQ(0, controls.IdOfIcon(&page1, &other));
    EXPECT_EQ(0, controls.IdOfIcon(&page2, &icon)) << "another page's icons are not this page's";
    EXPECT_EQ(0, controls.IdOfIcon(&page1, nullptr));
}

} // namespace color_config_layout_test
