#pragma once
// The viewer's items: an Item has a physical position, size and scale on
// the medium (watched dimensions), a rotation in quarter turns and the
// render parameters of its last request; a Raster adds the layer images a
// renderer computed (its image holder) and draws the composed view.
//
// An item reaches its viewer only through the small ViewerHost interface
// (wxViewer implements it; tests pass a fake), held weakly: once the viewer
// is gone, operations that need it do nothing.
//
// Geometry watchers run on the thread that changed the value; the render
// timer is started only from the main thread. A size change of more than
// 1 % (either axis) restarts it. RenderComplete runs on the main thread.
//
// Locks: the item lock (shared for reads, exclusive for changes of the
// parameter records and flags), then the image holder's layer lock, then
// its composition lock. The viewer's item list comes before all of them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <boost/any.hpp>

#include "core/dimension.h"
#include "core/progress.h"
#include "core/quantity.h"
#include "core/watched.h"
#include "widgets/image_holder.h"
#include "widgets/viewer_geometry.h"
#include "widgets/viewer_params.h"

class wxDC;
class wxImage;

namespace Velbrook {
namespace Viewer {

class Item;
class Renderer;
class RenderJob;
class RenderQueue;
class wxViewer;

// The payload of a viewer event (kinds: 0 current item changed, 1 the set
// of composed views changed, 2 a colour was picked, 3 a render is about to
// run, 4 render progress, 5 an item was removed after its render).
struct ViewerEventInfo {
    int kind = 0;
    std::shared_ptr<Item> item;
    std::vector<Key> views;
    double value = 0;
    bool found = false;
    unsigned char red = 0, green = 0, blue = 0;
    Dimension position;
};

// What an item needs of its viewer. All calls on the main thread unless
// said otherwise.
class ViewerHost {
public:
    virtual ~ViewerHost();
    // Medium pixels per inch (0 before the first layout).
    virtual double GetZoom() const = 0;
    // The watched zoom (pixels per inch); items watch it.
    virtual Quantity& GetZoomQuantity() = 0;
    virtual Dimension GetMediumSize() const = 0;
    virtual void GetMediumPixelSize(int& width, int& height) const = 0;
    virtual MediumColours GetMediumColours() const = 0;
    virtual void RefreshViewer() = 0;
    virtual void StartRenderTimer() = 0;
    // A move or resize is under way (position changes do not refresh).
    virtual bool IsInteracting() const = 0;
    // Any thread.
    virtual bool IsMainThread() const = 0;
    virtual bool ContainsItem(const Item* item) const = 0;
    // Kind 0 is processed by the parent at once, the others are posted.
    virtual void SendViewerEvent(const ViewerEventInfo& info) = 0;
    // Any thread.
    virtual std::shared_ptr<RenderQueue> GetRenderQueue() = 0;
    // A render of the item ended (main thread).
    virtual void RenderFinished(const std::shared_ptr<RenderInfo>& info, const std::shared_ptr<Item>& item) = 0;
};

class Item : public Watcher<Dimension>, public Watcher<Quantity>, public std::enable_shared_from_this<Item> {
public:
    class Impl;

    // Watches its own position, size and scale and the viewer's zoom.
    Item(const std::shared_ptr<ViewerHost>& viewer, const boost::any& source,
         const std::shared_ptr<Renderer>& renderer);
    ~Item() override;

    // Geometry updates; a notification of a value going away is ignored.
    void Update(Watched<Dimension>* source, bool goingAway) override;
    void Update(Watched<Quantity>* source, bool goingAway) override;

