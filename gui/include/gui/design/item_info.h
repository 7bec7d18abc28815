#pragma once
// The design window's placement state of the placed image (the item panel
// state): it mirrors the item's position, size and scale into three
// observable dimensions that the six placement entries of the print
// settings edit, keeps scale and size consistent (with the scale lock
// keeping proportions), tracks whether the entries hold edits not yet
// applied, and on "&Apply" checks the entries and moves and resizes the
// item. It also holds the three view sets of the preview and the item's
// display and render parameters.
//
// A plain presenter: the item is seen through PlacedItem and the window
// through ItemInfoView, so tests pass fakes.
//
// Threads: main thread only (the reentrancy flags rely on it).

#include <map>
#include <memory>
#include <string>

#include "core/dimension.h"
#include "core/watched.h"
#include "widgets/viewer_params.h"

namespace Velbrook {

// The placed item as the placement state sees it.
class PlacedItem {
public:
    virtual ~PlacedItem() = default;
    // Observable placement values of the item (lengths; scale in percent).
    virtual Dimension& ItemPosition() = 0;
    virtual Dimension& ItemSize() = 0;
    virtual Dimension& ItemScale() = 0;
    // The image's natural printed size (a length on each axis).
    virtual Dimension ImageSize() const = 0;
    virtual std::shared_ptr<Viewer::DisplayParams> GetDisplayParams() const = 0;
    virtual std::shared_ptr<Viewer::RenderParams> GetRenderParams() const = 0;
};

// The six placement entries of the print settings panel.
enum class PlacementEntry : int { PositionH = 0, PositionV, SizeH, SizeV, ScaleH, ScaleV };
constexpr int kPlacementEntryCount = 6;

// What the placement state needs of its window.
class ItemInfoView {
public:
    virtual ~ItemInfoView() = default;
    virtual std::string GetEntryText(PlacementEntry entry) const = 0;
    // The selected platen's size; false when no platen is selected.
    virtual bool GetPlatenSize(Dimension& out) const = 0;
    // The print settings' "Position" and "OutputSize" (placing from settings).
    virtual void GetSettingsPlacement(Dimension& position, Dimension& size) const = 0;
    virtual void ClearScaleLockCheck() = 0;
    virtual void LogError(const std::string& message) = 0;
    // The window's no-image state (gauge hidden, title, view choice empty
    // and disabled, view "main").
    virtual void EnterNoImageState() = 0;
    // Translation of a user-visible text.
    virtual std::string Translate(const std::string& text) const { return text; }
};

class ItemInfo : public Watcher<Quantity>, public Watcher<Dimension> {
public:
    using ViewSet = std::map<Viewer::Key, Viewer::LayerList>;

    explicit ItemInfo(ItemInfoView* window);
    ~ItemInfo() override;

    void SetItem(const std::shared_ptr<PlacedItem>& item);
    void ReleaseItem();

    // An entry's text changed.
    void Update(PlacementEntry entry);
    void Update(Watched<Quantity>* source, bool goingAway) override;
    void Update(Watched<Dimension>* source, bool goingAway) override;

    // "&Apply": checks the entries and applies size and position; true when
    // the item was moved and resized.
    bool SendUpdate();
    void SetBaselines();

    const std::shared_ptr<PlacedItem>& GetItem() const { return m_pItem; }
    bool HasItem() const { return static_cast<bool>(m_pItem); }
    const ViewSet& GetViewSetNoUnderbase() const { return m_noUnderbase; }
    const ViewSet& GetViewSetWithUnderbase() const { return m_withUnderbase; }
    const ViewSet& GetViewSetUnderbaseOnly() const { return m_underbaseOnly; }

    std::shared_ptr<Viewer::RenderParams> m_pRenderParams;
    std::shared_ptr<Viewer::DisplayParams> m_pDisplayParams;
    bool m_bPlaceFromSettings = false;
    Dimension m_position;
    Dimension m_size;
    Dimension m_scale;
    bool m_bScaleLock = true;
    Viewer::Key m_viewToReselect;

    bool IsChanged() const { return m_bChanged; }
    // The size entries edit the other axes (rotation not a multiple of 180).
    void SetAxesSwapped(bool swapped) { m_bSwapped = swapped; }
    bool AxesSwapped() const { return m_bSwapped; }

private:
    void WatchOwnValues();
    void StopWatching();
    void OnScale(bool horizontal);
    void OnSize(bool horizontal);
    void UpdateChanged();
    PlacementEntry SizeEntry(bool horizontal) const;

    ItemInfoView* m_pWindow;
    std::shared_ptr<PlacedItem> m_pItem;
    ViewSet m_noUnderbase, m_withUnderbase, m_underbaseOnly;
    bool m_bUpdatingFromItem = false;
    std::map<PlacementEntry, std::string> m_appliedTexts;
    bool m_bChanged = false;
    bool m_bSwapped = false;

    static bool s_bScaleFlag;
    static bool s_bSizeFlag;
};

} // namespace Velbrook
