// ApplyICC and ConvertToRGB: the Color part converted through ICC profiles.
// ApplyICC converts 8-bit RGB and CMYK parts with Little CMS directly, in
// row bands on as many threads as GraphicsMagick would use, with the
// profiles, intent and flags that GraphicsMagick's profile operation uses
// (its results differ from GraphicsMagick's 16-bit road by at most one
// level), and applies a device link given as the output profile the same
// way; other parts, and ConvertToRGB, go through GraphicsMagick's profile
// operation (Little CMS inside).
#include "image/conversions.h"
#include "image/image_io.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include "core/paths.h"

#include <Magick++.h>
#include <lcms2.h>

#include "magick_profile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Velbrook {
namespace Image {

// GraphicsMagick's rendering intent for our intent codes (0 saturation,
// 1 perceptual, 2 absolute, 3 relative; anything else perceptual).
MagickLib::RenderingIntent MagickIntent(std::int32_t intent)
{
    switch (intent) {
    case 0: return MagickLib::SaturationIntent;
    case 2: return MagickLib::AbsoluteIntent;
    case 3: return MagickLib::RelativeIntent;
    default: return MagickLib::PerceptualIntent;
    }
}

namespace {

std::shared_ptr<ICC> SwopProfile()
{
    static const std::shared_ptr<ICC> swop = [] {
        std::size_t size = 0;
        const unsigned char* data = GetSwopProfileData(size);
        return std::make_shared<ICC>(data, size);
    }();
    return swop;
}

// The CMYK source profile of ConvertToRGB: the part's own when it is an
// input or colour-space class CMYK profile, else the built-in SWOP profile.
std::shared_ptr<ICC> CmykSourceProfile(const Part& color)
{
    const std::shared_ptr<ICC>& own = color.GetICC();
    if (own && own->GetSize() > 0) {
        cmsHPROFILE p = cmsOpenProfileFromMem(own->GetData(), static_cast<cmsUInt32Number>(own->GetSize()));
        if (p) {
            const cmsProfileClassSignature cls = cmsGetDeviceClass(p);
            const cmsColorSpaceSignature space = cmsGetColorSpace(p);
            cmsCloseProfile(p);
            if ((cls == cmsSigInputClass || cls == cmsSigColorSpaceClass) && space == cmsSigCmykData)
                return own;
        }
    }
    return SwopProfile();
}

// Little CMS's intent for our intent codes, as GraphicsMagick maps them.
cmsUInt32Number LcmsIntent(std::int32_t intent)
{
    switch (intent) {
    case 0: return INTENT_SATURATION;
    case 2: return INTENT_ABSOLUTE_COLORIMETRIC;
    case 3: return INTENT_RELATIVE_COLORIMETRIC;
    default: return INTENT_PERCEPTUAL;
    }
}

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

ProfileHandle OpenProfile(const ICC& icc)
{
    return ProfileHandle(cmsOpenProfileFromMem(icc.GetData(), static_cast<cmsUInt32Number>(icc.GetSize())));
}

std::atomic<bool> g_directTransforms{true};

// The Color part converted from its embedded profile (the one the export to
// GraphicsMagick attaches) to `output` by Little CMS directly; false, with
// nothing changed, when the part or a profile is not one this road takes.
// A device link as `output` is applied on its own (its input colour space
// must be the part's): the pixels go through the link, the embedded profile
// plays no part, and the result carries no profile (no profile describes
// the link's output).
bool ApplyICCDirect(OperationTarget& target, const Part& color, const ICC& output, std::int32_t intent)
{
    const PixelType type = color.GetPixelType();
    if (!DirectColorTransforms() || !color.HasPixels() || (type != kRgb8 && type != kCmyk8))
        return false;
    const cmsColorSpaceSignature partSpace = type == kRgb8 ? cmsSigRgbData : cmsSigCmykData;
    ProfileHandle destination = OpenProfile(output);
    if (!destination)
        return false;
    const bool link = cmsGetDeviceClass(destination.get()) == cmsSigLinkClass;
    std::shared_ptr<ICC> embedded;
    ProfileHandle source;
    cmsColorSpaceSignature in, out;
    if (link) {
        in = cmsGetColorSpace(destination.get());
        out = cmsGetPCS(destination.get());
    } else {
        embedded = color.GetICC();
        if (!embedded || embedded->GetSize() == 0)
            embedded = type == kRgb8 ? BuiltinSRGB() : BuiltinCMYK();
        if (!embedded)
            return false;
        source = OpenProfile(*embedded);
        if (!source)
            return false;
        in = cmsGetColorSpace(source.get());
        out = cmsGetColorSpace(destination.get());
        for (void* p : {source.get(), destination.get()}) {
            const cmsProfileClassSignature cls = cmsGetDeviceClass(p);
            if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass)
                return false;
        }
    }
    if (in != partSpace || (out != cmsSigRgbData && out != cmsSigCmykData))
        return false;
    const PixelType outType = out == cmsSigRgbData ? kRgb8 : kCmyk8;
    // GraphicsMagick leaves the pixels alone when the new profile is the
    // one the image already carries.
    const bool same = !link && embedded->GetSize() == output.GetSize() &&
                      std::memcmp(embedded->GetData(), output.GetData(), output.GetSize()) == 0;
    TransformHandle transform(
        same ? nullptr
             : cmsCreateTransform(link ? destination.get() : source.get(), type == kRgb8 ? TYPE_RGB_8 : TYPE_CMYK_8,
                                  link ? nullptr : destination.get(), outType == kRgb8 ? TYPE_RGB_8 : TYPE_CMYK_8,
                                  LcmsIntent(intent), 0));
    if (!same && !transform)
        return false;

