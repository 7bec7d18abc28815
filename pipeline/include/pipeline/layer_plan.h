#pragma once
// Which layers a job prints and how: made from the same function as the
// job's layer set (LayersFromSettings), so that the pipeline's plan and the
// job's per-layer workers cannot disagree.

#include "jobsettings/job_settings.h"
#include "printjob/print_job.h"

namespace Velbrook {

struct LayerPlan {
    PrintJob::LayerSet layers = 0;   // the job's layer set
    bool colorPrinted = false;
    bool underbasePrinted = false;
    bool underbaseRidesWithColor = false;   // the white travels in the colour layer
    bool underbaseOwnLayer = false;
    bool highlightPrinted = false;
    bool highlightOwnLayer = false;
    // The number of layers that are layers of their own.
    int LayerCount() const { return int(underbaseOwnLayer) + int(colorPrinted) + int(highlightOwnLayer); }
};

LayerPlan MakeLayerPlan(const ZentroJobSettings& settings);

} // namespace Velbrook
