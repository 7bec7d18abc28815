/*
 * Takes in a print request made of an image file and a settings file, and either opens it for
 * editing or queues it directly. SubmitRunRequest first lets the user keep the current design,
 * then loads the settings, whose NeedsEditing flag picks the route. The two helpers limit deletion
 * to regular files inside the host's spool folders, so input from elsewhere stays on disk.
 */
#include "gui/design/run_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "core/bounded_file.h"
#include "core/paths.h"
#include "gui/design/zentro_image_params.h"
#include "image/headimage.h"
#include "printjob/print_job.h"

namespace Velbrook {

namespace fs = boost::filesystem;

bool IsInSpoolFolder(const std::string& path, const std::vector<std::string>& folders)
{
    struct stat st;
    // lstat does not follow symbolic links, so a link is refused even if its target is a regular
    // file. Folders and missing paths are refused too.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    for (const std::string& folder : folders)
        if (!folder.empty() && FileLiesInFolder(path, folder))
            return true;
    return false;
}

// False covers both a file that may not be deleted and an unlink that failed.
bool DeleteSpoolFile(const std::string& path, const std::vector<std::string>& folders)
{
    if (!IsInSpoolFolder(path, folders))
        return false;
    return ::unlink(path.c_str()) == 0;
}

RunRequestStatus SubmitRunRequest(RunRequestHost& host, const std::string& imagePath, const std::string& settingsPath,
                                  std::string& error)
{
    error.clear();
    // The window data is transferred before asking whether the design was modified, so that edits
    // still in the controls count. A failed transfer also leads to the question. Without an item
    // neither call is made.
    const bool ask = host.IsFromRunRequest() ||
                     (host.HasItem() && (!host.TransferDataFromWindow() || host.IsDesignModified()));
    // Cancelling returns before either file is read or deleted.
    if (ask && host.ConfirmSaveDesign() == 5101)
        return RunRequestStatus::Cancelled;

    const std::vector<std::string> spool = host.SpoolFolders();
    ZentroJobSettings settings;
    bool beyondBound = false;
    if (!settings.LoadWithin(settingsPath, &beyondBound)) {
        error = host.Translate("Error reading settings file");
        if (beyondBound)
            error += " \"" + settingsPath + "\": the file is larger than " + BoundText(ZentroJobSettings::kMaxFileSize);
        DeleteSpoolFile(settingsPath, spool);
        DeleteSpoolFile(imagePath, spool);
        return RunRequestStatus::Failed;
    }
    // The settings are in memory from here on, so both routes can do without the file.
    DeleteSpoolFile(settingsPath, spool);

    if (settings.NeedsEditing) {
        host.NewDesign();
        // PrintDesign::Run reads this mark to skip its save question and to reset the design once
        // the job is built.
        host.SetFromRunRequest(true);
        host.ApplySettings(settings);
        host.SetPlaceFromSettings();
        host.OpenImage(imagePath);
        host.SelectImageBackground(BackgroundToAlpha(settings.ImageBackground));
        host.Raise();
    } else {
        // Refused as an unreadable settings file is when the layer files'
        // headers could not hold the settings (a ready print file is sent
        // as it is).
        std::string tooLarge;
        if (!IsReadyPrintFile(imagePath) && !Image::SettingsFitHeaders(settings, kRunRequestJobName, tooLarge)) {
            error = tooLarge;
            // No job will use the image after this refusal, so its spool copy goes too.
            DeleteSpoolFile(imagePath, spool);
            return RunRequestStatus::Failed;
        }
        host.ShowQueueWindow();
        if (!host.QueueRunRequestJob(imagePath, settings)) {
            error = host.Translate("The print job could not be queued");
            return RunRequestStatus::Failed;
        }
    }
    return RunRequestStatus::Done;
}

} // namespace Velbrook
