/*
 * Drives the last steps of a print job against recording doubles of a printer: waiting until it is
 * online, taking a turn, attaching, starting, sending and cleaning up. The fixture installs a
 * directory and services for the whole process, and a test registers a back-end and a job under
 * one ID. Send hands the job, its ticket and new progress workers to SendLayerFile, after which
 * the tests compare the result, the log lines and the back-end's record of calls. A job that got
 * its turn keeps it after the send until PostProcess, so the order of those calls decides who
 * prints next. PrintFiles reuses the set-up for ready-made print files, and the last test covers
 * the job log.
 */
#include "pipeline/printer_handoff.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/serialization.h"
#include "handoff_test_support.h"
#include "pipeline/job_log.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace printer_handoff_test {

namespace {

using namespace Velbrook;
using namespace HandoffTest;
using PipelineTest::HasLine;
using PipelineTest::AllLines;
using Job = Queue::Job;
namespace fs = boost::filesystem;

// Directory, services, wait round and wait clock are process-wide, so TearDown puts each of them
// back whether or not the test changed it.
class Handoff : public PipelineTest::ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        printers = std::make_shared<StaticPrinterDirectory>();
        services = std::make_shared<RecordingServices>();
        PrinterDirectory::Install(printers);
        PrinterServices::Install(services);
        // Rounds of 20 ms keep the tests that really sleep short; TearDown returns to 5000 ms.
        SetPrinterWaitRound(std::chrono::milliseconds(20));
    }
    void TearDown() override
    {
        SetPrinterWaitClock(nullptr);
        SetPrinterWaitRound(std::chrono::milliseconds(5000));
        PrinterDirectory::Install(nullptr);
        PrinterServices::Install(nullptr);
        ScratchFixture::TearDown();
    }
    // A listed printer with a back-end; every test uses its own ID, since
    // the send lock's holders live as long as the process.
    std::shared_ptr<RecordingBackend> Printer(const std::string& id, int32_t connection = PrinterDirectory::kEthernet)
    {
        printers->Add(id, "Printer " + id, "Zentro", connection);
        auto backend = std::make_shared<RecordingBackend>(id, connection);
        // The directory entry and the service's back-end are separate registrations tied together
        // by the ID. A job whose ID has neither ends in a communication error.
        services->backends.push_back(backend);
        return backend;
    }
    std::shared_ptr<AcceptedJob> MakeJob(const std::string& printerID, int32_t outputKind = 2,
                                         PrintJob::FileType type = PrintJob::ImageFile)
    {
        auto job = std::make_shared<AcceptedJob>(printerID, type);
        // The job can be given its own shared pointer only once make_shared has returned, so this
        // cannot move into its constructor.
        job->SetSelf(job);
        job->SetName("shirt");
        job->GetOptions().OutputKind = outputKind;
        job->GetOptions().Abort = &PrintJob::CancelCallback;
        // The context is a raw pointer to the job that holds these options, so it must not be used
        // after the job is gone.
        job->GetOptions().AbortContext = job.get();
        return job;
    }
    Job::Result Send(PrintJob& job, const fs::path& layerFile = "/spool/job__white.qvp",
                     PrintJob::PrintLayer layer = PrintJob::White)
    {
        // Each call makes two new workers and keeps them in lastStage and lastPrint, so a test can
        // read their text and children after the send. A second Send replaces them, and the
        // fixture then shows the later layer only.
        auto stage = job.NewChild(uint8_t(15));
        auto print = job.NewChild(uint8_t(15));
        lastStage = stage;
        lastPrint = print;
        return SendLayerFile(job, GetJobTicket(job), stage, print, layerFile, layer);
    }

    std::shared_ptr<StaticPrinterDirectory> printers;
    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<Progress::Worker> lastStage, lastPrint;
};

