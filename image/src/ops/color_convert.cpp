// ApplyICC and ConvertToRGB: the Color part converted through ICC profiles
// by GraphicsMagick's profile operation (Little CMS inside).
#include "image/conversions.h"
#include "image/image_io.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include "core/paths.h"

#include <Magick++.h>
#include <lcms2.h>

#include <cerrno>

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

void ApplyProfile(Magick::Image& image, const ICC& profile)
{
    image.profile("ICM", Magick::Blob(profile.GetData(), profile.GetSize()));
}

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

void MarkRgb(Part& part)
{
    part["SamplesPerPixel"] = 3;
    SetMetadataString(part, "Colorspace", "RGB");
}

} // namespace

std::int32_t ImageOperations::ApplyICC(std::int32_t classKind, const std::shared_ptr<ICC>& /*input*/,
                                       const std::shared_ptr<ICC>& output, std::int32_t intent, bool push)
{
    // The exported image carries the Color part's own profile (or the
    // built-in default for its colour model); that is the source of the
    // transform.
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    if (!target.SourcePart(Part::Color))
        throw ImageError(ImageError::kGeneral, "ApplyICC: the class has no Color part");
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
