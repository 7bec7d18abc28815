/*
 * Keeps a picture on a viewer's page in three linked forms, namely inches, scale against its image
 * and pixels, and gets it rendered and painted. Assigning position, size or scale notifies
 * Item::Update, which derives the dependent forms and asks for a repaint; a zoom change redoes the
 * pixels. New render parameters pass through SetRenderParams and StartRender into a job for the
 * viewer's queue, and RenderComplete marks the item rendered and tells the viewer. Raster then
 * draws the composed bitmap, or a placeholder. m_geometryLock guards geometry and m_itemLock the
 * render records, while viewer and queue are held weakly because either may go first.
 */
#include "widgets/viewer_item.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/intl.h>
#include <wx/pen.h>

#include "widgets/main_thread.h"
#include "widgets/render_queue.h"
#include "widgets/viewer.h"

#include "viewer_units.h"

namespace Velbrook {
namespace Viewer {
namespace {

// Reads the width in inches whatever unit the dimension carries. Item arithmetic is done in
// inches, and multiplying by the zoom, in dots per inch, gives pixels.
double W(const Dimension& d)
{
    return d.GetHorizontalValue(InchUnit());
}

double H(const Dimension& d)
{
    return d.GetVerticalValue(InchUnit());
}

} // namespace

ViewerHost::~ViewerHost() = default;

// Render bookkeeping of an item: its id, what it saw of the geometry at
// the last render-timer decision, and the progress of its render jobs.
class Item::Impl : public Progress::Watcher {
public:
    // The id stays fixed for the item's life and tags its jobs in the queue, which is how
    // CancelRenders names them. Without a viewer m_queue stays empty.
    Impl(const std::shared_ptr<ViewerHost>& viewer, const boost::any& source)
        : m_viewer(viewer), m_source(source), m_id(NewItemId())
    {
        if (viewer)
            m_queue = viewer->GetRenderQueue();
    }

    ~Impl() override
    {
        // Render reports arrive on the message thread and read the members.
        StopReports();
        CancelRenders();
    }

    // Progress of a render job, on the message bus's delivery thread:
    // fractions below 1 go to the viewer's parent as kind 4.
    void OnProgress(const std::shared_ptr<Progress::Worker>&, const Progress::WorkerInfo& info) override
    {
        // Reports without a new fraction are dropped, and so is a finished one, because
        // RenderComplete sends the value 1.0 itself together with the item.
        if (!info.info || !(info.info->m_changed & Progress::Info::FRACTION) || info.info->m_fraction >= 1.0)
            return;
        if (!MainThread::Get())
            return;
        const double fraction = info.info->m_fraction;
        // The lambda takes a weak pointer and a copied number instead of this, since the item or
        // the viewer may be destroyed before the main thread runs it.
        std::weak_ptr<ViewerHost> viewer = m_viewer;
        MainThread::CallAfter([viewer, fraction] {
            if (std::shared_ptr<ViewerHost> host = viewer.lock()) {
                ViewerEventInfo event;
                event.kind = 4;
                event.value = fraction;
                host->SendViewerEvent(event);
            }
        });
    }

    std::shared_ptr<RenderJob> CreateRenderJob(const std::shared_ptr<RenderInfo>& info,
                                               const std::shared_ptr<Renderer>& renderer, const boost::any& source)
    {
        auto job = std::make_shared<RenderJob>(renderer, source, info);
        job->SetSelf(job);
        // Watching starts before the job is queued, because a queued job may begin at once and its
        // early progress would be missed.
        ConnectChild(job, Progress::Info::ALL);
        std::shared_ptr<RenderQueue> queue = m_queue.lock();
        // Without a live viewer and queue the job is still returned, but it is not queued.
        if (m_viewer.lock() && queue)
            queue->AddRenderJob(m_id, job);
        return job;
    }

    void CancelRenders()
    {
        if (std::shared_ptr<RenderQueue> queue = m_queue.lock())
            queue->CancelItemJobs(m_id);
    }

