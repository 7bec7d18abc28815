#pragma once
// Placing a Feedwell job's image on its template's placement box, and the
// check of the printer's ink set that derives the job's profiles, curves
// and layers.
//
// The placement box is the settings' Position (top-left) and OutputSize.
// Positioning (QVHFConfig::Positioning): Fit scales the image to fit the
// box and centres it; FitTop does the same at the box's top; TopNoScale
// keeps the image's size, centres it across the platen and keeps the
// template's vertical position. Any other value keeps Position and gives
// OutputSize the image's size.
//
// Threads: the job's adding thread. Errors: CheckInkSet logs its failures at
// level 3 into the job's log (marked for the Harwick sink) and answers false.

#include <cstdint>

#include "core/dimension.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/printer_directory.h"

namespace Velbrook {

class PrintJob;
class ZentroModelInfo;
namespace Image { class ImageAPI; }

// Changes `settings.Position` and `settings.OutputSize` for an image of
// `imageSize` (lengths) by the positioning value.
void PositionOnPlacementBox(ZentroJobSettings& settings, const Dimension& imageSize, int32_t positioning);

// The same on the job's own settings with the size of the document's
// latest state; a document without state changes nothing.
void PositionJobImage(PrintJob& job, Image::ImageAPI& image, int32_t positioning);

// The name of the model's quality of a layer for the settings: the entry
// whose resolution and passes equal the layer's, else the first whose
// resolution does; empty when none does.
std::string QualityName(const ZentroModelInfo& model, const ZentroJobSettings& settings, bool white);

// Binds the printer to the job, takes the profiles and curves of its ink
// set for the job's qualities into the job's settings and sets the job's
// layers. False (and a level 3 line) when the printer has no ink set or
// the ink set has no usable profile for a printed layer.
bool CheckJobInkSet(PrintJob& job, const PrinterDirectory::EntryPtr& printer);

} // namespace Velbrook
