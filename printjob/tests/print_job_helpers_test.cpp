// The small operations of the print job: per-layer workers, print file
// names, reprints of layer files, the class registration and previews.
#include <set>
#include <thread>

#include "print_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace print_job_helpers_test {

namespace {

using namespace PrintJobTest;

class PrintJobHelpers : public PrintJobFixture {};

TEST_F(PrintJobHelpers, SetLayersMakesNamedUnweightedWorkers)
{
    PrintJob job;
    job.GetJobImpl().SetLayers(5);
    EXPECT_EQ(job.GetLayerCount(), 2);
    EXPECT_EQ(job.GetJobImpl().layers, 5u);
    ASSERT_EQ(job.GetImageWorkers().size(), 2u);
    EXPECT_EQ(job.GetImageWorkers().at(PrintJob::White)->GetName(), "Stage worker 1");
    EXPECT_EQ(job.GetPrintWorkers().at(PrintJob::White)->GetName(), "Stage worker 1");
    EXPECT_EQ(job.GetImageWorkers().at(PrintJob::Highlight)->GetName(), "Stage worker 2");
    EXPECT_EQ(job.GetPrintWorkers().count(PrintJob::Color), 0u);

    job.GetJobImpl().SetLayers(0);
    EXPECT_EQ(job.GetLayerCount(), 0);
    EXPECT_TRUE(job.GetImageWorkers().empty());
    EXPECT_TRUE(job.GetPrintWorkers().empty());
}

TEST_F(PrintJobHelpers, PrintFileNamesAreNewFilesInTheFolder)
{
    const fs::path folder = dir_ / "print jobs";
    FileManager::File a, b;
    MakePrintFilePath(a, "50%");
    const std::string name = a.GetPath().filename().string();
    ASSERT_EQ(name.size(), std::string("50%_").size() + 14 + 4) << name;
    EXPECT_EQ(name.substr(0, 4), "50%_");
    EXPECT_EQ(name.substr(name.size() - 4), ".qvp");
    EXPECT_TRUE(fs::is_regular_file(a.GetPath()));
    EXPECT_EQ(fs::file_size(a.GetPath()), 0u);

    // A taken name takes the next second's stamp.
    MakePrintFilePath(b, "50%");
    EXPECT_NE(a.GetPath(), b.GetPath());
    EXPECT_EQ(std::stoll(b.GetPath().stem().string().substr(4)) - std::stoll(a.GetPath().stem().string().substr(4)) >=
                  1,
              true);

    // Hostile names stay one element inside the folder.
    for (const std::string hostile : {"../../etc/passwd", ".hidden", "a/b", "line\nbreak", "", "..", "/abs"}) {
        FileManager::File f;
        MakePrintFilePath(f, hostile);
        EXPECT_EQ(f.GetPath().parent_path(), folder) << hostile;
        EXPECT_NE(f.GetPath().filename().string()[0], '.') << hostile;
    }
    EXPECT_EQ(PrintFileNameElement("../x"), "_._x");
    EXPECT_EQ(PrintFileNameElement("a%b"), "a%b");
    EXPECT_EQ(PrintFileNameElement(std::string(300, 'x')).size(), 200u);
}

TEST_F(PrintJobHelpers, EightThreadsOneNameOneSecondGiveDistinctFiles)
{
    std::vector<fs::path> paths(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&paths, i] {
            FileManager::File f;
            MakePrintFilePath(f, "same name");
            paths[i] = f.GetPath();
        });
    for (auto& t : threads)
        t.join();
    const std::set<fs::path> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), 8u);
    for (const auto& p : paths) {
        EXPECT_EQ(p.parent_path(), dir_ / "print jobs");
        EXPECT_TRUE(fs::is_regular_file(p));
    }
}

TEST_F(PrintJobHelpers, UnusableFolderIsAnError)
{
    // The print jobs folder cannot exist below a file.
    WriteText(dir_ / "a file", "x");
    SetPrintJobsDirectory(dir_ / "a file" / "print jobs");
    FileManager::File f;
    EXPECT_THROW(MakePrintFilePath(f, "job"), std::runtime_error);
    SetPrintJobsDirectory(dir_ / "print jobs");
}

TEST_F(PrintJobHelpers, ReprintOfLayerFilesGetsTheirLayers)
{
    PrintJob done;
    done.GetJobImpl().fileType = PrintJob::ImageFile;
    for (const char* name : {"job__white.qvp", "job__color.qvp", "job__highlight.qvp"})
        done.GetOutputFiles().push_back(FileManager::File(dir_ / name));
    PrintJob again;
    done.FillReprint(again, "IP_SN:1");
    EXPECT_EQ(again.GetJobImpl().layers, 7u);
    EXPECT_EQ(again.GetLayerCount(), 3);
    EXPECT_TRUE(again.IsReprint());
}

TEST_F(PrintJobHelpers, ClassRegistrationAndPreviews)
{
    EXPECT_NO_THROW(PrintJob::CreateByClassName());

    // No input and no loadable output: no preview, no error.
    struct Counting : PrintJob {
        void SetImages(Image::ImageAPI&) override { ++images; }
        int images = 0;
    } job;
    job.GetOutputFiles().push_back(FileManager::File(dir_ / "missing.png"));
    job.MakePreviewImages();
    EXPECT_EQ(job.images, 0);
    // The first file that loads, and only that one.
    WriteSmallPng(dir_ / "a.png");
    WriteSmallPng(dir_ / "b.png");
    job.GetOutputFiles().push_back(FileManager::File(dir_ / "a.png"));
    job.GetOutputFiles().push_back(FileManager::File(dir_ / "b.png"));
    job.MakePreviewImages();
    EXPECT_EQ(job.images, 1);
}

TEST(PrintJobIntents, TableBothWays)
{
    EXPECT_EQ(JobSettingToIccIntent(3), 0);
    EXPECT_EQ(IccIntentToJobSetting(4), -1);
    for (int intent = 0; intent < 4; ++intent)
        EXPECT_EQ(JobSettingToIccIntent(IccIntentToJobSetting(intent)), intent);
}

} // namespace

} // namespace print_job_helpers_test
