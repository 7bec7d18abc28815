#pragma once
// The print command of the design window: checks the design against the
// selected printer and its ink set, asks for a job name (and, printing to
// a file, for the output file), builds the print job with a copy of the
// design's job settings, its information record and a thumbnail, shows the
// queue window and hands the job to the job queue (type 0).
//
// Settings that the headers of the job's layer files cannot hold are
// refused once the job name is known, before the file dialog and the queue
// window (Image::SettingsFitHeaders).
//
// A plain presenter: the window is seen through PrintDesignHost, so every
// refusal is reached in tests with a fake host. The thumbnail is made from
// wxImage objects only (no display needed).
//
// Threads: main thread. The queued job owns its settings copy.

#include <memory>
#include <string>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "jobs/loginfo.h"
#include "jobsettings/job_settings.h"

namespace Velbrook {

class ZentroModelInfo;
struct InkUsageDetail;
namespace Printer { class InkSet; }

// The printer selected in the print settings, as the command needs it.
struct SelectedPrinter {
    std::string id;
    std::string type;            // back-end type: "Zentro" prints ".quorvan" files, others ".prn"
    int32_t connectionType = 3;  // 0 file
    std::shared_ptr<Printer::InkSet> inkSet;
    std::shared_ptr<const ZentroModelInfo> model;
};

// What the command reads of the window and how it talks to the user.
class PrintDesignHost {
public:
    virtual ~PrintDesignHost() = default;
    virtual bool TransferDataFromWindow() = 0;
    virtual const ZentroJobSettings& GetPanelSettings() const = 0;
    // False when no printer is selected.
    virtual bool GetSelectedPrinter(SelectedPrinter& out) const = 0;

    // The placed image: colour space (0 gray, 1 RGB, 2 CMYK, 3 unknown),
    // whether it holds transparency data for a background mode, its file.
    virtual int GetItemColorSpace() const = 0;
    virtual bool ItemHasTransparency(int mode) const = 0;
    virtual std::string GetItemPath() const = 0;
    virtual std::string GetDesignPath() const = 0;
    virtual bool IsFromRunRequest() const = 0;
    virtual bool GetOutputTiffFiles() const { return false; }
    virtual bool IsInkUsageTestActive() const { return false; }
    virtual std::string GetInkUsageTestPath() const { return std::string(); }
    // The row of the ink-usage test job about to be queued; null: none.
    virtual std::shared_ptr<InkUsageDetail> TakeInkUsageRow() { return nullptr; }
    // The texts of the platen, colour quality, colour dot size, white
    // quality and white dot size choices.
    virtual std::string GetChoiceText(const char* key) const = 0;

    // 5103 Yes, 5104 No, 5101 Cancel.
    virtual int ConfirmSaveDesign() = 0;
    // An OK box; `error` shows the error icon.
    virtual void ShowMessage(const std::string& caption, const std::string& text, bool error = false) = 0;
    // A question with Yes and Cancel; true only for Yes.
    virtual bool AskYesCancel(const std::string& caption, const std::string& text) = 0;
    // The text entry dialog; false on Cancel.
    virtual bool AskText(const std::string& caption, const std::string& prompt, const std::string& proposal,
                         std::string& answer) = 0;
    // The save file dialog; false on Cancel.
    virtual bool ChooseOutputFile(const std::string& typeLabel, const std::string& pattern,
                                  const std::string& message, const std::string& defaultName, std::string& path) = 0;
    virtual void FocusCopies() {}
    virtual void ShowQueueWindow() = 0;
    virtual void NewDesign() = 0;
    // The thumbnail of the placed design (at most 512 x 512, no alpha);
    // false when no view image can be had.
    virtual bool MakeThumbnail(bool underbaseOnly, wxImage& out) { return false; }
    virtual std::string Translate(const std::string& text) const { return text; }
};

// How a print command ended.
enum class PrintOutcome {
    Queued,
    TransferFailed,
    NoPrinter,
    NoInkSet,
    NoDestinationProfile,
    NoTransparencyDeclined,
    OutsidePrint,
    NoCopies,
    SaveCancelled,
    NameCancelled,
    SettingsTooLarge,
    FileCancelled,
    JobFailed,
};

// What the command built; the job is queued unless `queue` was false.
struct PrintRequest {
    ZentroJobSettings settings;
    std::string jobName;
    std::string outputPath;
    bool toFile = false;
    LogInfo::Map info;
};

class PrintDesign {
public:
    explicit PrintDesign(PrintDesignHost& host) : m_host(host) {}

    // Runs the command; the job goes to the process-wide queue when `queue`.
    PrintOutcome Run(bool toFile, bool queue = true);
    // The print-to-file flag of the "&Print" entry: a printer whose
    // connection type is "File".
    static bool PrintsToFile(const SelectedPrinter& printer) { return printer.connectionType == 0; }

    const PrintRequest& GetRequest() const { return m_request; }

private:
    bool CheckDestinationProfiles(const SelectedPrinter& printer);
    bool AskJobName(std::string& name);

    PrintDesignHost& m_host;
    PrintRequest m_request;
};

// The reason a job name cannot be used, translated by the caller; empty when
// it can: non-ASCII characters, or "/", control characters or a leading ".".
std::string JobNameProblem(const std::string& name);
// The output file extension of a printer type: "quorvan" for "Zentro",
// "prn" for any other.
std::string PrintFileExtension(const std::string& printerType);
// The stem of a path (no folder, no extension).
std::string PathStem(const std::string& path);

// The placement check: true when the image lies outside the platen (its
// top-left corner beyond the platen, or entirely above or left of it).
bool IsOutsidePlaten(const ZentroJobSettings& settings);

// The 512-pixel thumbnail: the view image pasted at `position` (pixels) on
// a canvas of `medium` pixels filled with the textile colour, scaled so the
// larger side is 512, the alpha blended over the textile colour.
wxImage MakePrintThumbnail(const wxImage& view, const wxSize& medium, const wxPoint& position,
                           const wxColour& textile);

} // namespace Velbrook
