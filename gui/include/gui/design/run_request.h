#pragma once
// Run requests of the design window: an image and a settings file handed
// over on the command line or by a second instance, either opened for
// editing (the settings' "NeedsEditing") or queued as a print job named
// "Print driver job". A request to print at once whose settings the
// headers of the job's layer files could not hold fails before the queue
// window is shown (Image::SettingsFitHeaders), its spooled files deleted as
// for a settings file that does not read.
//
// The request's files are temporary and deleted by the program, but only
// when they lie inside one of the program's own spool folders: a user's
// image or settings file named on a command line is never deleted.
//
// A plain presenter: the window is seen through RunRequestHost.
// Threads: main thread.

#include <string>
#include <vector>

#include "jobsettings/job_settings.h"

namespace Velbrook {

class RunRequestHost {
public:
    virtual ~RunRequestHost() = default;
    virtual bool IsFromRunRequest() const = 0;
    virtual bool HasItem() const = 0;
    virtual bool TransferDataFromWindow() = 0;
    virtual bool IsDesignModified() const = 0;
    // 5103 Yes, 5104 No, 5101 Cancel.
    virtual int ConfirmSaveDesign() = 0;
    // Opening for editing.
    virtual void NewDesign() = 0;
    virtual void SetFromRunRequest(bool on) = 0;
    virtual void ApplySettings(const ZentroJobSettings& settings) = 0;   // panel + transfer to the controls
    virtual void SetPlaceFromSettings() = 0;
    virtual bool OpenImage(const std::string& path) = 0;
    virtual void SelectImageBackground(int alphaHandling) = 0;
    virtual void Raise() = 0;
    // Printing at once.
    virtual void ShowQueueWindow() = 0;
    virtual bool QueueRunRequestJob(const std::string& imagePath, const ZentroJobSettings& settings) = 0;
    // The folders whose files the program may delete.
    virtual std::vector<std::string> SpoolFolders() const = 0;
    virtual std::string Translate(const std::string& text) const { return text; }
};

// The name of a run request's print job.
constexpr const char* kRunRequestJobName = "Print driver job";

enum class RunRequestStatus { Done = 0, Failed = 1, Cancelled = 2 };

// Carries out a run request; `error` receives the text for the requester.
RunRequestStatus SubmitRunRequest(RunRequestHost& host, const std::string& imagePath, const std::string& settingsPath,
                                  std::string& error);

// True when `path` names a regular file (not a link) inside one of the
// folders (compared after resolving the folders' and the file's parent's
// real paths).
bool IsInSpoolFolder(const std::string& path, const std::vector<std::string>& folders);
// Deletes `path` when it lies inside one of the folders; answers whether it
// was deleted.
bool DeleteSpoolFile(const std::string& path, const std::vector<std::string>& folders);

} // namespace Velbrook
