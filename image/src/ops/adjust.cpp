// AdjustImage: brightness, contrast and saturation of one part through
// GraphicsMagick (modulate and stepped contrast; CMYK parts are modulated in
// sRGB and brought back through their profile).
#include "image/conversions.h"
#include "image/image_io.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include <Magick++.h>

#include "magick_profile.h"

namespace Velbrook {
namespace Image {

namespace {

std::shared_ptr<ICC> CmykProfileOf(const Part& part)
{
    // A null or zero-length profile falls back to the built-in one, so the way back from sRGB has
    // a destination.
    return part.GetICC() && part.GetICC()->GetSize() ? part.GetICC() : BuiltinCMYK();
}

} // namespace

// A factor of 1.0 leaves its property alone. Returns 0 if the class is not found; a missing part
// throws.
std::int32_t ImageOperations::AdjustImage(std::int32_t classKind, std::int32_t partKind, double brightness,
                                          double contrast, double saturation, bool push)
{
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, push, [&](std::int32_t kind, bool p) {
            return AdjustImage(kind, partKind, brightness, contrast, saturation, p);
        });
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    const Part* part = target.SourcePart(partKind);
    if (!part)
        throw ImageError(ImageError::kGeneral, "AdjustImage: the class has no such part");
    InitializeGraphicsMagick();
    std::shared_ptr<Magick::Image> image = target.Source()->ToMagick(partKind);
    if (!image)
        throw ImageError(ImageError::kConversion, "AdjustImage: the part cannot be exported");

    const bool cmyk = part->GetPixelType() == kCmyk8;
    bool inRgb = false;
    // With both factors at 1.0 this block is skipped, which spares a CMYK part the round trip
    // through sRGB.
    if (brightness != 1.0 || saturation != 1.0) {
        if (cmyk) {
            // The conversion needs a source profile, so an image exported without one is first
            // tagged as built-in CMYK.
            if (image->iccColorProfile().length() == 0)
                image->iccColorProfile(Magick::Blob(BuiltinCMYK()->GetData(), BuiltinCMYK()->GetSize()));
            ApplyProfile(*image, *BuiltinSRGB());
            inRgb = true;
        }
        // Modulate takes percentages with 100 as no change: brightness 1.2 becomes 120, and hue
        // stays at 100.
        image->modulate(brightness * 100.0, saturation * 100.0, 100.0);
    }
    if (contrast != 1.0) {
        double c = contrast;
        if (c > 1.0) {
            // One pass for each started tenth above 1.0: 1.25 runs at 1.25, 1.15 and 1.05, so
            // three passes.
            do {
                image->contrast(true);
                c -= 0.1;
            } while (c > 1.0);
        } else {
            // The same count upwards, softening: 0.75 also gives three passes.
            do {
                image->contrast(false);
                c += 0.1;
            } while (c < 1.0);
        }
    }
    // A CMYK part with only its contrast changed never left CMYK, so it needs no conversion back.
    if (cmyk && inRgb)
        ApplyProfile(*image, *CmykProfileOf(*part));
    else if (part->GetPixelType() == kGray8 && MagickColorModel(*image) != ColorModel::Gray)
        image->colorSpace(MagickLib::GRAYColorspace);

    target.Work().FromMagick(*image, partKind, false);
    if (std::shared_ptr<Part> out = target.Work().GetPart(partKind))
        out->SetStateId(target.Id());
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook
