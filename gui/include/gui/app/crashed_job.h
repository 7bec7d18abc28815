#pragma once
// The crashed print job of a crash record, read back from the job's saved
// file ("N.job" in the saved-jobs folder) at the next start, so that its
// crash report can carry the job's settings as a design ("crash.qvd") and
// its image.
//
// ReadCrashedPrintJob reads only the file's "jobinfo" entry (through the
// job-file reader's limits) and takes the print job's settings and input
// files from it; nothing is loaded into the queue and the file is not
// moved. WriteCrashDesign saves a design made of those settings and the
// image path as XML.
//
// Errors: false for a file that is no saved print job (or is damaged);
// nothing is thrown.
// Threads: any thread; no state is kept.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "jobsettings/job_settings.h"

namespace Velbrook {

struct CrashedPrintJob {
    ZentroJobSettings settings;
    std::vector<boost::filesystem::path> inputs; // the job's input files
};

bool ReadCrashedPrintJob(const boost::filesystem::path& jobFile, CrashedPrintJob& job);

// The image of a crashed job: its input when it has exactly one ("" else).
boost::filesystem::path CrashedJobImage(const CrashedPrintJob& job);

// Writes `path` as an XML design of the job's settings and `image`.
bool WriteCrashDesign(const CrashedPrintJob& job, const boost::filesystem::path& image,
                      const boost::filesystem::path& path);

} // namespace Velbrook
