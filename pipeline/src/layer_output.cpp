// The layer output stages: "Resampler", "Saver" (layer file, TIFF copies,
// ink count) and "Printer".
#include "pipeline/layer_output.h"

#include <Magick++.h>

#include <boost/filesystem.hpp>

#include "core/private_temp_folder.h"
#include "image/image.h"
#include "image/img_progress.h"
#include "image/operations.h"
#include "job_log.h"
#include "same_resolution.h"
#include "pipeline/print_file_writer.h"
#include "pipeline/printer_data.h"
#include "pipeline/printer_handoff.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using PipelineDetail::JobLog;
using PipelineDetail::JobLog1;
using Result = Queue::Job::Result;

namespace {

using Units::kDpi;

using PipelineDetail::SameResolution;

// A fresh image progress of the document as an unweighted child of the stage.
void AttachImageProgress(Image::ImageAPI& document, Progress::Worker& stage)
{
    document.NewProgress();
    if (document.mProgress)
        stage.AddChild(document.mProgress, Progress::Info::ALL);
}

std::shared_ptr<Image::Class> LatestPrintClass(Image::ImageAPI& document)
{
    auto state = document.GetImage(Image::kLastState);
    return state ? state->GetClass(Image::Class::Print) : nullptr;
}

// The layer's print worker: that of the first layer whose image worker is
// this call's image worker, else the image worker itself.
std::shared_ptr<Progress::Worker> PrintWorkerOf(PrintJob& job, const std::shared_ptr<Progress::Worker>& imageWorker)
{
    for (const auto& entry : job.GetImageWorkers())
        if (entry.second == imageWorker) {
            const auto it = job.GetPrintWorkers().find(entry.first);
            if (it != job.GetPrintWorkers().end() && it->second)
                return it->second;
        }
    return imageWorker;
}

Result Resample(PrintJob& job, LayerOutputArgs& a)
{
    auto stage = a.stages->Take("Resampler");
    Image::ImageAPI& document = *a.image;
    AttachImageProgress(document, *stage);
    if (a.imageWorker)
        a.imageWorker->SetText("Scaling image");
    auto state = document.GetImage(Image::kLastState);
    const Dimension current = state ? state->GetResolution() : Dimension();
    if (SameResolution(current, a.targetResolution)) {
        stage->SetFinished(true);
    } else {
        if (job.CheckPause())
            return Queue::Job::Canceled;
        stage->StartTiming();
        // Only the print class: the preview stays a preview (the dispatcher
        // answers a state id, so a preview resampled on "more than 1" would
        // be blown up to the printing resolution and written into the layer
        // file at that size).
        const int32_t r =
            Image::DoOperation(document, Image::Class::Print, Image::kOpResample, {&a.targetResolution});
        stage->SetFinished(true);
        if (r < 1)
            return Queue::Job::Error;
    }
    document.DiscardEarlierImages();
    return Queue::Job::Success;
}

} // namespace

bool WriteLayerTiffs(PrintJob& job, Image::ImageAPI& document, const std::wstring& layerFile,
                     PrintJob::PrintLayer layer)
{
    const auto cls = LatestPrintClass(document);
    if (!cls)
        return true;
    std::string stem = fs::path(Image::NarrowPath(layerFile)).stem().string();
    const std::size_t cut = stem.rfind("__");
    if (cut != std::string::npos)
        stem.erase(cut);
    std::string reason;
    const fs::path root = GetTiffTempDirectory();
    if (root.empty() || !EnsurePrivateFolder(root, &reason)) {
        JobLog1(&job, 3, "Unable to create the TIFF folder: %[error]", "error", reason, true);
        return false;
    }
    const fs::path folder = root / PrintFileNameElement(stem);
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        fs::create_directory(folder, ec);

    struct Copy {
        int32_t kind;
        const char* name;
    };
    static const Copy whiteCopies[] = {{Image::Part::Underbase, "white.tif"}};
    static const Copy colorCopies[] = {{Image::Part::Color, "color.tif"},
                                       {Image::Part::Underbase, "white.tif"},
                                       {Image::Part::Highlight, "highlight.tif"}};
    static const Copy highlightCopies[] = {{Image::Part::Highlight, "highlight.tif"}};
    const Copy* first = nullptr;
    const Copy* last = nullptr;
    switch (layer) {
    case PrintJob::White: first = std::begin(whiteCopies), last = std::end(whiteCopies); break;
    case PrintJob::Color: first = std::begin(colorCopies), last = std::end(colorCopies); break;
    case PrintJob::Highlight: first = std::begin(highlightCopies), last = std::end(highlightCopies); break;
    default: break;
    }
    for (const Copy* it = first; it != last; ++it) {
        const Copy& c = *it;
        if (!cls->GetPart(c.kind))
            continue;
        const fs::path path = folder / c.name;
        try {
            const auto picture = cls->ToMagick(c.kind);
            if (!picture)
                continue;
            picture->magick("TIFF");
            picture->write(path.string());
        } catch (const std::exception& e) {
            LogInfo::Map f;
            f["file"].SetString(path.string());
            f["error"].SetString(e.what());
            JobLog(&job, 3, "Unable to write %[file]: %[error]", f, true);
            return false;
        }
    }
    return true;
}

Result PostWhiteProcess(PrintJob& job, LayerOutputArgs& a)
{
    if (!a.stages || !a.image)
        return Queue::Job::Error;
    Result r = Resample(job, a);
    if (r != Queue::Job::Success)
        return r;

    // "Saver": the layer file, its TIFF copies and the ink it takes.
    auto saver = a.stages->Take("Saver");
    AttachImageProgress(*a.image, *saver);
    saver->StartTiming();
    auto& files = job.GetJobImpl().files;
    const auto file = files.find(a.layer);
    if (file == files.end()) {
        JobLog(&job, 3, "No output file for the layer");
        return Queue::Job::Error;
    }
    const fs::path layerPath = file->second.GetPath();
    SavePrintFileArgs save;
    save.image = a.image;
    save.options = a.options;
    save.worker = a.imageWorker;
    save.position = a.position;
    save.resolution = a.outputResolution;
    save.path = Image::WidenPath(layerPath.string());
    save.layer = a.layer;
    if (!SavePrintFile(job, save))
        return Queue::Job::Error;
    if (job.GetSettings().m_bOutputTiffFiles && !WriteLayerTiffs(job, *a.image, save.path, a.layer))
        return Queue::Job::Error;
    CountLayerInk(job, *a.image);
    saver->SetFinished(true);

    // "Printer": the hand-off.
    auto printer = a.stages->Take("Printer");
    printer->StartTiming();
    const auto printWorker = PrintWorkerOf(job, a.imageWorker);
    // The layer's image is made: from here on its print worker reports (the
    // queue window shows the layer's printing bar once the image worker has
    // finished; it stayed unfinished until the whole job ended).
    if (a.imageWorker && printWorker && printWorker != a.imageWorker)
        a.imageWorker->SetFinished(true);
    r = SendLayerFile(job, a.ticket, printer, printWorker, layerPath, a.layer);
    printer->SetFinished(true);
    if (printWorker)
        printWorker->SetFinished(true);
    return r;
}

} // namespace Velbrook
