// The colour settings dialog's layout rules.

#include "gui/configdialogs/color_config_layout.h"

#include <algorithm>
#include <numeric>

namespace Velbrook {

bool ForwardsUpdateUI(int kind)
{
    return kind == kColorCommandDelete || kind == kColorCommandEdit || kind == kColorCommandExport;
}

// Works out where the icon of `kind` goes in a button row. Icons stand at the front in ascending
// kind, so the position is the number of lower kinds already present: with icons 0 and 4 in the
// row, kind 3 gets position 1.
IconPlacement PlaceIcon(const std::vector<ButtonRowItem>& shownItems, int kind)
{
    IconPlacement placement;
    std::array<bool, kColorCommandKinds> present{};
    int spacerAt = -1;
    bool othersRemain = false;
    for (std::size_t i = 0; i < shownItems.size(); ++i) {
        const ButtonRowItem& item = shownItems[i];
        if (item.type == ButtonRowItem::kIcon && item.kind >= 0 && item.kind < kColorCommandKinds)
            present[std::size_t(item.kind)] = true;
        else if (item.type == ButtonRowItem::kSpacer && spacerAt < 0)
            spacerAt = static_cast<int>(i);
        else if (item.type == ButtonRowItem::kTextButton && !item.target)
            othersRemain = true;
    }
    // The spacer parts the icons from text buttons still to be replaced. It is needed while a text
    // button other than the target remains, and goes once the last one is being replaced.
    if (othersRemain && spacerAt < 0)
        placement.insertSpacer = true;
    else if (!othersRemain && spacerAt >= 0)
        placement.removeSpacerAt = spacerAt;
    for (int lower = 0; lower < kind && lower < kColorCommandKinds; ++lower)
        if (present[std::size_t(lower)])
            ++placement.iconPosition;
    return placement;
}

// Spreads the free width evenly; an empty result means leave the columns alone. Book 1000 and list
// 200 give 400 available: three columns of 100 get (400 - 300) / 3 = 33 each, 399 in all. The
// minimum of 1 can overshoot: with 2 pixels free, three columns gain 3.
std::vector<int> WidenedColumns(const std::vector<int>& widths, int bookClientWidth, int listClientWidth)
{
    const int n = static_cast<int>(widths.size());
    if (n == 0)
        return {};
    const int available = (bookClientWidth - listClientWidth) / 2;
    const long sum = std::accumulate(widths.begin(), widths.end(), 0L);
    if (sum >= available)
        return {};
    const int extra = std::max(1, static_cast<int>((available - sum) / n));
    std::vector<int> widened = widths;
    for (int& width : widened)
        width += extra;
    return widened;
}

int ColorPageControls::KindOfIcon(const void* page, const void* icon) const
{
    // A null icon is turned away first, since it would otherwise match a slot whose icon is null.
    const auto it = m_pages.find(page);
    if (it == m_pages.end() || !icon)
        return -1;
    for (int kind = 0; kind < kColorCommandKinds; ++kind)
        if (it->second[std::size_t(kind)].icon == icon)
            return kind;
    return -1;
}

// Returns 0 for an unknown icon, which the dialog's handlers reject with their test for ids below
// 1.
int ColorPageControls::IdOfIcon(const void* page, const void* icon) const
{
    const int kind = KindOfIcon(page, icon);
    return kind < 0 ? 0 : m_pages.at(page)[std::size_t(kind)].id;
}

} // namespace Velbrook
