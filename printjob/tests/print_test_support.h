/*
 * Lets print jobs run without a real printer or pipeline. The fixture installs its doubles through
 * static Install calls and the code under test finds them there, so jobs have to be made and run
 * between SetUp and TearDown. Tests steer the doubles through their public fields and afterwards
 * read from the same fields what the job did. What the job reported is read from its log, by
 * unfilled format text.
 */
#pragma once
// Helpers of the print job tests: a temporary folder with the print-jobs
// and saved-jobs folders in it, a stub pipeline and printer services, a
// small image file and the formats of a job's log records.

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "printjob/print_job.h"
#include "wait_until.h"

namespace PrintJobTest {

namespace fs = boost::filesystem;
using namespace Velbrook;

// A 4 x 3 RGB PNG image.
inline void WriteSmallPng(const fs::path& path)
{
    static const unsigned char bytes[] = {0x89,0x50,0x4e,0x47,0x0d,0x0a,0x1a,0x0a,0x00,0x00,0x00,0x0d,0x49,0x48,0x44,0x52,0x00,0x00,0x00,0x04,0x00,0x00,0x00,0x03,0x08,0x02,0x00,0x00,0x00,0x3b,0x96,0x39,0x91,0x00,0x00,0x00,0x10,0x49,0x44,0x41,0x54,0x78,0x9c,0x63,0x38,0x91,0x62,0x04,0x47,0x0c,0x38,0x39,0x00,0x47,0x2a,0x10,0x69,0xaa,0xab,0xbb,0xaa,0x00,0x00,0x00,0x00,0x49,0x45,0x4e,0x44,0xae,0x42,0x60,0x82};
    // The length is passed explicitly because the data contains zero bytes. The temporary stream
    // closes at the end of the statement, so the file is complete before a job opens it.
    std::ofstream(path.string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    // Opening the stream this way empties an existing file first, so no earlier text remains.
    std::ofstream(path.string(), std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    // A missing file reads as an empty string, not as an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pipeline double: writes its text to the job's output path and
// answers the result it is given; records the hidden name it wrote under.
class StubPipeline : public PrintPipeline {
public:
    // Paths are recorded and the text is written before the throw or the return, so a failing run
    // leaves a file behind for the job to clear away.
    Queue::Job::Result ProcessImageFile(PrintJob& job) override
    {
        writtenTo = SerializationHelper::NarrowPath(job.GetOptions().OutputPath);
        finalPath = SerializationHelper::NarrowPath(job.GetOptions().FinalOutputPath);
        // A job that sends to a printer may have no output path, and then nothing is written.
        if (!writtenTo.empty() && write)
            WriteText(writtenTo, text);
        ++runs;
        if (throwIt)
            throw std::runtime_error("pipeline failed");
        return result;
    }
    Queue::Job::Result SendPrintFile(PrintJob& job) override
    {
        ++sends;
        return result;
    }
    bool CheckInkSet(PrintJob& job, const PrinterDirectory::EntryPtr& printer) override
    {
        // The layers come from the job's settings whatever the printer is; the answer is the
        // preset inkSetOk.
        job.GetJobImpl().SetLayers(LayersFromSettings(job.GetSettings()));
        return inkSetOk;
    }
    void Position(PrintJob&, Image::ImageAPI&, const DesignSettings&, int32_t positioning) override
    {
        positioned = positioning;
    }

    Queue::Job::Result result = Queue::Job::Success;
    bool throwIt = false;
    bool inkSetOk = true;
    std::string text = "new output";
    std::string writtenTo;
    std::string finalPath;   // the final output path while it ran
    bool write = true;       // false: writes nothing under the output path (as the PGM dump printer)
    // Atomic, since a queued job may run on another thread than the test that reads the count.
    std::atomic<int> runs{0};
    std::atomic<int> sends{0};
    // Stays -1 until Position is called.
    int positioned = -1;
};

class FakeBackend : public Zentro::ZentroPrinter {
public:
    int32_t EndJob() override
    {
        // Counted before the throw, so that a failing call shows up as well.
        ++ended;
        if (throwOnEnd)
            throw std::runtime_error("end failed");
        return 0;
    }
    int32_t Detach() override
    {
        ++detached;
        return 0;
    }
    int ended = 0, detached = 0;
    bool throwOnEnd = false;
};

class FakePrinterServices : public PrinterServices {
public:
    std::string GetConnection(const PrinterDirectory::Entry&) const override { return "127.0.0.1"; }
    std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry& e) const override
    {
        // Other printer types get a null model, which lets a test cover printers without model
        // information.
        return e.GetType() == "Zentro" || e.GetType() == "KVX" ? model : nullptr;
    }
    std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry&) const override
    {
        // Returns null until the call numbered backendAfter: with 1 the first call already
        // succeeds, with 3 the first two return null. The count is not reset between calls.
        return ++polls >= backendAfter ? backend : nullptr;
    }
    std::shared_ptr<ZentroModelInfo> model = std::make_shared<ZentroModelInfo>();
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    // Mutable because GetPrinter is const and still has to count.
    mutable std::atomic<int> polls{0};
    int backendAfter = 1;
};

// The "_Format" texts of the job's log, in order.
inline std::vector<std::string> Formats(Queue::Job& job)
{
    std::vector<std::string> out;
    const auto log = job.GetLog();
    if (log)
        for (const auto& r : *log) {
            const char* f = r->GetString(RegisteredStringA("_Format"));
            // Records without a format are skipped, so a position in the result need not be the
            // position in the log.
            if (f && *f)
                out.push_back(f);
        }
    return out;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    // Compares whole texts, so the placeholders have to be written out as in the format.
    return std::find(list.begin(), list.end(), text) != list.end();
}

using TestWait::WaitUntil;

// Each test gets a folder and doubles of its own, so files, counts and presets do not carry over
// to the next one.
class PrintJobFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::setenv("LC_ALL", "C", 1);
        Image::RegisterImageFormats();
        // The percent signs are replaced by random hex digits, which keeps test runs at the same
        // time apart.
        dir_ = fs::temp_directory_path() / fs::unique_path("printjob-%%%%%%%%");
        fs::create_directories(dir_ / "print jobs");
        fs::create_directories(dir_ / "queue jobs");
        SetPrintJobsDirectory(dir_ / "print jobs");
        Queue::GetManager().SetJobFolder(dir_ / "queue jobs", false);
        pipeline_ = std::make_shared<StubPipeline>();
        PrintPipeline::Install(pipeline_);
        services_ = std::make_shared<FakePrinterServices>();
        PrinterServices::Install(services_);
        printers_ = std::make_shared<StaticPrinterDirectory>();
        PrinterDirectory::Install(printers_);
    }
    // Takes the doubles out and lifts the pause, so that a test that stopped halfway does not hold
    // the jobs of the next.
    void TearDown() override
    {
        PrintPipeline::Install(nullptr);
        PrinterServices::Install(nullptr);
        PrinterDirectory::Install(nullptr);
        PrintJob::SetQueuePaused(false);
        boost::system::error_code ec;
        // With the error code, a folder that cannot be deleted does not throw out of TearDown.
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    std::shared_ptr<StubPipeline> pipeline_;
    std::shared_ptr<FakePrinterServices> services_;
    std::shared_ptr<StaticPrinterDirectory> printers_;
};

} // namespace PrintJobTest
