#pragma once
// Writing one layer of a print job as a layer file: a head-image job file
// (image/headimage.h) carrying the job's print settings, the halftoned
// parts of the layer and the writer options the layer needs.
//
// Part masks by layer (bit 16 marks colour or white data, 256 highlight):
//   White 18 "Writing underbase"; Color 17 "Writing color", 19 "Writing
//   color and underbase" (a white part), 305 "Writing highlight and color"
//   (a highlight part), 307 "Writing highlight, color, and underbase"
//   (both); Highlight 288 "Writing highlight".
//
// Threads: the job's runner thread. Errors: a false return; the writer
// logs its own failures (the file is then not left under its name).

#include <memory>
#include <string>

#include "core/dimension.h"
#include "core/progress.h"
#include "jobs/metadata.h"
#include "printjob/print_job.h"

namespace Velbrook {

namespace Image { class ImageAPI; }

// The part mask of a layer and the line that announces it (null for 0).
int32_t PrintFileMask(int32_t layer, bool hasWhite, bool hasHighlight, const char** message = nullptr);

struct SavePrintFileArgs {
    std::shared_ptr<Image::ImageAPI> image;
    Metadata options;                            // the layer's writer options (a copy is added to)
    std::shared_ptr<Progress::Worker> worker;    // the layer's worker; may be null
    Dimension position;                          // the placed position (not read)
    Dimension resolution;                        // the layer's printing resolution
    std::wstring path;                           // the layer file
    PrintJob::PrintLayer layer = PrintJob::Color;
};

// Writes the layer file: the settings block "PrintSettings", the chosen
// parts' horizontal multiplier (printing resolution over the part's own,
// rounded) and bit depth (HalftoneDepth), the linearisation options from the
// job's curve paths, then the head-image writer. True when it was written.
bool SavePrintFile(PrintJob& job, const SavePrintFileArgs& args);

} // namespace Velbrook