    std::weak_ptr<ViewerHost> m_viewer;
    std::weak_ptr<RenderQueue> m_queue;
    boost::any m_source;
    // The size, in inches, that later sizes are compared with. Update leaves it alone after a
    // small change, so small changes add up against it.
    double m_lastW = 0, m_lastH = 0;
    double m_lastZoom = 0;
    int m_lastRotation = 0;
    const uint64_t m_id;
};

// ---------------------------------------------------------------- Item

Item::Item(const std::shared_ptr<ViewerHost>& viewer, const boost::any& source,
           const std::shared_ptr<Renderer>& renderer)
    : m_pImpl(std::make_shared<Impl>(viewer, source)), m_pViewer(viewer), m_source(source), m_pRenderer(renderer),
      m_dimPosition(0.0, 0.0, InchUnit()), m_dimSize(0.0, 0.0, InchUnit()),
      m_dimScale(1.0, 1.0, Quantity::QUnit())
{
    // Update tells these three apart by comparing the notifying address with each member's.
    m_dimPosition.AddWatcher(this);
    m_dimSize.AddWatcher(this);
    m_dimScale.AddWatcher(this);
    // Pixel geometry depends on the zoom, so that is watched as well. The cast selects the
    // Quantity watcher base, as the item also watches Dimensions.
    if (viewer)
        viewer->GetZoomQuantity().AddWatcher(static_cast<Watcher<Quantity>*>(this));
}

Item::~Item()
{
    // Both kinds of watch end before m_pImpl is dropped, so that no change notification works on
    // an item that is half taken down.
    Watcher<Dimension>::StopWatchingAll();
    Watcher<Quantity>::StopWatchingAll();
    m_pImpl.reset();
}

// The base item knows of no image and answers zero; a derived class such as Raster supplies the
// real size that scaling and Place work from.
Dimension Item::GetImageSize() const
{
    return Dimension(0.0, 0.0, InchUnit());
}

Dimension Item::GetImageResolution() const
{
    return ZeroResolution();
}

Dimension Item::GetItemResolution() const
{
    return ZeroResolution();
}

// Gives null and false both when the viewer is gone and when the host is some other kind of
// ViewerHost.
bool Item::GetViewer(std::shared_ptr<wxViewer>& out) const
{
    out = std::dynamic_pointer_cast<wxViewer>(m_pViewer.lock());
    return out != nullptr;
}

uint64_t Item::GetId() const
{
    return m_pImpl ? m_pImpl->m_id : 0;
}

bool Item::IsRendered() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return m_bRendered;
}

bool Item::IsRenderRequested() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return m_bRenderRequested;
}

std::shared_ptr<RenderInfo> Item::GetCurrentInfo() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return m_pCurrent;
}

std::shared_ptr<RenderInfo> Item::GetPreviousInfo() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return m_pPrevious;
}

void Item::CancelRenders()
{
    if (m_pImpl)
        m_pImpl->CancelRenders();
}

bool Item::GetShowAlpha() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return m_bShowAlpha;
}

// The inner scope releases m_itemLock before Compose runs: Raster::Compose calls GetShowAlpha,
// which takes the same non-recursive lock and would otherwise deadlock.
void Item::SetShowAlpha(bool show)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_itemLock);
        if (m_bShowAlpha == show)
            return;
        m_bShowAlpha = show;
    }
    if (std::shared_ptr<ViewerHost> host = GetHost()) {
        Compose(host->GetMediumColours());
        host->RefreshViewer();
    }
}

Dimension Item::GetPosition() const
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    return m_dimPosition;
}

void Item::SetPosition(const Dimension& position)
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    m_dimPosition = position;
}

Dimension Item::GetSize() const
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    return m_dimSize;
}

// The assignment notifies Update while the lock is held, and Update calls getters that lock again
// on the same thread. That is why m_geometryLock has to be recursive.
void Item::SetSize(const Dimension& size)
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    m_dimSize = size;
}

Dimension Item::GetScale() const
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    return m_dimScale;
}

void Item::SetScale(const Dimension& scale)
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    m_dimScale = scale;
}

