// The crash report of a crashed Feedwell job: the real program finds the
// saved folder whose input folder holds the job's input among the save
// files and adds it as "crash.qvhf" with the folder's template.

#include <signal.h>

#include <algorithm>
#include <memory>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "core/serialization.h"
#include "gui/app/crash_handler.h"
#include "gui_test_support.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/qvhf_config.h"
#include "printjob/print_job.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_crash_test {

namespace fs = boost::filesystem;
using namespace GuiTest;
using namespace Velbrook;

namespace {

// Runs the program twice over one temporary home and checks what the second run packs into the
// report on the first. The first run is killed by a signal and leaves a crash record, which the
// test then edits to name a job whose file it puts in place. The second run finds that record,
// asks about the report, and writes a zip that is read back here. The two runs and the test share
// state only through files under the program's home, so the folder, the job file and the edited
// record must all be there before the second start.
const char* const kProgram = TINTORA_PATH;

// A missing folder gives an empty list instead of an exception, so the caller's count check
// reports it. Directory order is unspecified, which is harmless while exactly one zip is expected.
std::vector<std::string> Zips(const std::string& folder)
{
    std::vector<std::string> found;
    boost::system::error_code ec;
    if (fs::is_directory(folder, ec))
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            if (it->path().extension() == ".zip")
                found.push_back(it->path().string());
    return found;
}

std::vector<std::string> Records(const std::string& folder)
{
    std::vector<std::string> found;
    boost::system::error_code ec;
    if (fs::is_directory(folder, ec))
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            if (it->path().extension() == ".record")
                found.push_back(it->path().string());
    return found;
}

} // namespace

TEST(FeedwellCrash, ACrashedFeedwellJobsReportHoldsItsFolderAndTemplate)
{
    REQUIRE_GUI_DISPLAY();
    Program program("feedwell-crash");
    const fs::path drop = fs::path(program.home) / "drop" / "in";
    fs::create_directories(drop);
    const fs::path templ = fs::path(program.home) / "shirt.qvt";
    WriteFile(templ.string(), "<template/>");

    // The folder's save file, and a job of a file in its input folder.
    QVHFConfig folder;
    folder.Name = L"Shirts";
    folder.Root = drop.string() + "/";
    // Saved as inactive: the report has to find the folder by its input path even when it is not
    // switched on.
    folder.Active = false;
    folder.Template = FileManager::File(templ);
    fs::create_directories(program.userData + "/Feedwell Folders");
    ASSERT_TRUE(folder.Save(SerializationHelper::WidePath(program.userData + "/Feedwell Folders/Shirts.qvhf"),
                            SerializationHelper::kXmlArchive));
    const fs::path image = drop / "tee.pgm";
    // Binary PGM: the header announces 2 by 2 pixels with a maximum of 255, so one byte each and
    // exactly 4 bytes after it.
    WriteFile(image.string(), std::string("P5\n2 2\n255\n") + std::string("\x10\x20\x30\x40", 4));
    fs::path saved;
    {
        // The queue manager belongs to the test process, so its job folder is switched only while
        // the job is saved and then put back for the tests that follow.
        const fs::path previous = Queue::SavedJobs::GetJobFolder();
        ASSERT_TRUE(Queue::GetManager().SetJobFolder(fs::path(program.home) / "queue jobs", false));
        auto job = std::make_shared<PrintJob>(FileManager::File(image),
                                              FileManager::File(fs::path(program.home) / "tee_20240102030405.qvp"),
                                              ZentroJobSettings(), LogInfo::Map(), "");
        job->SetSelf(job);
        ASSERT_TRUE(Queue::SavedJobs::SaveJobFile(job, &saved));
        Queue::GetManager().SetJobFolder(previous, false);
    }

    Process first = Start(program, {kProgram}, "crashing");
    // The signal waits for the main window, so that it hits a program that is fully up.
    ASSERT_TRUE(WaitForWindow("Tintora", 40)) << ReadFile(first.stderrPath);
    ::kill(first.pid, SIGSEGV);
    // The shell's convention for death by a signal: SIGSEGV is 11 on Linux, so 139.
    EXPECT_EQ(128 + SIGSEGV, Wait(first, 30));
    const std::string crashFolder = program.userData + "/crash reports";
    const std::vector<std::string> records = Records(crashFolder);
    ASSERT_EQ(1u, records.size());
    {
        std::string text;
        CrashRecord record;
        ASSERT_TRUE(ReadCrashRecordFile(records[0], text));
        ASSERT_TRUE(ParseCrashRecord(text, record));
        // No job was printing when the first run died, so the record is made to name one. The
        // number must match the file name "7.job" below; the other parsed fields are written back
        // with it.
        record.job = 7;
        WriteFile(records[0], FormatCrashRecord(record));
        fs::create_directories(program.userData + "/print jobs");
        fs::copy_file(saved, program.userData + "/print jobs/7.job", fs::copy_option::overwrite_if_exists);
    }

    Process next = Start(program, {kProgram}, "after-crash");
    // The title is matched as a pattern, hence the escaped question mark.
    ASSERT_TRUE(WaitForWindow("Create crash report\\?", 60)) << ReadFile(next.stderrPath);
    PressKeyIn("Create crash report\\?", "Return", 10);
    EXPECT_TRUE(AcceptReportPreview("feedwell_crash_preview", 60)) << ReadFile(next.stderrPath);
    PressKeyIn("Tintora Information", "Return", 20);
    EXPECT_TRUE(WaitForWindow("Tintora", 40)) << ReadFile(next.stderrPath);
    const std::vector<std::string> zips = Zips(crashFolder);
    ASSERT_EQ(1u, zips.size()) << ReadFile(next.stderrPath);
    std::vector<std::string> entries;
    std::string qvhf;
    wxFFileInputStream file(wxString::FromUTF8(zips[0].c_str()));
    wxZipInputStream zip(file);
    // Each entry returned is owned by the caller, and a null one after the last ends the loop.
    while (std::unique_ptr<wxZipEntry> entry{zip.GetNextEntry()}) {
        entries.push_back(entry->GetName().utf8_string());
        if (entries.back() == "crash.qvhf") {
            char buffer[4096];
            // Reads the current entry in pieces: 5000 bytes, for example, arrive as 4096 and then
            // 904, and a read of 0 ends it.
            while (zip.Read(buffer, sizeof buffer).LastRead() > 0)
                qvhf.append(buffer, zip.LastRead());
        }
    }
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "crash.qvhf")) << ::testing::PrintToString(entries);
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "shirt.qvt")) << ::testing::PrintToString(entries);
    // The entry's name alone would not show which folder was packed; its content must be that of
    // "Shirts".
    EXPECT_NE(qvhf.find("<Name>Shirts</Name>"), std::string::npos) << qvhf;
    Stop(next);
}

} // namespace feedwell_crash_test
