// Crash reports at start-up: a record left by a crashed run is offered as
// a report, collected, previewed and compressed into the crash folder.

#include <cstdio>

#include <boost/filesystem/operations.hpp>
#include <wx/debugrpt.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "gui/app/crash_handler.h"
#include "gui/app/crashed_job.h"
#include "gui/app/tintora_app.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "printjob/print_job.h"
#include "widgets/crash_report.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// A crashed print job's settings as a design ("crash.qvd") and, when the
// job had one input file, that image.
void AddCrashedJobDesign(wxVelbrookCrashReport& report, const fs::path& jobFile)
{
    CrashedPrintJob job;
    {
        // A damaged file still goes into the report as it is; the toolkit's
        // complaint about it would only stop the report with a box.
        wxLogNull quiet;
        if (!ReadCrashedPrintJob(jobFile, job))
            return;
    }
    const fs::path folder(FileNameBytes(report.GetDirectory()));
    // A job of a Feedwell folder: that folder's settings (the save file
    // whose input folder holds the job's input) and its template.
    for (const fs::path& input : job.inputs) {
        QVHFConfig settings;
        if (!FindHotFolderOfInput(input, settings))
            continue;
        if (SaveHotFolder(settings, folder / "crash.qvhf")) {
            report.AddFile("crash.qvhf", _("Feedwell settings"));
            boost::system::error_code ec;
            const fs::path templ = settings.Template.GetPath();
            if (!templ.empty() && fs::is_regular_file(templ, ec))
                report.AddFile(FileNameString(templ.string()), _("Feedwell template"));
        }
        break;
    }
    const fs::path image = CrashedJobImage(job);
    const fs::path design = folder / "crash.qvd";
    if (!image.empty() && WriteCrashDesign(job, image, design))
        report.AddFile("crash.qvd", _("Design settings"));
    boost::system::error_code ec;
    if (!image.empty() && fs::is_regular_file(image, ec))
        report.AddFile(FileNameString(image.string()), _("Image file"));
}

} // namespace

void ZentroProcessorApp::CheckPendingCrash()
{
    const std::string folder = CrashFolder(GetUserDataFolder().string());
    for (const std::string& path : FindCrashRecords(folder)) {
        std::string text;
        CrashRecord record;
        const bool valid = ReadCrashRecordFile(path, text) && ParseCrashRecord(text, record);
        if (!valid) {
            std::fprintf(stderr, "Ignoring a damaged crash record: %s\n", path.c_str());
            std::remove(path.c_str());
            continue;
        }
        wxString question = wxString::Format(_("There was a crash in %s.  Do you want to create a crash report?"),
                                             GetAppDisplayName());
        std::fprintf(stderr, "%s\n", question.utf8_str().data());
        const int answer = wxMessageBox(question, _("Create crash report?"), wxYES_NO | wxCENTRE);
        if (answer == wxYES) {
            wxVelbrookCrashReport report(folder);
            report.AddText("crash.txt", ShownText(DescribeCrash(record) + "\n\n" + text),
                           _("Crash context"));
            const std::string config = GetGlobalConfigFile();
            boost::system::error_code ec;
            if (!config.empty() && fs::is_regular_file(config, ec))
                report.AddFile(FileNameString(config), _("Program settings"));
            for (const char* name : {"Curves", "InkSets", "Profiles", "PrinterInfo"}) {
                const fs::path file = GetUserDataFolder() / name;
                if (fs::is_regular_file(file, ec) && !fs::is_symlink(file, ec))
                    report.AddFile(FileNameString(file.string()), name);
            }
            // The crashed job's saved file (its settings and inputs), read
            // before the saved jobs are reloaded, from the folder they are
            // saved in (the queue's folder is only set when they load).
            if (record.job != 0) {
                const fs::path job = GetPrintJobsDirectory() / (std::to_string(record.job) + ".job");
                if (fs::is_regular_file(job, ec) && !fs::is_symlink(job, ec)) {
                    report.AddFile(FileNameString(job.string()), _("Crashed job"));
                    AddCrashedJobDesign(report, job);
                }
            }
            DisplayReport(report);
        }
        std::remove(path.c_str());
    }
}

void ZentroProcessorApp::DisplayReport(wxVelbrookCrashReport& report)
{
    wxDebugReportPreviewStd preview;
    if (!preview.Show(report))
        return;
    if (report.Process()) {
        const wxString message =
            wxString::Format(_("Report generated in \"%s\"."), report.GetCompressedFileName());
        std::fprintf(stderr, "%s\n", message.utf8_str().data());
        wxLogMessage("%s", message);
    }
}

} // namespace Velbrook