// Copies the four values under one lock, so a caller cannot get a new x with an old width.
ViewerGeometry::Rect Item::GetPixelRect() const
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    ViewerGeometry::Rect r;
    r.x = m_nPixelX;
    r.y = m_nPixelY;
    r.w = m_nPixelW;
    r.h = m_nPixelH;
    return r;
}

// m_dimSize describes the unrotated item, while the pixel size is as shown. An item of 8.5 by 11
// inches at zoom 100 is 850 by 1100 pixels, and 1100 by 850 after a quarter turn.
void Item::UpdatePixelSize(double zoom)
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    int w = HalfUp(W(m_dimSize) * zoom);
    int h = HalfUp(H(m_dimSize) * zoom);
    if (m_nRotation % 180 != 0)
        std::swap(w, h);
    m_nPixelW = w;
    m_nPixelH = h;
}

void Item::UpdatePixelPosition(double zoom)
{
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    m_nPixelX = HalfUp(W(m_dimPosition) * zoom);
    m_nPixelY = HalfUp(H(m_dimPosition) * zoom);
}

// A size change updates scale and pixel size, a scale change is turned into a size change, and a
// position change moves the pixel origin. A source that is going away is ignored.
void Item::Update(Watched<Dimension>* source, bool goingAway)
{
    if (goingAway)
        return;
    std::shared_ptr<ViewerHost> host = GetHost();
    if (source == &m_dimSize) {
        if (!host)
            return;
        const Dimension size = GetSize();
        const double w = W(size), h = H(size);
        if (m_pRenderer && m_pImpl) {
            Impl& impl = *m_pImpl;
            if (w != impl.m_lastW || h != impl.m_lastH) {
                impl.m_lastZoom = host->GetZoom();
                double dx = w - impl.m_lastW, dy = h - impl.m_lastH;
                // The change is made relative to the last size. From zero there is nothing to
                // divide by, so the plain difference in inches is tested instead.
                if (impl.m_lastW != 0)
                    dx /= impl.m_lastW;
                if (impl.m_lastH != 0)
                    dy /= impl.m_lastH;
                // Only a change above one percent on the main thread starts the timer and becomes
                // the new reference. From 8 inches, 8.05 gives 0.00625 and does nothing; going on
                // to 8.1 gives 0.0125 against the same 8 and starts it.
                if ((std::fabs(dx) > 0.01 || std::fabs(dy) > 0.01) && host->IsMainThread()) {
                    host->StartRenderTimer();
                    impl.m_lastW = w;
                    impl.m_lastH = h;
                }
            }
            // A turn makes the current size the new reference, but does not start the timer by
            // itself.
            if (m_nRotation != impl.m_lastRotation) {
                impl.m_lastRotation = m_nRotation;
                impl.m_lastW = w;
                impl.m_lastH = h;
            }
        }
        if (HasImageSize()) {
            const Dimension image = GetImageSize();
            const double iw = W(image), ih = H(image);
            {
                std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
                // The flag marks this scale change as a result of the size change. Without it the
                // scale branch would set the size again and the two would keep triggering each
                // other.
                m_bInScaleUpdate = true;
                // Scale is size over image size, so 4 inches of an 8 inch image give 0.5. A side
                // without extent gets 0 instead of a division by zero.
                m_dimScale = Dimension(iw > 0 ? w / iw : 0.0, ih > 0 ? h / ih : 0.0, Quantity::QUnit());
                m_bInScaleUpdate = false;
            }
            UpdatePixelSize(host->GetZoom());
        }
        host->RefreshViewer();
    } else if (source == &m_dimScale) {
        bool fromSize;
        {
            std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
            fromSize = m_bInScaleUpdate;
        }
        // A scale set from outside becomes a size here; that assignment enters the size branch,
        // which writes the scale back under the flag and so ends the chain.
        if (!fromSize && HasImageSize()) {
            const Dimension image = GetImageSize();
            const Dimension scale = GetScale();
            SetSize(Dimension(W(image) * scale.GetHorizontal().GetValue(),
                              H(image) * scale.GetVertical().GetValue(), InchUnit()));
        }
    } else if (source == &m_dimPosition) {
        if (!host)
            return;
        const ViewerGeometry::Rect before = GetPixelRect();
        UpdatePixelPosition(host->GetZoom());
        const ViewerGeometry::Rect after = GetPixelRect();
        // A move too small to change the pixel origin needs no repaint, and during an interaction
        // this branch leaves repainting out.
        if ((before.x != after.x || before.y != after.y) && !host->IsInteracting())
            host->RefreshViewer();
    }
}

