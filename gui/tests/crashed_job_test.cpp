// The crashed print job of a crash record: read back from its saved job
// file (settings and inputs), the design made of it, and files that are no
// saved print job.

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "gui/app/crashed_job.h"
#include "image/formats.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"
#include "printjob/print_job.h"
#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace crashed_job_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

class CrashedJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        Image::RegisterImageFormats();
        dir = GuiTest::MakeTempDir("crashed-job");
        previousFolder = Queue::SavedJobs::GetJobFolder();
        ASSERT_TRUE(Queue::GetManager().SetJobFolder(fs::path(dir) / "queue jobs", false));
    }
    void TearDown() override { Queue::GetManager().SetJobFolder(previousFolder, false); }

    // A print job of one image, saved as the queue saves it.
    fs::path SaveImageJob(const ZentroJobSettings& settings, const std::string& image)
    {
        GuiTest::WriteFile(image, std::string("P5\n2 2\n255\n") + std::string("\x10\x20\x30\x40", 4));
        auto job = std::make_shared<PrintJob>(FileManager::File(image),
                                              FileManager::File(fs::path(dir) / "shirt_20240102030405.qvp"),
                                              settings, LogInfo::Map(), "");
        job->SetSelf(job);
        fs::path saved;
        EXPECT_TRUE(Queue::SavedJobs::SaveJobFile(job, &saved));
        return saved;
    }

    std::string dir;
    fs::path previousFolder;
};

} // namespace

TEST_F(CrashedJob, SettingsAndImageComeBackAsADesign)
{
    ZentroJobSettings settings;
    settings.NumberOfCopies = 3;
    settings.NeedsEditing = true;
    const std::string image = dir + "/shirt.pgm";
    const fs::path saved = SaveImageJob(settings, image);
    ASSERT_TRUE(fs::is_regular_file(saved));

    CrashedPrintJob job;
    ASSERT_TRUE(ReadCrashedPrintJob(saved, job));
    EXPECT_EQ(3u, job.settings.NumberOfCopies);
    EXPECT_TRUE(job.settings.NeedsEditing);
    ASSERT_EQ(1u, job.inputs.size());
    EXPECT_EQ(fs::path(image), CrashedJobImage(job));
    // Reading leaves the saved file where it is (the queue reloads it later).
    EXPECT_TRUE(fs::is_regular_file(saved));

    const fs::path design = fs::path(dir) / "crash.qvd";
    ASSERT_TRUE(WriteCrashDesign(job, CrashedJobImage(job), design));
    DesignSettings back;
    ASSERT_TRUE(back.Load(design.string()));
    EXPECT_EQ(fs::path(image), back.FilePath);
    EXPECT_EQ(3u, back.JobSettings.NumberOfCopies);
    EXPECT_TRUE(back.JobSettings.NeedsEditing);
}

TEST_F(CrashedJob, TwoInputsGiveNoImageAndOtherFilesAreRefused)
{
    CrashedPrintJob two;
    two.inputs = {"/a.png", "/b.png"};
    EXPECT_TRUE(CrashedJobImage(two).empty());

    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty.job", ""},
        {"text.job", "not a zip at all"},
        {"truncated.job", std::string("PK\x03\x04\x14\x00\x00\x00", 8)},
    };
    for (const auto& b : bad) {
        const std::string path = dir + "/" + b.name;
        GuiTest::WriteFile(path, b.bytes);
        CrashedPrintJob job;
        EXPECT_FALSE(ReadCrashedPrintJob(path, job)) << b.name;
        EXPECT_TRUE(job.inputs.empty()) << b.name;
    }
    CrashedPrintJob none;
    EXPECT_FALSE(ReadCrashedPrintJob(dir + "/missing.job", none));
}

} // namespace crashed_job_test
