// Placing a Feedwell job's image and checking its printer's ink set.
#include "pipeline/position.h"

#include <algorithm>

#include "config/inkset.h"
#include "config/profile.h"
#include "image/image.h"
#include "job_log.h"
#include "printers/printer_info.h"
#include "printjob/print_job.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

using PipelineDetail::JobLog;

namespace {

using Units::kInch;

} // namespace

// Fits an image to a job's placement and settles the profiles the job prints with, in both cases
// by rewriting the job's settings in place. Placement reads Position and OutputSize as the box and
// leaves the image's own rectangle in them, so a later call starts from that result. The ink set
// check records the printer on the job, turns resolution and passes into quality names, and looks
// up profiles and curves by those names. The layers are built last, from the finished settings.
void PositionOnPlacementBox(ZentroJobSettings& s, const Dimension& imageSize, int32_t positioning)
{
    const double imageW = imageSize.GetHorizontalValue(kInch), imageH = imageSize.GetVerticalValue(kInch);
    switch (positioning) {
    case QVHFConfig::Fit:
    case QVHFConfig::FitTop: {
        const double boxW = s.OutputSize.GetHorizontalValue(kInch), boxH = s.OutputSize.GetVerticalValue(kInch);
        // A zero image side gives ratio 0 instead of a division by zero, and the output size then
        // becomes 0 by 0.
        const double rx = imageW > 0 ? boxW / imageW : 0.0, ry = imageH > 0 ? boxH / imageH : 0.0;
        // The smaller ratio keeps the whole image inside the box. A 10 x 5 inch image in a 12 x 12
        // box has ratios 1.2 and 2.4, so it becomes 12 x 6 with dy = 3, or dy = 0 for FitTop.
        const double ratio = rx <= ry ? rx : ry;
        const double w = imageW * ratio, h = imageH * ratio;
        double dx = (boxW - w) / 2.0, dy = (boxH - h) / 2.0;
        if (positioning == QVHFConfig::FitTop)
            dy = 0.0;
        s.Position.Set(s.Position.GetHorizontalValue(kInch) + dx, s.Position.GetVerticalValue(kInch) + dy, kInch);
        s.OutputSize.Set(w, h, kInch);
        break;
    }
    case QVHFConfig::TopNoScale:
        // Centres on the platen's width and ignores the box: a 10 inch image on a 16 inch platen
        // starts at X = 3. The vertical position stays as it was, and X turns negative when the
        // image is wider than the platen.
        s.Position.SetX(s.PlatenSize.GetHorizontalValue(kInch) / 2.0 - imageW / 2.0, kInch);
        s.OutputSize.Set(imageW, imageH, kInch);
        break;
    default:
        // "Bad positioning value": the image keeps its size where it is.
        s.OutputSize.Set(imageW, imageH, kInch);
        break;
    }
}

void PositionJobImage(PrintJob& job, Image::ImageAPI& image, int32_t positioning)
{
    const auto state = image.GetImage(Image::kLastState);
    if (!state)
        return;
    PositionOnPlacementBox(job.GetSettings(), state->GetSize(), positioning);
}

std::string QualityName(const ZentroModelInfo& model, const ZentroJobSettings& s, bool white)
{
    const auto& list = white ? model.GetWhiteResolutions() : model.GetColorResolutions();
    const Dimension& resolution = white ? s.UnderbaseResolution : s.Resolution;
    const uint32_t passes = white ? s.UnderbasePasses : s.ColorPasses;
    // Several qualities share a resolution and differ by their passes: the
    // passes tell them apart where they can.
    if (const ZentroModelInfo::Resolution* exact = ZentroModelInfo::FindResolution(list, resolution, passes))
        return exact->Name;
    // Without an exact match on passes, the first entry with the same resolution wins, so the
    // order of the list matters here.
    for (const auto& q : list)
        if (q.Value == resolution)
            return q.Name;
    return std::string();
}

bool CheckJobInkSet(PrintJob& job, const PrinterDirectory::EntryPtr& printer)
{
    PrintJob::Impl& impl = job.GetJobImpl();
    ZentroJobSettings& s = impl.settings;
    impl.printer = printer;
    impl.printerID = printer ? printer->GetID() : std::string();

    // The cast yields null both for a null printer and for an entry of another type, and both end
    // as "no inkset" below. The job has already taken over the printer and its ID by then.
    auto* info = dynamic_cast<Printer::Info*>(printer.get());
    const Printer::InkSetPtr inkSet = info ? info->GetInkSet() : Printer::InkSetPtr();
    if (!inkSet) {
        JobLog(&job, 3, "This printer does not have an inkset.", LogInfo::Map(), true);
        return false;
    }

    std::string colorQuality, whiteQuality;
    // With a single set there is nothing to choose between, so the quality names stay empty and
    // the model is not looked up.
    if (inkSet->GetSets().size() > 1) {
        const auto services = PrinterServices::Get();
        std::shared_ptr<const ZentroModelInfo> model = info ? info->GetModelInfo() : nullptr;
        if (!model && services)
            model = services->GetModelInfo(*printer);
        if (model) {
            colorQuality = QualityName(*model, s, false);
            whiteQuality = QualityName(*model, s, true);
        }
    }

    bool ok = true;
    // A missing or unusable profile fails the whole check, while a missing curve only leaves the
    // earlier curve path in place. A failure does not stop the second call, so paths found by
    // either call remain in the settings even when the check returns false.
    const auto take = [&](int role, const std::string& quality, std::string& profilePath, std::string& curvePath) {
        const Printer::InkSet::CurveAndProfile pair =
            inkSet->GetProfileAndCurve(Printer::InkSet::Selector(std::string(), quality), role, s.GenerateUnderbase);
        const Color::ProfilePtr& profile = pair.second;
        if (profile && profile->IsUsable())
            profilePath = profile->GetSource();
        else
            ok = false;
        if (pair.first)
            curvePath = pair.first->GetSource();
    };
    take(s.GenerateUnderbase ? Printer::InkSet::kDark : Printer::InkSet::kLight, colorQuality, s.ColorICCProfile,
         s.ColorLinearization);
    if (s.GenerateUnderbase)
        take(Printer::InkSet::kUnderbase, whiteQuality, s.UnderbaseICCProfile, s.UnderbaseLinearization);
    if (!ok) {
        JobLog(&job, 3, "This inkset does not have a destination profile, so you can not print non-CMYK files.",
               LogInfo::Map(), true);
        return false;
    }
    impl.SetLayers(LayersFromSettings(s));
    return true;
}

} // namespace Velbrook