// Handles a zoom change. Inches stay as they are and only the pixel values are derived again, with
// the zoom read from the host and not from the notifying object.
void Item::Update(Watched<Quantity>*, bool goingAway)
{
    if (goingAway)
        return;
    std::shared_ptr<ViewerHost> host = GetHost();
    if (!host)
        return;
    const double zoom = host->GetZoom();
    if (HasImageSize())
        UpdatePixelSize(zoom);
    UpdatePixelPosition(zoom);
    host->RefreshViewer();
}

// After a quarter turn the shown width is the stored height: an item of 4 by 6 inches turned by 90
// degrees on an 8.5 inch medium gets x = (8.5 - 6) / 2 = 1.25. The vertical position is kept.
void Item::CenterHorizontally()
{
    std::shared_ptr<ViewerHost> host = GetHost();
    if (!host)
        return;
    const Dimension size = GetSize();
    const double width = m_nRotation % 180 != 0 ? H(size) : W(size);
    Dimension position = GetPosition();
    SetPosition(Dimension((W(host->GetMediumSize()) - width) / 2, H(position), InchUnit()));
}

// The counterpart for y, where a quarter turn makes the stored width the shown height: 4 by 6
// inches turned on an 11 inch medium gives y = 3.5.
void Item::CenterVertically()
{
    std::shared_ptr<ViewerHost> host = GetHost();
    if (!host)
        return;
    const Dimension size = GetSize();
    const double height = m_nRotation % 180 != 0 ? W(size) : H(size);
    Dimension position = GetPosition();
    SetPosition(Dimension(W(position), (H(host->GetMediumSize()) - height) / 2, InchUnit()));
}

// Takes the item's own size if set, then initialSize, then the image size. Only the last case
// passes through PlaceSize and is centred on the medium; the other two keep the position already
// set.
void Item::Place(const Dimension& initialSize)
{
    std::shared_ptr<ViewerHost> host = GetHost();
    if (!host)
        return;
    Dimension size = GetSize();
    bool autoPlaced = false;
    if (size.IsZero()) {
        size = initialSize;
        if (size.IsZero()) {
            size = GetImageSize();
            autoPlaced = true;
        }
    }
    double w = W(size), h = H(size);
    const Dimension medium = host->GetMediumSize();
    const double mw = W(medium), mh = H(medium);
    if (autoPlaced)
        ViewerGeometry::PlaceSize(w, h, mw, mh, w, h);
    double x = W(GetPosition()), y = H(GetPosition());
    if (autoPlaced) {
        x = (mw - w) / 2;
        y = (mh - h) / 2;
    }
    SetPosition(Dimension(x, y, InchUnit()));
    SetSize(Dimension(w, h, InchUnit()));
    // The first pixel rectangle: position truncated, size rounded half up
    // plus one pixel (a later size or zoom change drops the extra pixel).
    const double zoom = host->GetZoom();
    // The pixel values are written after both setters, since the notifications from those setters
    // compute a pixel rectangle too and would overwrite these.
    std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
    m_nPixelX = static_cast<int>(x * zoom);
    m_nPixelY = static_cast<int>(y * zoom);
    int pw = HalfUp(w * zoom) + 1, ph = HalfUp(h * zoom) + 1;
    if (m_nRotation % 180 != 0)
        std::swap(pw, ph);
    m_nPixelW = pw;
    m_nPixelH = ph;
}

int Item::HitTest(int x, int y, bool withHandles) const
{
    return ViewerGeometry::HitTest(GetPixelRect(), x, y, withHandles);
}

