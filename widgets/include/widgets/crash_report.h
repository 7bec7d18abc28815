#pragma once
// wxVelbrookCrashReport: the program's crash report.
//
// A wxDebugReportCompress whose files, once saved, lie in a report folder
// of its own inside the crash folder ("crash reports" in the user data
// folder, 0700), together with an XML index (crash_index.h) that a later
// start of the program is given to show the report again:
//
//   <crash folder>/<app>_dbgrpt-<pid>-<YYYYMMDDTHHMMSS>/
//       <app>_dbgrpt-<pid>-<YYYYMMDDTHHMMSS>.xml   the index
//       ...                                         the report's files
//
// The toolkit keeps its own working folder for a report (it chooses it and
// empties it when the report goes away); that folder is only scratch: Save
// copies the files from it into the report folder, Load copies the listed
// files of an index into it. Compressing (Process) writes the zip into the
// crash folder and deletes the index. Load accepts only an index whose
// "dir" is a folder inside the crash folder; nothing outside the report's
// own folders is written or deleted. There is no process dump on Linux.
//
// Threads: the thread that collects the report.

#include <string>

#include <wx/debugrpt.h>

namespace Velbrook {

class wxVelbrookCrashReport : public wxDebugReportCompress {
public:
    // The crash folder: "crash reports" in the user data folder, or the
    // given one (tests).
    wxVelbrookCrashReport();
    explicit wxVelbrookCrashReport(const std::string& crashFolder);

    wxString GetReportName() const override;

    // The index path; with `create` the file is first created (never
    // overwritten), owner-only.
    virtual wxString GetIndexFile(bool create);
    // Writes the files and the index (to `indexFile`, which becomes the
    // report's index).
    virtual bool Save(const wxString& indexFile);
    // Saves to the report's own index; its name in `fileName` when given.
    virtual bool Save(wxString* fileName = nullptr);
    // Replaces the report's files by those an index lists.
    virtual bool Load(const wxString& indexFile);

    const std::string& GetCrashFolder() const { return m_crashFolder; }
    const std::string& GetReportFolder() const { return m_reportFolder; }

protected:
    bool DoProcess() override;

private:
    void Init();
    bool MakeReportFolder();

    std::string m_crashFolder;
    std::string m_reportFolder;
    std::string m_indexPath;
};

} // namespace Velbrook
