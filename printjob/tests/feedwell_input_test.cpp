// Adding the input of a job that came from a Feedwell folder: the template,
// the output name and kind, and the job information from the printer model.
#include "print_test_support.h"

#include <regex>

// This file's own names: test files are compiled together in batches.
namespace feedwell_input_test {

using namespace PrintJobTest;
using Velbrook::Queue::Job;
using QUnit = Velbrook::Quantity::QUnit;

namespace {

class FeedwellInputTest : public PrintJobFixture {
protected:
    static void FillModel(ZentroModelInfo& model, bool withAdult)
    {
        // Assigning a new object drops whatever the model held, so a second call replaces the
        // platens, resolutions and dot sizes instead of adding to them.
        model = ZentroModelInfo("Test model");
        model.SetModelKey("Z7400");
        model.SetPrinterType("Zentro");
        model.AddPlaten("Youth", Dimension(0, 0, QUnit(Quantity::Inch)), Dimension(10, 12, QUnit(Quantity::Inch)), 0,
                        false);
        // Agrees with the template in both offset (1 x 1) and size (14 x 16). Without it just the
        // 10 x 12 platen is left, which agrees in neither.
        if (withAdult)
            model.AddPlaten("Adult", Dimension(1, 1, QUnit(Quantity::Inch)), Dimension(14, 16, QUnit(Quantity::Inch)),
                            0, false);
        // The template's colour settings, 1200 x 600 in 2 passes, fit "Fine", and its underbase
        // settings, 600 x 600 in 2 passes, fit "White fine". "Fast" shares the underbase
        // resolution but has 1 pass, so comparing resolutions alone would not tell the two apart.
        model.AddResolution("Fast", Dimension(600, 600, QUnit::DotsPerInch), 1, false, false);
        model.AddResolution("Fine", Dimension(1200, 600, QUnit::DotsPerInch), 2, false, false);
        model.AddResolution("White fine", Dimension(600, 600, QUnit::DotsPerInch), 2, true, false);
        model.AddColorDotSize("Small", 3, {}, false);
        // Two colour entries share the value 5, which the template asks for, so a test can see
        // which of them wins.
        model.AddColorDotSize("Medium", 5, {}, false);
        model.AddColorDotSize("Medium too", 5, {}, false);
        model.AddUnderbaseDotSize("Big", 5, {}, false);
    }

    void SetUp() override
    {
        // The base fixture goes first because the steps below use its dir_ and services_.
        PrintJobFixture::SetUp();
        fs::create_directories(dir_ / "out");
        auto& model = *services_->model;
        FillModel(model, true);
        // These values have to stay in step with FillModel: changing a size, a pass count or a dot
        // size on one side alone makes the lookup of its name miss.
        templateSettings_.PlatenSize = Dimension(14, 16, QUnit(Quantity::Inch));
        templateSettings_.PlatenOffset = Dimension(1, 1, QUnit(Quantity::Inch));
        templateSettings_.Resolution = Dimension(1200, 600, QUnit::DotsPerInch);
        templateSettings_.ColorPasses = 2;
        templateSettings_.DotSize = 5;
        templateSettings_.UnderbaseResolution = Dimension(600, 600, QUnit::DotsPerInch);
        templateSettings_.UnderbasePasses = 2;
        templateSettings_.UnderbaseDotSize = 5;
        templateSettings_.OutputSize = Dimension(8, 8, QUnit(Quantity::Inch));
        templateSettings_.ColorSaturation = 1.4;
        // The reader captures this copy by value, so it holds no reference to the fixture. A test
        // that changes templateSettings_ after SetUp does not change what the reader hands out.
        const ZentroJobSettings copy = templateSettings_;
        QVHFConfig::SetTemplateReader([copy](const QVHFConfig&, const fs::path& file, DesignSettings& design,
                                             std::string& error) {
            // The file name alone decides the outcome: "none.qvt" fails with an error text, and
            // other names yield the prepared settings.
            if (file.filename() == "none.qvt") {
                error = "File does not have a placement box";
                return false;
            }
            design.JobSettings = copy;
            return true;
        });
    }
    void TearDown() override
    {
        // The reader is set through a static call and not on an object of this test, so it is
        // replaced by a default one here; otherwise it would still be in place for later tests.
        QVHFConfig::SetTemplateReader(QVHFConfig::TemplateReader());
        PrintJobFixture::TearDown();
    }