// Passing back the very object stored in the current record skips the render step. Display
// parameters are applied first, and the result is true if either part was stored.
bool Item::SetParams(const std::shared_ptr<RenderParams>& render, const std::shared_ptr<DisplayParams>& display)
{
    bool changed = true;
    {
        std::shared_lock<std::shared_mutex> lock(m_itemLock);
        if (m_pCurrent && render && m_pCurrent->params == render)
            changed = false;
    }
    const bool displayStored = SetDisplayParams(display);
    if (changed && SetRenderParams(render))
        return true;
    return displayStored;
}

// Makes the given parameters current and starts a render if one is due. Null, the stored object
// itself or parameters of equal value change nothing and return false.
bool Item::SetRenderParams(const std::shared_ptr<RenderParams>& render)
{
    if (!render)
        return false;
    std::shared_ptr<RenderInfo> info;
    bool first = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_itemLock);
        if (m_pCurrent && m_pCurrent->params && (m_pCurrent->params == render || *m_pCurrent->params == *render))
            return false;
        // A new record is made instead of altering the current one, because the old one becomes
        // m_pPrevious, which Raster::NeedsRender compares against.
        info = std::make_shared<RenderInfo>();
        if (m_pCurrent)
            info->keep = m_pCurrent->keep;
        // A private copy: the caller may go on changing its own.
        info->params = std::make_shared<RenderParams>(*render);
        if (info->params->item.expired())
            info->params->item = weak_from_this();
        m_pPrevious = m_pCurrent;
        m_pCurrent = info;
        first = !m_bParamsChangedOnce;
        m_bParamsChangedOnce = true;
    }
    // The lock is released by now, as NeedsRender takes m_itemLock itself. NeedsRender is
    // consulted only for the first parameters; later changes start a render without asking it.
    UpdateInfo(info);
    if (!first || NeedsRender(info->params))
        StartRender(info);
    return true;
}

void Item::StartRender(const std::shared_ptr<RenderInfo>& info)
{
    if (!info || !info->params)
        return;
    {
        std::unique_lock<std::shared_mutex> lock(m_itemLock);
        m_bRenderRequested = true;
    }
    UpdateInfo(info);
    // The link back to the item is weak, so waiting parameters do not keep it alive. It stays
    // empty unless a shared_ptr owns the item.
    if (info->params->item.expired())
        info->params->item = weak_from_this();
    if (m_pImpl)
        m_pImpl->CreateRenderJob(info, m_pRenderer, m_source);
}

void Item::RenderComplete(const std::shared_ptr<RenderInfo>&)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_itemLock);
        // Set before the viewer is looked up, so IsRendered is true even if the viewer has gone.
        m_bRendered = true;
    }
    std::shared_ptr<ViewerHost> host = GetHost();
    if (!host)
        return;
    // A render of an item that left the list acts on nothing.
    if (!host->ContainsItem(this))
        return;
    ViewerEventInfo event;
    event.kind = 4;
    event.value = 1.0;
    // Requires an item owned by a shared_ptr, otherwise shared_from_this throws. This event closes
    // the series of fractions that OnProgress sends.
    event.item = shared_from_this();
    host->SendViewerEvent(event);
    host->RefreshViewer();
}

// -------------------------------------------------------------- Raster

struct Raster::DrawCache {
    struct Entry {
        // The composition serial the bitmaps were made for; Draw treats an entry with another
        // serial as stale.
        uint64_t serial = 0;
        wxBitmap bitmap;
        wxBitmap scaled;  // the bitmap at the item's pixel size
    };
    std::map<Key, Entry> views;
};

Raster::Raster(const std::shared_ptr<ViewerHost>& viewer, const boost::any& source,
               const std::shared_ptr<Renderer>& renderer)
    : Item(viewer, source, renderer), m_dimImageSize(0.0, 0.0, InchUnit()), m_dimInitialSize(0.0, 0.0, InchUnit()),
      m_dimImageRes(ZeroResolution()), m_dimItemRes(ZeroResolution()), m_pDrawCache(new DrawCache())
{
    m_bDrawFrame = true;
    m_bDrawHandles = true;
}

