/*
 * Keeps editable copies of a placed item's position, size and scale, and holds them back from the
 * item until they are applied. SetItem fills the copies and watches both sides: an edit to a copy
 * recalculates size from scale or scale from size, while a change in the item is copied in as it
 * is. SendUpdate checks the entries and then writes position and size to the item. Flags mark the
 * values the code sets itself, so that the watcher calls they cause do not start another
 * calculation.
 */
#include "gui/design/item_info.h"

#include <cstdio>

#include "gui/design/zentro_image_params.h"

namespace Velbrook {

// Each flag is set while the code itself writes the scale or the size, and makes OnScale or OnSize
// return early. Being static, they are shared by all instances.
bool ItemInfo::s_bScaleFlag = false;
bool ItemInfo::s_bSizeFlag = false;

namespace {

using Units::kInch;
const Quantity::QUnit kPercent(Quantity::Percent);

bool IsPlainLength(const Quantity& q)
{
    const Quantity::QUnit& u = q.GetUnit();
    // Relies on the length units standing together in the enum from Metre to Point. A unit with a
    // denominator is a ratio and is refused.
    return u.numerator >= Quantity::Metre && u.numerator <= Quantity::Point && u.denominator == Quantity::None;
}

// Runs `assign` with `flag` set and restores the flag's earlier value.
template <class F> void UnderFlag(bool& flag, F assign)
{
    const bool before = flag;
    flag = true;
    assign();
    flag = before;
}

// The item's scale (a plain factor, 1 for the image's own size) in
// percent, as the scale entries show it; a scale in percent stays as it is.
Dimension ScaleInPercent(const Dimension& scale)
{
    // Each axis goes by its own unit: a plain 0.5 becomes 50, and 50 percent stays 50.
    const auto percent = [](const Quantity& q) {
        return q.GetUnit().IsPercent() ? q.ValueIn(kPercent) : q.GetValue() * 100.0;
    };
    return Dimension(percent(scale.GetHorizontal()), percent(scale.GetVertical()), kPercent);
}

Viewer::LayerList Layers(std::initializer_list<Viewer::LayerInfo> layers)
{
    return std::make_shared<std::vector<Viewer::LayerInfo>>(layers);
}

} // namespace

ItemInfo::ItemInfo(ItemInfoView* window) : m_pWindow(window)
{
    using namespace DesignViews;
    const Viewer::LayerInfo main(Main(), 0, 1.0), mainMultiply(Main(), 2, 1.0);
    const Viewer::LayerInfo whiteScreen(BackingWhite(), 1, 1.0), white(BackingWhite(), 0, 1.0);
    const Viewer::LayerInfo highlight(Highlight(), 0, 1.0);

    m_noUnderbase[Main()] = Layers({main});
    m_noUnderbase[WhiteScreen()] = Layers({whiteScreen});
    m_noUnderbase[Highlight()] = Layers({highlight});
    m_noUnderbase[Combined()] = Layers({mainMultiply, highlight});

    // Built from the first three views of the set without underbase; its
    // own views are added to them, so "highlight" lists its layer twice.
    for (const Viewer::Key& key : {Main(), WhiteScreen(), Highlight()})
        m_withUnderbase[key] = std::make_shared<std::vector<Viewer::LayerInfo>>(*m_noUnderbase[key]);
    // The lists were copied above, not shared, so this addition leaves the set without underbase
    // as it was.
    m_withUnderbase[Highlight()]->push_back(highlight);
    m_withUnderbase[Combined()] = Layers({whiteScreen, mainMultiply, highlight});
    m_withUnderbase[BackingWhite()] = Layers({white});

    m_underbaseOnly[WhiteScreen()] = Layers({whiteScreen});
    m_underbaseOnly[BackingWhite()] = Layers({white});

    // Defaults for the time before the first item; SetItem replaces both with the item's own
    // parameters.
    m_pRenderParams = std::make_shared<Viewer::RenderParams>();
    m_pDisplayParams = std::make_shared<Viewer::DisplayParams>();
    m_pDisplayParams->views = m_noUnderbase;
    m_pDisplayParams->rotation = 0;
    m_pDisplayParams->alphaHandling = Viewer::kUseAlpha;

    for (int i = 0; i < kPlacementEntryCount; ++i)
        m_appliedTexts[static_cast<PlacementEntry>(i)] = std::string();
}

ItemInfo::~ItemInfo()
{
    StopWatching();
}

void ItemInfo::StopWatching()
{
    Watcher<Quantity>::StopWatchingAll();
    Watcher<Dimension>::StopWatchingAll();
}

// Watches each axis by itself, so that Update can tell from the address which one was edited.
void ItemInfo::WatchOwnValues()
{
    for (Dimension* d : {&m_position, &m_size, &m_scale}) {
        d->GetHorizontal().AddWatcher(static_cast<Watcher<Quantity>*>(this));
        d->GetVertical().AddWatcher(static_cast<Watcher<Quantity>*>(this));
    }
}

// Ends the watches on the item and also those on the own copies, so SetItem has to call
// WatchOwnValues again afterwards.
void ItemInfo::ReleaseItem()
{
    m_pItem.reset();
    StopWatching();
}

// Setting the same item again only renews the baselines. A null item releases the current one and
// puts the window into its state without an image.
void ItemInfo::SetItem(const std::shared_ptr<PlacedItem>& item)
{
    if (item != m_pItem || !item) {
        if (m_pItem)
            ReleaseItem();
        m_pItem = item;
        if (m_pItem) {
            m_pDisplayParams = m_pItem->GetDisplayParams();
            m_pRenderParams = m_pItem->GetRenderParams();
            // Happens once, for the first item set while a window exists. It comes before the
            // copies are filled and the item is watched, so the settings' placement is what gets
            // copied.
            if (m_bPlaceFromSettings && m_pWindow) {
                m_bPlaceFromSettings = false;
                Dimension position, size;
                m_pWindow->GetSettingsPlacement(position, size);
                m_pItem->ItemPosition() = position;
                m_pItem->ItemSize() = size;
            }
            // While this is set, changes to the copies are ignored. Otherwise filling in the size
            // could recalculate the scale, or the reverse, and the copies would differ from the
            // item.
            m_bUpdatingFromItem = true;
            m_position = m_pItem->ItemPosition();
            m_size = m_pItem->ItemSize();
            m_scale = ScaleInPercent(m_pItem->ItemScale());
            m_bUpdatingFromItem = false;
            for (Dimension* d : {&m_pItem->ItemPosition(), &m_pItem->ItemSize(), &m_pItem->ItemScale()})
                d->AddWatcher(static_cast<Watcher<Dimension>*>(this));
        }
        WatchOwnValues();
    }
    if (!item) {
        // Also drops the watches on the own copies that were started just above.
        StopWatching();
        if (m_pWindow)
            m_pWindow->EnterNoImageState();
    } else {
        SetBaselines();
    }
}

// Takes the present entry texts as the unchanged state. They are read from the window and not from
// the copies, so the entries should show the applied values by the time this is called.
void ItemInfo::SetBaselines()
{
    for (int i = 0; i < kPlacementEntryCount; ++i) {
        const auto entry = static_cast<PlacementEntry>(i);
        m_appliedTexts[entry] = m_pWindow ? m_pWindow->GetEntryText(entry) : std::string();
    }
    m_bChanged = false;
}

void ItemInfo::Update(PlacementEntry entry)
{
    if (!m_pWindow)
        return;
    const std::string text = m_pWindow->GetEntryText(entry);
    const std::string& applied = m_appliedTexts[entry];
    if (text != applied) {
        m_bChanged = true;
        return;
    }
    if (!m_bChanged)
        return;
    // One entry back at its applied text is not enough. If position and size were both edited and
    // only the position is restored, the size still differs and the change mark stays.
    for (const auto& e : m_appliedTexts)
        if (m_pWindow->GetEntryText(e.first) != e.second)
            return;
    m_bChanged = false;
}

void ItemInfo::Update(Watched<Quantity>* source, bool goingAway)
{
    if (goingAway || !m_pItem || m_bUpdatingFromItem)
        return;
    Quantity* q = static_cast<Quantity*>(source);
    const bool isPosition = q == &m_position.GetHorizontal() || q == &m_position.GetVertical();
    const bool isSizeH = q == &m_size.GetHorizontal(), isSizeV = q == &m_size.GetVertical();
    const bool isScaleH = q == &m_scale.GetHorizontal(), isScaleV = q == &m_scale.GetVertical();
    if (isPosition || isSizeH || isSizeV) {
        if (!IsPlainLength(*q))
            return;
        // Written as a negated test so that NaN is refused along with zero and negative sizes.
        // Positions have no such limit.
        if ((isSizeH || isSizeV) && !(q->GetValue() > 0))
            return;
    } else if (isScaleH || isScaleV) {
        if (!q->GetUnit().IsPercent() || q->GetUnit().denominator != Quantity::None)
            return;
    }
    if (isScaleH || isScaleV)
        OnScale(isScaleH);
    else if (isSizeH || isSizeV)
        OnSize(isSizeH);
    UpdateChanged();
}

// With the lock on, the edited axis is copied to the other, then the size follows from the image.
// An image of 4 by 2 inches at 50 percent gives 2 by 1. When entered through its own copying or
// from OnSize, it leaves the size alone.
void ItemInfo::OnScale(bool horizontal)
{
    Quantity& from = horizontal ? m_scale.GetHorizontal() : m_scale.GetVertical();
    Quantity& other = horizontal ? m_scale.GetVertical() : m_scale.GetHorizontal();
    const bool scaleFlagOnEntry = s_bScaleFlag;
    if (m_bScaleLock && !s_bScaleFlag)
        UnderFlag(s_bScaleFlag, [&] { other = from; });
    if (scaleFlagOnEntry)
        return;
    const Dimension image = m_pItem->ImageSize();
    const double w = image.GetHorizontalValue(kInch) * m_scale.GetHorizontal().ValueIn(kPercent) / 100.0;
    const double h = image.GetVerticalValue(kInch) * m_scale.GetVertical().ValueIn(kPercent) / 100.0;
    UnderFlag(s_bSizeFlag, [&] { m_size = Dimension(w, h, kInch); });
}

// The reverse of OnScale. With a 4 by 2 inch image, the lock on and a width of 6, the ratio is
// 1.5, so the height becomes 3 and both scales 150 percent. Without the lock the height stays and
// each axis gets its own scale.
void ItemInfo::OnSize(bool horizontal)
{
    if (s_bSizeFlag)
        return;
    const Dimension image = m_pItem->ImageSize();
    const double iw = image.GetHorizontalValue(kInch), ih = image.GetVerticalValue(kInch);
    // Both lengths are divisors below. An image without a size leaves the scale as it is.
    if (!(iw > 0) || !(ih > 0))
        return;
    double rw = m_size.GetHorizontalValue(kInch) / iw;
    double rh = m_size.GetVerticalValue(kInch) / ih;
    if (m_bScaleLock) {
        if (horizontal) {
            rh = rw;
            const double height = m_size.GetHorizontalValue(kInch) * ih / iw;
            UnderFlag(s_bSizeFlag, [&] { m_size.GetVertical() = Quantity(height, kInch); });
        } else {
            rw = rh;
            const double width = m_size.GetVerticalValue(kInch) * iw / ih;
            UnderFlag(s_bSizeFlag, [&] { m_size.GetHorizontal() = Quantity(width, kInch); });
        }
    }
    // Under the flag, OnScale does not calculate the size back, which could replace the typed
    // value with a rounded one.
    UnderFlag(s_bScaleFlag, [&] { m_scale = Dimension(rw * 100.0, rh * 100.0, kPercent); });
}

// Compares only position and size, the two values SendUpdate writes; a new scale shows up through
// the size it produces. Callers must have checked that there is an item.
void ItemInfo::UpdateChanged()
{
    const Dimension& p = m_pItem->ItemPosition();
    const Dimension& s = m_pItem->ItemSize();
    m_bChanged = !(p.GetHorizontal() == m_position.GetHorizontal() && p.GetVertical() == m_position.GetVertical() &&
                   s.GetHorizontal() == m_size.GetHorizontal() && s.GetVertical() == m_size.GetVertical());
}

void ItemInfo::Update(Watched<Dimension>* source, bool goingAway)
{
    if (goingAway || !m_pItem)
        return;
    m_bUpdatingFromItem = true;
    if (source == &m_pItem->ItemPosition()) {
        m_position = m_pItem->ItemPosition();
    } else if (source == &m_pItem->ItemSize()) {
        m_size = m_pItem->ItemSize();
    } else if (source == &m_pItem->ItemScale()) {
        m_scale = ScaleInPercent(m_pItem->ItemScale());
        // Unequal scales, such as 100 by 50 percent, cannot be kept under the lock, so it is
        // released. Equal scales do not turn it on again.
        if (m_scale.GetHorizontal() != m_scale.GetVertical()) {
            m_bScaleLock = false;
            if (m_pWindow)
                m_pWindow->ClearScaleLockCheck();
        }
    }
    m_bUpdatingFromItem = false;
}

PlacementEntry ItemInfo::SizeEntry(bool horizontal) const
{
    // The first size entry edits the vertical axis when the axes are swapped.
    if (m_bSwapped)
        return horizontal ? PlacementEntry::SizeV : PlacementEntry::SizeH;
    return horizontal ? PlacementEntry::SizeH : PlacementEntry::SizeV;
}

// Every check comes before the first write, so a refused update leaves the item untouched. Each
// refusal after the first test logs its reason.
bool ItemInfo::SendUpdate()
{
    if (!m_pItem || !m_pWindow)
        return false;
    for (PlacementEntry entry : {PlacementEntry::ScaleH, PlacementEntry::ScaleV, PlacementEntry::SizeH,
                                 PlacementEntry::SizeV, PlacementEntry::PositionH, PlacementEntry::PositionV}) {
        const std::string text = m_pWindow->GetEntryText(entry);
        Quantity parsed;
        // Parsing here is only a check; the values written further down come from m_position and
        // m_size.
        if (!parsed.Parse(text) || !parsed.IsValid()) {
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "Invalid value \"%s\"", text.c_str());
            m_pWindow->LogError(buffer);
            return false;
        }
    }
    for (bool horizontal : {true, false}) {
        const Quantity& q = horizontal ? m_size.GetHorizontal() : m_size.GetVertical();
        if (!(q.GetValue() > 0)) {
            const std::string text = m_pWindow->GetEntryText(SizeEntry(horizontal));
            const std::string format =
                m_pWindow->Translate("Image sizes less than or equal to zero are not allowed (\"%s\")");
            std::string message;
            const std::size_t at = format.find("%s");
            // The text is inserted by hand, so a translation is never used as a printf format. One
            // that lacks "%s" is shown unchanged.
            message = at == std::string::npos ? format : format.substr(0, at) + text + format.substr(at + 2);
            m_pWindow->LogError(message);
            return false;
        }
    }
    Dimension platen;
    // Each axis may be up to twice the platen: 14 by 16 inches allows exactly 28 by 32. If the
    // window gives no platen size, there is no upper limit.
    if (m_pWindow->GetPlatenSize(platen)) {
        const Quantity twiceW(platen.GetHorizontalValue(kInch) * 2.0, kInch);
        const Quantity twiceH(platen.GetVerticalValue(kInch) * 2.0, kInch);
        if (m_size.GetHorizontal() > twiceW || m_size.GetVertical() > twiceH) {
            m_pWindow->LogError(m_pWindow->Translate("Image size is too large"));
            return false;
        }
    }
    m_pItem->ItemPosition() = m_position;
    m_pItem->ItemSize() = m_size;
    // The applied texts become the new baseline, which also clears the change mark.
    SetBaselines();
    return true;
}

} // namespace Velbrook
