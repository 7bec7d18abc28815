// The staged image pipeline: stage plans, the layers a job writes and hands
// off, ink counts, bad input and cancel.
#include "pipeline/image_road.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/headimage.h"
#include "jobs/job_log_text.h"
#include "pipeline/layer_output.h"
#include "pipeline/print_file_scan.h"
#include "printers/pgm_backend.h"
#include "printjob/print_job.h"
#include "road_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace image_road_test {

namespace {

using namespace RoadTest;
using Result = Queue::Job::Result;

class ImageRoadTest : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        pgm = std::make_shared<Zentro::PBMPrinter>();
        printers->Add("PBM", "PBM file printer", "Zentro", PrinterDirectory::kFile);
        services->Add("PBM", "Stellan KT40 Printer", pgm);
        // 2 x 1 inch at 100 dpi.
        png = dir / "shirt.png";
        WriteImage(png, 200, 100, 100);
    }
    std::vector<std::string> OutputNames(PrintJob& job)
    {
        std::vector<std::string> names;
        for (const auto& f : job.GetOutputFiles())
            names.push_back(f.GetPath().filename().string());
        return names;
    }
    std::shared_ptr<Zentro::PBMPrinter> pgm;
    fs::path png;
};

TEST_F(ImageRoadTest, StagePlansFollowTheSettings)
{
    const Dimension size(2, 1, kInch);
    struct Case {
        const char* name;
        std::function<void(ZentroJobSettings&)> change;
        std::vector<std::string> stages;
    } cases[] = {
        {"colour only", [](ZentroJobSettings&) {},
         {"Loader", "Cropper", "Preview creator", "ICC converter", "Resampler", "Saver", "Printer"}},
        {"rotated and adjusted",
         [](ZentroJobSettings& s) {
             s.Rotation = 270;
             s.PlatenRotation = 180;
             s.ColorContrast = 1.2;
         },
         {"Loader", "Rotator", "Cropper", "Adjuster", "Preview creator", "ICC converter", "Resampler", "Saver",
          "Printer"}},
        {"underbase own layer with choke",
         [](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.UnderbaseChoke = Quantity(1.0 / 64, kInch);
         },
         {"Loader", "Cropper", "Preview creator", "ICC converter", "White creator", "Upsampler", "White choker",
          "Resampler", "Saver", "Printer", "Resampler", "Saver", "Printer"}},
        {"choke cleared at 1200 dpi",
         [](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.UnderbaseResolution = Dimension(1200, 1200, kDpi);
             s.UnderbaseChoke = Quantity(1.0 / 64, kInch);
         },
         {"Loader", "Cropper", "Preview creator", "ICC converter", "White creator", "Resampler", "Saver", "Printer",
          "Resampler", "Saver", "Printer"}},
        {"only underbase",
         [](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.OnlyPrintUnderbase = true;
         },
         {"Loader", "Cropper", "Preview creator", "ICC converter", "White creator", "Resampler", "Saver", "Printer"}},
        {"underbase with colour and highlight",
         [](ZentroJobSettings& s) {
             s.GenerateUnderbase = true;
             s.PrintUnderbaseWithColor = true;
             s.GenerateHighlight = true;
         },
         {"Loader", "Cropper", "Preview creator", "ICC converter", "White creator", "Resampler", "Saver", "Printer",
          "Resampler", "Saver", "Printer"}},
        {"transparent colour", [](ZentroJobSettings& s) {
             s.ImageBackground = ZentroJobSettings::kUserColor;
             s.AlphaPoint = Dimension(0.5, 0.5, Quantity::QUnit(Quantity::Pixels));
         },
         {"Loader", "Alpha creator", "Cropper", "Preview creator", "ICC converter", "Resampler", "Saver", "Printer"}},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s = SwathSettings(profile, size);
        c.change(s);
        auto job = MakeJob(png, s, "PBM");
        EXPECT_EQ(PlannedStageNames(*job), c.stages) << c.name << "\n" << AllLines(*job);
    }
}

