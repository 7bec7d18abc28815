/*
 * Carries the print job settings of an image item beside the viewer's render parameters and works
 * out what they mean for the preview. ForSettings turns the settings into a list of views, the
 * background functions map between job and viewer codes, and PreviewNeedsRender compares two
 * parameter sets to decide whether the picture must be made again. The input profile is read and
 * set under a lock through its getter and setter; the document and the display profile have no
 * such guard here.
 */
#include "gui/design/zentro_image_params.h"

#include <cmath>
#include <typeinfo>

#include "gui/design/design_assert.h"

namespace Velbrook {

namespace DesignViews {

// Each key is a function-local static, built on the first call, so it does not depend on the
// initialisation order of other files and the returned reference stays valid until program exit.
#define DESIGN_VIEW_KEY(fn, text)                                                                    \
    const Viewer::Key& fn()                                                                          \
    {                                                                                                \
        static const Viewer::Key key(text);                                                          \
        return key;                                                                                  \
    }
DESIGN_VIEW_KEY(Main, "main")
DESIGN_VIEW_KEY(BackingWhite, "backing white")
DESIGN_VIEW_KEY(Highlight, "highlight")
DESIGN_VIEW_KEY(Combined, "combined")
DESIGN_VIEW_KEY(ColorUnderbase, "color & underbase")
DESIGN_VIEW_KEY(ColorCombined, "color & combined")
DESIGN_VIEW_KEY(UnderbaseCombined, "underbase & combined")
DESIGN_VIEW_KEY(ColorUnderbaseCombined, "color, underbase, & combined")
DESIGN_VIEW_KEY(WhiteScreen, "white (screen blend)")
DESIGN_VIEW_KEY(UnderbaseWhiteScreen, "underbase & white (screen blend)")
#undef DESIGN_VIEW_KEY

namespace {
const std::vector<Viewer::Key>& UnderbaseOnlyList()
{
    static const std::vector<Viewer::Key> list{BackingWhite(), WhiteScreen(), UnderbaseWhiteScreen()};
    return list;
}
const std::vector<Viewer::Key>& UnderbaseList()
{
    static const std::vector<Viewer::Key> list{Main(),     BackingWhite(),   Highlight(),         Combined(),
                                               ColorUnderbase(), ColorCombined(), UnderbaseCombined(),
                                               ColorUnderbaseCombined()};
    return list;
}
const std::vector<Viewer::Key>& ColorList()
{
    static const std::vector<Viewer::Key> list{Main(), Highlight(), Combined(), ColorCombined()};
    return list;
}
} // namespace

// Picks one base list and copies it, leaving out the highlight view unless GenerateHighlight is
// set. OnlyPrintUnderbase counts only together with GenerateUnderbase: with GenerateUnderbase and
// GenerateHighlight both off, the result is main, combined and color & combined.
std::vector<Viewer::Key> ForSettings(const ZentroJobSettings& settings)
{
    const std::vector<Viewer::Key>* list = &ColorList();
    if (settings.GenerateUnderbase)
        list = settings.OnlyPrintUnderbase ? &UnderbaseOnlyList() : &UnderbaseList();
    std::vector<Viewer::Key> views;
    for (const Viewer::Key& key : *list)
        if (key != Highlight() || settings.GenerateHighlight)
            views.push_back(key);
    return views;
}

} // namespace DesignViews

ZentroImageParams::ZentroImageParams(const std::shared_ptr<Image::ImageAPI>& document) : m_pDocument(document) {}

ZentroImageParams::ZentroImageParams(const ZentroJobSettings& settings) : ZentroJobSettings(settings) {}

// Written out because a std::mutex cannot be copied: the copy gets a lock of its own and reads the
// source's input profile through the locked getter. Document and profiles are shared with the
// source, not duplicated.
ZentroImageParams::ZentroImageParams(const ZentroImageParams& other)
    : ZentroJobSettings(other),
      Viewer::RenderParams::Additional(other),
      m_pDocument(other.m_pDocument),
      m_pDisplayProfile(other.m_pDisplayProfile),
      m_pInputProfile(other.GetInputProfile())
{
}

ICCProfilePtr ZentroImageParams::GetInputProfile() const
{
    std::lock_guard<std::mutex> hold(m_inputProfileLock);
    return m_pInputProfile;
}

void ZentroImageParams::SetInputProfile(const ICCProfilePtr& profile)
{
    std::lock_guard<std::mutex> hold(m_inputProfileLock);
    m_pInputProfile = profile;
}

ZentroImageParams::~ZentroImageParams() = default;

// Compares document and profiles by pointer, so two profiles with equal bytes still count as
// different. The reference cast throws std::bad_cast for another kind of Additional. Each getter
// call releases its lock before returning, so the two locks are never held together.
bool ZentroImageParams::IsEqual(const Viewer::RenderParams::Additional& other) const
{
    const ZentroImageParams& o = dynamic_cast<const ZentroImageParams&>(other);
    return m_pDocument == o.m_pDocument && GetInputProfile() == o.GetInputProfile() &&
           m_pDisplayProfile == o.m_pDisplayProfile &&
           static_cast<const ZentroJobSettings&>(*this) == static_cast<const ZentroJobSettings&>(o);
}

std::shared_ptr<Viewer::RenderParams::Additional> ZentroImageParams::Clone() const
{
    return std::make_shared<ZentroImageParams>(*this);
}

// Gives null for missing params and for an Additional of another type. The pointer is borrowed: it
// is valid only while params keeps its m_pAdditional alive.
ZentroImageParams* GetImageParams(const Viewer::RenderParams* params)
{
    if (!params || !params->m_pAdditional)
        return nullptr;
    return dynamic_cast<ZentroImageParams*>(params->m_pAdditional.get());
}

// Code -1 maps to kNone, and so does an unknown code after the assertion, so callers get a defined
// value even where assertions do not stop the program.
Viewer::AlphaHandling BackgroundToAlpha(int32_t value)
{
    switch (value) {
    case 0: return Viewer::kOpaque;
    case 1: return Viewer::kUseAlpha;
    case 2: return Viewer::kUserColor;
    case 3: return Viewer::kBorderColor;
    case -1: return Viewer::kNone;
    default: DESIGN_ASSERT(false, "0"); return Viewer::kNone;
    }
}

int32_t AlphaToBackground(int value)
{
    switch (value) {
    case Viewer::kOpaque: return ZentroJobSettings::kOpaque;
    case Viewer::kUseAlpha: return ZentroJobSettings::kUseAlpha;
    case Viewer::kUserColor: return ZentroJobSettings::kUserColor;
    case Viewer::kBorderColor: return ZentroJobSettings::kBorderColor;
    case Viewer::kNone: return -1;
    default: DESIGN_ASSERT(false, "0"); return -1;
    }
}

Viewer::AlphaHandling Convert(ZentroJobSettings::ImageBackgroundCode value)
{
    return BackgroundToAlpha(static_cast<int32_t>(value));
}

// For kNone the result is -1 cast to the enum, so a switch over it has to allow for that value
// too.
ZentroJobSettings::ImageBackgroundCode Convert(Viewer::AlphaHandling value)
{
    return static_cast<ZentroJobSettings::ImageBackgroundCode>(AlphaToBackground(value));
}

// Copy on write: a null pointer gets fresh parameters with kUseAlpha, a shared one gets a private
// copy, and a sole owner keeps its object. Call it before changing p, or other holders see the
// change.
template <> void MakeUnique<Viewer::DisplayParams>(std::shared_ptr<Viewer::DisplayParams>& p)
{
    if (!p) {
        p = std::make_shared<Viewer::DisplayParams>();
        p->alphaHandling = Viewer::kUseAlpha;
    } else if (p.use_count() > 1) {
        p = std::make_shared<Viewer::DisplayParams>(*p);
    }
}

int ItemResolutionDivisor(double widthPixels, double heightPixels)
{
    // The negated comparisons also catch NaN, which would pass a plain test for <= 0.
    if (!(widthPixels > 0) || !(heightPixels > 0) || !std::isfinite(widthPixels) || !std::isfinite(heightPixels))
        return 1;
    const double largest = std::max(widthPixels, heightPixels);
    int n = static_cast<int>(std::ceil(largest / kMaxPreviewSide));
    if (n < 1)
        n = 1;
    // Rounding in the division can leave the ceiling one too low, so the result is checked again.
    while (largest / n > kMaxPreviewSide)
        ++n;
    return n;
}

namespace {
bool Differs(double a, double b)
{
    return !(a == b);   // a NaN differs from everything
}
} // namespace

// Runs the cheap settings checks first and calls rasterTest only when none of them asks for a
// render. Parameters without image settings on either side ask for one.
bool PreviewNeedsRender(const Viewer::RenderParams* n, const Viewer::RenderParams* p,
                        const std::function<bool()>& rasterTest)
{
    const ZentroImageParams* np = GetImageParams(n);
    const ZentroImageParams* pp = GetImageParams(p);
    if (!np || !pp)
        return true;
    if (np->ICCHandling != pp->ICCHandling || (np->ICCHandling != 0 && np->ICCIntent != pp->ICCIntent))
        return true;
    if (Differs(np->ColorBrightness, pp->ColorBrightness) || Differs(np->ColorContrast, pp->ColorContrast) ||
        Differs(np->ColorSaturation, pp->ColorSaturation))
        return true;
    // Underbase settings matter only if the new parameters make an underbase. Switching it on
    // forces a render here; switching it off does not.
    if (np->GenerateUnderbase) {
        if (Differs(np->UnderbaseUnderAlpha, pp->UnderbaseUnderAlpha) ||
            Differs(np->UnderbaseBrightness, pp->UnderbaseBrightness) ||
            Differs(np->UnderbaseSaturation, pp->UnderbaseSaturation) ||
            Differs(np->UnderbaseUnderDark, pp->UnderbaseUnderDark) || !pp->GenerateUnderbase ||
            np->ContentBasedUnderbase != pp->ContentBasedUnderbase)
            return true;
    }
    // With these two handlings a difference anywhere in the render parameters counts, not just in
    // the job settings.
    if (n->alphaHandling == Viewer::kUserColor || n->alphaHandling == Viewer::kBorderColor) {
        if (*n != *p)
            return true;
    }
    return rasterTest ? rasterTest() : false;
}

} // namespace Velbrook