Raster::~Raster() = default;

Dimension Raster::GetImageSize() const
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    return m_dimImageSize;
}

Dimension Raster::GetInitialSize() const
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    return m_dimInitialSize;
}

Dimension Raster::GetImageResolution() const
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    return m_dimImageRes;
}

Dimension Raster::GetItemResolution() const
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    return m_dimItemRes;
}

void Raster::SetImageSize(const Dimension& size)
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    m_dimImageSize = size;
    // The initial size takes the first size that is not zero and keeps it when the image size
    // changes later.
    if (m_dimInitialSize.IsZero())
        m_dimInitialSize = size;
}

void Raster::SetImageResolution(const Dimension& resolution)
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    m_dimImageRes = resolution;
}

void Raster::SetItemResolution(const Dimension& resolution)
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    m_dimItemRes = resolution;
}

// Display parameters decide when there are any. Otherwise alpha is used where supported, with
// opaque as the fallback.
AlphaHandling Raster::GetAlphaHandling() const
{
    if (std::shared_ptr<DisplayParams> display = m_holder.GetDisplayParams())
        return display->alphaHandling;
    return SupportsAlphaHandling(kUseAlpha) ? kUseAlpha : kOpaque;
}

bool Raster::HasAlpha(AlphaHandling handling) const
{
    return m_holder.FirstLayerHasAlpha(handling);
}

void Raster::SetShowAlpha(bool show)
{
    Item::SetShowAlpha(show);
}

bool Raster::SetDisplayParams(const std::shared_ptr<DisplayParams>& display)
{
    if (!m_holder.SetDisplayParamsIfChanged(display))
        return false;
    // The rotation is handed to the holder before Compose. Null display parameters leave the
    // rotation as it is, but still lead to a new composition.
    if (display)
        SetRotationDegrees(display->rotation);
    if (std::shared_ptr<ViewerHost> host = GetHost()) {
        Compose(host->GetMediumColours());
        host->RefreshViewer();
    }
    return true;
}

// Writes the item's present geometry into the parameters, so a job renders for the size and zoom
// of this moment. Without a viewer the resolution already there is kept.
bool Raster::UpdateInfo(const std::shared_ptr<RenderInfo>& info)
{
    if (!info || !info->params)
        return true;
    RenderParams& params = *info->params;
    params.m_dimItemSize = GetImageSize();
    params.m_dimItemRes = GetItemResolution();
    params.m_dimDisplaySize = GetSize();
    if (std::shared_ptr<ViewerHost> host = GetHost())
        params.m_qResolution = Quantity(host->GetZoom(), Quantity::QUnit::DotsPerInch);
    return true;
}

// Repeats the current render with fresh geometry and alpha handling. It works on a copy, because
// SetRenderParams compares with the stored parameters and changing those in place would hide the
// difference.
bool Raster::Rerender()
{
    std::shared_ptr<RenderParams> copy;
    {
        std::shared_lock<std::shared_mutex> lock(m_itemLock);
        if (!m_bRenderRequested || !m_pCurrent || !m_pCurrent->params)
            return false;
        copy = std::make_shared<RenderParams>(*m_pCurrent->params);
    }
    // A temporary record that only serves to pass the copy through UpdateInfo; SetRenderParams
    // builds the one that is stored.
    auto record = std::make_shared<RenderInfo>();
    record->params = copy;
    UpdateInfo(record);
    const AlphaHandling handling = GetAlphaHandling();
    if (handling != kNone)
        copy->alphaHandling = handling;
    return SetRenderParams(copy);
}

