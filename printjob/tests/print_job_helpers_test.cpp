// The small operations of the print job: per-layer workers, print file
// names, reprints of layer files, the class registration and previews.
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "print_test_support.h"
#include "printjob/print_job.h"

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

TEST_F(PrintJobHelpers, ANameWhoseLayerFilesAreThereIsNeverHandedOut)
{
    // A job's reservation goes once its layer files are claimed: from then
    // on its layer files hold the name. Whichever file of the layers is
    // there (a link too), the name stays the other job's and no file of it
    // is touched.
    const fs::path folder = dir_ / "print jobs";
    const struct {
        const char* what;
        const char* suffix;
        bool link;
    } cases[] = {{"white layer", "__white", false},
                 {"colour layer", "__color", false},
                 {"highlight layer", "__highlight", false},
                 {"a link as colour layer", "__color", true}};
    for (const auto& c : cases) {
        const std::string name = std::string("job ") + c.what;
        // Every second of the next minute: the name is asked for in it.
        const std::time_t now = std::time(nullptr);
        std::set<std::string> held;
        for (std::time_t t = now - 1; t < now + 60; ++t) {
            const fs::path layer = folder / (name + "_" + PrintFileStamp(t) + c.suffix + ".qvp");
            if (c.link)
                fs::create_symlink("nowhere", layer);
            else
                WriteText(layer, "layer of another job");
            held.insert(name + "_" + PrintFileStamp(t));
        }
        FileManager::File f;
        MakePrintFilePath(f, name);
        const std::string stem = f.GetPath().stem().string();
        EXPECT_EQ(held.count(stem), 0u) << c.what << ": " << stem;
        EXPECT_EQ(stem.substr(0, name.size() + 1), name + "_") << c.what;
        for (const std::string& h : held) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (h + ".qvp")))) << c.what << ": " << h;
            const fs::path layer = folder / (h + c.suffix + ".qvp");
            if (c.link)
                EXPECT_TRUE(fs::is_symlink(layer)) << layer;
            else
                EXPECT_EQ(ReadText(layer), "layer of another job") << layer;
        }
    }
}

TEST_F(PrintJobHelpers, LayerFilesAreClaimedUnderTheReservedNameOrOneOfTheJobsOwn)
{
    const fs::path folder = dir_ / "print jobs";
    // Claimed: the layer files made empty, the reservation gone.
    FileManager::File reserved;
    MakePrintFilePath(reserved, "tee");
    const fs::path base = reserved.GetPath();
    const std::string stem = base.stem().string();
    const std::vector<fs::path> files = ClaimLayerFiles(base, {"__white", "__color", "__highlight"});
    ASSERT_EQ(files, (std::vector<fs::path>{folder / (stem + "__white.qvp"), folder / (stem + "__color.qvp"),
                                            folder / (stem + "__highlight.qvp")}));
    for (const fs::path& p : files) {
        EXPECT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_EQ(fs::file_size(p), 0u) << p;
    }
    EXPECT_FALSE(fs::exists(base));
    // The name is held by the layer files: the same second again gives
    // another name.
    for (const fs::path& p : files)
        WriteText(p, "written");

    // A reservation whose layer file is another job's (an older program's
    // name, or one made by hand): the job claims a name of its own and
    // leaves every file of the other one as it is. First its white layer
    // file is there, then (that one gone) only its colour layer file: the
    // white one made meanwhile goes again.
    std::vector<fs::path> kept = files;
    for (const char* taken : {"__white", "__color"}) {
        SCOPED_TRACE(taken);
        WriteText(base, "");
        const std::vector<fs::path> other = ClaimLayerFiles(base, {"__white", "__color"});
        ASSERT_EQ(other.size(), 2u);
        const std::string otherStem = other[0].stem().string();
        EXPECT_NE(otherStem, stem + "__white");
        EXPECT_EQ(otherStem.substr(0, 4), "tee_");
        EXPECT_EQ(other[1].filename().string(), otherStem.substr(0, otherStem.size() - 7) + "__color.qvp");
        EXPECT_FALSE(fs::exists(base));
        EXPECT_FALSE(fs::exists(folder / (otherStem.substr(0, otherStem.size() - 7) + ".qvp")))
            << "the new reservation went too";
        for (const fs::path& p : kept)
            EXPECT_EQ(ReadText(p), "written") << p;
        for (const fs::path& p : other) {
            EXPECT_EQ(fs::file_size(p), 0u) << p;
            WriteText(p, "second");
        }
        fs::remove(kept.front());
        kept.erase(kept.begin());
    }
    EXPECT_FALSE(fs::exists(folder / (stem + "__white.qvp"))) << "a layer file made under a taken name goes again";

    // No name can be had (a layer file's name too long): nothing made
    // stays, the reservation does, and the caller hears why.
    FileManager::File last;
    MakePrintFilePath(last, "long");
    EXPECT_THROW(ClaimLayerFiles(last.GetPath(), {"__white", std::string(300, 'x')}), std::runtime_error);
    EXPECT_TRUE(fs::exists(last.GetPath()));
    EXPECT_FALSE(fs::exists(folder / (last.GetPath().stem().string() + "__white.qvp")));
}

// A job names its layer files in its saved file while the claim still
// holds its reservations: when the claim is told of them, the layer files
// and every reservation are there; once the claim returns, the
// reservations are gone. A claim that fails tells of nothing.
TEST_F(PrintJobHelpers, TheClaimTellsOfItsLayerFilesWhileItsReservationsAreThere)
{
    const fs::path folder = dir_ / "print jobs";
    const struct {
        const char* what;
        bool nameTaken;   // a layer file of another job has the reserved name
    } cases[] = {{"under the reserved name", false}, {"under another name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileManager::File reserved;
        MakePrintFilePath(reserved, "told");
        const fs::path base = reserved.GetPath();
        const fs::path taken = folder / (base.stem().string() + "__color.qvp");
        if (c.nameTaken)
            WriteText(taken, "another job's layer");
        int told = 0;
        std::vector<fs::path> layerFiles, reservations;
        const std::vector<fs::path> files = ClaimLayerFiles(
            base, {"__white", "__color"}, [&](const std::vector<fs::path>& made, const std::vector<fs::path>& held) {
                ++told;
                layerFiles = made;
                reservations = held;
                for (const fs::path& p : made)
                    EXPECT_TRUE(fs::is_regular_file(p)) << p;
                for (const fs::path& p : held)
                    EXPECT_TRUE(fs::is_regular_file(p)) << p;
            });
        EXPECT_EQ(told, 1);
        EXPECT_EQ(layerFiles, files);
        ASSERT_EQ(reservations.size(), c.nameTaken ? 2u : 1u);
        EXPECT_EQ(reservations.front(), base);
        if (c.nameTaken) {
            EXPECT_EQ(reservations.back().parent_path(), folder);
            EXPECT_EQ(files.front().filename().string(), reservations.back().stem().string() + "__white.qvp");
            EXPECT_EQ(ReadText(taken), "another job's layer");
        }
        for (const fs::path& p : reservations)
            EXPECT_FALSE(fs::exists(p)) << p;
    }
    FileManager::File last;
    MakePrintFilePath(last, "long");
    int told = 0;
    EXPECT_THROW(ClaimLayerFiles(last.GetPath(), {"__white", std::string(300, 'x')},
                                 [&](const std::vector<fs::path>&, const std::vector<fs::path>&) { ++told; }),
                 std::runtime_error);
    EXPECT_EQ(told, 0);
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