    virtual bool HasImageSize() const { return false; }
    virtual Dimension GetImageSize() const;
    virtual bool IsRaster() const { return false; }
    virtual Dimension GetImageResolution() const;
    virtual bool CheckRaster() const { return IsRaster(); }
    virtual Dimension GetItemResolution() const;
    virtual bool HasColorInfo() const { return false; }
    // 3: no colour space.
    virtual int GetColorSpace() const { return 3; }
    virtual bool HasICCProfile() const { return false; }
    virtual AlphaHandling GetAlphaHandling() const { return kOpaque; }
    virtual bool SupportsAlphaHandling(AlphaHandling) const { return true; }
    virtual bool HasAlpha(AlphaHandling) const { return false; }
    // Recomposes with the viewer's medium colours and refreshes when the
    // flag changed.
    virtual void SetShowAlpha(bool show);
    virtual bool GetShowAlpha() const;
    virtual bool SetParams(const std::shared_ptr<RenderParams>& render, const std::shared_ptr<DisplayParams>& display);
    virtual bool SetDisplayParams(const std::shared_ptr<DisplayParams>&) { return false; }
    virtual bool SetRenderParams(const std::shared_ptr<RenderParams>& render);
    virtual bool Rerender() { return false; }
    virtual void Compose(const MediumColours&) {}
    virtual bool UpdateComposition(const MediumColours& colours) = 0;
    virtual bool GetPixelColour(const Key&, int, int, unsigned char&, unsigned char&, unsigned char&) const
    {
        return false;
    }
    // Draws the item's image for the view at its pixel position (device
    // origin at the medium origin); main thread.
    virtual void Draw(wxDC& dc, const Key& view) = 0;
    virtual void RenderComplete(const std::shared_ptr<RenderInfo>& info);
    virtual void SetImageSize(const Dimension& size) = 0;
    virtual void SetImageResolution(const Dimension& resolution) = 0;
    virtual void SetItemResolution(const Dimension& resolution) = 0;
    virtual void SetRotation(int degrees) = 0;
    virtual bool NeedsRender(const std::shared_ptr<RenderParams>& render) = 0;
    virtual void StartRender(const std::shared_ptr<RenderInfo>& info);
    virtual bool UpdateInfo(const std::shared_ptr<RenderInfo>&) { return true; }

    // The viewer, when it still exists (a wxViewer, or any host).
    bool GetViewer(std::shared_ptr<wxViewer>& out) const;
    std::shared_ptr<ViewerHost> GetHost() const { return m_pViewer.lock(); }
    virtual std::shared_ptr<DisplayParams> GetDisplayParams() const { return nullptr; }
    virtual std::shared_ptr<RenderParams> GetRenderParams() const { return nullptr; }
    virtual bool GetViewImage(wxImage&, const Key&) const { return false; }
    virtual bool GetLayerImage(wxImage&, const Key&, int) const { return false; }
    void CenterHorizontally();
    void CenterVertically();
    // Initial placement (auto-placed items shrink to fit and are centred).
    void Place(const Dimension& initialSize);
    // 0 outside, 1 inside, 2..9 handles (pixels relative to the medium).
    int HitTest(int x, int y, bool withHandles) const;

    // Position, size (length units on the medium) and scale (size divided
    // by image size); setting them notifies the watchers.
    Dimension GetPosition() const;
    void SetPosition(const Dimension& position);
    Dimension GetSize() const;
    void SetSize(const Dimension& size);
    Dimension GetScale() const;
    void SetScale(const Dimension& scale);
    // The pixel rectangle relative to the medium origin.
    ViewerGeometry::Rect GetPixelRect() const;
    int GetRotation() const { return m_nRotation; }

    bool IsShown() const { return m_bShown; }
    void SetShown(bool shown) { m_bShown = shown; }
    bool IsDragging() const { return m_bDragging; }
    void SetDragging(bool dragging) { m_bDragging = dragging; }
    bool GetDrawFrame() const { return m_bDrawFrame; }
    bool GetDrawHandles() const { return m_bDrawHandles; }
    bool IsRendered() const;
    bool IsRenderRequested() const;
    // Unique per item; render jobs are filed under it.
    uint64_t GetId() const;
    const boost::any& GetSource() const { return m_source; }
    const std::shared_ptr<Renderer>& GetRenderer() const { return m_pRenderer; }
    std::shared_ptr<RenderInfo> GetCurrentInfo() const;
    std::shared_ptr<RenderInfo> GetPreviousInfo() const;
    // Cancels the running render of this item and removes its pending ones.
    void CancelRenders();

protected:
    // Pixel size from the size and zoom (rounded half up, axes swapped for
    // 90 and 270 degrees), and pixel position.
    void UpdatePixelSize(double zoom);
    void UpdatePixelPosition(double zoom);

