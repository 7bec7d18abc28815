// The print job: construction, layers, Run with its hidden output, the
// reprint copy, the printer clean-up and the per-printer queue entry.
#include "print_test_support.h"

#include "jobs/job_impl.h"

// This file's own names: test files are compiled together in batches.
namespace print_job_test {

using namespace PrintJobTest;
using Velbrook::Queue::Job;

namespace {

// Gives the tests one ready image job on top of the shared fixture, so that a test sets up only
// what it is about.
class PrintJobTestCase : public PrintJobFixture {
protected:
    // The picture is written first, because the job checks its input while it is being
    // constructed. The print file's stem is "shirt_20240102030405", from which the job takes the
    // name "shirt". The print file itself is not created here.
    std::shared_ptr<PrintJob> MakeImageJob(const ZentroJobSettings& settings = ZentroJobSettings(),
                                           const std::string& printer = "")
    {
        WriteSmallPng(dir_ / "shirt.png");
        LogInfo::Map info;
        info["platen"].SetString("Adult");
        info["design"].SetString("shirt.qvd");
        auto job = std::make_shared<PrintJob>(FileManager::File(dir_ / "shirt.png"),
                                              FileManager::File(dir_ / "print jobs" / "shirt_20240102030405.qvp"),
                                              settings, info, printer);
        // A constructor cannot yet hand out a shared pointer to its own object, so the job is
        // given one to itself right after it is made.
        job->SetSelf(job);
        return job;
    }
};

// Nothing is run here: the outcome, name, output file and opening log lines must all be there once
// the constructor returns. The four log lines are compared by position, so their order is part of
// what is kept.
TEST_F(PrintJobTestCase, ConstructionLogsAddsTheImageAndNamesTheJob)
{
    ZentroJobSettings settings;
    settings.ProgramVersion = "1,2,3,4";
    auto job = MakeImageJob(settings);
    EXPECT_EQ(job->GetAddOutcome(), Job::Success);
    EXPECT_EQ(job->GetFileType(), PrintJob::ImageFile);
    EXPECT_EQ(job->GetName(), "shirt");
    ASSERT_EQ(job->GetOutputFiles().size(), 1u);
    EXPECT_EQ(job->GetLayerCount(), 1);
    // This is a bit mask, not a count: with the default settings only the bit of value 2 is set.
    EXPECT_EQ(job->GetJobImpl().layers, 2u);
    const auto formats = Formats(*job);
    // An ASSERT, since the indexed reads below would run past the end of a shorter list.
    ASSERT_GE(formats.size(), 4u);
    EXPECT_EQ(formats[0], "Print job created");
    EXPECT_EQ(formats[1], "Tintora version %[version]");
    EXPECT_EQ(formats[2], "Design file: %[file]");
    EXPECT_EQ(formats[3], "Input file: %[file]");
    const auto log = job->GetLog();
    EXPECT_STREQ(log->front()->GetString(RegisteredStringA("log_to_harwick")), "true");
}

// A name is cut only where the stem ends in a time stamp, as "shirt_20240102030405" does; both
// stems here must come back unchanged.
TEST_F(PrintJobTestCase, PrintFileStemWithoutTimeStampIsTakenWhole)
{
    WriteSmallPng(dir_ / "a.png");
    // Shorter than the time stamp: no exception, the whole stem names the job.
    PrintJob shortName(FileManager::File(dir_ / "a.png"), FileManager::File(dir_ / "ab.qvp"), ZentroJobSettings(),
                       LogInfo::Map(), "");
    EXPECT_EQ(shortName.GetName(), "ab");
    PrintJob longName(FileManager::File(dir_ / "a.png"), FileManager::File(dir_ / "a_long_name_without_stamp.qvp"),
                      ZentroJobSettings(), LogInfo::Map(), "");
    EXPECT_EQ(longName.GetName(), "a_long_name_without_stamp");
}

// The result is a bit mask in which the underbase adds 1 and the highlight 4, beside the 2 for the
// ordinary print. For example, underbase alone gives 1 + 2 = 3 and highlight alone gives 2 + 4 =
// 6.
TEST(PrintJobLayers, LayerSetFollowsTheFourFlags)
{
    struct Case { bool g, w, h, o; unsigned expected; };
    // Columns are underbase, underbase with color, highlight, only underbase. Without the first
    // flag, the second and fourth change nothing: the rows with both set still give 2 and 6. With
    // it, "only underbase" wins over the rest and gives 1, even with highlight on; otherwise "with
    // color" drops the separate 1, leaving 2, or 6 with highlight.
    const Case cases[] = {
        {false, false, false, false, 2}, {false, true, false, true, 2}, {false, false, true, false, 6},
        {false, true, true, true, 6},    {true, false, false, false, 3}, {true, false, true, true, 1},
        {true, true, false, false, 2},   {true, true, false, true, 1},  {true, true, true, false, 6},
        {true, true, true, true, 1},
    };
    for (const auto& c : cases) {
        ZentroJobSettings s;
        s.GenerateUnderbase = c.g;
        s.PrintUnderbaseWithColor = c.w;
        s.GenerateHighlight = c.h;
        s.OnlyPrintUnderbase = c.o;
        EXPECT_EQ(LayersFromSettings(s), c.expected) << c.g << c.w << c.h << c.o;
    }
}

// Covers the conversions in both directions. An unknown number still gets a printable text, while
// an unknown name throws, so a caller of FileTypeFromName has to be ready for an exception.
TEST(PrintJobNames, FileTypesAndLayerFiles)
{
    EXPECT_STREQ(PrintJob::FileTypeName(2), "PrintFile");
    EXPECT_STREQ(PrintJob::FileTypeName(7), "{{undefined}}");
    EXPECT_EQ(PrintJob::FileTypeFromName("ImageFile"), PrintJob::ImageFile);
    // A number in text form is accepted too, but only if the whole text is the number: "2x" below
    // throws instead of being read as 2.
    EXPECT_EQ(PrintJob::FileTypeFromName("2"), PrintJob::PrintFile);
    EXPECT_THROW(PrintJob::FileTypeFromName("image"), std::exception);
    EXPECT_THROW(PrintJob::FileTypeFromName("2x"), std::exception);
    EXPECT_EQ(LayerFromFileName("/x/white.qvp"), PrintJob::White);
    EXPECT_EQ(LayerFromFileName("color.qvp"), PrintJob::Color);
    EXPECT_EQ(LayerFromFileName("highlight.qvp"), PrintJob::Highlight);
    EXPECT_EQ(LayerFromFileName("other.qvp"), PrintJob::NoLayer);
    // Layer files are named by the end of the name.
    EXPECT_EQ(LayerFromFileName("/x/job__white.qvp"), PrintJob::White);
    EXPECT_EQ(LayerFromFileName("job__color.qvp"), PrintJob::Color);
    EXPECT_EQ(LayerFromFileName("job__highlight.qvp"), PrintJob::Highlight);
    // The match is case-sensitive and includes the extension, so "White.qvp" and a name ending in
    // ".qvp.bak" belong to no layer.
    EXPECT_EQ(LayerFromFileName("White.qvp"), PrintJob::NoLayer);
    EXPECT_EQ(LayerFromFileName("job.qvp"), PrintJob::NoLayer);
    EXPECT_EQ(LayerFromFileName("job__white.qvp.bak"), PrintJob::NoLayer);
}

// The constructor does not throw on bad input; it keeps the error as the add outcome. Run then has
// to answer the same error at once, without reaching the pipeline.
TEST_F(PrintJobTestCase, InputThatIsNoImageIsRefused)
{
    WriteText(dir_ / "fake.png", "this is text, not an image");
    PrintJob job(FileManager::File(dir_ / "fake.png"), FileManager::File(dir_ / "fake_20240102030405.qvp"),
                 ZentroJobSettings(), LogInfo::Map(), "");
    EXPECT_EQ(job.GetAddOutcome(), Job::Error);
    EXPECT_TRUE(Contains(Formats(job), "File %[file] is not a valid image file"));
    // Taken before Run, so that the comparison afterwards shows whether Run added log lines of its
    // own.
    const auto before = Formats(job).size();
    EXPECT_EQ(job.Run(), Job::Error);
    EXPECT_EQ(Formats(job).size(), before);   // nothing more logged
    EXPECT_EQ(pipeline_->runs, 0);
}

// A print file is recognized by its extension alone, so even this plain text is accepted as ".prn"
// or ".quorvan". "job.PRN" does not match, is tried as an image instead, and fails on its content
// with the type left Unknown.
TEST_F(PrintJobTestCase, PrintFileExtensionsAreCaseSensitive)
{
    struct Case { const char* name; bool printFile; };
    for (const Case& c : {Case{"job.prn", true}, Case{"job.quorvan", true}, Case{"job.PRN", false}}) {
        WriteText(dir_ / c.name, "not an image");
        PrintJob job(FileManager::File(dir_ / c.name), FileManager::File(dir_ / "job_20240102030405.qvp"),
                     ZentroJobSettings(), LogInfo::Map(), "");
        EXPECT_EQ(job.GetAddOutcome(), c.printFile ? Job::Success : Job::Error) << c.name;
        EXPECT_EQ(job.GetFileType(), c.printFile ? PrintJob::PrintFile : PrintJob::Unknown) << c.name;
    }
}

// Runs the job through the queue and waits for its end.
Job::Result RunQueued(const std::shared_ptr<PrintJob>& job)
{
    // Going through the queue rather than calling Run lets a throwing pipeline be tested as well:
    // the job then ends with Job::Error and the exception does not reach the test.
    auto& manager = Queue::GetManager();
    manager.Start();
    EXPECT_TRUE(manager.AddJob(job));
    // The result is read only after the job has finished, since the test does not run it itself.
    EXPECT_TRUE(WaitUntil([&] { return job->GetState() == Job::Finished; }));
    return job->GetResult();
}

// The stub writes its text before it fails, so each failing case leaves a half-done hidden file
// behind. The job must delete that file and leave the earlier output as it was; only Success may
// move the new text to the visible name.
TEST_F(PrintJobTestCase, OutputIsHiddenWhileWrittenAndReplacesTheEarlierOnlyOnSuccess)
{
    // An empty "last" means that no closing log line is checked, as in the case that throws.
    struct Case { Job::Result result; bool throws; bool replaced; const char* last; };
    const Case cases[] = {
        {Job::Success, false, true, "Successfully written"},
        {Job::Error, false, false, "Job did not finish"},
        {Job::Canceled, false, false, "Job canceled"},
        {Job::Error, true, false, ""},
    };
    for (const Case& c : cases) {
        const fs::path out = dir_ / "out.prn";
        // Written anew for each case, because the successful one replaces the file.
        WriteText(out, "earlier output");
        pipeline_->result = c.result;
        pipeline_->throwIt = c.throws;
        auto job = MakeImageJob();
        // Kind 1 writes to a file and kind 2, used in later tests, sends to a printer.
        job->GetOptions().OutputKind = 1;
        job->GetOptions().OutputPath = SerializationHelper::WidePath(out.string());
        job->GetOptions().FinalOutputPath = job->GetOptions().OutputPath;
        EXPECT_EQ(RunQueued(job), c.throws ? Job::Error : c.result);
        // The hidden name is the file name with a dot in front, in the same folder: "out.prn" is
        // written as ".out.prn".
        EXPECT_EQ(pipeline_->writtenTo, (dir_ / ".out.prn").string());
        EXPECT_EQ(pipeline_->finalPath, out.string());   // the final name stays visible
        EXPECT_EQ(ReadText(out), c.replaced ? "new output" : "earlier output") << c.result;
        EXPECT_FALSE(fs::exists(dir_ / ".out.prn")) << c.result;
        // The options are given back their paths.
        EXPECT_EQ(SerializationHelper::NarrowPath(job->GetOptions().OutputPath), out.string());
        if (*c.last) {
            EXPECT_TRUE(Contains(Formats(*job), c.last)) << c.last;
        }
        EXPECT_TRUE(Contains(Formats(*job), "Writing to file %[file]"));
        EXPECT_EQ(job->GetOptions().SendTimeout, 120000000);
        EXPECT_EQ(job->GetOptions().Abort, &PrintJob::CancelCallback);
    }
}

// Success without a hidden file must not be taken for a failed rename. The run still ends with
// "Successfully written", and a file already at the final path stays untouched.
TEST_F(PrintJobTestCase, ABackEndThatWritesFilesOfItsOwnSucceeds)
{
    // The PGM dump printer writes its images beside the final path, under
    // its visible name, and nothing under the hidden one: nothing to move.
    const fs::path out = dir_ / "photo.prn";
    WriteText(out, "earlier output");
    pipeline_->write = false;
    auto job = MakeImageJob();
    job->GetOptions().OutputKind = 1;
    job->GetOptions().OutputPath = SerializationHelper::WidePath(out.string());
    job->GetOptions().FinalOutputPath = job->GetOptions().OutputPath;
    EXPECT_EQ(job->Run(), Job::Success);
    EXPECT_EQ(pipeline_->finalPath, out.string());
    EXPECT_EQ(Formats(*job).back(), "Successfully written");
    EXPECT_FALSE(Contains(Formats(*job), "Error renaming output file: %[error]"));
    EXPECT_EQ(ReadText(out), "earlier output");
    EXPECT_FALSE(fs::exists(dir_ / ".photo.prn"));
}

// Two choices are checked: the printer's connection decides between file and sending, and its type
// decides the extension.
TEST_F(PrintJobTestCase, ARunRequestsOutputFollowsItsPrinter)
{
    // A run request's job is made without options; its printer decides
    // them as a Feedwell folder's does (a job without output kind ends
    // "invalid output type" at the back-end).
    services_->model->SetPrinterType("Zentro");
    printers_->Add("net-z", "Network", "Zentro", PrinterDirectory::kEthernet, "KT40");
    printers_->Add("usb-o", "USB other", "Other", PrinterDirectory::kUSB, "Zu 7400");
    printers_->Add("file-z", "KT40 File", "Zentro", PrinterDirectory::kFile, "KT40");
    printers_->Add("file-o", "Zu 7400 File", "Other", PrinterDirectory::kFile, "Zu 7400");
    const fs::path jobs = dir_ / "print jobs";
    struct Case { const char* printer; int kind; std::string output; };
    // A network or USB printer gets kind 2 and a bare name without the time stamp. A file printer
    // gets kind 1 and a full path in the print file's folder, with the stamp kept. Type "Zentro"
    // leads to ".quorvan" and "Other" to ".prn"; with no printer at all the job falls back to a
    // ".prn" file.
    const Case cases[] = {
        {"net-z", 2, "Print driver job.quorvan"},
        {"usb-o", 2, "Print driver job.prn"},
        {"file-z", 1, (jobs / "Print driver job_20240102030405.quorvan").string()},
        {"file-o", 1, (jobs / "Print driver job_20240102030405.prn").string()},
        {"", 1, (jobs / "Print driver job_20240102030405.prn").string()},
    };
    WriteSmallPng(dir_ / "photo.png");
    for (const Case& c : cases) {
        PrintJob job(FileManager::File(dir_ / "photo.png"),
                     FileManager::File(jobs / "Print driver job_20240102030405.qvp"), ZentroJobSettings(),
                     LogInfo::Map(), c.printer);
        // Starts at 0, which shows that the kind checked below comes from SetOutputForPrinter and
        // not from the constructor.
        EXPECT_EQ(job.GetOptions().OutputKind, 0) << c.printer;
        job.SetOutputForPrinter();
        EXPECT_EQ(job.GetOptions().OutputKind, c.kind) << c.printer;
        EXPECT_EQ(SerializationHelper::NarrowPath(job.GetOptions().OutputPath), c.output) << c.printer;
        EXPECT_EQ(job.GetOptions().FinalOutputPath, job.GetOptions().OutputPath) << c.printer;
        EXPECT_EQ(job.GetOptions().JobName, "Print driver job") << c.printer;
    }
}

// A name that already begins with a dot gets no second one: the pipeline writes straight to the
// requested path.
TEST_F(PrintJobTestCase, OutputNameWithLeadingDotIsWrittenDirectly)
{
    auto job = MakeImageJob();
    const fs::path out = dir_ / ".direct.prn";
    job->GetOptions().OutputKind = 1;
    job->GetOptions().OutputPath = SerializationHelper::WidePath(out.string());
    EXPECT_EQ(job->Run(), Job::Success);
    EXPECT_EQ(pipeline_->writtenTo, out.string());
    EXPECT_EQ(ReadText(out), "new output");
}

// The serial is taken from the printer's ID: "SN:12345" is logged as "12345". The second printer's
// ID, "usb-1", has no such prefix, so its log must not contain a serial line.
TEST_F(PrintJobTestCase, SendingLogsThePrinterAndItsSerial)
{
    printers_->Add("SN:12345", "Front printer", "Zentro", PrinterDirectory::kEthernet, "KT40");
    printers_->Add("usb-1", "Back printer", "Zentro", PrinterDirectory::kUSB);
    ZentroJobSettings s;
    // Both flags are on so that the job has an underbase and a highlight layer, each with a
    // quality line of its own to look for.
    s.GenerateUnderbase = true;
    s.GenerateHighlight = true;
    auto job = MakeImageJob(s, "SN:12345");
    ASSERT_TRUE(job->GetPrinter());
    job->GetOptions().OutputKind = 2;
    EXPECT_EQ(job->Run(), Job::Success);
    const auto f = Formats(*job);
    EXPECT_TRUE(Contains(f, "Sending to printer \"%[printer]\""));
    EXPECT_TRUE(Contains(f, "Printer serial \"%[printer]\""));
    EXPECT_TRUE(Contains(f, "Sending over ethernet to \"%[IP]\""));
    EXPECT_TRUE(Contains(f, "Underbase layer using quality \"%[quality]\", dot size \"%[dot_size]\""));
    EXPECT_TRUE(Contains(f, "Highlight layer using quality \"%[quality]\", dot size \"%[dot_size]\""));
    EXPECT_EQ(f.back(), "Successfully sent");
    const auto log = job->GetLog();
    bool serial = false;
    // Formats gives only the unfilled texts, so the value put into the placeholder has to be read
    // from the record itself.
    for (const auto& r : *log)
        if (std::string(r->GetString(RegisteredStringA("_Format"))) == "Printer serial \"%[printer]\"")
            serial = std::string(r->GetString(RegisteredStringA("printer"))) == "12345";
    EXPECT_TRUE(serial);
    // The model line names the printer's type, not its back-end.
    std::string model = "none";
    for (const auto& r : *log)
        if (std::string(r->GetString(RegisteredStringA("_Format"))) == "Model \"%[model]\"")
            model = r->GetString(RegisteredStringA("model"));
    EXPECT_EQ(model, "KT40");

    auto usb = MakeImageJob(ZentroJobSettings(), "usb-1");
    usb->GetOptions().OutputKind = 2;
    EXPECT_EQ(usb->Run(), Job::Success);
    EXPECT_FALSE(Contains(Formats(*usb), "Printer serial \"%[printer]\""));
    EXPECT_TRUE(Contains(Formats(*usb), "Sending via USB"));
}

// The setting is static and TearDown does not clear it, so it is put back to 0 here; left on, it
// would reach the tests that follow. EXPECT_THROW lets the test go on to that line even when the
// check fails.
TEST_F(PrintJobTestCase, TestCrashSettingThrows)
{
    auto job = MakeImageJob();
    PrintJob::SetTestCrash(1);
    EXPECT_THROW(job->Run(), std::logic_error);
    PrintJob::SetTestCrash(0);
}

// The pause flag belongs to the class and not to one job, so setting it also holds a job that was
// made earlier.
TEST_F(PrintJobTestCase, PausedQueueHoldsPrintJobs)
{
    auto job = MakeImageJob();
    PrintJob::SetQueuePaused(true);
    EXPECT_FALSE(job->IsReady());
    PrintJob::SetQueuePaused(false);
    EXPECT_TRUE(job->IsReady());
}

// The finished job's output files become the input of the reprint. The target starts as an empty
// job and takes its name, type and outcome from FillReprint, while the printer is the one passed
// in.
TEST_F(PrintJobTestCase, ReprintOfAnImageJobPrintsItsLayerFiles)
{
    printers_->Add("p2", "Second", "Zentro");
    auto job = MakeImageJob();
    job->GetOutputFiles().clear();
    // The test writes none of these files to disk; the layers are told from the names alone.
    for (const char* name : {"white.qvp", "color.qvp", "other.bin"})
        job->GetOutputFiles().push_back(FileManager::File(dir_ / name));
    job->GetOptions().JobName = "shirt";
    job->GetOptions().OutputKind = 1;
    PrintJob target;
    job->FillReprint(target, "p2");
    EXPECT_EQ(target.GetName(), "shirt");
    // The original wrote to a file, but a reprint goes to a printer, so kind 1 becomes 2.
    EXPECT_EQ(target.GetOptions().OutputKind, 2);
    EXPECT_EQ(target.GetOptions().JobName, "shirt");
    EXPECT_TRUE(target.IsReprint());
    EXPECT_EQ(target.GetAddOutcome(), Job::Success);
    EXPECT_EQ(target.GetFileType(), PrintJob::ImageFile);
    // The white and color files give 1 and 2, and "other.bin", which names no layer, adds 8.
    EXPECT_EQ(target.GetJobImpl().layers, 1u | 2u | 8u);
    EXPECT_EQ(target.GetInputFiles().size(), 3u);
    ASSERT_TRUE(target.GetPrinter());
    EXPECT_EQ(target.GetPrinter()->GetName(), "Second");
    EXPECT_EQ(target.GetPrinterID(), "p2");
}

// An exception from EndJob must neither leave CleanUp nor keep it from calling Detach, or the
// printer would stay attached after a failed job.
TEST_F(PrintJobTestCase, CleanUpEndsDetachesAndSwallowsFailures)
{
    auto job = MakeImageJob();
    auto& handler = *job->GetJobImpl().printerHandler;
    auto backend = std::make_shared<FakeBackend>();
    backend->throwOnEnd = true;
    handler.backend = backend;
    // The state of a job under way is set by hand, as no Run has taken place; each of these values
    // must be cleared again below.
    handler.attached = true;
    handler.started = true;
    handler.ticket = std::make_shared<int>(1);
    handler.CleanUp();
    EXPECT_EQ(backend->ended, 1);
    EXPECT_EQ(backend->detached, 1);
    EXPECT_FALSE(handler.attached);
    EXPECT_FALSE(handler.started);
    EXPECT_FALSE(handler.ticket);
    EXPECT_TRUE(Contains(Formats(*job), "Detaching printer"));
}

} // namespace

} // namespace print_job_test
