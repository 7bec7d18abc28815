// ChokeBackingWhite: the underbase pulled back from the image's edges and
// from its fully transparent areas, optionally brought to the white layer's
// print resolution (by sampling), with the highlight white laid into it.
#include "image/operation_target.h"
#include "image/operations.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Velbrook {
namespace Image {

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// An 8-bit picture of a part's first channel.
PixPtr ToPix8(const Part& part)
{
    const int w = part.GetWidth(), h = part.GetHeight();
    PixPtr pix(pixCreate(w, h, 8));
    if (!pix)
        return nullptr;
    const PixelImage& src = part.GetPixels();
    const std::size_t stride = BytesPerPixel(src);
    const unsigned char* raw = PixelData(src);
    const l_int32 wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + std::size_t(y) * wpl;
        const unsigned char* row = raw + std::size_t(y) * w * stride;
        for (int x = 0; x < w; ++x)
            SET_DATA_BYTE(line, x, row[std::size_t(x) * stride]);
    }
    return pix;
}

Gray8Image FromPix8(PIX* pix)
{
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    Gray8Image out = MakeImage<Gray8Image>(w, h);
    const l_int32 wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    unsigned char* dst = RawData(out);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        for (int x = 0; x < w; ++x)
            dst[std::size_t(y) * w + x] = static_cast<unsigned char>(GET_DATA_BYTE(line, x));
    }
    return out;
}

bool IsZeroResolution(const Dimension* r)
{
    return !r || (r->GetHorizontal().GetValue() == 0 && r->GetVertical().GetValue() == 0);
}

} // namespace