    mutable std::shared_mutex m_itemLock;
    std::shared_ptr<RenderInfo> m_pCurrent;
    std::shared_ptr<RenderInfo> m_pPrevious;
    bool m_bRendered = false;
    bool m_bShowAlpha = true;
    std::shared_ptr<Impl> m_pImpl;
    std::weak_ptr<ViewerHost> m_pViewer;
    boost::any m_source;
    std::shared_ptr<Renderer> m_pRenderer;
    bool m_bRenderRequested = false;
    bool m_bParamsChangedOnce = false;
    std::atomic<bool> m_bShown{true};
    bool m_bDrawFrame = false;
    bool m_bDrawHandles = false;
    std::atomic<bool> m_bDragging{false};

    mutable std::recursive_mutex m_geometryLock;  // the values below
    Dimension m_dimPosition;
    Dimension m_dimSize;
    Dimension m_dimScale;
    int m_nPixelX = 0, m_nPixelY = 0;
    int m_nPixelW = 0, m_nPixelH = 0;
    std::atomic<int> m_nRotation{0};
    bool m_bInScaleUpdate = false;
};

class Raster : public Item {
public:
    Raster(const std::shared_ptr<ViewerHost>& viewer, const boost::any& source,
           const std::shared_ptr<Renderer>& renderer);
    ~Raster() override;

    bool HasImageSize() const override { return true; }
    Dimension GetImageSize() const override;
    bool IsRaster() const override { return true; }
    Dimension GetImageResolution() const override;
    Dimension GetItemResolution() const override;
    AlphaHandling GetAlphaHandling() const override;
    bool HasAlpha(AlphaHandling handling) const override;
    void SetShowAlpha(bool show) override;
    bool SetDisplayParams(const std::shared_ptr<DisplayParams>& display) override;
    bool Rerender() override;
    void Compose(const MediumColours& colours) override;
    bool UpdateComposition(const MediumColours& colours) override;
    bool GetPixelColour(const Key& layer, int x, int y, unsigned char& r, unsigned char& g,
                        unsigned char& b) const override;
    void Draw(wxDC& dc, const Key& view) override;
    void RenderComplete(const std::shared_ptr<RenderInfo>& info) override;
    void SetImageSize(const Dimension& size) override;
    void SetImageResolution(const Dimension& resolution) override;
    void SetItemResolution(const Dimension& resolution) override;
    void SetRotation(int degrees) override;
    bool NeedsRender(const std::shared_ptr<RenderParams>& render) override;
    bool UpdateInfo(const std::shared_ptr<RenderInfo>& info) override;

    std::shared_ptr<DisplayParams> GetDisplayParams() const override;
    std::shared_ptr<RenderParams> GetRenderParams() const override;
    bool GetViewImage(wxImage& out, const Key& view) const override;
    bool GetLayerImage(wxImage& out, const Key& layer, int handling) const override;

    Dimension GetInitialSize() const;
    virtual void ExtensionHook(void*, void*) {}
    // Normalises a quarter-turn rotation (-90 -> 270, 450 -> 90) and
    // applies it; false (and no change) for other values.
    bool SetRotationDegrees(int degrees);
    ImageHolder& Holder() { return m_holder; }
    const ImageHolder& Holder() const { return m_holder; }
    // The view keys last reported as updated (kind 1).
    std::vector<Key> GetReportedViews() const;

private:
    struct DrawCache;

    mutable std::mutex m_rasterLock;  // the sizes and resolutions below
    Dimension m_dimImageSize;
    Dimension m_dimInitialSize;
    Dimension m_dimImageRes;
    Dimension m_dimItemRes;
    std::vector<Key> m_vUpdatedViews;
    ImageHolder m_holder;
    std::unique_ptr<DrawCache> m_pDrawCache;  // main thread
};

} // namespace Viewer
} // namespace Velbrook
