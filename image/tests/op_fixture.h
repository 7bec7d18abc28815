// Small documents with known pixels for the operation tests.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OpTest {

using namespace Velbrook;
using namespace Velbrook::Image;

inline Dimension Inches(double h, double v) { return Dimension(h, v, Quantity::QUnit(Quantity::Inch)); }
inline Dimension Dpi(double h, double v) { return Dimension(h, v, Quantity::QUnit::DotsPerInch); }

// A part of `type` and size whose channel c of pixel (x, y) is value(x, y, c).
inline std::shared_ptr<Part> MakePart(std::int32_t kind, PixelType type, int w, int h,
                                      const std::function<int(int, int, int)>& value)
{
    // The part is built empty and then allocated with an explicit pixel type. The sized
    // constructor would choose the type from kind and samples, and it gives kCmyk32 no pixels.
    auto part = std::make_shared<Part>();
    part->SetKind(kind);
    Allocate(part->GetPixels(), type, w, h);
    const int ch = ChannelCount(part->GetPixels());
    unsigned char* data = PixelData(part->GetPixels());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                // Counts samples, not bytes, in tightly packed rows. With w = 4 and 3 channels,
                // channel 1 of pixel (1, 2) is sample (2 * 4 + 1) * 3 + 1 = 28.
                const std::size_t i = (std::size_t(y) * w + x) * ch + c;
                // This type holds 32 bits per sample, so the buffer is viewed as uint32 and the
                // same index fits. The other types keep just the low 8 bits of the value.
                if (type == kCmyk32)
                    reinterpret_cast<std::uint32_t*>(data)[i] = std::uint32_t(value(x, y, c));
                else
                    data[i] = static_cast<unsigned char>(value(x, y, c));
            }
    (*part)["PixWidth"] = w;
    (*part)["PixHeight"] = h;
    return part;
}

// Reads back what MakePart wrote, with the same packed index. Coordinates are not checked, so they
// must lie inside the image.
inline int Pixel(const Part& part, int x, int y, int c)
{
    const PixelImage& px = part.GetPixels();
    const int ch = ChannelCount(px);
    const std::size_t i = (std::size_t(y) * PixelWidth(px) + x) * ch + c;
    if (px.index() == kCmyk32)
        return int(reinterpret_cast<const std::uint32_t*>(PixelData(px))[i]);
    return PixelData(px)[i];
}

// Sets "Size" and "Resolution" of a holder from its pixel size and a dpi.
inline void Stamp(Metadata& m, int w, int h, double dpi)
{
    m["Size"].SetDimension(Inches(w / dpi, h / dpi));
    m["Resolution"].SetDimension(Dpi(dpi, dpi));
    m["PixWidth"] = w;
    m["PixHeight"] = h;
}

// Parts of a class by bits: 1 Color, 2 Underbase, 4 Alpha, 32 Highlight.
inline std::shared_ptr<Class> MakeClass(std::int32_t kind, PixelType colorType, int w, int h, double dpi,
                                        std::int32_t parts = Part::Color)
{
    auto cls = std::make_shared<Class>(kind);
    Stamp(*cls, w, h, dpi);
    // The mask keeps the gradient within a byte: pixel (10, 20), channel 2 gives 70 + 260 + 100 =
    // 430, stored as 174.
    auto gradient = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) & 255; };
    if (parts & Part::Color)
        cls->SetPart(Part::Color, MakePart(Part::Color, colorType, w, h, gradient), 0);
    // The value falls from 200 by one per column and would wrap below zero beyond column 200, so
    // tests that expect a plain ramp need narrower images.
    if (parts & Part::Underbase)
        cls->SetPart(Part::Underbase, MakePart(Part::Underbase, kGray8, w, h, [](int x, int, int) { return 200 - x; }), 0);
    if (parts & Part::Alpha)
        cls->SetPart(Part::Alpha, MakePart(Part::Alpha, kGray8, w, h, [](int x, int y, int) { return (x + y) % 2 ? 255 : 0; }), 0);
    if (parts & Part::Highlight)
        cls->SetPart(Part::Highlight, MakePart(Part::Highlight, kGray8, w, h, [](int, int y, int) { return 10 + y; }), 0);
    // Parts that were not requested come back null and are skipped. The others get the same size
    // and resolution as the class.
    for (std::int32_t k : {1, 2, 4, 32})
        if (auto p = cls->GetPart(k))
            Stamp(*p, w, h, dpi);
    return cls;
}

// A document whose first state holds a Print class (and optionally the
// other two classes at a lower resolution).
inline void Fill(ImageAPI& doc, PixelType colorType, int w, int h, double dpi, std::int32_t parts = Part::Color,
                 bool allClasses = false)
{
    doc.PushClass(MakeClass(Class::Print, colorType, w, h, dpi, parts));
    if (allClasses) {
        auto state = doc.GetImage(doc.GetCurrentId());
        // Scaling the dpi by 4 / w keeps the printed width: 400 pixels at 300 dpi and 4 pixels at
        // 3 dpi are both 4/3 inch. The preview does the same with 8.
        auto thumb = MakeClass(Class::Thumbnail, kRgb8, 4, 3, dpi * 4 / w);
        auto preview = MakeClass(Class::Preview, kRgb8, 8, 6, dpi * 8 / w, parts & ~Part::Highlight);
        // Both classes take the state's id first, because SetClass with 0 sets the state to the
        // highest id among its classes. The state therefore keeps its number.
        thumb->SetStateId(state->GetId(), 0);
        preview->SetStateId(state->GetId(), 0);
        state->SetClass(Class::Thumbnail, thumb, 0);
        state->SetClass(Class::Preview, preview, 0);
    }
}

inline std::vector<std::int32_t> StateIds(const ImageAPI& doc)
{
    std::vector<std::int32_t> ids;
    for (const auto& s : doc.GetImages())
        ids.push_back(s->GetId());
    return ids;
}

} // namespace OpTest