    // No template file is written to disk, since the reader set in SetUp looks just at its name.
    // The printer ID should be one the test has already added to printers_.
    std::shared_ptr<QVHFConfig> Folder(const std::string& printerID, const std::string& templ = "shirt.qvt")
    {
        auto folder = std::make_shared<QVHFConfig>();
        folder->Template = FileManager::File(dir_ / templ);
        folder->Paths[Queue::HFConfig::Output] = FileManager::Directory(dir_ / "out");
        folder->SetPrinterByID(printerID);
        folder->SetPositioning(QVHFConfig::FitTop);
        return folder;
    }
    std::shared_ptr<PrintJob> Add(const std::shared_ptr<QVHFConfig>& folder, const fs::path& input)
    {
        auto job = std::make_shared<PrintJob>();
        // The job gets its self pointer and its folder before the file, because adding the file is
        // the step that needs the folder's template, printer and output directory. Tests read the
        // outcome as soon as this returns.
        job->SetSelf(job);
        job->SetHotFolderConfig(folder);
        job->AddFile(FileManager::File(input));
        return job;
    }

    ZentroJobSettings templateSettings_;
};

TEST_F(FeedwellInputTest, PrintFileToAFilePrinterGoesToTheOutputFolder)
{
    printers_->Add("file-z", "File Zentro", "Zentro", PrinterDirectory::kFile);
    printers_->Add("file-p", "File other", "Other", PrinterDirectory::kFile);
    printers_->Add("usb-z", "USB Zentro", "Zentro", PrinterDirectory::kUSB);
    WriteText(dir_ / "a.prn", "print data");
    struct Case { const char* printer; int kind; std::string output; };
    // File printers give kind 1 and a path in the output folder; the USB printer gives kind 2 and
    // a bare name. The extension follows the printer type: "a.prn" stays as it is for type "Other"
    // but becomes "a.quorvan" for "Zentro".
    const Case cases[] = {
        {"file-p", 1, (dir_ / "out" / "a.prn").string()},
        {"file-z", 1, (dir_ / "out" / "a.quorvan").string()},
        {"usb-z", 2, "a.quorvan"},
    };
    for (const Case& c : cases) {
        auto job = Add(Folder(c.printer), dir_ / "a.prn");
        EXPECT_EQ(job->GetAddOutcome(), Job::Success) << c.printer;
        EXPECT_EQ(job->GetFileType(), PrintJob::PrintFile);
        EXPECT_EQ(job->GetOptions().OutputKind, c.kind) << c.printer;
        EXPECT_EQ(SerializationHelper::NarrowPath(job->GetOptions().OutputPath), c.output) << c.printer;
        EXPECT_EQ(job->GetOptions().FinalOutputPath, job->GetOptions().OutputPath);
        EXPECT_EQ(job->GetOptions().JobName, "a");
        EXPECT_EQ(job->GetImageWorkers().count(PrintJob::Color), 1u);
    }
}

TEST_F(FeedwellInputTest, ImageTakesTheTemplateNamesItsPrintFileAndFillsTheInformation)
{
    printers_->Add("usb-z", "USB Zentro", "Zentro", PrinterDirectory::kUSB);
    printers_->Add("file-z", "File Zentro", "Zentro", PrinterDirectory::kFile);
    WriteSmallPng(dir_ / "shirt.png");
    // The image's stem, an underscore and a 14-digit stamp, as in shirt_20240102030405.
    const std::regex stamped("shirt_[0-9]{14}");

    auto job = Add(Folder("usb-z"), dir_ / "shirt.png");
    ASSERT_EQ(job->GetAddOutcome(), Job::Success);
    EXPECT_EQ(job->GetFileType(), PrintJob::ImageFile);
    EXPECT_EQ(job->GetOptions().OutputKind, 2);
    // For the USB printer the stamp goes into the job name and not into the output name.
    EXPECT_EQ(SerializationHelper::NarrowPath(job->GetOptions().OutputPath), "shirt.quorvan");
    EXPECT_TRUE(std::regex_match(job->GetName(), stamped)) << job->GetName();
    ASSERT_EQ(job->GetOutputFiles().size(), 1u);
    EXPECT_EQ(job->GetOutputFiles().front().GetPath().parent_path(), dir_ / "print jobs");
    EXPECT_EQ(job->GetOutputFiles().front().GetPath().extension(), ".qvp");
    // The positioning chosen in Folder() has to reach the pipeline.
    EXPECT_EQ(pipeline_->positioned, QVHFConfig::FitTop);
    EXPECT_DOUBLE_EQ(job->GetSettings().ColorSaturation, 1.4);
    // The template sets no base model in this fixture; the expected value is the key given to the
    // printer model in FillModel.
    EXPECT_EQ(job->GetSettings().BaseModel, "Z7400");
    const auto& info = job->GetJobInfo();
    EXPECT_STREQ(info.GetString(RegisteredStringA("platen")), "Adult");
    EXPECT_STREQ(info.GetString(RegisteredStringA("color_quality")), "Fine");
    EXPECT_STREQ(info.GetString(RegisteredStringA("color_dot_size")), "Medium too");   // the last match
    EXPECT_STREQ(info.GetString(RegisteredStringA("white_quality")), "White fine");
    EXPECT_STREQ(info.GetString(RegisteredStringA("white_dot_size")), "Big");

    auto toFile = Add(Folder("file-z"), dir_ / "shirt.png");
    ASSERT_EQ(toFile->GetAddOutcome(), Job::Success);
    EXPECT_EQ(toFile->GetOptions().OutputKind, 1);
    const fs::path out(SerializationHelper::NarrowPath(toFile->GetOptions().OutputPath));
    // With a file printer an image's output name carries the stamp, unlike a ready print file,
    // which keeps its plain stem.
    EXPECT_EQ(out.parent_path(), dir_ / "out");
    EXPECT_EQ(out.extension(), ".quorvan");
    EXPECT_TRUE(std::regex_match(out.stem().string(), stamped)) << out;
}

TEST_F(FeedwellInputTest, PlatenWithoutMatchIsLeftUnset)
{
    printers_->Add("usb-z", "USB Zentro", "Zentro", PrinterDirectory::kUSB);
    // Fills the model again without "Adult", so no platen fits the template's 14 x 16 at offset 1
    // x 1. The job is still added, and the entry is absent, not present with empty text.
    FillModel(*services_->model, false);
    WriteSmallPng(dir_ / "shirt.png");
    auto job = Add(Folder("usb-z"), dir_ / "shirt.png");
    ASSERT_EQ(job->GetAddOutcome(), Job::Success);
    EXPECT_FALSE(job->GetJobInfo().Has(RegisteredStringA("platen")));
}

TEST_F(FeedwellInputTest, FailuresGiveError)
{
    printers_->Add("usb-z", "USB Zentro", "Zentro", PrinterDirectory::kUSB);
    WriteSmallPng(dir_ / "shirt.png");
    auto noBox = Add(Folder("usb-z", "none.qvt"), dir_ / "shirt.png");
    EXPECT_EQ(noBox->GetAddOutcome(), Job::Error);
    // A job whose adding failed can still be asked to run, and must answer with an error again.
    EXPECT_EQ(noBox->Run(), Job::Error);
    auto folder = Folder("usb-z");
    // An empty file stands for a folder without a template. This must be set before Add, which
    // processes the input at once.
    folder->Template = FileManager::File();
    auto noTemplate = Add(folder, dir_ / "shirt.png");
    EXPECT_TRUE(Contains(Formats(*noTemplate), "No template specified")) << Formats(*noTemplate).back();
    EXPECT_EQ(noTemplate->GetAddOutcome(), Job::Error);
    // Kept for last, since nothing in this test sets the flag back and later jobs would meet it
    // too.
    pipeline_->inkSetOk = false;
    auto inkSet = Add(Folder("usb-z"), dir_ / "shirt.png");
    EXPECT_EQ(inkSet->GetAddOutcome(), Job::Error);
}

TEST_F(FeedwellInputTest, FeedwellRunTakesTheFolderPrinterAndShortTimeOut)
{
    printers_->Add("usb-z", "USB Zentro", "Zentro", PrinterDirectory::kUSB);
    WriteText(dir_ / "a.prn", "print data");
    auto job = Add(Folder("usb-z"), dir_ / "a.prn");
    // Add() names no printer on the job itself, so the ID checked below has to come from the
    // folder. The single send shows that the job went through the pipeline once.
    EXPECT_EQ(job->Run(), Job::Success);
    EXPECT_EQ(pipeline_->sends, 1);
    EXPECT_EQ(job->GetOptions().SendTimeout, 5000000);
    EXPECT_EQ(job->GetPrinterID(), "usb-z");
    ASSERT_TRUE(job->GetPrinter());
    EXPECT_TRUE(job->GetJobImpl().model);
}

} // namespace

} // namespace feedwell_input_test
