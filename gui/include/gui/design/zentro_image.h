#pragma once
// The design preview item and the viewer renderer that makes and renders
// it.
//
// ZentroImage is a raster item of the design window's viewer that owns the
// image document of one file and knows the file's size, resolutions
// (at most 2000 pixels a side at the item resolution, PDF at 150 pixels per
// inch), colour space, alpha part and embedded ICC profile. It fills its
// render parameters before every render (the job settings with the
// document, the view list, the image background) and adds the preview's
// own re-render test to the raster's. It is also the placement state's
// view of the placed item (item_info.h).
//
// ZentroRenderer creates these items (nothing when the file cannot be
// read) and renders them with the preview stages (zentro_image_renderer.h).
//
// Threads: items are made and changed on the main thread; DoRender runs on
// the render queue's thread.

#include <memory>
#include <string>

#include "gui/design/item_info.h"
#include "gui/design/zentro_image_params.h"
#include "gui/design/zentro_image_renderer.h"
#include "widgets/render_queue.h"
#include "widgets/viewer_item.h"

namespace Velbrook {

class ZentroImage : public Viewer::Raster, public PlacedItem {
public:
    using MyParams = ZentroImageParams;

    ZentroImage(const std::shared_ptr<Viewer::ViewerHost>& viewer, const std::shared_ptr<Viewer::Renderer>& renderer,
                const std::string& path);
    ~ZentroImage() override;

    bool HasColorInfo() const override { return true; }
    int GetColorSpace() const override { return m_nColorSpace; }
    bool HasICCProfile() const override;
    bool SupportsAlphaHandling(Viewer::AlphaHandling handling) const override;
    bool NeedsRender(const std::shared_ptr<Viewer::RenderParams>& render) override;
    bool UpdateInfo(const std::shared_ptr<Viewer::RenderInfo>& info) override;

    // PlacedItem.
    Dimension& ItemPosition() override { return m_dimPosition; }
    Dimension& ItemSize() override { return m_dimSize; }
    Dimension& ItemScale() override { return m_dimScale; }
    Dimension ImageSize() const override { return GetImageSize(); }
    std::shared_ptr<Viewer::DisplayParams> GetDisplayParams() const override { return Raster::GetDisplayParams(); }
    std::shared_ptr<Viewer::RenderParams> GetRenderParams() const override { return Raster::GetRenderParams(); }

    const std::string& GetPath() const { return m_path; }
    const std::shared_ptr<Image::ImageAPI>& GetDocument() const { return m_pRaster; }
    bool HasAlphaPart() const { return m_bHasAlpha; }
    ICCProfilePtr GetEmbeddedProfile() const;
    void SetEmbeddedProfile(const ICCProfilePtr& profile);

private:
    std::string m_path;
    std::shared_ptr<Image::ImageAPI> m_pRaster;
    bool m_bHasAlpha = false;
    int m_nColorSpace = 3;
    ICCProfilePtr m_pEmbeddedProfile;
};

class ZentroRenderer : public Viewer::Renderer {
public:
    ZentroRenderer() = default;
    void CreateItem(std::shared_ptr<Viewer::Item>& out, const std::shared_ptr<Viewer::ViewerHost>& viewer,
                    const std::shared_ptr<Viewer::Renderer>& self, const boost::any& source) override;
    bool DoRender(const std::shared_ptr<Viewer::RenderInfo>& info, Queue::Job& job) override;

private:
    PreviewRenderer m_preview;
};

// The path a viewer source names ("" when it holds none).
std::string SourcePath(const boost::any& source);

} // namespace Velbrook
