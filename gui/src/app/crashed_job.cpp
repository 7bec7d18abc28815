// The crashed print job of a crash record, read from its saved job file.

#include "gui/app/crashed_job.h"

#include <sstream>

#include "core/archives.h"

#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/serialization.h"
#include "jobs/file_job.h"
#include "jobs/loginfo.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

const LogInfo::Item* Find(const LogInfo::Map& flat, const char* key)
{
    return flat.FindItem(RegisteredStringA(key));
}

} // namespace

// The job is emptied first, so nothing from an earlier call stays in it. Settings are required for
// success, while the file list is optional: a record without "FileJob/files" still gives true,
// with no inputs.
bool ReadCrashedPrintJob(const fs::path& jobFile, CrashedPrintJob& job)
{
    job = CrashedPrintJob();
    try {
        LogInfo::Map flat;
        if (!Queue::SavedJobs::ReadJobInfo(jobFile, flat))
            return false;
        const LogInfo::Item* settings = Find(flat, "PrintJob/settings");
        if (!settings || !job.settings.FromXmlText(settings->AsString().str(), "settings", true))
            return false;
        if (const LogInfo::Item* files = Find(flat, "FileJob/files")) {
            Queue::FileJob::FileList in, out;
            std::istringstream is(files->AsString().str());
            SerializationHelper::XmlIArchive ia(is);
            ia >> boost::serialization::make_nvp("input_files", in);
            // The output list is read but not passed on. The XML archive hands its entries out in
            // the order they were written, so the input list has to be read first.
            ia >> boost::serialization::make_nvp("output_files", out);
            ia.Finish();
            for (const FileManager::File& file : in)
                job.inputs.push_back(file.GetPath());
        }
        return true;
    } catch (...) {
        // A throw can come after the settings or some of the inputs were filled in; the reset
        // keeps a half-read job from the caller.
        job = CrashedPrintJob();
        return false;
    }
}

fs::path CrashedJobImage(const CrashedPrintJob& job)
{
    // Only a job with exactly one input has an image to stand for it; with none or with two the
    // path is empty.
    return job.inputs.size() == 1 ? job.inputs.front() : fs::path();
}

bool WriteCrashDesign(const CrashedPrintJob& job, const fs::path& image, const fs::path& path)
{
    try {
        DesignSettings design;
        design.JobSettings = job.settings;
        design.FilePath = image;
        return design.Save(path.string(), SerializationHelper::kXmlArchive);
    } catch (...) {
        return false;
    }
}

} // namespace Velbrook