// Says whether the existing layers can serve the new parameters. Without an earlier request,
// suitable layers or previous parameters there is nothing to reuse, so the answer is yes.
bool Raster::NeedsRender(const std::shared_ptr<RenderParams>& render)
{
    if (!render)
        return false;
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    if (!m_bRenderRequested)
        return true;
    if (!m_holder.HasLayers() || !m_holder.AllLayersHaveHandling(render->alphaHandling))
        return true;
    if (!m_pPrevious || !m_pPrevious->params)
        return true;
    const RenderParams& previous = *m_pPrevious->params;
    const bool geometryDiffers = render->m_qResolution != previous.m_qResolution ||
                                 render->m_dimDisplaySize.GetHorizontal() != previous.m_dimDisplaySize.GetHorizontal() ||
                                 render->m_dimDisplaySize.GetVertical() != previous.m_dimDisplaySize.GetVertical();
    // With an opaque side or equal handling, only resolution and display size count. Going from
    // opaque to alpha at the same size thus needs no render, given that the check above found
    // layers for it.
    if (render->alphaHandling == kOpaque || previous.alphaHandling == kOpaque ||
        render->alphaHandling == previous.alphaHandling)
        return geometryDiffers;
    if (render->option != previous.option)
        return true;
    if (!m_holder.FirstLayerHasHandling(render->alphaHandling))
        return true;
    return geometryDiffers;
}

void Raster::Compose(const MediumColours& colours)
{
    m_holder.Compose(colours, GetShowAlpha());
}

// Composes again only if the rotation, the alpha handling or the medium colour no longer matches
// the last composition, and returns whether it did. Without display parameters it does nothing.
bool Raster::UpdateComposition(const MediumColours& colours)
{
    std::shared_ptr<DisplayParams> display = m_holder.GetDisplayParams();
    if (!display)
        return false;
    int rotation = m_nRotation;
    bool due = false;
    if (rotation == display->rotation) {
        int handling = kOpaque;
        wxColour medium;
        // If nothing has been composed yet, due stays false and an unchanged rotation causes no
        // work.
        if (m_holder.GetFirstComposed(handling, medium)) {
            auto found = colours.find(Key(""));
            const wxColour standard = found != colours.end() ? found->second : *wxWHITE;
            due = handling != display->alphaHandling || medium != standard;
        }
    } else {
        due = true;
        rotation = display->rotation;
    }
    if (!due)
        return false;
    SetRotationDegrees(rotation);
    Compose(colours);
    return true;
}

bool Raster::GetPixelColour(const Key& layer, int x, int y, unsigned char& r, unsigned char& g,
                            unsigned char& b) const
{
    return m_holder.GetPixelColour(layer, x, y, r, g, b);
}

bool Raster::SetRotationDegrees(int degrees)
{
    int normalised = 0;
    if (!ViewerGeometry::NormaliseDegrees(degrees, normalised))
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_geometryLock);
        // An odd number of quarter turns exchanges the sides: 0 to 90 swaps, 90 to 270 does not.
        // Going from 90 to 0 gives -1, whose remainder is -1, so the test is against zero and not
        // against 1.
        if (((normalised - m_nRotation) / 90) % 2 != 0)
            std::swap(m_nPixelW, m_nPixelH);
        m_nRotation = normalised;
    }
    SetRotation(normalised);
    return true;
}

void Raster::SetRotation(int degrees)
{
    // Brings a negative angle into the positive range, so -90 becomes 270.
    if (degrees < 0)
        degrees += 360;
    m_holder.SetRotation(degrees);
}

std::shared_ptr<DisplayParams> Raster::GetDisplayParams() const
{
    return m_holder.GetDisplayParams();
}

std::shared_ptr<RenderParams> Raster::GetRenderParams() const
{
    return m_holder.GetCompositionParams();
}

bool Raster::GetViewImage(wxImage& out, const Key& view) const
{
    return m_holder.GetViewImage(out, view);
}

bool Raster::GetLayerImage(wxImage& out, const Key& layer, int handling) const
{
    return m_holder.GetLayerImage(out, layer, handling);
}

std::vector<Key> Raster::GetReportedViews() const
{
    std::lock_guard<std::mutex> lock(m_rasterLock);
    return m_vUpdatedViews;
}

