// CreatePreview: the Preview class (RGB at a screen resolution, with scaled
// Underbase and Alpha parts) and the Thumbnail class (within 72 x 72 pixels)
// from the Print class, stored in the current state.
#include "image/image_io.h"
#include "image/operations.h"

#include <Magick++.h>

#include <cmath>

namespace Velbrook {
namespace Image {

namespace {

constexpr unsigned kThumbnailSize = 72;

int PreviewPixels(const Quantity& size, const Quantity& resolution, const char* axis)
{
    const double v = (size * resolution).GetValue();
    // Anything under half a pixel would round to 0 and is refused, as are NaN and infinity. The
    // upper bound keeps the cast to int within range.
    if (!std::isfinite(v) || v + 0.5 < 1 || v > 1e9)
        throw ImageError(ImageError::kGeneral,
                         std::string("CreatePreview: the preview ") + axis + " is not a positive number of pixels");
    return int(v + 0.5);
}

// In Magick++, aspect(true) means the proportions are not kept, so scaling gives exactly w x h.
// Color, Underbase and Alpha thus come out the same size even when rounding shifts the ratio a
// little.
Magick::Geometry Exactly(int w, int h)
{
    Magick::Geometry g{static_cast<unsigned>(w), static_cast<unsigned>(h)};
    g.aspect(true);
    return g;
}

} // namespace

std::int32_t ImageOperations::CreatePreview(const Dimension& resolution)
{
    ImageAPI& doc = *GetDocument();
    const std::int32_t f = doc.GetCurrentId();
    std::shared_ptr<Image> state = doc.GetImage(f);
    std::shared_ptr<Class> print = state ? state->GetClass(Class::Print) : nullptr;
    std::shared_ptr<Part> color = print ? print->GetPart(Part::Color) : nullptr;
    if (!color)
        throw ImageError(ImageError::kGeneral, "CreatePreview: the current state has no Print image");
    std::shared_ptr<Part> alpha = print->GetPart(Part::Alpha);
    std::shared_ptr<Part> underbase = print->GetPart(Part::Underbase);
    InitializeGraphicsMagick();

    const Dimension size = state->GetSize();
    const int w = PreviewPixels(size.GetHorizontal(), resolution.GetHorizontal(), "width");
    const int h = PreviewPixels(size.GetVertical(), resolution.GetVertical(), "height");

    auto preview = std::make_shared<Class>(Class::Preview);
    preview->SetStateId(f, 0);
    auto pc = std::make_shared<Part>(Part::Color, 3, 8, 0, 0);
    pc->Merge(*color);
    pc->SetStateId(f);
    preview->SetPart(Part::Color, pc, f);
    if (alpha) {
        auto pa = std::make_shared<Part>();
        pa->SetKind(Part::Alpha);
        pa->Merge(*alpha);
        pa->SetStateId(f);
        preview->SetPart(Part::Alpha, pa, f);
    }

    auto image = print->ToMagick(Part::Color);
    if (!image)
        throw ImageError(ImageError::kGeneral, "CreatePreview: the Print image has no pixels");
    if (color->GetPixelType() == kCmyk8) {
        // GraphicsMagick converts the pixels when an image that already carries an ICM profile is
        // given another, so this is a colour conversion and not just a tag.
        const std::shared_ptr<ICC> srgb = BuiltinSRGB();
        image->profile("ICM", Magick::Blob(srgb->GetData(), srgb->GetSize()));
    }
    image->scale(Exactly(w, h));
    // The preview has to be taken before the next scale, which shrinks the same image further.
    preview->FromMagick(*image, Part::Color, true);

    // This geometry keeps the proportions, so a 300 x 150 preview gives a 72 x 36 thumbnail. A
    // preview smaller than the box is enlarged to fit it.
    image->scale(Magick::Geometry(kThumbnailSize, kThumbnailSize));
    auto thumbnail = std::make_shared<Class>(Class::Thumbnail);
    thumbnail->SetStateId(f, 0);
    thumbnail->FromMagick(*image, Part::Color, false);
    // The new class has no Color part until the import has made one, so the stamp can only follow
    // it.
    thumbnail->GetPart(Part::Color)->SetStateId(f);
    state->SetClass(Class::Thumbnail, thumbnail, 0);

    if (underbase) {
        auto white = print->ToMagick(Part::Underbase);
        if (white) {
            white->scale(Exactly(w, h));
            white->type(MagickLib::GrayscaleType);
            preview->FromMagick(*white, Part::Underbase, false);
        }
    }
    if (alpha) {
        auto mask = print->ToMagick(Part::Alpha);
        if (mask) {
            mask->scale(Exactly(w, h));
            mask->type(MagickLib::GrayscaleType);
            preview->FromMagick(*mask, Part::Alpha, true);
        }
    }

    // Print's metadata goes in first, so the pixel size, colour space and resolution set below are
    // the preview's own whatever the merge brought.
    preview->Merge(*print);
    (*preview)["PixWidth"] = w;
    (*preview)["PixHeight"] = h;
    (*preview)["SamplesPerPixel"] = 3;
    SetMetadataString(*preview, "Colorspace", "RGB");
    (*preview)["Size"].SetDimension(size);
    (*preview)["Resolution"].SetDimension(resolution);
    (*pc)["Size"].SetDimension(size);
    (*pc)["Resolution"].SetDimension(resolution);
    // Stored last, so an exception on the way leaves the state's earlier Preview in place.
    state->SetClass(Class::Preview, preview, 0);
    return doc.GetCurrentId();
}

} // namespace Image
} // namespace Velbrook
