/*
 * Connects image files to the viewer as preview items. ZentroRenderer::CreateItem builds a
 * ZentroImage, whose constructor reads only the file's information: size, resolution, alpha,
 * profile and colour space. UpdateInfo then prepares each render's parameters, and DoRender passes
 * them to m_preview along with callbacks into the item. The embedded profile can be read and
 * replaced through those callbacks, so its accessors share m_itemLock.
 */
#include "gui/design/zentro_image.h"

#include <mutex>

#include "core/serialization.h"
#include "gui/design/design_assert.h"
#include "image/image.h"
#include "widgets/wx_text.h"

namespace Velbrook {

using Image::Class;
using Image::Part;

namespace {

using Units::kDpi;

// underbaseOnly counts only together with underbase; without an underbase the colour list is used
// whatever its value. The lists are built once and returned by reference, so callers must filter
// into their own copy.
const std::vector<Viewer::Key>& ViewList(bool underbase, bool underbaseOnly)
{
    using namespace DesignViews;
    static const std::vector<Viewer::Key> only{BackingWhite(), WhiteScreen(), UnderbaseWhiteScreen()};
    static const std::vector<Viewer::Key> with{Main(), BackingWhite(), Highlight(), Combined(),
                                               ColorUnderbase(), ColorCombined(), UnderbaseCombined(),
                                               ColorUnderbaseCombined()};
    static const std::vector<Viewer::Key> colour{Main(), Highlight(), Combined(), ColorCombined()};
    if (underbase)
        return underbaseOnly ? only : with;
    return colour;
}

// The comparison is case-sensitive, and any other name gives 3. PrintDesign::Run treats 2 as CMYK.
int ColorSpaceOf(const std::string& name)
{
    if (name == "Gray")
        return 0;
    if (name == "RGB")
        return 1;
    if (name == "CMYK")
        return 2;
    return 3;
}

} // namespace

std::string SourcePath(const boost::any& source)
{
    // The pointer form of any_cast gives null for another type where the reference form would
    // throw. It matches exact types, so a source that is neither of these two gives an empty path.
    if (const std::string* p = boost::any_cast<std::string>(&source))
        return *p;
    if (const wxString* w = boost::any_cast<wxString>(&source))
        return FileNameBytes(*w);
    return std::string();
}

// Has no return value to report failure: on a file it cannot read it returns early with m_pRaster
// unassigned, which CreateItem detects through GetDocument.
ZentroImage::ZentroImage(const std::shared_ptr<Viewer::ViewerHost>& viewer,
                         const std::shared_ptr<Viewer::Renderer>& renderer, const std::string& path)
    : Raster(viewer, boost::any(path), renderer), m_path(path)
{
    auto document = std::make_shared<Image::ImageAPI>();
    // These two names become items with an empty document; no file is read and no size is set.
    if (!path.empty() && path[0] == '*' && (path == "** crash **" || path == "** exception **")) {
        m_pRaster = document;
        return;
    }
    if (!document->ReadInfo(SerializationHelper::WidePath(path)))
        return;
    auto state = document->GetImage(Image::kLastState);
    if (!state)
        return;
    const Dimension size = state->GetSize();
    SetImageSize(size);
    auto print = state->GetClass(Class::Print);
    m_bHasAlpha = print && print->GetPart(Part::Alpha);
    if (document->GetMimeType().compare(0, 6, "image/") == 0) {
        const Dimension resolution = state->GetResolution();
        SetImageResolution(resolution);
        // Inches times dpi gives pixels: 10 in at 300 dpi is 3000. If the divisor for that size
        // were 2, the item would be shown at 150 dpi while its image resolution stayed 300.
        const double w = size.GetHorizontalValue(Quantity::QUnit(Quantity::Inch)) *
                         resolution.GetHorizontalValue(kDpi);
        const double h = size.GetVerticalValue(Quantity::QUnit(Quantity::Inch)) * resolution.GetVerticalValue(kDpi);
        const int n = ItemResolutionDivisor(w, h);
        SetItemResolution(Dimension(resolution.GetHorizontalValue(kDpi) / n, resolution.GetVerticalValue(kDpi) / n,
                                    kDpi));
    } else {
        // Types other than "image/" get one fixed preview resolution for both values, so no
        // divisor is needed.
        SetImageResolution(Dimension(kVectorPreviewDpi, kDpi));
        SetItemResolution(Dimension(kVectorPreviewDpi, kDpi));
    }
    if (print) {
        if (auto color = print->GetPart(Part::Color)) {
            if (const auto& icc = color->GetICC())
                if (icc->GetSize()) {
                    auto bytes = std::make_shared<std::vector<unsigned char>>(icc->GetData(),
                                                                              icc->GetData() + icc->GetSize());
                    m_pEmbeddedProfile = std::make_shared<ICCProfile>(std::string(), bytes, bytes->size());
                }
            std::string space;
            // The colour part's own entry goes before that of the print class. If neither has one,
            // m_nColorSpace keeps its initial value.
            if (color->TryGetString("Colorspace", space) || print->TryGetString("Colorspace", space))
                m_nColorSpace = ColorSpaceOf(space);
        }
    }
    // Assigned last, so an item has its document only after all of the above has been read.
    m_pRaster = document;
}

ZentroImage::~ZentroImage() = default;

bool ZentroImage::HasICCProfile() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    return static_cast<bool>(m_pEmbeddedProfile);
}

