// Jobs of one name in one second, in the real program under the X server:
// run requests (each job named "Print driver job") for pictures of their
// own, handed over to the running program two at once and then three at
// once, print on the "KT40 file" printer. Empty files of that name for
// every second of the test's time stand in for a fast machine: each job is
// first offered the same name, as jobs handed over inside one second are.
// Every job keeps print files of its own: its saved job names a layer file
// no other job names, holding its own picture, and its output file beside
// it. A start after one saved job was removed rebuilds that job from its
// print files (none of them is read as a damaged set), whichever job
// printed last and however soon after it the start comes. Then, in this
// test program over the same data folder, each job's reprint writes the
// very bytes of its first print, and deleting one job leaves the others'
// files.

#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "core/serialization.h"
#include "design_frame_services.h"
#include "gui_test_support.h"
#include "jobs/file_job.h"
#include "jobs/file_manager.h"
#include "jobs/job.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/job_settings.h"
#include "pipeline/print_file_scan.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "printjob/printer_job_options.h"
#include "program_jobs.h"
#include "recording_app_base.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace print_file_names_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;
const char* const kJobName = "Print driver job";

// A 120 x 90 PNG of its own for each `index`: the pictures' print files
// differ.
void WritePicture(const fs::path& path, int index)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(120, 90, false);
    const int split = 20 + 18 * index;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            image.SetRGB(x, y, x < split ? 220 : 20, (40 * index) % 256, y < 45 ? 30 : 200);
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    image.SetOption(wxIMAGE_OPTION_RESOLUTION, 100);
    const fs::path plain = path.parent_path() / "written.png";
    ASSERT_TRUE(image.SaveFile(plain.string(), wxBITMAP_TYPE_PNG));
    fs::rename(plain, path);
}

// What one saved job tells of its files.
struct JobFiles {
    std::string input;                 // the picture
    std::vector<fs::path> printFiles;  // the files it names in the print jobs folder
};

// The saved jobs of the folder by their input, with the print files each
// names.
std::map<std::string, JobFiles> JobsByInput(const fs::path& jobs)
{
    std::map<std::string, JobFiles> found;
    for (const auto& saved : SavedJobsIn(jobs)) {
        JobFiles files;
        for (const fs::path& named : Velbrook::Queue::FileJob::FilesOfSavedJob(jobs / saved.first)) {
            if (named.parent_path() == jobs)
                files.printFiles.push_back(named);
            else
                files.input = named.string();
        }
        found[files.input.empty() ? saved.first : files.input] = files;
    }
    return found;
}

// The number of saved jobs of the folder that are finished.
std::size_t FinishedJobs(const fs::path& jobs)
{
    std::size_t done = 0;
    for (const auto& saved : SavedJobsIn(jobs))
        done += saved.second.Get("Job/_state") == "Finished";
    return done;
}

// The print job's first print: the output file of the "KT40 file" printer,
// written beside its print file under its print file's first name (the
// stem without the layer) with the extension of the printer's family.
fs::path FirstPrintOf(const fs::path& layerFile)
{
    const std::string stem = layerFile.stem().string();
    const std::string first = stem.substr(0, stem.rfind("__"));
    for (const char* extension : {".quorvan", ".prn"}) {
        const fs::path output = layerFile.parent_path() / (first + extension);
        if (fs::exists(output))
            return output;
    }
    return layerFile.parent_path() / (first + ".quorvan");
}

// The names of the folder's files of no bytes.
std::vector<std::string> EmptyFiles(const fs::path& folder, const std::set<fs::path>& except)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(fs::symlink_status(it->path())) && fs::file_size(it->path()) == 0 &&
            !except.count(it->path()))
            names.push_back(it->path().filename().string());
    return names;
}

// Makes the print file set of `file` (every file of the folder of its base
// name) look as a set of an earlier run does: last changed a minute ago. A
// start leaves a set changed since just before it began alone for that
// run, as a running job may still be writing it.
void MakeSetOld(const fs::path& file)
{
    namespace Scan = Velbrook::PrintFileScan;
    std::string base, name, stamp, layer;
    ASSERT_TRUE(Scan::ParsePrintFileName(file.filename().string(), base, name, stamp, layer)) << file;
    const std::time_t old = std::time(nullptr) - 60;
    std::size_t made = 0;
    for (fs::directory_iterator it(file.parent_path()), end; it != end; ++it) {
        std::string itsBase;
        if (Scan::ParsePrintFileName(it->path().filename().string(), itsBase, name, stamp, layer) &&
            itsBase == base) {
            fs::last_write_time(it->path(), old);
            ++made;
        }
    }
    EXPECT_GT(made, 0u) << file;
}

} // namespace

