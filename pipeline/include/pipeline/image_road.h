#pragma once
// The staged image pipeline: the body of a print job. An image job's first
// input file is loaded, placed, coloured and turned into up to three layers
// (White, Color, Highlight), each carried by an image document of its own;
// every image operation runs as a named stage with its own progress node,
// and each finished layer is resampled, written as a layer file, counted
// for ink and handed to the printer (PostWhiteProcess, layer_output.h). A
// job without output files takes the print-file road: its input files are
// ready layer files, sent unchanged one per printed layer.
//
// Stage plan of the image road, in the order the run takes them:
//   "Loader", ["Alpha creator"], ["Downsampler"], ["Rotator"], "Cropper",
//   ["Adjuster"], "Preview creator" (below the first layer worker), then
//   ["ICC converter"] shared, ["ICC converter"] white, ["White creator"],
//   ["Upsampler"], ["White choker"], and per layer ["ICC converter"]
//   colour, "Resampler", "Saver", "Printer". "Highlight generator" shows
//   below its worker but is not taken in turn.
// Print-file road: "Loader", "Thumbnail creator", one "File printer" per
// printed layer.
//
// Threads: the job's runner thread, one stage after the other; pause and
// cancel are polled between stages. Results: 1 Success, 2 Canceled (a
// cancel seen at a pause check), 4 Error (the failing step logs its line).
// On every return the pipeline's copy of the job's send-lock ticket and its
// documents are released and temporary input files removed.

#include <string>
#include <vector>

#include "jobs/job.h"
#include "printjob/print_job.h"

namespace Velbrook {

// Runs the job's pipeline (image road or print-file road).
Queue::Job::Result ProcessImageFile(PrintJob& job);

// The names of the stages the image road would plan for the job (layer
// workers as the job has them), without running anything: for tests and
// diagnostics. Empty when the job's input cannot be read or its printer
// data is missing.
std::vector<std::string> PlannedStageNames(PrintJob& job);

// Installs the pipeline as the print jobs' PrintPipeline, the job log files
// as their post-run step and the Feedwell template placement reader; once
// at start-up (a later call replaces the earlier installation).
void InstallPrintPipeline();

} // namespace Velbrook