TEST_F(ImageRoadTest, WhiteAndColourLayersAreWrittenCountedAndSent)
{
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    auto job = MakeJob(png, s, "PBM");
    const fs::path base = job->GetOutputFiles().front().GetPath();
    ASSERT_EQ(job->Run(), Queue::Job::Success) << AllLines(*job);
    EXPECT_FALSE(fs::exists(base));
    const std::string stem = base.stem().string();
    EXPECT_EQ(OutputNames(*job), (std::vector<std::string>{stem + "__white.qvp", stem + "__color.qvp"}));
    for (const auto& f : job->GetOutputFiles())
        EXPECT_GT(fs::file_size(f.GetPath()), 0u) << f.GetPath();
    // The dumps of both layers lie beside the final output.
    int dumps = 0;
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it)
        ++dumps;
    EXPECT_GE(dumps, 5) << AllLines(*job);
    const InkUsage::JobUsage& usage = job->GetJobUsage();
    EXPECT_GT(usage.Counts.at(InkUsage::WhiteKey()).Drops, 0u);
    EXPECT_GT(usage.Counts.at(InkUsage::CyanKey()).MilliLiters, 0.0);
    EXPECT_TRUE(HasLine(*job, 6, "Successfully sent")) << AllLines(*job);
    // The turn at the printer went back.
    ASSERT_TRUE(FindPrinterHolder("PBM"));
    EXPECT_EQ(FindPrinterHolder("PBM")->GetCurrent(), -1);
}

TEST_F(ImageRoadTest, HighlightRidesAsItsOwnLayerBesideColourWithUnderbase)
{
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    s.PrintUnderbaseWithColor = true;
    s.GenerateHighlight = true;
    auto job = MakeJob(png, s, "PBM");
    const std::string stem = job->GetOutputFiles().front().GetPath().stem().string();
    ASSERT_EQ(job->Run(), Queue::Job::Success) << AllLines(*job);
    EXPECT_EQ(OutputNames(*job), (std::vector<std::string>{stem + "__color.qvp", stem + "__highlight.qvp"}));
    EXPECT_TRUE(HasLine(*job, 6, "Writing color and underbase")) << AllLines(*job);
    EXPECT_TRUE(HasLine(*job, 6, "Writing highlight")) << AllLines(*job);
}

TEST_F(ImageRoadTest, SavedLayerFilesAreSentAgainAsTheirLayers)
{
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    auto first = MakeJob(png, s, "PBM");
    ASSERT_EQ(first->Run(), Queue::Job::Success) << AllLines(*first);
    std::vector<std::string> before;
    for (const auto& f : first->GetOutputFiles())
        before.push_back(ReadBytes(f.GetPath()));

    auto again = std::make_shared<PrintJob>();
    again->SetSelf(again);
    first->FillReprint(*again, "PBM");
    ASSERT_TRUE(again->GetOutputFiles().empty());
    ASSERT_EQ(again->GetInputFiles().size(), 2u);
    ASSERT_EQ(again->Run(), Queue::Job::Success) << AllLines(*again);
    EXPECT_TRUE(HasLine(*again, 6, "Printing white")) << AllLines(*again);
    EXPECT_TRUE(HasLine(*again, 6, "Printing color")) << AllLines(*again);
    // Sent unchanged.
    std::size_t i = 0;
    for (const auto& f : first->GetOutputFiles())
        EXPECT_EQ(ReadBytes(f.GetPath()), before[i++]);
}