TEST(PrintFileNamesProgram, RunRequestsOfOneNameInOneSecondKeepTheirOwnPrintFiles)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("print-file-names");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const fs::path pictures = fs::path(program.home) / "pictures", scratch = fs::path(program.home) / "scratch";
    fs::create_directories(pictures);
    fs::create_directories(scratch);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const std::string settings = program.home + "/settings.xml";
    {
        Velbrook::ZentroJobSettings s = FilePrinterSettings(profile);
        ASSERT_TRUE(s.Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    }
    const int kJobs = 5;
    std::vector<fs::path> inputs;
    for (int i = 0; i < kJobs; ++i) {
        inputs.push_back(pictures / ("picture" + std::to_string(i) + ".png"));
        WritePicture(inputs.back(), i);
    }

    // An old set of an empty print file, which the start's scan of old
    // print files deletes.
    fs::create_directories(jobs);
    const fs::path leftOver = jobs / "Left over_20200101000000.qvp";
    WriteFile(leftOver.string(), "");
    ASSERT_NO_FATAL_FAILURE(MakeSetOld(leftOver));

    Process tintora = Start(program, {kTintora}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    // The stand-ins for one second, made once that scan has listed the
    // folder (the old set is gone): it never meets them.
    ASSERT_TRUE(TestWait::WaitUntil([&] { return !fs::exists(fs::symlink_status(leftOver)); }, 120))
        << "the start's scan of old print files did not delete " << leftOver << "\n"
        << ReadFile(tintora.stderrPath);
    std::set<fs::path> blocks;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 1800; ++t) {
        const fs::path block = jobs / (std::string(kJobName) + "_" + Velbrook::PrintFileStamp(t) + ".qvp");
        WriteFile(block.string(), "");
        blocks.insert(block);
    }

    // Run requests handed over together, each by a second start that hands
    // it to the running program and ends.
    const auto handOver = [&](int first, int count) {
        std::vector<Process> requests;
        for (int i = first; i < first + count; ++i)
            requests.push_back(Start(program, {kTintora, "-i", inputs[i].string(), "-s", settings},
                                     "request" + std::to_string(i)));
        for (Process& request : requests) {
            StopsAtEnd endsRequest{request};
            EXPECT_EQ(0, Wait(request, 60)) << ReadFile(request.stderrPath);
        }
        EXPECT_TRUE(TestWait::WaitUntil(
            [&] {
                return FinishedJobs(jobs) == std::size_t(first + count);
            },
            240, std::chrono::milliseconds(200)))
            << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
    };
    handOver(0, 2);
    handOver(2, 3);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);

    // Each job names a print file of its own, which holds something, and
    // its first print lies beside it; no job left a file of no bytes.
    std::map<std::string, JobFiles> byInput = JobsByInput(jobs);
    ASSERT_EQ(byInput.size(), std::size_t(kJobs)) << SavedJobsText(jobs);
    std::map<fs::path, std::string> firstPrints;   // by print file
    std::map<fs::path, std::string> printFileBytes;
    std::set<fs::path> named;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        ASSERT_EQ(byInput.count(input.string()), 1u) << SavedJobsText(jobs);
        const JobFiles& files = byInput[input.string()];
        ASSERT_EQ(files.printFiles.size(), 1u) << SavedJobsText(jobs);
        const fs::path& layer = files.printFiles.front();
        EXPECT_EQ(layer.filename().string().compare(0, std::string(kJobName).size() + 1, std::string(kJobName) + "_"),
                  0)
            << layer;
        EXPECT_TRUE(named.insert(layer).second) << layer << " is named by two jobs\n" << SavedJobsText(jobs);
        ASSERT_TRUE(fs::exists(layer)) << layer;
        EXPECT_GT(fs::file_size(layer), 0u) << layer;
        printFileBytes[layer] = ReadFile(layer.string());
        ASSERT_TRUE(fs::exists(FirstPrintOf(layer))) << FirstPrintOf(layer);
        firstPrints[layer] = ReadFile(FirstPrintOf(layer).string());
        EXPECT_FALSE(firstPrints[layer].empty());
    }
    // (What follows needs a print file of its own per job.)
    ASSERT_EQ(named.size(), std::size_t(kJobs)) << SavedJobsText(jobs);
    std::set<std::string> distinct;
    for (const auto& print : firstPrints)
        distinct.insert(print.second);
    EXPECT_EQ(distinct.size(), std::size_t(kJobs)) << "each picture prints its own bytes";
    EXPECT_EQ(EmptyFiles(jobs, blocks), std::vector<std::string>{});

    // A start that finds one job's print files named by no saved job (its
    // saved job removed) rebuilds that job from them and deletes none. The
    // set is an old one, as such a set is at a start: whether its job was
    // the last to print, and how soon the restart comes, plays no part.
    const fs::path dropped = byInput[inputs[3].string()].printFiles.front();
    for (const auto& saved : SavedJobsIn(jobs))
        for (const fs::path& file : Velbrook::Queue::FileJob::FilesOfSavedJob(jobs / saved.first))
            if (file == inputs[3])
                fs::remove(jobs / saved.first);
    ASSERT_EQ(SavedJobsIn(jobs).size(), std::size_t(kJobs - 1));
    ASSERT_NO_FATAL_FAILURE(MakeSetOld(dropped));
    {
        const FileMoment beforeRestart = FileClockNow((scratch / "mark").string());
        Process again = Start(program, {kTintora}, "again");
        StopsAtEnd endsAgain{again};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(again.stderrPath);
        // The four saved jobs moved and back, and the rebuilt one saved.
        ASSERT_TRUE(WaitForLoadedJobs(jobs, kJobs, beforeRestart)) << SavedJobsText(jobs) << ReadFile(again.stderrPath);
        EXPECT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        ASSERT_EQ(Wait(again, 120), 0) << ReadFile(again.stderrPath);
    }
    EXPECT_EQ(ReadFile(dropped.string()), printFileBytes[dropped]) << dropped;
    {
        std::size_t naming = 0;
        for (const auto& saved : SavedJobsIn(jobs))
            for (const fs::path& file : Velbrook::Queue::FileJob::FilesOfSavedJob(jobs / saved.first))
                naming += file == dropped;
        EXPECT_EQ(naming, 1u) << SavedJobsText(jobs);
    }
    for (const auto& file : printFileBytes)
        EXPECT_EQ(ReadFile(file.first.string()), file.second) << file.first;

    // This test program over the same data folder: the saved jobs loaded
    // as a start loads them, each reprinted on the "KT40 file" printer into
    // a file of its own.
    ASSERT_TRUE(StartToolkit());
    RecordingAppBase base;
    const std::string dir = CopyDataFolder("print-file-names-windows");
    fs::create_directories(dir + "/user");
    ASSERT_TRUE(StartBase(base, dir + "/data", dir + "/user"));
    UsePrintRoad(dir);
    Velbrook::SetPrintJobsDirectory(jobs);
    namespace Queue = Velbrook::Queue;
    struct Restores {
        fs::path jobFolder = Queue::SavedJobs::GetJobFolder();
        bool paused = Velbrook::PrintJob::IsQueuePaused();
        ~Restores()
        {
            Queue::GetManager().SetJobFolder(jobFolder, false);
            Queue::GetManager().Shutdown();
            Velbrook::PrintJob::SetQueuePaused(paused);
        }
    } restores;
    Velbrook::PrintJob::SetQueuePaused(false);
    ASSERT_TRUE(Queue::GetManager().SetJobFolder(jobs, true));
    Velbrook::RegisterGUIPrintJob();
    Queue::GetManager().LoadJobs(&jobs);
    Queue::GetManager().Stop();
    Queue::GetManager().Start();
    std::deque<Queue::JobPtr> finished;
    ASSERT_TRUE(PumpUntil([&] { return Queue::GetManager().GetFinishedJobs(finished); }, 60));
    std::map<fs::path, std::shared_ptr<Velbrook::GUIPrintJob>> byPrintFile;
    for (const Queue::JobPtr& job : finished)
        if (auto print = std::dynamic_pointer_cast<Velbrook::GUIPrintJob>(job))
            for (const auto& file : print->GetOutputFiles())
                byPrintFile[file.GetPath()] = print;
    ASSERT_EQ(byPrintFile.size(), std::size_t(kJobs));
    int n = 0;
    for (const auto& print : firstPrints) {
        SCOPED_TRACE(print.first.filename().string());
        ASSERT_EQ(byPrintFile.count(print.first), 1u);
        const auto reprint = byPrintFile[print.first]->MakeReprint("KT40 file");
        ASSERT_TRUE(reprint);
        const fs::path out = scratch / ("reprint" + std::to_string(n++) + ".quorvan");
        Velbrook::PrinterJobOptions& options = reprint->GetOptions();
        options.OutputKind = 1;
        options.OutputPath = options.FinalOutputPath = Velbrook::SerializationHelper::WidePath(out.string());
        ASSERT_TRUE(Queue::GetManager().AddJob(reprint));
        ASSERT_TRUE(PumpUntil([&] { return reprint->GetState() == Queue::Job::Finished; }, 240));
        EXPECT_EQ(reprint->GetResult(), Queue::Job::Success);
        EXPECT_TRUE(ReadFile(out.string()) == print.second) << "the reprint is not its job's first print";
    }

    // Deleting one job deletes its print file and leaves every other one.
    const fs::path deleted = byInput[inputs[1].string()].printFiles.front();
    ASSERT_TRUE(Queue::GetManager().RemoveFinishedJob(byPrintFile[deleted]->GetID()));
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(deleted); }, 60)) << deleted;
    for (const auto& file : printFileBytes) {
        if (file.first != deleted) {
            EXPECT_EQ(ReadFile(file.first.string()), file.second) << file.first;
        }
    }
}

} // namespace print_file_names_program_test