void Raster::RenderComplete(const std::shared_ptr<RenderInfo>& info)
{
    std::shared_ptr<ViewerHost> host = GetHost();
    if (host && host->ContainsItem(this)) {
        const std::vector<Key> updated = m_holder.GetUpdatedViews();
        bool differs;
        {
            std::lock_guard<std::mutex> lock(m_rasterLock);
            differs = updated != m_vUpdatedViews;
            if (differs)
                m_vUpdatedViews = updated;
        }
        // Sent after m_rasterLock is released, so a handler may call GetReportedViews, and before
        // the base class reports completion. An unchanged list of views sends nothing.
        if (differs) {
            ViewerEventInfo event;
            event.kind = 1;
            event.views = updated;
            host->SendViewerEvent(event);
        }
    }
    Item::RenderComplete(info);
}

// Draws from a cache with one entry per view. It creates wxBitmaps and the cache has no lock, so
// it belongs on the GUI thread.
void Raster::Draw(wxDC& dc, const Key& view)
{
    const ViewerGeometry::Rect r = GetPixelRect();
    DrawCache::Entry* entry = nullptr;
    // Read before the view is fetched. If a composition lands in between, the entry carries the
    // older serial and the next paint rebuilds it.
    const uint64_t serial = m_holder.GetCompositionSerial();
    auto cached = m_pDrawCache->views.find(view);
    if (cached != m_pDrawCache->views.end() && cached->second.serial == serial)
        entry = &cached->second;
    else {
        ImageHolder::ComposedView composed;
        if (m_holder.GetComposedView(view, composed) && composed.image.IsOk() &&
            composed.image.GetWidth() <= kMaxSide && composed.image.GetHeight() <= kMaxSide) {
            DrawCache::Entry& made = m_pDrawCache->views[view];
            made.serial = serial;
            made.bitmap = wxBitmap(composed.image);
            // The scaled copy belongs to the replaced bitmap and must go with it, or an unchanged
            // rectangle would keep showing the old picture.
            made.scaled = wxBitmap();
            entry = &made;
        } else if (cached != m_pDrawCache->views.end()) {
            // The composition has moved on but gives no usable view, so the stale entry is removed
            // and the placeholder is drawn.
            m_pDrawCache->views.erase(cached);
        }
    }
    if (entry && entry->bitmap.IsOk()) {
        const wxBitmap* bitmap = &entry->bitmap;
        if ((bitmap->GetWidth() != r.w || bitmap->GetHeight() != r.h) && r.w > 0 && r.h > 0 && r.w <= kMaxSide &&
            r.h <= kMaxSide) {
            // Scaling is costly, so the result is kept and repeated only when the pixel size
            // differs. It starts from the full bitmap each time, so losses do not add up.
            if (!entry->scaled.IsOk() || entry->scaled.GetWidth() != r.w || entry->scaled.GetHeight() != r.h)
                entry->scaled = wxBitmap(entry->bitmap.ConvertToImage().Scale(r.w, r.h, wxIMAGE_QUALITY_NORMAL));
            bitmap = &entry->scaled;
        }
        dc.DrawBitmap(*bitmap, r.x, r.y, true);
        return;
    }
    // The placeholder until a composed view exists.
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    const wxColour grey("light gray");
    dc.SetBrush(wxBrush(grey, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(grey, 1));
    dc.DrawRectangle(r.x, r.y, r.w, r.h);
    int mediumW = 0, mediumH = 0;
    if (std::shared_ptr<ViewerHost> host = GetHost())
        host->GetMediumPixelSize(mediumW, mediumH);
    const wxString text = _("Loading...");
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(text, &tw, &th);
    int tx = std::max(0, r.x + (r.w - tw) / 2);
    int ty = std::max(0, r.y + (r.h - th) / 2);
    // Moves the text back from the right edge: with a medium 800 wide and text 60 wide, tx = 780
    // would end at 839, so it becomes 740.
    if (tx + tw - 1 > mediumW)
        tx = mediumW - tw;
    if (ty + th - 1 > mediumH)
        ty = mediumH - th;
    dc.SetBrush(*wxCYAN_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    // Leaves a margin of four pixels on each side of the text.
    dc.DrawRectangle(tx - 4, ty - 4, tw + 8, th + 8);
    dc.DrawText(text, tx, ty);
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

} // namespace Viewer
} // namespace Velbrook