std::int32_t ImageOperations::ChokeBackingWhite(std::int32_t classKind, const Dimension* resolution,
                                                std::int32_t chokeX, std::int32_t chokeY, bool push)
{
    if (classKind == Class::All)
        classKind = Class::Print;
    ImageAPI& document = *GetDocument();
    {
        OperationTarget probe(document, classKind, push);
        if (!probe.Found())
            return 0;
        if (!probe.SourcePart(Part::Underbase)) {
            const UnderbaseAdjustment neutral;
            CreateBackingWhite(classKind, 1.0, 1.0, 1.0, 1.0, true, true, &neutral, nullptr, nullptr, 1);
            push = false; // replace the class in the state just made
        }
    }
    if (chokeX < 0 || chokeY < 0 || chokeX > 10000 || chokeY > 10000)
        throw ImageError(ImageError::kGeneral, "ChokeBackingWhite: the choke is out of range");
    OperationTarget target(document, classKind, push);
    if (!target.Found())
        return 0;
    const Part* under = target.SourcePart(Part::Underbase);
    if (!under || !under->HasPixels())
        throw ImageError(ImageError::kGeneral, "ChokeBackingWhite: the class has no underbase pixels");
    const Part* alphaPart = target.SourcePart(Part::Alpha);
    if (alphaPart && !alphaPart->HasPixels())
        alphaPart = nullptr;
    int w = under->GetWidth(), hgt = under->GetHeight();
    if (alphaPart && (alphaPart->GetWidth() != w || alphaPart->GetHeight() != hgt))
        throw ImageError(ImageError::kConversion, "ChokeBackingWhite: the Alpha part's size differs");

    PixPtr U = ToPix8(*under);
    PixPtr A = alphaPart ? ToPix8(*alphaPart) : nullptr;
    if (!U || (alphaPart && !A))
        return -1;

    float sx = 0, sy = 0;
    const bool scale = !IsZeroResolution(resolution);
    if (scale) {
        Dimension pixels = target.State()->GetSize() * (*resolution);
        pixels.Round();
        const double px = pixels.GetHorizontal().GetValue(), py = pixels.GetVertical().GetValue();
        if (!(px >= 1) || !(py >= 1) || !std::isfinite(px) || !std::isfinite(py))
            throw ImageError(ImageError::kGeneral, "ChokeBackingWhite: the target size is empty");
        CheckImageSize(static_cast<std::int64_t>(px), static_cast<std::int64_t>(py));
        sx = static_cast<float>(px) / static_cast<float>(w);
        sy = static_cast<float>(py) / static_cast<float>(hgt);
        if (A) {
            A.reset(pixScaleBySampling(A.get(), sx, sy));
            if (!A)
                return -1;
        }
        U.reset(pixScaleBySampling(U.get(), sx, sy));
        if (!U)
            return -1;
        w = pixGetWidth(U.get());
        hgt = pixGetHeight(U.get());
    }

    // Transparent pixels (alpha 0) and the outside of the image spread by the
    // brick; the underbase is kept where they do not reach.
    const int X = 2 * chokeX + 1, Y = 2 * chokeY + 1;
    PixPtr T;
    if (A) {
        T.reset(pixThresholdToBinary(A.get(), 1));
    } else {
        T.reset(pixCreate(w, hgt, 1));
    }
    if (!T || pixGetWidth(T.get()) != w || pixGetHeight(T.get()) != hgt)
        return -1;
    const int B = std::max(X, Y);
    T.reset(pixAddBorder(T.get(), B, 1));
    if (!T)
        return -1;
    // The brick of width 2X + 1 and height 2Y + 1 with its origin in the
    // middle, applied separably.
    PixPtr D(pixDilateBrick(nullptr, T.get(), 2 * X + 1, 2 * Y + 1));
    if (!D)
        return -1;

    Gray8Image result = MakeImage<Gray8Image>(w, hgt);
    {
        const l_int32 uwpl = pixGetWpl(U.get()), dwpl = pixGetWpl(D.get());
        const l_uint32* ud = pixGetData(U.get());
        const l_uint32* dd = pixGetData(D.get());
        unsigned char* out = RawData(result);
        for (int y = 0; y < hgt; ++y) {
            const l_uint32* uline = ud + std::size_t(y) * uwpl;
            const l_uint32* dline = dd + std::size_t(y + B) * dwpl;
            unsigned char* row = out + std::size_t(y) * w;
            for (int x = 0; x < w; ++x)
                row[x] = GET_DATA_BIT(dline, x + B) ? 0 : static_cast<unsigned char>(GET_DATA_BYTE(uline, x));
        }
    }

    if (const Part* highlight = target.SourcePart(Part::Highlight)) {
        if (highlight->HasPixels()) {
            PixPtr H = ToPix8(*highlight);
            if (H && scale)
                H.reset(pixScaleBySampling(H.get(), sx, sy));
            if (!H)
                return -1;
            const int hw = std::min(w, int(pixGetWidth(H.get()))), hh = std::min(hgt, int(pixGetHeight(H.get())));
            const l_int32 hwpl = pixGetWpl(H.get());
            const l_uint32* hd = pixGetData(H.get());
            unsigned char* out = RawData(result);
            for (int y = 0; y < hh; ++y) {
                const l_uint32* hline = hd + std::size_t(y) * hwpl;
                for (int x = 0; x < hw; ++x)
                    out[std::size_t(y) * w + x] |= static_cast<unsigned char>(GET_DATA_BYTE(hline, x));
            }
        }
    }

    Dimension size;
    under->TryGetDimension("Size", size);
    std::shared_ptr<Part> newUnder = target.NewPart(Part::Underbase, under);
    newUnder->GetPixels() = std::move(result);
    (*newUnder)["PixWidth"] = w;
    (*newUnder)["PixHeight"] = hgt;
    (*newUnder)["Size"].SetDimension(size);
    if (scale) {
        (*newUnder)["Resolution"].SetDimension(*resolution);
        target.Work()["Resolution"].SetDimension(*resolution);
    }
    if (A) {
        std::shared_ptr<Part> newAlpha = target.NewPart(Part::Alpha, alphaPart);
        newAlpha->GetPixels() = FromPix8(A.get());
        (*newAlpha)["PixWidth"] = int(pixGetWidth(A.get()));
        (*newAlpha)["PixHeight"] = int(pixGetHeight(A.get()));
        (*newAlpha)["Size"].SetDimension(size);
        if (scale)
            (*newAlpha)["Resolution"].SetDimension(*resolution);
    }
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook
