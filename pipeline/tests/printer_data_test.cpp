/*
 * Checks how a model key picks a printer data folder and how that folder's files reach a per-user
 * root before a job runs. The data directory variable is set during static initialisation, and the
 * fixture points the user root below its scratch folder for a test and clears it afterwards. The
 * tests call PreparePrinterData with a job, settings and a document, then look at the copied
 * files, the folder fields and the job's log lines. Two tests make their calls from several
 * threads, to show one temporary path per process and copies that do not clash.
 */
#include "pipeline/printer_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/private_temp_folder.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace printer_data_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;

// The program's data folder of the build (read once per process).
const bool g_dataFolder = [] {
    ::setenv(kDataDirectoryVariable, VELBROOK_DATA_DIR, 1);
    // The bool exists so that the lambda runs during static initialisation, before a test body can
    // ask for the data directory.
    return true;
}();

class PrinterDataTest : public ScratchFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the user root is built from its dir.
        ScratchFixture::SetUp();
        SetUserPrinterDataRoot(dir / "user" / "data");
    }
    void TearDown() override
    {
        // The empty path takes the override back, so a later test does not inherit a root inside
        // this test's folder.
        SetUserPrinterDataRoot(fs::path());
        ScratchFixture::TearDown();
    }
};

TEST_F(PrinterDataTest, ModelKeysChooseFoldersExactly)
{
    EXPECT_EQ(PrinterDataFolderName("KT40"), "6head");
    EXPECT_EQ(PrinterDataFolderName("Z7400"), "6head");
    EXPECT_EQ(PrinterDataFolderName("KT20"), "3head");
    EXPECT_EQ(PrinterDataFolderName("Z7800"), "inline6head");
    // The match is case-sensitive: "KT40" gives a folder, "kt40" gives the empty string that also
    // answers an empty key.
    EXPECT_EQ(PrinterDataFolderName("kt40"), "");
    EXPECT_EQ(PrinterDataFolderName(""), "");
}

TEST_F(PrinterDataTest, ProgramFoldersHoldTheSampleFiles)
{
    for (const char* folder : {"6head", "3head", "inline6head"})
        for (const char* file : {"halftones.data", "HeadsConfiguration.xml", "PrintModes.xml", "mask_2passes.hif",
                                 "mask_4passes.hif", "README.md"})
            EXPECT_TRUE(fs::is_regular_file(GetDataDirectory() / folder / file)) << folder << "/" << file;
}

TEST_F(PrinterDataTest, CopiesOnceKeepsUserFilesAndSetsTheFolders)
{
    ZentroJobSettings s;
    s.BaseModel = "KT40";
    PrintJob job;
    Image::ImageAPI doc;
    ASSERT_TRUE(PreparePrinterData(&job, s, doc)) << AllLines(job);
    const fs::path user = dir / "user" / "data" / "6head";
    EXPECT_TRUE(fs::is_regular_file(user / "PrintModes.xml"));
    EXPECT_EQ(Image::NarrowPath(doc.mDataFolder), user.string());
    EXPECT_EQ(Image::NarrowPath(job.GetJobImpl().printerDataFolder), user.string());
    EXPECT_EQ(Image::NarrowPath(job.GetOptions().ConfigFolder), user.string());
    EXPECT_EQ(doc.mOutputMimeType, "image/x-headimage");

    // The user's edit and own file survive a second job of the same folder.
    WriteBytes(user / "PrintModes.xml", "edited");
    WriteBytes(user / "mine.txt", "mine");
    // This other model maps to the same 6head folder, so the second job meets a folder that is
    // already filled. The MIME type still follows the model, not the folder.
    s.BaseModel = "Z7400";
    Image::ImageAPI doc2;
    PrintJob job2;
    ASSERT_TRUE(PreparePrinterData(&job2, s, doc2));
    EXPECT_EQ(ReadBytes(user / "PrintModes.xml"), "edited");
    EXPECT_EQ(ReadBytes(user / "mine.txt"), "mine");
    EXPECT_EQ(doc2.mOutputMimeType, "image/x-z7400");
}

TEST_F(PrinterDataTest, FailuresAreOneLineEach)
{
    struct Case {
        const char* model;
        std::function<void(const fs::path&)> prepare;
        const char* line;
    } cases[] = {
        {"kt40", {}, "Unable to find printer data for model \"%[model]\".  Please check your settings"},
        {"Z9999", {}, "Unable to find printer data for model \"%[model]\".  Please check your settings"},
        {"KT20",
         [](const fs::path& root) {
             // A plain file at the root path makes it impossible to create a 3head folder below
             // it.
             fs::create_directories(root.parent_path());
             WriteBytes(root, "a file where the folder should be");
         },
         "Unable to create data directory for model \"%[model]\"."},
        {"KT20",
         [](const fs::path& root) { fs::create_directories(root / "3head" / "PrintModes.xml"); },
         "Error copying %[file] for model \"%[model]\" into user directory."},
    };
    for (const Case& c : cases) {
        // A root of its own for each case keeps one row's obstacle out of the next row.
        const fs::path root = dir / fs::unique_path("case-%%%%") / "data";
        SetUserPrinterDataRoot(root);
        // The first two rows carry an empty function, which tests as false; calling it would
        // throw.
        if (c.prepare)
            c.prepare(root);
        ZentroJobSettings s;
        s.BaseModel = c.model;
        PrintJob job;
        Image::ImageAPI doc;
        EXPECT_FALSE(PreparePrinterData(&job, s, doc)) << c.model;
        EXPECT_TRUE(HasLine(job, 3, c.line)) << c.model << "\n" << AllLines(job);
        EXPECT_TRUE(doc.mDataFolder.empty());
    }
}

TEST_F(PrinterDataTest, TiffFolderIsOnePrivatePathPerProcess)
{
    // The vector has its full size before the threads start and each thread writes its own
    // element, so no lock is needed.
    std::vector<fs::path> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetTiffTempDirectory(); });
    for (auto& t : threads)
        t.join();
    for (const auto& p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0], PrivateTemporaryFolderPath("Tintora_TIFFs"));
}

} // namespace

namespace {

TEST_F(PrinterDataTest, JobsPreparingTheSameModelAtOnceAllSucceed)
{
    ZentroJobSettings s;
    s.BaseModel = "KT20";
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            // Job and document belong to one thread; the settings are shared, and the threads
            // compete for the same target folder.
            PrintJob job;
            Image::ImageAPI doc;
            if (PreparePrinterData(&job, s, doc))
                ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 6);
    for (fs::directory_iterator it(GetDataDirectory() / "3head"), end; it != end; ++it)
        EXPECT_EQ(ReadBytes(dir / "user" / "data" / "3head" / it->path().filename()), ReadBytes(it->path()))
            << it->path().filename();
    // No private copies are left behind.
    int files = 0;
    // The comparison above walks the program's folder and would not notice an extra file in the
    // user's, so the entries are counted too.
    for (fs::directory_iterator it(dir / "user" / "data" / "3head"), end; it != end; ++it)
        ++files;
    int expected = 0;
    for (fs::directory_iterator it(GetDataDirectory() / "3head"), end; it != end; ++it)
        ++expected;
    EXPECT_EQ(files, expected);
}

} // namespace

} // namespace printer_data_test