    const int w = color.GetWidth(), h = color.GetHeight();
    auto part = std::make_shared<Part>(Part::Color, outType == kRgb8 ? 3 : 4, 8, 0, 0);
    Allocate(part->GetPixels(), outType, w, h);
    const unsigned char* from = PixelData(color.GetPixels());
    unsigned char* to = PixelData(part->GetPixels());
    const std::size_t inRow = RowBytes(color.GetPixels()), outRow = RowBytes(part->GetPixels());
    RunInRowBands(unsigned(h), [&](unsigned first, unsigned end) {
        if (same)
            std::memcpy(to + first * outRow, from + first * inRow, (end - first) * inRow);
        else if (end > first)
            cmsDoTransformLineStride(transform.get(), from + first * inRow, to + first * outRow, cmsUInt32Number(w),
                                     cmsUInt32Number(end - first), cmsUInt32Number(inRow),
                                     cmsUInt32Number(outRow), 0, 0);
    });

    // The metadata that the import from GraphicsMagick writes: the colour
    // model, the resolution as carried through the exported image (72 per
    // inch when the part had none), the size and the new profile.
    Dimension resolution = FileResolution(0, 0, false, true);
    Dimension stored;
    if (color.TryGetDimension("Resolution", stored)) {
        const bool metric = stored.GetHorizontal().GetUnit().IsMetric();
        const Quantity::QUnit unit =
            metric ? Quantity::QUnit(Quantity::Pixels, Quantity::Centimetre) : Quantity::QUnit::DotsPerInch;
        resolution = FileResolution(stored.GetHorizontal().ValueIn(unit), stored.GetVertical().ValueIn(unit), metric,
                                    true);
    }
    const Dimension size = PixelsOver(w, h, resolution);
    const char* name = outType == kRgb8 ? "RGB" : "CMYK";
    for (Metadata* m : {static_cast<Metadata*>(part.get()), static_cast<Metadata*>(&target.Work())}) {
        SetMetadataString(*m, "Colorspace", name);
        (*m)["SamplesPerPixel"] = outType == kRgb8 ? 3 : 4;
        (*m)["Resolution"].SetDimension(resolution);
        (*m)["Size"].SetDimension(size);
        (*m)["PixWidth"] = w;
        (*m)["PixHeight"] = h;
    }
    if (!link)
        part->SetICC(std::make_shared<ICC>(output.GetData(), output.GetSize()));
    target.SetPart(Part::Color, part);
    return true;
}

void MarkRgb(Part& part)
{
    part["SamplesPerPixel"] = 3;
    SetMetadataString(part, "Colorspace", "RGB");
}

} // namespace

bool DirectColorTransforms() { return g_directTransforms.load(); }
void SetDirectColorTransforms(bool enabled) { g_directTransforms.store(enabled); }

std::int32_t ImageOperations::ApplyICC(std::int32_t classKind, const std::shared_ptr<ICC>& /*input*/,
                                       const std::shared_ptr<ICC>& output, std::int32_t intent, bool push)
{
    // The exported image carries the Color part's own profile (or the
    // built-in default for its colour model); that is the source of the
    // transform.
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    const Part* color = target.SourcePart(Part::Color);
    if (!color)
        throw ImageError(ImageError::kGeneral, "ApplyICC: the class has no Color part");
    if (output && output->GetSize() > 0 && ApplyICCDirect(target, *color, *output, intent))
        return target.Publish();
    InitializeGraphicsMagick();
    std::shared_ptr<Magick::Image> image = target.Source()->ToMagick(Part::Color);
    if (!image)
        throw ImageError(ImageError::kConversion, "ApplyICC: the Color part cannot be exported");
    image->renderingIntent(MagickIntent(intent));
    if (output && output->GetSize() > 0)
        ApplyProfile(*image, *output);
    target.Work().FromMagick(*image, Part::Color, false);
    target.Work().GetPart(Part::Color)->SetStateId(target.Id());
    return target.Publish();
}

std::int32_t ImageOperations::ConvertToRGB(std::int32_t classKind, bool push)
{
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, push,
                             [this](std::int32_t kind, bool p) { return ConvertToRGB(kind, p); });
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    const Part* color = target.SourcePart(Part::Color);
    if (!color)
        return 0;
    switch (color->GetPixelType()) {
    case kRgb8:
        return GetDocument()->GetCurrentId();
    case kGray8: {
        std::shared_ptr<Part> out = target.NewPart(Part::Color, color);
        out->GetPixels() = ConvertToRgb8(color->GetPixels());
        out->SetICC(color->GetICC());
        MarkRgb(*out);
        return target.Publish();
    }
    case kCmyk8: {
        InitializeGraphicsMagick();
        // A working class whose Color part carries the chosen source profile;
        // the published part keeps its own.
        Class working(*target.Source());
        auto copy = std::make_shared<Part>(*color);
        copy->SetICC(CmykSourceProfile(*color));
        working.SetPart(Part::Color, copy, 0xffff);
        std::shared_ptr<Magick::Image> image = working.ToMagick(Part::Color);
        if (!image)
            throw ImageError(ImageError::kConversion, "ConvertToRGB: the Color part cannot be exported");
        ApplyProfile(*image, *BuiltinSRGB());
        target.Work().FromMagick(*image, Part::Color, false);
        std::shared_ptr<Part> out = target.Work().GetPart(Part::Color);
        out->Merge(*color);
        MarkRgb(*out);
        out->SetStateId(target.Id());
        return target.Publish();
    }
    default:
        throw ImageError(errno, "Unknown colorspace in ConvertToRGB");
    }
}

} // namespace Image
} // namespace Velbrook
