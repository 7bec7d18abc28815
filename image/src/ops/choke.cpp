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
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kDpi;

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

// The first channel of a part's pixels, or of an 8-bit picture, row by row.
class ByteRows {
public:
    ByteRows() = default;
    explicit ByteRows(const Part& part)
        : m_bytes(PixelData(part.GetPixels())), m_stride(BytesPerPixel(part.GetPixels())),
          m_width(part.GetWidth()), m_height(part.GetHeight())
    {
    }
    explicit ByteRows(PIX* pix) : m_pix(pix), m_width(pixGetWidth(pix)), m_height(pixGetHeight(pix)) {}

    bool Empty() const { return !m_bytes && !m_pix; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The first n values of row y, in place where the bytes allow it, else
    // unpacked into `buffer`.
    const unsigned char* Row(int y, int n, std::vector<unsigned char>& buffer) const
    {
        if (m_bytes && m_stride == 1)
            return m_bytes + std::size_t(y) * std::size_t(m_width);
        buffer.resize(std::size_t(n));
        if (m_bytes) {
            const unsigned char* row = m_bytes + std::size_t(y) * std::size_t(m_width) * m_stride;
            for (int x = 0; x < n; ++x)
                buffer[std::size_t(x)] = row[std::size_t(x) * m_stride];
        } else {
            const l_uint32* line = pixGetData(m_pix) + std::size_t(y) * pixGetWpl(m_pix);
            for (int x = 0; x < n; ++x)
                buffer[std::size_t(x)] = static_cast<unsigned char>(GET_DATA_BYTE(line, x));
        }
        return buffer.data();
    }

private:
    const unsigned char* m_bytes = nullptr;
    std::size_t m_stride = 1;
    PIX* m_pix = nullptr;
    int m_width = 0, m_height = 0;
};

// A 1-bit picture of w x h pixels with a border of b pixels (a multiple of
// 32) all round: on in the border and where the alpha is 0, off elsewhere
// (everywhere inside when there is no alpha).
PIX* TransparencyMask(const ByteRows& alpha, int w, int h, int b)
{
    PIX* pix = pixCreate(w + 2 * b, h + 2 * b, 1);
    if (!pix)
        return nullptr;
    pixSetAll(pix);
    const l_int32 wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    std::vector<unsigned char> buffer;
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + std::size_t(y + b) * wpl + b / 32;
        const unsigned char* row = alpha.Empty() ? nullptr : alpha.Row(y, w, buffer);
        for (int x0 = 0; x0 < w; x0 += 32) {
            const int n = std::min(32, w - x0);
            l_uint32 word = n == 32 ? 0 : (0xffffffffu >> n); // past the right edge: border
            if (row)
                for (int i = 0; i < n; ++i)
                    if (row[x0 + i] == 0)
                        word |= 0x80000000u >> i;
            line[x0 / 32] = word;
        }
    }
    return pix;
}

// pix |= pix shifted by dx columns and dy rows (the pixel at (x, y) takes
// the value from (x + dx, y + dy)); `scratch` has pix's size.
bool OrShifted(PIX* pix, PIX* scratch, int dx, int dy)
{
    if (pixCopy(scratch, pix) != scratch)
        return false;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    if (dx >= w || dy >= h)
        return true;
    return pixRasterop(pix, 0, 0, w - dx, h - dy, PIX_SRC | PIX_DST, scratch, dx, dy) == 0;
}

// The pixels of one direction spread over n = 2r + 1 positions centred on
// each: runs of doubling length, the last one cut to size, then the whole
// moved back by r.  Outside the picture counts as off.
bool SpreadAlong(PIX* pix, PIX* scratch, int r, bool across)
{
    if (r <= 0)
        return true;
    const int n = 2 * r + 1;
    int covered = 1;
    while (covered < n) {
        const int step = std::min(covered, n - covered);
        if (!OrShifted(pix, scratch, across ? step : 0, across ? 0 : step))
            return false;
        covered += step;
    }
    // The value at x is now the union over [x, x + 2r]; it belongs at x + r.
    if (pixCopy(scratch, pix) != scratch)
        return false;
    pixClearAll(pix);
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const int dx = across ? r : 0, dy = across ? 0 : r;
    if (dx >= w || dy >= h)
        return true;
    return pixRasterop(pix, dx, dy, w - dx, h - dy, PIX_SRC, scratch, 0, 0) == 0;
}

// Binary dilation by the brick of width 2rx + 1 and height 2ry + 1 centred
// on each pixel (what pixDilateBrick does with those sizes), in a number of
// passes that grows with the logarithm of the brick instead of its size.
bool Spread(PIX* pix, int rx, int ry)
{
    PixPtr scratch(pixCreateTemplate(pix));
    return scratch && SpreadAlong(pix, scratch.get(), rx, true) && SpreadAlong(pix, scratch.get(), ry, false);
}

