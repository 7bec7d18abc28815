// Printer data of a job's model and the TIFF copies' folder.
#include "pipeline/printer_data.h"

#include <mutex>

#include <boost/filesystem.hpp>

#include "core/paths.h"
#include "core/private_temp_folder.h"
#include "image/image.h"
#include "job_log.h"
#include "platform/user_paths.h"
#include "printjob/print_job.h"

namespace fs = boost::filesystem;

namespace Velbrook {

using PipelineDetail::JobLog;

namespace {

// Gives each user a working copy of a printer model's data files and points the document and the
// job at it. The model name selects a folder name that is used under both the program's data
// directory and the user's root. Only files the user lacks are copied, so repeated runs keep
// existing files and fill the gaps. The user root can be replaced at run time, with this lock
// guarding the replacement, and the folder for TIFF copies is set up separately on first request.
std::mutex g_rootLock;
// Empty means that no replacement is set and the platform's user data directory applies.
fs::path g_userRoot;

std::once_flag g_tiffOnce;
fs::path g_tiffFolder;

} // namespace

// The match is exact and case-sensitive. An unknown model gives an empty name, which
// PreparePrinterData reports as missing printer data.
std::string PrinterDataFolderName(const std::string& model)
{
    if (model == "KT40" || model == "Z7400")
        return "6head";
    if (model == "KT20")
        return "3head";
    if (model == "Z7800")
        return "inline6head";
    return std::string();
}

fs::path GetUserPrinterDataRoot()
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    if (!g_userRoot.empty())
        return g_userRoot;
    return fs::path(Platform::UserDataDirectory()) / "data";
}

// Passing an empty path brings the default root back.
void SetUserPrinterDataRoot(const fs::path& folder)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_userRoot = folder;
}

bool PreparePrinterData(PrintJob* job, const ZentroJobSettings& settings, Image::ImageAPI& document)
{
    const std::string& model = settings.BaseModel;
    LogInfo::Map modelField;
    modelField["model"].SetString(model);

    const std::string folder = PrinterDataFolderName(model);
    const fs::path program = folder.empty() ? fs::path() : GetDataDirectory() / folder;
    boost::system::error_code ec;
    if (folder.empty() || !fs::is_directory(program, ec)) {
        JobLog(job, 3, "Unable to find printer data for model \"%[model]\".  Please check your settings", modelField,
               true);
        return false;
    }
    // KT40 shares the 6head folder but not this output type, so the test is on the model and not
    // on the folder.
    if (model == "Z7400")
        document.SetOutputMimeType("image/x-z7400");

    const fs::path user = GetUserPrinterDataRoot() / folder;
    if (!fs::is_directory(user, ec)) {
        fs::create_directories(user, ec);
        if (ec || !fs::is_directory(user)) {
            JobLog(job, 3, "Unable to create data directory for model \"%[model]\".", modelField, true);
            return false;
        }
    }

    // The directory iterator throws when the program folder cannot be opened or read further,
    // which is why the loop sits in a try although the copying itself reports through ec.
    try {
        for (fs::directory_iterator it(program), end; it != end; ++it) {
            const fs::path target = user / it->path().filename();
            if (fs::is_regular_file(target, ec))
                continue;   // the user's copy stays
            // Copied under a private name and linked into place: a job that
            // runs at the same time never sees a half-copied file, and a
            // file that appeared meanwhile stays.
            const fs::path partial =
                user / fs::unique_path("." + it->path().filename().string() + ".%%%%%%%%");
            fs::copy_file(it->path(), partial, fs::copy_option::fail_if_exists, ec);
            if (!ec) {
                // Unlike a rename, creating a hard link fails when the target exists, so it cannot
                // replace a file another job has just put there. That failure counts as success
                // below, since the file is then in place.
                fs::create_hard_link(partial, target, ec);
                if (ec && fs::is_regular_file(target))
                    ec.clear();
                // A separate error code keeps the clean-up from overwriting the result of the copy
                // and link, which is tested next.
                boost::system::error_code ignored;
                fs::remove(partial, ignored);
            }
            if (ec) {
                LogInfo::Map fields = modelField;
                fields["file"].SetString(it->path().filename().string());
                JobLog(job, 3, "Error copying %[file] for model \"%[model]\" into user directory.", fields, true);
                return false;
            }
        }
    } catch (const fs::filesystem_error& e) {
        // A missing or unreadable program folder: the job cannot print.
        LogInfo::Map fields = modelField;
        fields["error"].SetString(e.code().message());
        JobLog(job, 3, "Unable to read printer data for model \"%[model]\": %[error]", fields, true);
        return false;
    }

    // Reached only when every entry has its file in the user folder, so neither the document nor
    // the job is pointed at a folder that failed to fill.
    const std::wstring wide = Image::WidenPath(user.string());
    document.mDataFolder = wide;
    if (job) {
        job->GetJobImpl().printerDataFolder = wide;
        job->GetOptions().ConfigFolder = wide;
    }
    return true;
}

fs::path GetTiffTempDirectory()
{
    // The first call fixes the folder for the rest of the process, and callers arriving at the
    // same time wait for it. If setting it up throws, the next call tries again.
    std::call_once(g_tiffOnce, [] { g_tiffFolder = PrivateTemporaryFolderPath("Tintora_TIFFs"); });
    return g_tiffFolder;
}

} // namespace Velbrook
