#pragma once
// What the tests of the real program share to make its jobs: a picture to
// print, run-request settings for the "KT40 file" printer, an active
// Feedwell folder in the program's data folder, and the saved jobs of its
// print jobs folder as their files tell them.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "jobsettings/job_settings.h"
#include "printjob/gui_print_job.h"

namespace GuiTest {

// The folders of a start of the program `name` (as Program), its settings
// choosing the "KT40 file" printer as the design window's printer.
Program FilePrinterProgram(const std::string& name);

// A 120 x 90 PNG at 100 dots per inch, written under a plain name beside
// `path` and renamed there (the toolkit's own file names play no part).
void WriteTestPng(const std::string& path);

// Settings for the "KT40 file" printer: printed at once, colour only, the
// image an inch from the platen's corner (the placement box of a template).
Velbrook::ZentroJobSettings FilePrinterSettings(const std::string& profile);

// FilePrinterSettings whose layer-file headers, as the program measures
// them for a run request (with the program's own version written in),
// take exactly `headerBytes` bytes: the media type is padded to that.
// Saved as XML to `file`; false when it could not be saved.
bool WriteRunRequestSettingsOfHeaderBytes(const std::string& file, const std::string& profile,
                                          std::size_t headerBytes, Velbrook::ZentroJobSettings& settings);

// The active Feedwell folder `name` of the program: watches <root>/in,
// prints each image on the "KT40 file" printer through a template of
// FilePrinterSettings, writes its print files into <root>/out and moves
// the image into <root>/done (or <root>/failed).
void WriteFeedwellFolder(const Program& program, const boost::filesystem::path& root, const std::string& profile,
                         const std::wstring& name);

// A finished print job of an earlier run as the program saves it: the job
// `name`, printed on the "KT40 file" printer from "<scratch>/<name>.png"
// into "<jobs>/<name>_20240102030405.qvp" (neither file is made), saved as
// `file` in `jobs`.
void WriteFinishedJob(const boost::filesystem::path& jobs, const boost::filesystem::path& scratch,
                      const std::string& name, const std::string& file);

// A saved job as the program reloads it into its completed list (read
// from a copy made in `scratch`: loading files the original away); null
// when it is not reloaded.
std::shared_ptr<Velbrook::GUIPrintJob> ReloadedJob(const boost::filesystem::path& jobFile,
                                                   const boost::filesystem::path& scratch);
// The completed list's result of a saved job, so reloaded.
std::string ListedResult(const boost::filesystem::path& jobFile, const boost::filesystem::path& scratch);

// The saved jobs of a folder, a line each: file, state, result, name and
// the names of the files it names (for the messages of failed checks).
std::string SavedJobsText(const boost::filesystem::path& folder);

// A saved job as its file tells it.
struct SavedJobText {
    std::string file;
    std::map<std::string, std::string> info;   // "Section/key" -> text
    bool hasLog = false;
    std::string Get(const std::string& key) const;
};

// The saved jobs of a folder (not of its subfolders), by file name.
std::map<std::string, SavedJobText> SavedJobsIn(const boost::filesystem::path& folder);

// The saved jobs of a folder by each picture they print (a file they name
// outside the folder): how many name it, how many of those are finished,
// and how many finished with success.
struct PrintedPicture {
    int jobs = 0;
    int finished = 0;
    int succeeded = 0;
};
std::map<std::string, PrintedPicture> JobsByPicture(const boost::filesystem::path& folder);

// The saved jobs of `folder` that print `picture` (JobsByPicture).
PrintedPicture JobsOfPicture(const boost::filesystem::path& folder, const std::string& picture);

// Starts `args` with the environment of `program` (Start) and the test
// holds `holds` (a variable such as "TINTORA_HOLD_SAVED_JOBS", and the
// file it names) set for that process alone.
Process StartWithHolds(const Program& program, const std::vector<std::pair<std::string, std::string>>& holds,
                       const std::vector<std::string>& args, const std::string& name);

// Starts the program `program` whose idle processing leaves run requests
// waiting while the file `hold` exists (made here): TINTORA_HOLD_RUN_REQUESTS.
// Remove `hold`, then wake the program (a plain second start), to let them go.
Process StartHoldingRunRequests(const Program& program, const std::string& hold, const std::string& name);

// What the running program answered a run request handed over through its
// socket as a print driver hands it: on a connection of its own, advice on
// "Status" and "Error message", then the "Run" command with the picture and
// the settings file.
struct DriverAnswer {
    std::string taken;    // the command's answer: "1" taken, "0" not taken, "" none came
    std::string status;   // the advised "Status", "" when none came
    std::string error;    // the advised "Error message"
    double takenAfter = -1;   // seconds from the command sent to its answer (for messages)
};
// Hands the request over and waits (`seconds` at most) for the answer and,
// when the request was taken, for its status.
DriverAnswer DriveRunRequest(const Program& program, const std::string& image, const std::string& settings,
                             int seconds = 60);

// A second start handing `picture` and `settings` over (-i, -s), waited for
// (a minute at most): it ends with success once the running program took
// the request.
::testing::AssertionResult HandsOver(const Program& program, const std::string& picture,
                                     const std::string& settings, const std::string& name);

// A picture of the screen (Screenshot) once a window just shown has been
// drawn: for the eye only, nothing waits on it.
void ShotOfDrawnWindow(const std::string& name);

// A crash report's index (one notes file) in the program's crash reports
// folder, as a crashed run leaves it; answers the index's path.
std::string WriteCrashReportIndex(const Program& program);

// A moment of the file system's own clock: the change time of a file
// made at `scratch` (made anew, then left).
struct FileMoment {
    long seconds = -1, nanoseconds = -1;
    bool operator<=(const FileMoment& other) const
    {
        return seconds < other.seconds || (seconds == other.seconds && nanoseconds <= other.nanoseconds);
    }
};
FileMoment FileClockNow(const std::string& scratch);

// Waits (`seconds` at most) until a start of the program has loaded the
// saved jobs of `folder`: no "_loaded" there, and `count` job files moved
// (into "_loaded" and back under their new ids) at or after `since`.
bool WaitForLoadedJobs(const boost::filesystem::path& folder, std::size_t count, const FileMoment& since,
                       int seconds = 240);

// Lets a point of the program held by a FIFO (TINTORA_HOLD_SAVED_JOBS,
// TINTORA_HOLD_LAYER_WRITE) go on: opens the FIFO for writing once the
// program waits at it (a minute at most; true when it did), and at the
// latest when it goes out of scope, so the program is never left waiting.
struct HoldRelease {
    std::string fifo;
    bool done = false;
    bool operator()();
    ~HoldRelease() { (*this)(); }
};

} // namespace GuiTest
