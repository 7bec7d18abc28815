// Writing one layer of a print job as a layer file.
#include "pipeline/print_file_writer.h"

#include <cmath>

#include "image/headimage.h"
#include "image/image.h"
#include "job_log.h"

namespace Velbrook {

using PipelineDetail::JobLog;

// Saves one layer of a job to a print file, with a mask that tells the save which parts of the
// image to include. The mask and the log text are chosen together, from the requested layer and
// from whether white and highlight parts exist. Saving attaches the job's settings, narrows the
// document to its last state, stamps scale and halftone depth on the parts concerned, and fills
// the options before the file is written. A layer outside the three known ones gets mask 0 and no
// message.
int32_t PrintFileMask(int32_t layer, bool hasWhite, bool hasHighlight, const char** message)
{
    const char* text = nullptr;
    int32_t mask = 0;
    switch (layer) {
    case PrintJob::White:
        mask = 18;
        text = "Writing underbase";
        break;
    case PrintJob::Color:
        // The combined masks are the bitwise union of the single ones: 17 | 18 = 19, 17 | 288 =
        // 305, and all three give 307. A change to one single mask has to be carried into these.
        if (hasHighlight && hasWhite) {
            mask = 307;
            text = "Writing highlight, color, and underbase";
        } else if (hasHighlight) {
            mask = 305;
            text = "Writing highlight and color";
        } else if (hasWhite) {
            mask = 19;
            text = "Writing color and underbase";
        } else {
            mask = 17;
            text = "Writing color";
        }
        break;
    case PrintJob::Highlight:
        mask = 288;
        text = "Writing highlight";
        break;
    default:
        break;
    }
    if (message)
        *message = text;
    return mask;
}

namespace {

// The printing resolution over the part's own, per axis, rounded half up;
// 1 where the part has no resolution.
int32_t HorizontalFactor(const Image::Part& part, const Dimension& printing)
{
    Dimension own;
    if (!part.TryGetDimension("Resolution", own))
        return 1;
    const double ownDpi = own.GetHorizontalValue(Quantity::QUnit::DotsPerInch);
    // Written as a negated comparison so that a NaN resolution also ends up with factor 1.
    if (!(ownDpi > 0))
        return 1;
    const double factor = printing.GetHorizontalValue(Quantity::QUnit::DotsPerInch) / ownDpi;
    // Printing at 1500 dpi over a 600 dpi part gives 2.5 and so 3, while 1440 over 600 gives 2.4
    // and so 2. The lower limit matters when the part is finer than the printer: 300 over 1200
    // would round to 0.
    return std::max<int32_t>(1, int32_t(factor + 0.5));
}

void Stamp(Image::Part& part, int32_t factor, int32_t bits)
{
    part.SetScreeningScale(factor);
    part.SetHalftoneDepth(bits);
}

} // namespace

bool SavePrintFile(PrintJob& job, const SavePrintFileArgs& args)
{
    if (!args.image)
        return false;
    Image::ImageAPI& doc = *args.image;
    const ZentroJobSettings& settings = job.GetSettings();
    doc.mExtras["PrintSettings"] = Image::MakePrintSettingsExtra(settings);
    if (args.worker)
        args.worker->SetText("Saving print file");

    // Comes before the lookup, so the parts fetched and stamped below belong to the state that is
    // left.
    doc.DiscardEarlierImages();
    auto state = doc.GetImage(Image::kLastState);
    auto print = state ? state->GetClass(Image::Class::Print) : nullptr;
    if (!print)
        return false;
    auto color = print->GetPart(Image::Part::Color);
    auto white = print->GetPart(Image::Part::Underbase);
    auto highlight = print->GetPart(Image::Part::Highlight);

    Metadata options = args.options;
    const char* message = nullptr;
    const int32_t mask = PrintFileMask(args.layer, bool(white), bool(highlight), &message);
    std::shared_ptr<Image::Part> chosen;
    switch (args.layer) {
    case PrintJob::White: chosen = white; break;
    case PrintJob::Color:
        chosen = color;
        if (white)
            SetMetadataString(options, "interleavebgwhite", "true");
        break;
    case PrintJob::Highlight: chosen = highlight; break;
    default: break;
    }
    if (message)
        JobLog(&job, 6, message);

    if (chosen) {
        const int32_t factor = HorizontalFactor(*chosen, args.resolution);
        Stamp(*chosen, factor, settings.HalftoneDepth);
        // The color file can carry the other two parts as well, so they get the factor worked out
        // from the color part, not one from their own resolution.
        if (args.layer == PrintJob::Color) {
            if (highlight)
                Stamp(*highlight, factor, settings.HalftoneDepth);
            if (white)
                Stamp(*white, factor, settings.HalftoneDepth);
        }
    }

    const PrintJob::Impl& impl = job.GetJobImpl();
    // The white curve is named only when there is a path for it, whereas the other option is set
    // even from an empty path.
    if (!impl.pipelinePath2.empty())
        SetMetadataString(options, "white_linearization_file", Image::NarrowPath(impl.pipelinePath2).c_str());
    SetMetadataString(options, "linearization_file", Image::NarrowPath(impl.pipelinePath1).c_str());
    if (white && highlight)
        SetMetadataString(options, "interleavefgwhite", "false");

    // File names are bytes here: the narrow path is the path itself.
    return doc.Save(args.path, options, Image::Class::Print, mask);
}

} // namespace Velbrook