TEST_F(Handoff, PrintToFilePassesTheWaitWithoutAStatusQuery)
{
    auto backend = Printer("ho-file");
    // An unreachable state would hold up a job that asks for it. Success here with zero queries
    // proves that output kind 1 skips the online check yet still gets the printer and its ticket.
    backend->states = {PrinterStatus::kUnreachable};
    auto job = MakeJob("ho-file", 1);
    std::shared_ptr<Zentro::ZentroPrinter> granted;
    EXPECT_EQ(WaitForPrinter(*job->GetJobImpl().printerHandler, GetJobTicket(*job), granted, nullptr, nullptr,
                             job->GetOptions(), false),
              Job::Success);
    EXPECT_EQ(granted, backend);
    EXPECT_EQ(backend->statusQueries, 0u);
    EXPECT_TRUE(job->GetJobImpl().printerHandler->ticket);
}

TEST_F(Handoff, AnOfflinePrinterTimesOut)
{
    auto backend = Printer("ho-offline");
    backend->states = {PrinterStatus::kUnreachable};
    auto job = MakeJob("ho-offline");
    job->GetOptions().SendTimeout = 50000;   // 50 ms: passed after the third round
    // Rounds of 20 ms that pass at once: the count below does not depend on
    // how fast the machine sleeps.
    auto clock = std::make_shared<InstantRounds>();
    // The clock must be in place before Send starts, since the waiting happens inside that call.
    SetPrinterWaitClock(clock);
    EXPECT_EQ(Send(*job), Job::Error);
    EXPECT_TRUE(HasLine(*job, 7, "Waiting for printer to come online")) << AllLines(*job);
    EXPECT_TRUE(HasLine(*job, 3, "Printer timed out")) << AllLines(*job);
    EXPECT_EQ(std::string(lastPrint->GetText().str()), "Printer timed out");
    // The wait comes before the attach, so a job that times out has not touched the connection.
    EXPECT_EQ(backend->attaches, 0);
    // After rounds of 20 ms the waited time is 20, 40 and then 60 ms. 60 is the first value past
    // the limit of 50, so the job gives up after the third sleep.
    EXPECT_EQ(clock->Sleeps(), 3);
    EXPECT_EQ(backend->statusQueries, 4u);   // the check and one after each round
}

TEST_F(Handoff, WithoutATimeOutEverySixthRoundAsksForDiscovery)
{
    auto backend = Printer("ho-discover");
    // Fourteen unreachable answers and one ready make 15 queries with 14 rounds between them.
    // Rounds 6 and 12 fall inside that span and round 18 does not, hence two discoveries.
    backend->states.assign(14, PrinterStatus::kUnreachable);
    backend->states.push_back(PrinterStatus::kReady);
    SetPrinterWaitClock(std::make_shared<InstantRounds>());
    auto job = MakeJob("ho-discover");
    EXPECT_EQ(Send(*job), Job::Success);
    EXPECT_EQ(services->discoveries, (std::vector<int>{1, 1}));   // rounds 6 and 12
    EXPECT_EQ(backend->statusQueries, 15u);
}

TEST_F(Handoff, FailuresOfTheStatusQueryAndAMissingPrinterAreErrors)
{
    auto failing = Printer("ho-status");
    // Here the query itself fails, unlike an unreachable printer, which is a valid answer and
    // leads to waiting. The job ends with an error without the need for a timeout.
    failing->statusResult = Zentro::ZENTROFAILED;
    auto job = MakeJob("ho-status");
    EXPECT_EQ(Send(*job), Job::Error);
    EXPECT_TRUE(HasLine(*job, 3, "Error communicating with printer"));
    // Neither listed nor to be found: an error, also when writing a file.
    for (int32_t kind : {1, 2}) {
        auto lost = MakeJob("ho-nowhere", kind);
        EXPECT_EQ(Send(*lost), Job::Error) << kind;
        EXPECT_TRUE(HasLine(*lost, 3, "Error communicating with printer")) << kind;
        // Both passes use the same ID, so the first job is cleaned up before the second one
        // starts.
        lost->PostProcess(false);
    }
}

TEST_F(Handoff, ACancelWhileTheJobWaitsForThePrinterEndsItCanceled)
{
    auto backend = Printer("ho-cancel-online");
    backend->states = {PrinterStatus::kUnreachable};
    auto job = MakeJob("ho-cancel-online");
    // Send blocks, so it runs on another thread. The future waits for its task when destroyed and
    // is declared after the job, so the captured references stay good even if an assertion leaves
    // the test early.
    auto result = std::async(std::launch::async, [&] { return Send(*job); });
    // The log line is the sign that the job has entered the wait; cancelling earlier would test
    // another path.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(*job, 7, "Waiting for printer to come online"); }));
    job->Cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), Job::Canceled);
}

TEST_F(Handoff, ACancelWhileTheJobWaitsForItsTurnFreesTheTurn)
{
    auto backend = Printer("ho-cancel-turn");
    auto first = MakeJob("ho-cancel-turn");
    auto second = MakeJob("ho-cancel-turn");
    auto third = MakeJob("ho-cancel-turn");
    // 60 s in microseconds, twice the 30 s allowed for the result below. A return within that time
    // therefore comes from the cancel and not from the timeout.
    second->GetOptions().SendTimeout = 60000000;   // waits for its turn
    ASSERT_EQ(Send(*first), Job::Success);   // first keeps the turn until its clean-up
    // The ticket puts the third job in the queue without sending anything, so the test can see who
    // moves up.
    auto thirdTicket = GetJobTicket(*third);
    auto result = std::async(std::launch::async, [&] { return Send(*second); });
    ASSERT_TRUE(WaitUntil([&] {
        // The expected order is the one in which the jobs were made, although the third asks for
        // its ticket before the second's Send begins.
        return FindPrinterHolder("ho-cancel-turn")->GetWaiting() == std::vector<int64_t>{second->GetID(), third->GetID()};
    }));
    // A timeout is the wanted outcome: after 100 ms the second job is still held back by the
    // first.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    second->Cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), Job::Canceled);
    EXPECT_FALSE(HasLine(*second, 3, "Error communicating with printer"));
    second->PostProcess(false);   // releases the cancelled job's ticket
    // Cancelling ends the second job's send, and its clean-up takes it out of the queue. Were it
    // still listed, the turn could pass to a job that no longer prints.
    EXPECT_EQ(FindPrinterHolder("ho-cancel-turn")->GetWaiting(), std::vector<int64_t>{third->GetID()});
    first->PostProcess(false);
    EXPECT_EQ(FindPrinterHolder("ho-cancel-turn")->GetCurrent(), int64_t(third->GetID()));
    // The first job's clean-up has already passed the turn on, so the third gets the back-end with
    // a wait of 0.
    EXPECT_EQ(thirdTicket->Acquire(0), backend);
}

TEST_F(Handoff, LayerTextsByLayerAndByImageCount)
{
    struct Case {
        PrintJob::PrintLayer layer;
        std::size_t images;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {PrintJob::White, 1, {"Sending white to printer"}},
        {PrintJob::Color, 1, {"Sending color to printer"}},
        {PrintJob::Highlight, 1, {"Sending highlight to printer"}},
        {PrintJob::NoLayer, 1, {"Sending image to printer"}},
        {PrintJob::Color, 3,
         {"Sending image 1 of 3 to printer", "Sending image 2 of 3 to printer", "Sending image 3 of 3 to printer"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "ho-texts-" + std::to_string(n++);
        auto backend = Printer(id);
        // One image or three. The insertion below works for a single image too, because begin() +
        // 1 is then the end of the vector.
        backend->layerColors.assign(c.images, {"cyan", "magenta"});
        // An image without colours is not sent and not counted.
        backend->layerColors.insert(backend->layerColors.begin() + 1, std::vector<std::string>());
        auto job = MakeJob(id);
        EXPECT_EQ(Send(*job, "/spool/a.qvp", c.layer), Job::Success);
        // Keeps the level 6 lines that begin with "Sending ", in order, so a lost, extra or
        // swapped text makes the comparison fail.
        std::vector<std::string> sent;
        for (const auto& line : PipelineTest::Lines(*job))
            if (line.text.compare(0, 8, "Sending ") == 0 && line.level == 6)
                sent.push_back(line.text);
        EXPECT_EQ(sent, c.texts);
        EXPECT_EQ(std::string(lastPrint->GetText().str()), "Complete");
        EXPECT_TRUE(lastStage->IsFinished());
        // One child worker for each image sent; the empty image adds none, or the progress would
        // count work that never happens.
        EXPECT_EQ(lastStage->GetChildCount(), c.images);
        const auto calls = backend->Calls();
        EXPECT_EQ(calls.back(), "close");
        // The back-end gets the position in the file, while the text counts printable images. With
        // three images the list is image, empty, image, image: positions 0, 2 and 3 are sent as 1,
        // 2 and 3 of 3.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "send 1"), 0);   // the empty image
        job->PostProcess(false);
    }
}

// A layer file that holds no image for the printer (another model's
// format, a file of no layers, layers without colours) is an error that
// says so: the printer is sent nothing, and the job is no success.
TEST_F(Handoff, ALayerFileWithNothingToPrintIsAnError)
{
    const std::vector<std::vector<std::vector<std::string>>> cases = {
        {},                                       // no layer at all
        {std::vector<std::string>()},             // a layer without colours
        {std::vector<std::string>(), std::vector<std::string>()},
    };
    int n = 0;
    for (const auto& layers : cases) {
        SCOPED_TRACE(n);
        const std::string id = "ho-nothing-" + std::to_string(n++);
        auto backend = Printer(id);
        backend->layerColors = layers;
        auto job = MakeJob(id);
        EXPECT_EQ(Send(*job, "/spool/other.qvp", PrintJob::Color), Job::Error);
        EXPECT_TRUE(HasLine(*job, 3, "The layer file holds nothing to print for this printer")) << AllLines(*job);
        const auto calls = backend->Calls();
        // rfind with position 0 matches only at the start, so this counts the calls that begin
        // with "send", whatever index follows.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("send", 0) == 0; }),
                  0);
        // The layer file was opened to find out that it is empty, and it has to be closed on this
        // error path as well.
        EXPECT_EQ(calls.back(), "close");
        job->PostProcess(false);
    }
}

TEST_F(Handoff, TheSecondLayerNeitherAttachesNorStartsAgain)
{
    auto backend = Printer("ho-layers", PrinterDirectory::kEthernet);
    auto job = MakeJob("ho-layers");
    EXPECT_EQ(Send(*job, "/spool/shirt__white.qvp", PrintJob::White), Job::Success);
    EXPECT_EQ(Send(*job, "/spool/shirt__color.qvp", PrintJob::Color), Job::Success);
    // Both sends belong to one job, so the attach, connect and start of the first layer serve the
    // second. Starting again would make two print jobs out of one shirt.
    EXPECT_EQ(backend->attaches, 1);
    EXPECT_EQ(backend->connects, 1);
    EXPECT_EQ(backend->starts, 1);
    EXPECT_EQ(backend->jobName, "shirt");   // the job's name fills the options'
    EXPECT_TRUE(HasLine(*job, 7, "Attempting to connect to printer %[name] at %[IP]"));
    EXPECT_EQ(services->present.size(), 4u);   // before and after each layer
    job->PostProcess(false);
    EXPECT_EQ(backend->ends, 1);
    EXPECT_GE(backend->detaches, 1);
    // The whole order is fixed here: the print job is ended after both layers, and only by the
    // clean-up, which then detaches. The record holds two detaches for one attach, so a repeated
    // detach must be harmless.
    EXPECT_EQ(backend->Calls(),
              (std::vector<std::string>{"attach", "start shirt", "open /spool/shirt__white.qvp", "send 0", "close",
                                        "open /spool/shirt__color.qvp", "send 0", "close", "end", "detach", "detach"}));
    // -1 means that no job has the printer's turn.
    EXPECT_EQ(FindPrinterHolder("ho-layers")->GetCurrent(), -1);
}

TEST_F(Handoff, FailedAndCancelledSendsAndAttaches)
{
    {
        auto backend = Printer("ho-send-fails");
        // Makes the very first image fail, so the success path that marks the printer present a
        // second time is not reached.
        backend->failIndex = 0;
        auto job = MakeJob("ho-send-fails");
        EXPECT_EQ(Send(*job), Job::Error);
        EXPECT_TRUE(HasLine(*job, 3, "Error while sending to printer"));
        EXPECT_EQ(services->present.size(), 1u);   // not marked again after an error
        EXPECT_EQ(backend->Calls().back(), "close");
        job->PostProcess(false);
    }
    {
        auto backend = Printer("ho-send-cancel");
        backend->failIndex = 0;
        // The send fails as in the block above, but the job is cancelled during it. That turns the
        // outcome into Canceled with a level 6 line, where a plain failure gives Error with a
        // level 3 line.
        backend->cancelOnSend = true;
        auto job = MakeJob("ho-send-cancel");
        EXPECT_EQ(Send(*job), Job::Canceled);
        EXPECT_TRUE(HasLine(*job, 6, "Canceled sending to printer"));
        job->PostProcess(false);
    }
    {
        auto backend = Printer("ho-attach-fails", PrinterDirectory::kUSB);
        // A failed attach stops the job before the start. The connect line is logged before the
        // attempt, and for USB it names no IP address.
        backend->attachResult = Zentro::ZENTROFAILED;
        auto job = MakeJob("ho-attach-fails");
        EXPECT_EQ(Send(*job), Job::Error);
        EXPECT_TRUE(HasLine(*job, 7, "Attempting to connect to printer %[name] on USB"));
        EXPECT_EQ(backend->starts, 0);
        job->PostProcess(false);
    }
    {
        auto backend = Printer("ho-start-fails");
        backend->startResult = Zentro::ZENTROFAILED;
        auto job = MakeJob("ho-start-fails");
        EXPECT_EQ(Send(*job), Job::Error);
        // The flag stays false when the start fails, and the clean-up goes by what was started: it
        // must not end a print job the printer never began.
        EXPECT_FALSE(job->GetJobImpl().printerHandler->started);
        job->PostProcess(false);
        EXPECT_EQ(backend->ends, 0);
    }
}

class PrintFiles : public Handoff {
protected:
    std::shared_ptr<AcceptedJob> PrintFileJob(const std::string& id, const fs::path& file)
    {
        // Same job as in the layer tests but of the PrintFile type, with the file to send attached
        // to it.
        auto job = MakeJob(id, 2, PrintJob::PrintFile);
        job->AddFile(FileManager::File(file));
        return job;
    }
};

TEST_F(PrintFiles, AreSentUnchangedInPiecesFromAReadOnlyFile)
{
    auto backend = Printer("pf-pieces");
    // 100000 bytes are three pieces of 32768 (98304) and a rest of 1696, so the test covers full
    // pieces and a short last one.
    std::string bytes(100000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values, zero and line ends included. Any
    // handling of the data as text would change it.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 3);
    const fs::path file = File("shirt.prn", bytes);
    // Without write permission, a send that opened the file for writing would fail for an ordinary
    // user.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto job = PrintFileJob("pf-pieces", file);
    // 5 s in microseconds. Each piece may wait a fifth of it, which is 1000 ms.
    job->GetOptions().SendTimeout = 5000000;
    EXPECT_EQ(SendPrintFile(*job), Job::Success) << AllLines(*job);
    const auto& c = *backend->connection;
    EXPECT_EQ(c.pieces, (std::vector<int>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(c.waits, std::vector<int>(4, 1000));   // 5 s / 5 per wait
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(c.events, (std::vector<std::string>{"start shirt", "end"}));
    EXPECT_EQ(PipelineTest::ReadBytes(file), bytes);
    EXPECT_EQ(backend->attaches, 1);
    EXPECT_EQ(backend->detaches, 1);   // its own attach is undone
    // The attach is already undone, but the ticket is kept: the turn is given back by PostProcess,
    // not by the send.
    EXPECT_TRUE(job->GetJobImpl().printerHandler->ticket);
    job->PostProcess(false);
    EXPECT_EQ(FindPrinterHolder("pf-pieces")->GetCurrent(), -1);
}

TEST_F(PrintFiles, FailuresResetTheConnection)
{
    // Each row breaks one step: sending a piece, starting or ending. The events show how far the
    // job came. The failure in the middle of the data is followed by a reset and no end, while a
    // refused start sends nothing more.
    struct Case {
        const char* id;
        bool startOk, endOk;
        int failAtPiece;
        Job::Result result;
        const char* line;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"pf-send", true, true, 1, Job::Error, "Error sending data to printer", {"start shirt", "reset"}},
        {"pf-start", false, true, -1, Job::Error, "Error starting print job", {"start shirt"}},
        {"pf-end", true, false, -1, Job::Error, "Error starting print job", {"start shirt", "end"}},
    };
    for (const Case& k : cases) {
        auto backend = Printer(k.id);
        backend->connection->startOk = k.startOk;
        backend->connection->endOk = k.endOk;
        backend->connection->failAtPiece = k.failAtPiece;
        // 70000 bytes make pieces of 32768, 32768 and 4464, so a failure at piece 1 leaves data
        // unsent. A failAtPiece of -1 lets them all pass.
        auto job = PrintFileJob(k.id, File(std::string(k.id) + ".prn", std::string(70000, 'x')));
        EXPECT_EQ(SendPrintFile(*job), k.result) << k.id;
        EXPECT_TRUE(HasLine(*job, 3, k.line)) << k.id << "\n" << AllLines(*job);
        EXPECT_EQ(backend->connection->events, k.events) << k.id;
        // The attach is undone after each of these failures, so the printer is left free for the
        // next job.
        EXPECT_EQ(backend->detaches, 1) << k.id;
        job->PostProcess(false);
    }
}

TEST_F(PrintFiles, AMissingFileOrConnectionIsAnError)
{
    auto backend = Printer("pf-missing");
    auto job = PrintFileJob("pf-missing", dir / "gone.prn");
    EXPECT_EQ(SendPrintFile(*job), Job::Error);
    // No start was recorded, so an unreadable file is noticed before the printer is told of a job.
    EXPECT_TRUE(backend->connection->events.empty());
    job->PostProcess(false);

    auto bare = Printer("pf-bare");
    // The printer is listed and can be attached, but has no connection to write to. The attach
    // must still be undone.
    bare->connection.reset();
    auto other = PrintFileJob("pf-bare", File("bare.prn", "abc"));
    EXPECT_EQ(SendPrintFile(*other), Job::Error);
    EXPECT_EQ(bare->detaches, 1);
    other->PostProcess(false);
}

TEST_F(PrintFiles, ACancelledJobSendsNothing)
{
    auto backend = Printer("pf-cancel");
    auto job = PrintFileJob("pf-cancel", File("c.prn", std::string(1000, 'c')));
    job->Cancel();
    EXPECT_EQ(SendPrintFile(*job), Job::Canceled);
    // Cancelled before the printer was reached: nothing is sent at all.
    EXPECT_TRUE(backend->connection->events.empty());
    job->PostProcess(false);
}

// --- Job logs after the run -------------------------------------------------

TEST_F(Handoff, ThePostRunStepWritesTheJobLog)
{
    // Sends the logs to the scratch folder; the empty path at the end takes this back for later
    // tests.
    SetLogsDirectory(dir / "Logs");
    // With no completion installed, the first OnPostRun has nobody to call, which the empty folder
    // proves.
    PrintJobCompletion::Install(nullptr);
    auto job = MakeJob("ho-log");
    job->LogLine(6, "Sending color to printer");
    job->OnPostRun(Job::Success, false);
    EXPECT_TRUE(fs::is_empty(GetLogsDirectory()));   // nothing installed, nothing written
    InstallJobLogs();
    job->OnPostRun(Job::Error, false);
    // Taken out again straight after the call, so jobs of later tests do not write logs.
    PrintJobCompletion::Install(nullptr);
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir / "Logs"), end; it != end; ++it)
        files.push_back(it->path());
    ASSERT_EQ(files.size(), 1u);
    // This test never calls Printer for its ID, so the part of the file name before "_0_" is
    // empty.
    EXPECT_EQ(files[0].filename().string().substr(0, 3), "_0_");   // no printer entry
    // The line logged with level 6 appears as "info". Searching from the comma leaves out what
    // stands before the level.
    EXPECT_NE(PipelineTest::ReadBytes(files[0]).find(",info,Sending color to printer\n"), std::string::npos);
    SetLogsDirectory(fs::path());
}

} // namespace

} // namespace printer_handoff_test
