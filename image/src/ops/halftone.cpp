// CreateHalftone and EstimateInk: screening of the print class's parts into
// drop bitmaps, and the ink-coverage records.
//
// Unlike the other operations these two change the parts of the current
// state in place (halftone planes, screening scale and depth, "InkCoverage"
// and, under an Alpha part, the Underbase pixels) and make no new state.
//
// Transparency: ink under transparent pixels is removed before screening
// (every channel value v becomes v x a / 255, a the Alpha value; no ink where
// a is 0). An rgb8 Color part is inverted first when an Alpha part is
// present (and then screened as ink).
#include "image/halftone.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include <vector>

#include <boost/filesystem/path.hpp>

#include "image_log.h"
#include "part_keys.h"

namespace Velbrook {
namespace Image {

namespace {


void InvertRgb(PixelImage& pixels) {
    unsigned char* p = PixelData(pixels);
    const std::size_t n = static_cast<std::size_t>(PixelWidth(pixels)) * static_cast<std::size_t>(PixelHeight(pixels)) * 3;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(255 - p[i]);
}

// Screens `pixels` into the part's planes and records the coverage.
void ScreenInto(Part& part, const PixelImage& pixels, std::int32_t scale, std::int32_t bits,
                const boost::filesystem::path& dataFolder) {
    part.SetScreeningScale(scale);
    part.SetHalftoneDepth(bits);
    std::vector<DotCounts> counts;
    ScreenImage(pixels, part.GetHalftonePlanes(), scale, bits, counts, dataFolder);
    LogInfo::Item::IntList coverage;
    coverage.reserve(counts.size() * 4);
    for (const DotCounts& c : counts) {
        coverage.push_back(static_cast<std::int64_t>(c.Level0));
        coverage.push_back(static_cast<std::int64_t>(c.Level1));
        coverage.push_back(static_cast<std::int64_t>(c.Level2));
        coverage.push_back(static_cast<std::int64_t>(c.Level3));
    }
    part[kInkCoverage] = coverage;
}

} // namespace

std::int32_t ImageOperations::CreateHalftone(std::int32_t screeningScale, std::int32_t halftoneDepth,
                                             std::int32_t partMask) {
    ImageAPI& doc = *GetDocument();
    const std::shared_ptr<Image> state = doc.GetImage(doc.GetCurrentId());
    if (!state)
        return 0;
    const std::shared_ptr<Class> print = state->GetClass(Class::Print);
    if (!print)
        return 0;
    const std::shared_ptr<Part> color = print->GetPart(Part::Color);
    const std::shared_ptr<Part> alpha = print->GetPart(Part::Alpha);
    const std::shared_ptr<Part> underbase = print->GetPart(Part::Underbase);
    const std::shared_ptr<Part> highlight = print->GetPart(Part::Highlight);
    const boost::filesystem::path dataFolder(NarrowPath(doc.mDataFolder));
    // A scale of 0 means 1, as in the part's own field.
    const std::int32_t scale = screeningScale == 0 ? 1 : screeningScale;
    const std::string fileName = NarrowPath(state->GetFilename());

    const char* failure = "Error: File %[image] failed to halftone: %[reason]";
    try {
        if ((partMask & Part::Color) && color) {
            PixelImage copy = color->GetPixels();
            if (alpha) {
                if (copy.index() == kRgb8)
                    InvertRgb(copy);
                ApplyAlphaMask(alpha->GetPixels(), copy, 0);
            }
            ScreenInto(*color, copy, scale, halftoneDepth, dataFolder);
        }
        if ((partMask & Part::Highlight) && highlight) {
            PixelImage copy = highlight->GetPixels();
            if (alpha)
                ApplyAlphaMask(alpha->GetPixels(), copy, 0);
            ScreenInto(*highlight, copy, scale, halftoneDepth, dataFolder);
        }
        if ((partMask & Part::Underbase) && underbase) {
            failure = "Error: File %[image] backing white failed to halftone: %[reason]";
            if (alpha)
                ApplyAlphaMask(alpha->GetPixels(), underbase->GetPixels(), 0);
            const PixelImage copy = underbase->GetPixels();
            ScreenInto(*underbase, copy, scale, halftoneDepth, dataFolder);
        }
    } catch (const ImageError& e) {
        detail::Log(VLF_LEVEL_ERROR, failure, {{"image", fileName}, {"reason", e.what()}});
        return 0;
    }
    return doc.GetCurrentId();
}

std::int32_t ImageOperations::EstimateInk(std::int32_t classKind, std::int32_t, std::int32_t,
                                          std::int32_t partMask) {
    ImageAPI& doc = *GetDocument();
    const std::shared_ptr<Image> state = doc.GetImage(doc.GetCurrentId());
    if (!state)
        return 0;
    const std::shared_ptr<Class> cls = state->GetClass(classKind);
    if (!cls)
        return 0;
    const std::shared_ptr<Part> color = cls->GetPart(Part::Color);
    const std::shared_ptr<Part> alpha = cls->GetPart(Part::Alpha);
    const std::shared_ptr<Part> underbase = cls->GetPart(Part::Underbase);
    if ((partMask & Part::Color) && color)
        (*color)[kInkCoverage] = LogInfo::Item::IntList();
    if ((partMask & Part::Underbase) && underbase) {
        if (alpha)
            ApplyAlphaMask(alpha->GetPixels(), underbase->GetPixels(), 0);
        (*underbase)[kInkCoverage] = LogInfo::Item::IntList();
    }
    return doc.GetCurrentId();
}

} // namespace Image
} // namespace Velbrook