Gray8Image GrayCopy(const Part& part)
{
    const int w = part.GetWidth(), h = part.GetHeight();
    Gray8Image out = MakeImage<Gray8Image>(w, h);
    const ByteRows rows(part);
    std::vector<unsigned char> buffer;
    for (int y = 0; y < h; ++y)
        std::memcpy(RawData(out) + std::size_t(y) * w, rows.Row(y, w, buffer), std::size_t(w));
    return out;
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

    // Without a change of resolution the parts' own bytes are read directly;
    // with one, sampled 8-bit pictures of them.
    float sx = 0, sy = 0;
    const bool scale = !IsZeroResolution(resolution);
    PixPtr U, A;
    if (scale) {
        Dimension pixels = target.State()->GetSize() * (*resolution);
        pixels.Round();
        const double px = pixels.GetHorizontal().GetValue(), py = pixels.GetVertical().GetValue();
        if (!(px >= 1) || !(py >= 1) || !std::isfinite(px) || !std::isfinite(py))
            throw ImageError(ImageError::kGeneral, "ChokeBackingWhite: the target size is empty");
        CheckImageSize(static_cast<std::int64_t>(px), static_cast<std::int64_t>(py));
        sx = static_cast<float>(px) / static_cast<float>(w);
        sy = static_cast<float>(py) / static_cast<float>(hgt);
        U = ToPix8(*under);
        if (!U)
            return -1;
        if (alphaPart) {
            A = ToPix8(*alphaPart);
            if (!A)
                return -1;
            A.reset(pixScaleBySampling(A.get(), sx, sy));
            if (!A)
                return -1;
        }
        U.reset(pixScaleBySampling(U.get(), sx, sy));
        if (!U)
            return -1;
        w = pixGetWidth(U.get());
        hgt = pixGetHeight(U.get());
        if (A && (pixGetWidth(A.get()) != w || pixGetHeight(A.get()) != hgt))
            return -1;
    }
    const ByteRows underRows = scale ? ByteRows(U.get()) : ByteRows(*under);
    const ByteRows alphaRows = A ? ByteRows(A.get()) : alphaPart ? ByteRows(*alphaPart) : ByteRows();

    // Transparent pixels (alpha 0) and the outside of the image spread by the
    // brick of width 2X + 1 and height 2Y + 1 centred on each pixel; the
    // underbase is kept where they do not reach.  The outside is a border at
    // least as wide as the brick's reach, rounded to whole words.
    const int X = 2 * chokeX + 1, Y = 2 * chokeY + 1;
    const int B = (std::max(X, Y) + 31) / 32 * 32;
    PixPtr D(TransparencyMask(alphaRows, w, hgt, B));
    if (!D || !Spread(D.get(), X, Y))
        return -1;

    Gray8Image result = MakeImage<Gray8Image>(w, hgt);
    {
        const l_int32 dwpl = pixGetWpl(D.get());
        const l_uint32* dd = pixGetData(D.get());
        unsigned char* out = RawData(result);
        std::vector<unsigned char> buffer;
        for (int y = 0; y < hgt; ++y) {
            const l_uint32* dline = dd + std::size_t(y + B) * dwpl + B / 32;
            const unsigned char* urow = underRows.Row(y, w, buffer);
            unsigned char* row = out + std::size_t(y) * w;
            for (int x0 = 0; x0 < w; x0 += 32) {
                const l_uint32 word = dline[x0 / 32];
                const int n = std::min(32, w - x0);
                if (word == 0) {
                    std::memcpy(row + x0, urow + x0, std::size_t(n));
                } else if (word == 0xffffffffu) {
                    std::memset(row + x0, 0, std::size_t(n));
                } else {
                    for (int i = 0; i < n; ++i)
                        row[x0 + i] = (word >> (31 - i)) & 1 ? 0 : urow[x0 + i];
                }
            }
        }
    }

    if (const Part* highlight = target.SourcePart(Part::Highlight)) {
        if (highlight->HasPixels()) {
            PixPtr H;
            if (scale) {
                H = ToPix8(*highlight);
                if (H)
                    H.reset(pixScaleBySampling(H.get(), sx, sy));
                if (!H)
                    return -1;
            }
            const ByteRows highlightRows = H ? ByteRows(H.get()) : ByteRows(*highlight);
            const int hw = std::min(w, highlightRows.Width()), hh = std::min(hgt, highlightRows.Height());
            unsigned char* out = RawData(result);
            std::vector<unsigned char> buffer;
            for (int y = 0; y < hh; ++y) {
                const unsigned char* hrow = highlightRows.Row(y, hw, buffer);
                unsigned char* row = out + std::size_t(y) * w;
                for (int x = 0; x < hw; ++x)
                    row[x] |= hrow[x];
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
    if (alphaPart) {
        std::shared_ptr<Part> newAlpha = target.NewPart(Part::Alpha, alphaPart);
        if (A)
            newAlpha->GetPixels() = FromPix8(A.get());
        else if (alphaPart->GetPixelType() == kGray8)
            newAlpha->GetPixels() = alphaPart->GetPixels(); // a plain copy, no zero fill first
        else
            newAlpha->GetPixels() = GrayCopy(*alphaPart);
        (*newAlpha)["PixWidth"] = w;
        (*newAlpha)["PixHeight"] = hgt;
        (*newAlpha)["Size"].SetDimension(size);
        if (scale)
            (*newAlpha)["Resolution"].SetDimension(*resolution);
    }
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook
