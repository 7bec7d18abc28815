// The ink a layer takes, from the halftone counts of its parts.
#include <cmath>

#include "image/image.h"
#include "job_log.h"
#include "same_resolution.h"
#include "pipeline/layer_output.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

using PipelineDetail::JobLog;

namespace {

using Units::kDpi;
// Each channel has four counts, for levels 0 to 3, stored one channel after another. A
// four-channel part therefore needs a list of 16.
constexpr std::size_t kLevels = 4;

using PipelineDetail::SameResolution;

// The channel count picks the inks; whitePart matters only for a single channel. The lists are
// function-local statics, so the returned reference stays valid. Any other count, 0 and 2
// included, gives the empty list, which makes CountLayerInk skip the part.
const std::vector<InkUsage::Key>& Names(int channels, bool whitePart)
{
    static const std::vector<InkUsage::Key> white{InkUsage::WhiteKey()};
    static const std::vector<InkUsage::Key> black{InkUsage::BlackKey()};
    static const std::vector<InkUsage::Key> rgb{InkUsage::Key("Red"), InkUsage::Key("Green"), InkUsage::Key("Blue")};
    static const std::vector<InkUsage::Key> cmyk{InkUsage::CyanKey(), InkUsage::MagentaKey(), InkUsage::YellowKey(),
                                                 InkUsage::BlackKey()};
    static const std::vector<InkUsage::Key> none;
    switch (channels) {
    case 1: return whitePart ? white : black;
    case 3: return rgb;
    case 4: return cmyk;
    default: return none;
    }
}

// Halftone planes take precedence over pixels. A part with neither gives 0, for which Names has no
// inks.
int ChannelsOf(const Image::Part& part)
{
    if (!part.GetHalftonePlanes().empty())
        return int(part.GetHalftonePlanes().size());
    return part.HasPixels() ? Image::ChannelCount(part.GetPixels()) : 0;
}

} // namespace

// Adds one layer to the job's running usage: entries in Counts grow from call to call and Colors
// gets longer. Without a model or a print class in the last state, nothing changes.
void CountLayerInk(PrintJob& job, Image::ImageAPI& document)
{
    const auto model = job.GetJobImpl().model;
    auto state = document.GetImage(Image::kLastState);
    auto cls = state ? state->GetClass(Image::Class::Print) : nullptr;
    if (!model || !cls)
        return;
    const ZentroJobSettings& s = job.GetSettings();
    InkUsage::JobUsage& usage = job.GetJobImpl().inkUsage;
    // Jobs of an ink-usage test series keep the count in detail.
    InkUsageDetail* detail = s.m_bRunInkUsageTests ? job.GetJobImpl().inkUsageDetail.get() : nullptr;

    for (int32_t kind : {int32_t(Image::Part::Color), int32_t(Image::Part::Underbase), int32_t(Image::Part::Highlight)}) {
        const auto part = cls->GetPart(kind);
        if (!part)
            continue;
        const int channels = ChannelsOf(*part);
        // The white settings and tables apply only to an underbase of one channel. An underbase
        // with more channels is counted with the color ones.
        const bool white = kind == Image::Part::Underbase && channels == 1;
        const auto& names = Names(channels, kind != Image::Part::Color);
        if (names.empty())
            continue;
        const uint32_t dotSize = white ? s.UnderbaseDotSize : s.DotSize;
        const Dimension& resolution = white ? s.UnderbaseResolution : s.Resolution;

        const auto& resolutions = white ? model->GetWhiteResolutions() : model->GetColorResolutions();
        const ZentroModelInfo::Resolution* resEntry = nullptr;
        // The first match wins. The pointer refers into the list held by resolutions, which lives
        // until the end of this loop pass.
        for (const auto& r : resolutions)
            if (SameResolution(r.Value, resolution)) {
                resEntry = &r;
                break;
            }
        const auto& dots = white ? model->GetUnderbaseDotSizes() : model->GetColorDotSizes();
        const ZentroModelInfo::DotSize* dotEntry = nullptr;
        for (const auto& d : dots)
            if (d.Code == int32_t(dotSize)) {
                dotEntry = &d;
                break;
            }
        if (!resEntry || !dotEntry) {
            // No model entry to take multipliers and ink amounts from.
            JobLog(&job, 4, white ? "No ink amounts for the underbase's quality and dot size"
                                  : "No ink amounts for the layer's quality and dot size");
            continue;
        }
        const std::vector<double> ink = white ? model->GetWhiteInkPerLevel(resEntry->Name, dotEntry->Name)
                                              : model->GetColorInkPerLevel(resEntry->Name, dotEntry->Name);
        // Filled before the counts are checked, so the detail has its tables even when the part
        // carries no usable counts. A later part of the same group replaces them.
        if (detail) {
            (white ? detail->whiteInkPerLevel : detail->colorInkPerLevel) = ink;
            (white ? detail->whiteMultipliers : detail->colorMultipliers) = dotEntry->Multipliers;
        }

        std::vector<int64_t> counts;
        // The exact size is what keeps the index c * kLevels + k below in range: for four channels
        // the last one read is 3 * 4 + 3 = 15.
        if (!part->TryGetIntList("InkCoverage", counts) || counts.size() != std::size_t(channels) * kLevels)
            continue;
        const double dropVolume = white ? model->GetWhiteDropVolume() : model->GetColorDropVolume();
        for (int c = 0; c < channels; ++c) {
            const InkUsage::Key& name = names[std::size_t(c)];
            // Colors is a list with repeats, not a set: every counted layer enters its inks again,
            // and white goes in twice. A reader that sums over it must skip the repeats, as
            // AppendRow does.
            usage.Colors.push_back(name);
            if (white)
                usage.Colors.push_back(name);
            if (detail)
                for (std::size_t k = 0; k < kLevels; ++k)
                    detail->levelCounts[name][k] = counts[std::size_t(c) * kLevels + k];
            InkUsage::JobUsage::Usage& entry = usage.Counts[name];
            for (std::size_t k = 0; k < kLevels; ++k) {
                const int64_t count = counts[std::size_t(c) * kLevels + k];
                // Levels beyond the end of either table count as zero and add no drops.
                const int64_t multiplier = k < dotEntry->Multipliers.size() ? dotEntry->Multipliers[k] : 0;
                const double perLevel = k < ink.size() ? ink[k] : 0.0;
                const double add = double(count * multiplier) * perLevel;
                // The sum is cut to a whole number at each level: with 10 drops so far, a count of
                // 5, multiplier 1 and 0.5 per level, 12.5 becomes 12. A negative amount adds
                // nothing, so the total can't shrink.
                entry.Drops = uint64_t(double(entry.Drops) + (add > 0 ? add : 0.0));
            }
            // Worked out anew from the whole drop total, not added to, so earlier layers aren't
            // counted twice.
            entry.MilliLiters = double(entry.Drops) * dropVolume;
        }
    }
    // Copies the running totals as they stand after this layer, including what earlier layers
    // added.
    if (detail) {
        detail->colors = usage.Colors;
        detail->usage = usage.Counts;
    }
}

} // namespace Velbrook