ICCProfilePtr ZentroImage::GetEmbeddedProfile() const
{
    std::shared_lock<std::shared_mutex> lock(m_itemLock);
    // Returns a shared pointer by value, so the caller's profile stays alive even if
    // SetEmbeddedProfile replaces it after the lock is released.
    return m_pEmbeddedProfile;
}

void ZentroImage::SetEmbeddedProfile(const ICCProfilePtr& profile)
{
    std::unique_lock<std::shared_mutex> lock(m_itemLock);
    m_pEmbeddedProfile = profile;
}

bool ZentroImage::SupportsAlphaHandling(Viewer::AlphaHandling handling) const
{
    switch (handling) {
    case Viewer::kUseAlpha:
        // Using the file's alpha needs an alpha part in its print class; the other known modes
        // work for any image.
        return m_bHasAlpha;
    case Viewer::kOpaque:
    case Viewer::kUserColor:
    case Viewer::kBorderColor:
        return true;
    default:
        DESIGN_ASSERT(false, "0");
        return false;
    }
}

bool ZentroImage::NeedsRender(const std::shared_ptr<Viewer::RenderParams>& render)
{
    std::shared_ptr<Viewer::RenderParams> previous;
    if (auto info = GetPreviousInfo())
        previous = info->params;
    // The base class test is passed as a callable, so PreviewNeedsRender decides whether to run
    // it. The previous parameters are null if there is no earlier render.
    return PreviewNeedsRender(render.get(), previous.get(), [&] { return Raster::NeedsRender(render); });
}

// Completes the parameters before the base class sees them: document, source, view list and
// background mode. Without parameters there is nothing to complete, and the call goes straight to
// the base class.
bool ZentroImage::UpdateInfo(const std::shared_ptr<Viewer::RenderInfo>& info)
{
    if (!info || !info->params)
        return Raster::UpdateInfo(info);
    Viewer::RenderParams& params = *info->params;
    ZentroImageParams* my = GetImageParams(&params);
    if (!my) {
        auto made = std::make_shared<ZentroImageParams>(m_pRaster);
        // The parameters take ownership here, which keeps the raw pointer my valid after made goes
        // out of scope.
        params.m_pAdditional = made;
        my = made.get();
    }
    DESIGN_ASSERT(my != nullptr, "pParams");
    params.source = boost::any(m_path);
    DESIGN_ASSERT(m_pRaster, "m_pRaster");
    my->m_pDocument = m_pRaster;
    // Rebuilt on each update because the underbase and highlight settings may have changed. The
    // highlight view is left out unless a highlight is generated.
    params.views.clear();
    for (const Viewer::Key& key : ViewList(my->GenerateUnderbase, my->OnlyPrintUnderbase))
        if (key != DesignViews::Highlight() || my->GenerateHighlight)
            params.views.push_back(key);
    my->ImageBackground = AlphaToBackground(params.alphaHandling);
    return Raster::UpdateInfo(info);
}

void ZentroRenderer::CreateItem(std::shared_ptr<Viewer::Item>& out, const std::shared_ptr<Viewer::ViewerHost>& viewer,
                                const std::shared_ptr<Viewer::Renderer>& self, const boost::any& source)
{
    // Cleared first, so a caller sees null for an empty path or an unreadable file and not its
    // previous item.
    out.reset();
    const std::string path = SourcePath(source);
    if (path.empty())
        return;
    auto item = std::make_shared<ZentroImage>(viewer, self, path);
    if (item->GetDocument())
        out = item;
}

bool ZentroRenderer::DoRender(const std::shared_ptr<Viewer::RenderInfo>& info, Queue::Job& job)
{
    if (!info || !info->params)
        return false;
    auto item = std::dynamic_pointer_cast<ZentroImage>(info->params->item.lock());
    if (!item)
        return false;
    // The callbacks hold the item weakly, so keeping one does not keep the item alive. Each locks
    // it again and falls back to an empty profile, no action or false if it is gone.
    std::weak_ptr<ZentroImage> weak = item;
    PreviewTarget target;
    // A raw pointer into the item; the local shared pointer item keeps it valid while Render runs.
    target.holder = &item->Holder();
    target.getEmbeddedProfile = [weak] {
        auto i = weak.lock();
        return i ? i->GetEmbeddedProfile() : ICCProfilePtr();
    };
    target.setEmbeddedProfile = [weak](const ICCProfilePtr& p) {
        if (auto i = weak.lock())
            i->SetEmbeddedProfile(p);
    };
    target.compose = [weak](Viewer::ImageHolder& holder) {
        auto i = weak.lock();
        auto host = i ? i->GetHost() : nullptr;
        // Composing needs the host's medium colours, so it reports false if the item or its host
        // no longer exists.
        if (!host)
            return false;
        holder.Compose(host->GetMediumColours(), i->GetShowAlpha());
        return true;
    };
    if (m_preview.Render(info->params, target, job))
        return true;
    // A file that does not load leaves the item nothing to show: the viewer
    // drops it when the render ends (the load's error is shown). A render
    // cancelled while loading keeps it.
    if (m_preview.LoadFailed() && !job.IsCancelRequested())
        info->keep = 0;
    return false;
}

} // namespace Velbrook