// Settings the headers of a job's layer files cannot hold end the job
// before its printer data, its layer files and any image work: once with
// one copy (the global header), once with two copies whose settings fit
// the global header but not a layer header, which holds them too then.
// Settings just within the room print; the layer files of a printed job
// are sent again whatever settings the reprint carries.
TEST_F(ImageRoadTest, SettingsTheLayerHeadersCannotHoldEndTheJobBeforeAnyImageWork)
{
    struct Case {
        const char* name;
        std::uint32_t copies;
        bool fits;
    };
    // The refused jobs run first: no job has made the printer data then.
    const Case cases[] = {
        {"one copy, a byte over", 1, false},
        {"two copies, a byte over in a layer header", 2, false},
        {"one copy, a byte within", 1, true},
        {"two copies, a byte within", 2, true},
    };
    const fs::path printerData = dir / "user" / "data";
    std::shared_ptr<PrintJob> printed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
        s.GenerateUnderbase = true;
        s.NumberOfCopies = c.copies;
        const std::string name = std::string("shirt ") + (c.fits ? "in" : "out") + std::to_string(c.copies);
        const std::size_t target = Image::kLayerHeaderBlock - (c.fits ? 1 : 0);
        s.MediaType.assign(target - Image::MeasureHeaderRoom(s, name).headerBytes, 'x');
        ASSERT_EQ(Image::MeasureHeaderRoom(s, name).headerBytes, target);
        if (c.copies > 1) {
            ZentroJobSettings one = s;
            one.NumberOfCopies = 1;
            ASSERT_TRUE(Image::MeasureHeaderRoom(one, name).Fits()) << "the global header holds them";
        }
        auto job = MakeJob(png, s, "PBM", name, name + ".prn");
        const fs::path reserved = job->GetOutputFiles().front().GetPath();
        const Result result = job->Run();
        if (c.fits) {
            ASSERT_EQ(result, Queue::Job::Success) << AllLines(*job);
            EXPECT_TRUE(HasLine(*job, 6, "Writing underbase")) << AllLines(*job);
            EXPECT_TRUE(HasLine(*job, 6, "Successfully sent")) << AllLines(*job);
            printed = job;
            continue;
        }
        EXPECT_EQ(result, Queue::Job::Error);
        std::string expected;
        ASSERT_FALSE(Image::SettingsFitHeaders(s, name, expected));
        EXPECT_EQ(expected.find("layer header") != std::string::npos, c.copies > 1) << expected;
        EXPECT_TRUE(HasField(*job, "error", expected)) << AllLines(*job);
        EXPECT_FALSE(fs::exists(printerData)) << "no printer data was made";
        EXPECT_EQ(OutputNames(*job), std::vector<std::string>{reserved.filename().string()}) << "no layer file claimed";
        EXPECT_FALSE(HasLine(*job, 6, "Writing underbase")) << AllLines(*job);
        EXPECT_TRUE(fs::is_empty(dir / "out")) << "nothing reached the printer";
    }
    ASSERT_TRUE(printed);
    auto again = std::make_shared<PrintJob>();
    again->SetSelf(again);
    printed->FillReprint(*again, "PBM");
    again->GetSettings().MediaType.append(Image::kLayerHeaderBlock, 'x');
    EXPECT_EQ(again->Run(), Queue::Job::Success) << AllLines(*again);
}

TEST_F(ImageRoadTest, JobsOfOneNameInOneSecondKeepTheirOwnPrintFiles)
{
    // Empty files of the name for every second of the next ten minutes:
    // each job asks for a name in that time and is first offered the same
    // one, the first second after them, as jobs of one name handed over
    // inside one second are.
    const fs::path folder = dir / "print jobs";
    std::set<fs::path> blocks;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 600; ++t) {
        const fs::path block = folder / ("shirt_" + Velbrook::PrintFileStamp(t) + ".qvp");
        WriteBytes(block, "");
        blocks.insert(block);
    }
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    struct Done {
        std::shared_ptr<PrintJob> job;
        fs::path reservation;
        std::vector<fs::path> files;
        std::vector<std::string> bytes;
    };
    std::vector<Done> done;
    // Three pictures, each of its own size: their layer files differ.
    for (int i = 0; i < 3; ++i) {
        const fs::path picture = dir / ("shirt" + std::to_string(i) + ".png");
        WriteImage(picture, 200 - 40 * i, 100, 100);
        Done d;
        d.job = MakeJob(picture, s, "PBM");
        d.reservation = d.job->GetOutputFiles().front().GetPath();
        ASSERT_EQ(d.job->Run(), Queue::Job::Success) << AllLines(*d.job);
        for (const auto& f : d.job->GetOutputFiles()) {
            d.files.push_back(f.GetPath());
            d.bytes.push_back(ReadBytes(f.GetPath()));
            EXPECT_GT(d.bytes.back().size(), 0u) << f.GetPath();
        }
        ASSERT_EQ(d.files.size(), 2u);
        EXPECT_FALSE(fs::exists(d.reservation)) << "the reservation goes once the layer files hold the name";
        done.push_back(d);
    }
    // A job handed a name whose layer files are another job's (the first
    // job's name, reserved anew) claims a name of its own.
    {
        const fs::path picture = dir / "late.png";
        WriteImage(picture, 60, 100, 100);
        Done d;
        d.job = MakeJob(picture, s, "PBM");
        fs::remove(d.job->GetOutputFiles().front().GetPath());
        WriteBytes(done[0].reservation, "");
        d.job->GetOutputFiles().front() = FileManager::File(done[0].reservation);
        ASSERT_EQ(d.job->Run(), Queue::Job::Success) << AllLines(*d.job);
        for (const auto& f : d.job->GetOutputFiles()) {
            d.files.push_back(f.GetPath());
            d.bytes.push_back(ReadBytes(f.GetPath()));
        }
        ASSERT_EQ(d.files.size(), 2u);
        EXPECT_FALSE(fs::exists(done[0].reservation));
        EXPECT_EQ(d.files[0].stem().string().substr(0, 6), "shirt_") << d.files[0];
        done.push_back(d);
    }

    // Every job names layer files of its own, one stem each, and each file
    // still holds what its job wrote.
    std::set<fs::path> named;
    std::set<std::string> stems;
    for (const Done& d : done) {
        const std::string stem = d.files[0].stem().string();
        ASSERT_GT(stem.size(), 7u);
        EXPECT_EQ(d.files[0].filename().string(), stem.substr(0, stem.size() - 7) + "__white.qvp");
        EXPECT_EQ(d.files[1].filename().string(), stem.substr(0, stem.size() - 7) + "__color.qvp");
        stems.insert(stem.substr(0, stem.size() - 7));
        for (std::size_t i = 0; i < d.files.size(); ++i) {
            EXPECT_TRUE(named.insert(d.files[i]).second) << d.files[i] << " is named by two jobs";
            EXPECT_EQ(ReadBytes(d.files[i]), d.bytes[i]) << d.files[i] << " was written over by another job";
        }
    }
    EXPECT_EQ(stems.size(), done.size());
    for (std::size_t i = 1; i < done.size(); ++i)
        EXPECT_NE(done[i].bytes[1], done[0].bytes[1]) << "the pictures must differ for the test to tell";

    // Deleting one job's files leaves the others'.
    done[1].job->RemoveOutputFiles();
    for (std::size_t j = 0; j < done.size(); ++j)
        for (std::size_t i = 0; i < done[j].files.size(); ++i)
            EXPECT_EQ(fs::exists(done[j].files[i]), j != 1) << done[j].files[i];

    // A next start's scan of old print files, with no saved job naming
    // any of them: every job left comes back whole, and what it discards
    // are the empty names of no job; no job left an empty file of its name.
    const PrintFileScan::Result scan = PrintFileScan::ScanPrintFiles(folder, PrintFileScan::Known());
    std::set<std::vector<fs::path>> sets;
    for (const PrintFileScan::Record& record : scan.records)
        sets.insert(record.Files());
    EXPECT_EQ(sets, (std::set<std::vector<fs::path>>{done[0].files, done[2].files, done[3].files}));
    EXPECT_EQ(std::set<fs::path>(scan.discarded.begin(), scan.discarded.end()), blocks);
    for (std::size_t j : {0u, 2u, 3u})
        for (const fs::path& f : done[j].files)
            EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(ImageRoadTest, BadInputEndsInErrorAndGivesTheTurnBack)
{
    const fs::path truncated = dir / "cut.png";
    WriteBytes(truncated, ReadBytes(png).substr(0, 60));
    const fs::path noPages = dir / "empty.pdf";
    WriteBytes(noPages, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                        "trailer << /Root 1 0 R >>\n%%EOF\n");
    const fs::path layerless = dir / "not_a_layer__color.qvp";
    WriteBytes(layerless, "this is no layer file");
    // The job's print file name swapped for one as long as a name in its
    // folder may be: the name is the job's, but the names of its layer
    // files are longer still, and none of them can be made.
    const auto longestName = [](PrintJob& job) {
        const fs::path reserved = job.GetOutputFiles().front().GetPath();
        const long most = ::pathconf(reserved.parent_path().c_str(), _PC_NAME_MAX);
        ASSERT_GT(most, 20) << reserved.parent_path();
        fs::remove(reserved);
        const fs::path longest = reserved.parent_path() / (std::string(std::size_t(most) - 4, 's') + ".qvp");
        WriteBytes(longest, "");
        ASSERT_TRUE(fs::exists(longest));
        job.GetOutputFiles().front() = FileManager::File(longest);
    };
    struct Case {
        const char* name;
        fs::path input;
        std::function<void(ZentroJobSettings&)> change;
        bool reprint;
        std::function<void(PrintJob&)> prepare = {};   // the made job changed before its run
        const char* logged = nullptr;                  // a text of the job's log
    } cases[] = {
        {"truncated image", truncated, [](ZentroJobSettings&) {}, false},
        {"PDF without pages", noPages, [](ZentroJobSettings&) {}, false},
        {"unknown model", png, [](ZentroJobSettings& s) { s.BaseModel = "KT99"; }, false},
        {"missing profile", png, [&](ZentroJobSettings& s) { s.ColorICCProfile = (dir / "none.icc").string(); },
         false},
        {"print file that is no layer file", layerless, [](ZentroJobSettings&) {}, true},
        {"layer files that cannot be made", png, [](ZentroJobSettings&) {}, false, longestName,
         std::strerror(ENAMETOOLONG)},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
        c.change(s);
        auto job = MakeJob(c.input, s, "PBM");
        if (c.reprint)
            job->GetOutputFiles().clear();
        if (c.prepare)
            c.prepare(*job);
        EXPECT_EQ(job->Run(), Queue::Job::Error) << c.name << "\n" << AllLines(*job);
        if (c.logged) {
            const std::string text = job->GetLog() ? Queue::JobLogText(*job->GetLog(), nullptr) : std::string();
            EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << "\n" << text;
        }
        // Refused before any of its image is worked on: no layer's clock
        // ever ran.
        for (const auto& worker : job->GetImageWorkers())
            if (worker.second)
                EXPECT_TRUE(worker.second->GetRunningTime().is_not_a_date_time())
                    << c.name << ": " << worker.second->GetName() << " ran\n"
                    << AllLines(*job);
        job->PostProcess(false);
        // A job whose input was refused when it was made never took a ticket.
        if (const auto holder = FindPrinterHolder("PBM")) {
            EXPECT_EQ(holder->GetCurrent(), -1) << c.name;
            EXPECT_TRUE(holder->GetWaiting().empty()) << c.name;
        }
    }
}

// The PGM dump printer as a print-to-file printer of the design window
// (output kind 1): its images take the job's visible name beside the final
// path, and the job succeeds (there is no hidden file to move).
TEST_F(ImageRoadTest, PgmDumpsOfAFileJobAreVisibleAndTheJobSucceeds)
{
    auto job = MakeJob(png, SwathSettings(profile, Dimension(2, 1, kInch)), "PBM", "photo", "photo.prn");
    job->GetOptions().OutputKind = 1;
    ASSERT_EQ(job->Run(), Queue::Job::Success) << AllLines(*job);
    EXPECT_TRUE(HasLine(*job, 6, "Successfully written")) << AllLines(*job);
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("photo_img", 0), 0u) << name;
        EXPECT_NE(name[0], '.') << name;
    }
}

// Removal of the background colour (2) or of the border colour (3) without
// a picked point grows the transparency from the corner pixel 0 x 0: a
// black frame around the picture does not print.
TEST_F(ImageRoadTest, BackgroundRemovalWithoutAPickedPointStartsAtTheCorner)
{
    const fs::path framed = dir / "framed.png";
    {
        Magick::Image image(Magick::Geometry(200, 100), Magick::Color("black"));
        image.type(Magick::TrueColorType);
        image.fillColor("orange");
        image.strokeColor("orange");
        image.draw(Magick::DrawableRectangle(30, 30, 169, 69));
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(100, 100));
        image.write(framed.string());
    }
    const auto blackDrops = [&](int background) {
        ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
        s.ImageBackground = background;
        s.AlphaPoint = Dimension(-1.0, -1.0, Quantity::QUnit(Quantity::Pixels));
        auto job = MakeJob(framed, s, "PBM", "framed" + std::to_string(background));
        EXPECT_EQ(job->Run(), Queue::Job::Success) << background << "\n" << AllLines(*job);
        const auto& counts = job->GetJobUsage().Counts;
        const auto it = counts.find(InkUsage::BlackKey());
        return it == counts.end() ? uint64_t(0) : it->second.Drops;
    };
    const uint64_t whole = blackDrops(ZentroJobSettings::kUseAlpha);
    ASSERT_GT(whole, 0u);
    for (int background : {int(ZentroJobSettings::kUserColor), int(ZentroJobSettings::kBorderColor)})
        EXPECT_LT(blackDrops(background) * 2, whole) << background;
}

// Automatic crop with one row of content: AutoCrop answers false (first row
// == last row), the rows are read all the same and the print is cropped to
// that row.
TEST_F(ImageRoadTest, AutoCropOfASingleRowOfContentCropsToIt)
{
    const fs::path line = dir / "line.png";
    {
        Magick::Image image(Magick::Geometry(200, 100), Magick::Color("white"));
        image.type(Magick::TrueColorMatteType);
        image.matte(true);
        image.transparent(Magick::Color("white"));
        for (unsigned x = 0; x < 200; ++x)
            image.pixelColor(x, 50, Magick::Color("navy"));
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(100, 100));
        image.write(line.string());
    }
    const auto printedRows = [&](bool crop) {
        ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
        s.AutomaticallyCrop = crop;
        const std::string name = crop ? "cropped" : "whole";
        auto job = MakeJob(line, s, "PBM", name, name + ".prn");
        EXPECT_EQ(job->Run(), Queue::Job::Success) << AllLines(*job);
        // The rows of the first dump: "P5", the comment, "<w> <h> <maxval>".
        for (fs::directory_iterator it(dir / "out"), end; it != end; ++it)
            if (it->path().filename().string().rfind(name + "_img", 0) == 0) {
                std::istringstream header(ReadBytes(it->path()));
                std::string magic, comment;
                int w = 0, h = 0;
                std::getline(header, magic);
                std::getline(header, comment);
                header >> w >> h;
                return h;
            }
        return -1;
    };
    const int whole = printedRows(false), cropped = printedRows(true);
    EXPECT_EQ(whole, 600);                   // 1 inch at 600 dpi
    EXPECT_GT(cropped, 0);
    EXPECT_LE(cropped, 3 * 6);               // rows 49 to 51 of 100 dpi, at 600 dpi
}

// A PGM printer that cancels its job once the first layer file was sent.
class CancelAfterFirstLayer : public Zentro::ZentroPrinter {
public:
    CancelAfterFirstLayer() : Zentro::ZentroPrinter("PBM", "PBM file printer", "PBM", 1, kFile, "") {}
    int32_t Attach(const std::shared_ptr<Progress::Worker>& w) override { return inner.Attach(w); }
    int32_t Detach() override { return inner.Detach(); }
    int32_t GetStatus(PrinterStatus& s) override { return inner.GetStatus(s); }
    int32_t StartJob() override { return inner.StartJob(); }
    int32_t Connect(const PrinterJobOptions& o) override { return inner.Connect(o); }
    int32_t EndJob() override { return inner.EndJob(); }
    int32_t OpenLayerFile(const std::wstring& p) override { return inner.OpenLayerFile(p); }
    int32_t SendLayer(int32_t i, const std::shared_ptr<Progress::Worker>& w) override { return inner.SendLayer(i, w); }
    int32_t CloseLayerFile() override
    {
        if (++closed == 1 && job)
            job->Cancel();
        return inner.CloseLayerFile();
    }
    int32_t LayerCount() override { return inner.LayerCount(); }
    int32_t GetLayerColors(int32_t i, std::vector<std::string>& c) override { return inner.GetLayerColors(i, c); }

    Zentro::PBMPrinter inner;
    PrintJob* job = nullptr;
    int closed = 0;
};

TEST_F(ImageRoadTest, CancelAfterTheWhiteLayerKeepsItAndEndsCanceled)
{
    auto canceler = std::make_shared<CancelAfterFirstLayer>();
    printers->Add("C", "Canceling printer", "Zentro", PrinterDirectory::kFile);
    services->Add("C", "Stellan KT40 Printer", canceler);
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    auto job = MakeJob(png, s, "C");
    canceler->job = job.get();
    EXPECT_EQ(job->Run(), Queue::Job::Canceled) << AllLines(*job);
    job->PostProcess(true);
    EXPECT_EQ(canceler->closed, 1);
    EXPECT_TRUE(fs::exists(job->GetOutputFiles().front().GetPath()));
    EXPECT_EQ(FindPrinterHolder("C")->GetCurrent(), -1);
    EXPECT_TRUE(FindPrinterHolder("C")->GetWaiting().empty());
}

TEST_F(ImageRoadTest, InkCountFollowsTheModelTable)
{
    // Narrow dots count (0, 1, 2, 3) drops per level; the colour ink per
    // level is 1.0, the white "Fine" one 4.0.
    PrintJob job;
    job.GetJobImpl().model = Model("Stellan KT40 Printer");
    ZentroJobSettings& s = job.GetSettings();
    s = SwathSettings(profile, Dimension(1, 1, kInch));
    Image::ImageAPI doc;
    auto cls = std::make_shared<Image::Class>(Image::Class::Print);
    auto color = std::make_shared<Image::Part>(Image::Part::Color, 4, 8, 2, 2);
    (*color)["InkCoverage"] = LogInfo::Item::IntList{0, 1000, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1, 5, 0, 0, 0};
    auto white = std::make_shared<Image::Part>(Image::Part::Underbase, 1, 8, 2, 2);
    (*white)["InkCoverage"] = LogInfo::Item::IntList{0, 1000, 0, 0};
    auto highlight = std::make_shared<Image::Part>(Image::Part::Highlight, 1, 8, 2, 2);
    (*highlight)["InkCoverage"] = LogInfo::Item::IntList{0, 1, 2};   // wrong length: not counted
    cls->SetPart(Image::Part::Color, color, 0);
    cls->SetPart(Image::Part::Underbase, white, 0);
    cls->SetPart(Image::Part::Highlight, highlight, 0);
    doc.PushClass(cls);
    CountLayerInk(job, doc);
    const auto& u = job.GetJobUsage();
    EXPECT_EQ(u.Counts.at(InkUsage::CyanKey()).Drops, 1000u);
    EXPECT_EQ(u.Counts.at(InkUsage::MagentaKey()).Drops, 20u);
    EXPECT_EQ(u.Counts.at(InkUsage::YellowKey()).Drops, 3u);
    EXPECT_EQ(u.Counts.count(InkUsage::BlackKey()), 1u);
    EXPECT_EQ(u.Counts.at(InkUsage::WhiteKey()).Drops, 4000u);
    EXPECT_DOUBLE_EQ(u.Counts.at(InkUsage::WhiteKey()).MilliLiters, 4000 * 1.2e-8);
    EXPECT_DOUBLE_EQ(u.Counts.at(InkUsage::CyanKey()).MilliLiters, 1000 * 1.06e-8);
    EXPECT_EQ(u.Colors, (std::vector<InkUsage::Key>{InkUsage::CyanKey(), InkUsage::MagentaKey(),
                                                    InkUsage::YellowKey(), InkUsage::BlackKey(),
                                                    InkUsage::WhiteKey(), InkUsage::WhiteKey()}));

    // A job of an ink-usage test series keeps the count in detail; an
    // ordinary job (no detail record, or the flag not set) keeps none.
    EXPECT_FALSE(job.GetJobImpl().inkUsageDetail);
    PrintJob series;
    series.GetJobImpl().model = job.GetJobImpl().model;
    series.GetSettings() = s;
    series.GetSettings().m_bRunInkUsageTests = true;
    series.GetJobImpl().inkUsageDetail = std::make_shared<InkUsageDetail>();
    CountLayerInk(series, doc);
    const InkUsageDetail& d = *series.GetJobImpl().inkUsageDetail;
    EXPECT_EQ(d.colorMultipliers, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(d.whiteMultipliers, (std::vector<int32_t>{0, 1, 2, 3}));
    ASSERT_EQ(d.whiteInkPerLevel.size(), 4u);
    EXPECT_DOUBLE_EQ(d.whiteInkPerLevel[1], 4.0);
    ASSERT_EQ(d.colorInkPerLevel.size(), 4u);
    EXPECT_DOUBLE_EQ(d.colorInkPerLevel[1], 1.0);
    EXPECT_EQ(d.levelCounts.at(InkUsage::MagentaKey()), (std::array<int64_t, 4>{0, 0, 10, 0}));
    EXPECT_EQ(d.levelCounts.at(InkUsage::WhiteKey()), (std::array<int64_t, 4>{0, 1000, 0, 0}));
    EXPECT_EQ(d.colors, series.GetJobUsage().Colors);
    EXPECT_EQ(d.usage, series.GetJobUsage().Counts);
    EXPECT_EQ(series.GetJobUsage(), u);
    PrintJob flagOnly;
    flagOnly.GetJobImpl().model = job.GetJobImpl().model;
    flagOnly.GetSettings() = series.GetSettings();
    CountLayerInk(flagOnly, doc);
    EXPECT_EQ(flagOnly.GetJobUsage(), u);

    // A highlight part alone (the highlight's own layer) counts once, under
    // "White", at the colour dot size and resolution: 1000 pixels at level 1
    // make 1000 drops of colour ink amount 1.0.
    PrintJob highlightOnly;
    highlightOnly.GetJobImpl().model = job.GetJobImpl().model;
    highlightOnly.GetSettings() = s;
    Image::ImageAPI highlightDoc;
    auto highlightClass = std::make_shared<Image::Class>(Image::Class::Print);
    auto alone = std::make_shared<Image::Part>(Image::Part::Highlight, 1, 8, 2, 2);
    (*alone)["InkCoverage"] = LogInfo::Item::IntList{0, 1000, 0, 0};
    highlightClass->SetPart(Image::Part::Highlight, alone, 0);
    highlightDoc.PushClass(highlightClass);
    CountLayerInk(highlightOnly, highlightDoc);
    const auto& h = highlightOnly.GetJobUsage();
    EXPECT_EQ(h.Colors, (std::vector<InkUsage::Key>{InkUsage::WhiteKey()}));
    ASSERT_EQ(h.Counts.size(), 1u);
    EXPECT_EQ(h.Counts.at(InkUsage::WhiteKey()).Drops, 1000u);
    EXPECT_DOUBLE_EQ(h.Counts.at(InkUsage::WhiteKey()).MilliLiters, 1000 * 1.06e-8);

    // A dot size the model has not: nothing counted, a warning.
    PrintJob other;
    other.GetJobImpl().model = job.GetJobImpl().model;
    other.GetSettings() = s;
    other.GetSettings().DotSize = 7;
    other.GetSettings().UnderbaseDotSize = 7;
    CountLayerInk(other, doc);
    EXPECT_TRUE(other.GetJobUsage().Counts.empty());
    EXPECT_TRUE(HasLine(other, 4, "No ink amounts for the layer's quality and dot size")) << AllLines(other);
}

} // namespace

} // namespace image_road_test
