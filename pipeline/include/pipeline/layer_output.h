#pragma once
// The last three stages of one layer of an image print job: "Resampler"
// brings the layer's document to the resolution it is printed at, "Saver"
// writes the layer file (and, when the job asks for them, TIFF copies of
// its parts) and counts the ink the layer will use, "Printer" hands the
// layer file to the job's printer.
//
// Ink count: for each part of kinds Color (1), Underbase (2) and Highlight
// (32) with a valid "InkCoverage" (four halftone-level counts per channel),
// every channel's drops are count x dot multiplier x ink per level of the
// model's entry for the layer's resolution and dot size; millilitres are
// drops x the model's drop volume. A one-channel underbase part counts as
// "White" with the underbase dot size and resolution (and its name is
// listed twice); a one-channel highlight part counts as "White" with the
// colour ones. A resolution or dot size that the model has no entry for
// skips that part's count (a level 4 line says so).
//
// Threads: the job's runner thread. Results: 1 Success, 2 Canceled (a
// cancel before resampling), 4 Error (resampling or the layer file failed),
// else the printer hand-off's result.

#include <memory>

#include "core/dimension.h"
#include "core/progress.h"
#include "jobs/job.h"
#include "jobs/metadata.h"
#include "pipeline/send_lock.h"
#include "pipeline/stage_list.h"
#include "printjob/print_job.h"

namespace Velbrook {

namespace Image { class ImageAPI; }

struct LayerOutputArgs {
    StageList* stages = nullptr;                        // takes "Resampler", "Saver", "Printer" in turn
    std::shared_ptr<Image::ImageAPI> image;             // the layer's document
    Metadata options;                                   // the layer's writer options
    std::shared_ptr<Progress::Worker> imageWorker;      // the layer's image worker
    Dimension position;                                 // the placed position (handed on)
    PrinterHolder::LockerPtr ticket;                    // the job's send-lock ticket
    PrintJob::PrintLayer layer = PrintJob::Color;
    Dimension targetResolution;                         // the layer is resampled to this
    Dimension outputResolution;                         // the layer's printing resolution
};

Queue::Job::Result PostWhiteProcess(PrintJob& job, LayerOutputArgs& args);

// Adds the ink of the latest print class of `document` (a layer of `layer`)
// to the job's usage. Without a model record nothing is counted.
void CountLayerInk(PrintJob& job, Image::ImageAPI& document);

// Writes the TIFF copies of the layer's parts into
// "<TIFF folder>/<layer file stem up to its last "__">/" ("white.tif",
// "color.tif", "highlight.tif"). False with a level 3 line when a file
// could not be written.
bool WriteLayerTiffs(PrintJob& job, Image::ImageAPI& document, const std::wstring& layerFile,
                     PrintJob::PrintLayer layer);

} // namespace Velbrook
