// The converter back-end: the converter program run as an outside-program
// job (a stand-in script for the edge cases, the real Kestrelconv for a
// written PJL raster file), the trailer check, streaming to a file and to a
// page-language printer listening on loopback, cancel, and the connection's
// status and sends.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/blob.h"
#include "core/messaging.h"
#include "core/private_temp_folder.h"
#include "core/progress.h"
#include "core/serialization.h"
#include "fake_printer.h"
#include "jobs/queue_manager.h"
#include "jobs/sub_program.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "log_lines.h"
#include "printers/converter_backend.h"
#include "recording_printer.h"

namespace Velbrook {
namespace Zentro {
namespace converter_backend_test {

namespace fs = boost::filesystem;
using SerializationHelper::WidePath;
using namespace std::chrono_literals;
using Testing::LogLines;

std::string Read(const fs::path& p)
{
    std::ifstream in(p.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p.string(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A converted job: `size` bytes ending in the PJL trailer.
std::string WithTrailer(std::size_t size)
{
    const std::string trailer = "\x1b%-12345X@PJL EOJ\r\n";
    std::string bytes(size - trailer.size(), 'x');
    return bytes + trailer;
}

// The converter stamps its output with the date and time of the run.
std::string WithoutClock(std::string bytes)
{
    for (const char* key : {"@PJL SET DATE = \"", "@PJL SET TIME = \""}) {
        const std::size_t at = bytes.find(key);
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + std::strlen(key);
        const std::size_t end = bytes.find('"', start);
        if (end != std::string::npos)
            bytes.replace(start, end - start, std::string(end - start, '#'));
    }
    return bytes;
}

class ConverterBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / fs::unique_path("printers-conv-%%%%-%%%%");
        fs::create_directories(dir_);
        saved_ = GetBackendSettings();
        if (const char* old = std::getenv("TINTORA_KESTRELCONV"))
            oldProgram_ = old;
        // A stand-in converter: copies the source to the destination, says
        // so on its output, and keeps the destination's path for the test.
        script_ = dir_ / "fakeconv";
        Write(script_, "#!/bin/sh\n"
                       "[ \"$1\" = /s ] && [ \"$3\" = /d ] || exit 9\n"
                       "printf '%s\\n' \"$4\" > \"" + (dir_ / "destination").string() + "\"\n"
                       "[ -n \"$FAKECONV_SLEEP\" ] && sleep \"$FAKECONV_SLEEP\"\n"
                       "cat \"$2\" > \"$4\" || exit 3\n"
                       "printf 'converted\\r\\nfine\\n'\n"
                       "exit ${FAKECONV_EXIT:-0}\n");
        fs::permissions(script_, fs::owner_all);
        ::setenv("TINTORA_KESTRELCONV", script_.c_str(), 1);
    }
    void TearDown() override
    {
        // The converter programs ran as jobs of the process's queue: it ends
        // them and joins their threads before the next test.
        Queue::GetManager().Shutdown();
        SetBackendSettings(saved_);
        if (oldProgram_.empty())
            ::unsetenv("TINTORA_KESTRELCONV");
        else
            ::setenv("TINTORA_KESTRELCONV", oldProgram_.c_str(), 1);
        ::unsetenv("FAKECONV_SLEEP");
        ::unsetenv("FAKECONV_EXIT");
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }
    PrinterJobOptions Options(int32_t kind)
    {
        PrinterJobOptions o;
        o.JobName = "Shirt 12";
        o.OutputKind = kind;
        o.OutputPath = WidePath((dir_ / "out" / "job.prn").string());
        o.FinalOutputPath = o.OutputPath;
        return o;
    }
    // Drives one job through the back-end as the print job does; the result
    // of SendLayer.
    int32_t RunJob(PelltreeFilePrinter& p, int32_t kind, const fs::path& layerFile,
                   const std::shared_ptr<Progress::Worker>& worker = nullptr)
    {
        EXPECT_EQ(p.Attach(nullptr), 0);
        EXPECT_EQ(p.Connect(Options(kind)), 0);
        EXPECT_EQ(p.StartJob(), 0);
        EXPECT_EQ(p.OpenLayerFile(WidePath(layerFile.string())), 0);
        EXPECT_EQ(p.LayerCount(), 1);
        std::vector<std::string> colours;
        EXPECT_EQ(p.GetLayerColors(0, colours), 0);
        EXPECT_EQ(colours, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
        const int32_t sent = p.SendLayer(0, worker);
        p.CloseLayerFile();
        p.EndJob();
        p.Detach();
        return sent;
    }
    // The converter's destination of the last run (written by the script).
    std::string Destination()
    {
        std::string path = Read(dir_ / "destination");
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }

    fs::path dir_, script_;
    BackendSettings saved_;
    std::string oldProgram_;
};

TEST_F(ConverterBackendTest, ConvertedFilesToAFile)
{
    struct Case {
        const char* what;
        std::string converted;
        bool passes;
        const char* message;
    };
    std::string lateEscape = WithTrailer(300);
    lateEscape[lateEscape.size() - 5] = '\x1b';   // a later escape not followed by the trailer
    std::string firstOnly(150, 'x');
    firstOnly[50] = '\x1b';                       // the first of the last 100 bytes
    firstOnly.replace(51, 3, "%-1");
    std::string nearEnd(150, 'x');
    nearEnd[148] = '\x1b';                        // too near the end for three characters
    nearEnd[149] = '%';
    const std::vector<Case> cases = {
        {"exactly 100 bytes", WithTrailer(100), false, "The converted file is too short (100)"},
        {"101 bytes with the trailer", WithTrailer(101), true, nullptr},
        {"20481 bytes", WithTrailer(20481), true, nullptr},
        {"empty", std::string(), false, "The converted file is too short (0)"},
        {"no trailer", std::string(500, 'x'), false, "The converted file is missing the trailer"},
        {"escape only as the first of the last 100", firstOnly, false, "The converted file is missing the trailer"},
        {"trailer before a later escape", lateEscape, false, "The converted file is missing the trailer"},
        {"escape at the end", nearEnd, false, "The converted file is missing the trailer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path layer = dir_ / "layer.prn";
        Write(layer, c.converted);
        LogLines log;
        PelltreeFilePrinter p("Converter file", "conv-file", ZentroPrinter::kFile, "", "KVX");
        EXPECT_EQ(RunJob(p, 1, layer), c.passes ? 0 : 2);
        EXPECT_TRUE(log.Contains("Converter output: converted")) << log.All();
        EXPECT_TRUE(log.Contains("Converter output: fine")) << log.All();
        if (c.passes) {
            EXPECT_EQ(Read(dir_ / "out" / "job.prn"), c.converted);
        } else {
            EXPECT_TRUE(log.Contains(c.message)) << log.All();
            EXPECT_TRUE(log.Contains("Error opening file " + Destination() + " for conversion")) << log.All();
            EXPECT_EQ(Read(dir_ / "out" / "job.prn"), "");
        }
        // The converted file, in the user's private folder, is gone on
        // every path.
        EXPECT_FALSE(Destination().empty());
        EXPECT_EQ(fs::path(Destination()).parent_path(), PrivateTemporaryFolderPath("tintora-convert"));
        EXPECT_EQ(fs::path(Destination()).filename().string().rfind("velbrook", 0), 0u);
        EXPECT_FALSE(fs::exists(Destination()));
    }
}

TEST_F(ConverterBackendTest, ProgramFailures)
{
    const fs::path layer = dir_ / "layer.prn";
    Write(layer, WithTrailer(1000));
    {
        ::setenv("FAKECONV_EXIT", "4", 1);
        LogLines log;
        PelltreeFilePrinter p("Converter file", "conv-file", ZentroPrinter::kFile, "", "KVX");
        EXPECT_EQ(RunJob(p, 1, layer), 2);
        EXPECT_TRUE(log.Contains("Converter output: converted")) << log.All();
        EXPECT_TRUE(log.Contains("Error converting data for printer")) << log.All();
        EXPECT_EQ(Read(dir_ / "out" / "job.prn"), "");
        EXPECT_FALSE(fs::exists(Destination()));
        ::unsetenv("FAKECONV_EXIT");
    }
    {
        ::setenv("TINTORA_KESTRELCONV", (dir_ / "no such program").c_str(), 1);
        LogLines log;
        PelltreeFilePrinter p("Converter file", "conv-file", ZentroPrinter::kFile, "", "KVX");
        EXPECT_EQ(RunJob(p, 1, layer), 2);
        EXPECT_TRUE(log.Contains("Missing conversion program " + (dir_ / "no such program").string())) << log.All();
        // A failure stays until the next job start.
        std::string data = "abc";
        EXPECT_FALSE(p.TransferData(&data[0], 3));
    }
    {
        LogLines log;
        PelltreeFilePrinter p("Converter file", "conv-file", ZentroPrinter::kFile, "", "KVX");
        EXPECT_EQ(p.Attach(nullptr), 0);
        EXPECT_EQ(p.OpenLayerFile(WidePath((dir_ / "missing.prn").string())), 2);
        EXPECT_TRUE(log.Contains("Error: File " + (dir_ / "missing.prn").string() + " failed to open: ")) << log.All();
        EXPECT_EQ(p.Attach(nullptr), 2);   // attached already
        EXPECT_TRUE(log.Contains("Printer already attached"));
        EXPECT_EQ(p.Detach(), 2);
    }
}

TEST_F(ConverterBackendTest, CancelEndsTheProgramAndRemovesTheTemporaryFile)
{
    const fs::path layer = dir_ / "layer.prn";
    Write(layer, WithTrailer(1000));
    // The program would sleep two minutes: the cancel must end it.
    ::setenv("FAKECONV_SLEEP", "120", 1);
    // The script's process id, to see that the program ended.
    Write(script_, Read(script_).insert(10, "echo $$ > \"" + (dir_ / "pid").string() + "\"\n"));
    auto worker = std::make_shared<Progress::Worker>("layer");
    std::chrono::steady_clock::time_point cancelled;
    std::thread canceller([&] {
        // Once the program runs (it has written its destination's path).
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end && Destination().empty())
            std::this_thread::sleep_for(10ms);
        cancelled = std::chrono::steady_clock::now();
        worker->Cancel();
    });
    LogLines log;
    PelltreeFilePrinter p("Converter file", "conv-file", ZentroPrinter::kFile, "", "KVX");
    EXPECT_EQ(RunJob(p, 1, layer, worker), 2);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(ended - cancelled, 60s);
    EXPECT_FALSE(log.Contains("Error converting data for printer")) << log.All();
    const std::string destination = Destination();
    ASSERT_FALSE(destination.empty());
    EXPECT_FALSE(fs::exists(destination));
    const int pid = std::atoi(Read(dir_ / "pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(Read(dir_ / "out" / "job.prn"), "");
}

TEST_F(ConverterBackendTest, StatusOfConverterPrinters)
{
    BackendSettings s = GetBackendSettings();
    s.converterStatusWaitMs = 300;
    SetBackendSettings(s);
    {
        // Saved with connection type USB: no connection.
        LogLines log;
        PelltreeFilePrinter p("Converter USB", "conv-usb", ZentroPrinter::kUSB, "/dev/usb/lp0", "KVX");
        PrinterStatus status;
        EXPECT_EQ(p.GetStatus(status), 0);
        EXPECT_EQ(status.State, PrinterStatus::kUnreachable);
        EXPECT_EQ(status.Code, 0x10000);
        EXPECT_EQ(status.Type, "KVX");
        EXPECT_TRUE(log.Contains("GetStatus: printer not set"));
        PrinterStatus cached;
        EXPECT_EQ(p.GetCachedStatus(cached), 0);
        EXPECT_EQ(cached.State, PrinterStatus::kUnreachable);
        EXPECT_EQ(cached.Time, status.Time);
    }
    {
        // Nobody listens on the port.
        FakeNet::FakePrinter probe;
        s.converterPort = probe.Port();
        SetBackendSettings(s);
    }
    {
        LogLines log;
        PelltreeFilePrinter p("Converter net", "conv-net", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
        PrinterStatus status;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(p.GetStatus(status), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        EXPECT_EQ(status.State, PrinterStatus::kUnreachable);
        EXPECT_TRUE(log.Contains("Failed to connect to printer")) << log.All();
        EXPECT_TRUE(log.Contains("GetStatus: couldn't get status")) << log.All();
    }
    {
        FakeNet::FakePrinter printer;
        s.converterPort = printer.Port();
        SetBackendSettings(s);
        PelltreeFilePrinter p("Converter net", "conv-net", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
        PrinterStatus status;
        EXPECT_EQ(p.GetStatus(status), 0);
        EXPECT_EQ(status.State, PrinterStatus::kReady);
        EXPECT_EQ(p.GetConnection(), nullptr);   // made for the query only
        EXPECT_EQ(p.Attach(nullptr), 0);
        EXPECT_NE(p.GetConnection(), nullptr);
        EXPECT_EQ(p.GetStatus(status), 0);
        EXPECT_EQ(status.State, PrinterStatus::kAttached);
        EXPECT_EQ(p.Detach(), 0);
        EXPECT_EQ(p.GetConnection(), nullptr);
    }
}

TEST_F(ConverterBackendTest, StalledPrinterTimesOutOrIsCancelled)
{
    // A converted job far larger than the socket buffers, and a printer
    // that accepts the connection but never reads.
    const fs::path layer = dir_ / "layer.prn";
    Write(layer, WithTrailer(48u << 20));
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    FakeNet::FakePrinter printer;
    printer.SetHandler([&](FakeNet::Connection&) {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait_for(hold, 60s, [&] { return release; });
    });
    BackendSettings s = GetBackendSettings();
    s.converterPort = printer.Port();
    s.converterSendWaitMs = 100;
    s.backOffUnitMs = 120000;   // a cancel must not wait out the back-off
    SetBackendSettings(s);
    struct Case {
        const char* what;
        int64_t sendTimeoutUs;
        bool cancel;
        const char* message;
    };
    const Case cases[] = {
        {"send time-out", 400000, false, "Error: timed out in TransferData"},
        {"cancel during the back-off", 0, true, "Canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        PelltreeFilePrinter p("Converter net", "conv-net", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
        auto worker = std::make_shared<Progress::Worker>("layer");
        ASSERT_EQ(p.Attach(nullptr), 0);
        PrinterJobOptions o = Options(2);
        o.SendTimeout = c.sendTimeoutUs;
        ASSERT_EQ(p.Connect(o), 0);
        ASSERT_EQ(p.StartJob(), 0);
        ASSERT_EQ(p.OpenLayerFile(WidePath(layer.string())), 0);
        std::thread canceller;
        bool cachedAtOnce = true;
        std::chrono::steady_clock::time_point cancelledAt;
        if (c.cancel)
            canceller = std::thread([&] {
                // Once the printer has stopped taking data (progress stays).
                double last = -1;
                for (int i = 0; i < 600; ++i) {
                    std::this_thread::sleep_for(100ms);
                    const double now = worker->GetProgress();
                    if (now > 0.5 && now == last)
                        break;
                    last = now;
                }
                // The printer list reads the last status while the job
                // holds the back-end, without waiting for it (the job
                // would hold it for minutes of back-off).
                PrinterStatus cached;
                auto asked = std::async(std::launch::async, [&] { return p.GetCachedStatus(cached); });
                cachedAtOnce = asked.wait_for(30s) == std::future_status::ready;
                cancelledAt = std::chrono::steady_clock::now();
                worker->Cancel();
                asked.wait();
            });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(p.SendLayer(0, worker), 2);
        const auto end = std::chrono::steady_clock::now();
        const auto took = end - start;
        if (canceller.joinable())
            canceller.join();
        EXPECT_LT(took, 60s);
        if (c.cancel) {
            EXPECT_LT(end - cancelledAt, 60s);   // not the two minutes of the back-off
        }
        EXPECT_TRUE(cachedAtOnce);
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
        EXPECT_TRUE(log.Contains("Error writing data for conversion after ")) << log.All();
        EXPECT_FALSE(fs::exists(Destination()));
        p.CloseLayerFile();
        p.EndJob();
        p.Detach();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    wake.notify_all();
}

// A printer that reads slowly takes part of each write: the next write goes
// on with the first byte not yet written, so it receives the converted job
// exactly.
TEST_F(ConverterBackendTest, ASlowPrinterReceivesEveryByteInOrder)
{
    const fs::path layer = dir_ / "layer.prn";
    std::string converted = WithTrailer(4u << 20);
    for (std::size_t i = 0; i + 19 < converted.size(); ++i)
        converted[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    Write(layer, converted);
    std::mutex lock;
    std::condition_variable ended;
    std::vector<std::string> received;
    FakeNet::FakePrinter printer;
    printer.SetHandler([&](FakeNet::Connection& c) {
        // Until the back-end closes the connection (a minute of silence as
        // a safety net).
        std::string all;
        std::vector<char> piece(64 << 10);
        for (;;) {
            pollfd p{c.fd(), POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0)
                break;
            const ssize_t n = ::recv(c.fd(), piece.data(), piece.size(), 0);
            if (n <= 0)
                break;
            all.append(piece.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(2ms);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            received.push_back(all);
        }
        ended.notify_all();
    });
    BackendSettings s = GetBackendSettings();
    s.converterPort = printer.Port();
    SetBackendSettings(s);
    LogLines log;
    PelltreeFilePrinter p("Converter net", "conv-net", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
    EXPECT_EQ(RunJob(p, 2, layer), 0) << log.All();
    std::string job;
    {
        std::unique_lock<std::mutex> hold(lock);
        if (ended.wait_for(hold, 60s, [&] { return received.size() >= 2; }))
            job = received[1];   // after the status query's connection
    }
    EXPECT_EQ(job.size(), converted.size());
    EXPECT_TRUE(job == converted);
}

TEST_F(ConverterBackendTest, RealConverterToALoopbackPrinter)
{
    const fs::path layer = dir_ / "layer.prn";
    Write(layer, Read(KESTRELCONV_SAMPLE));
    ::setenv("TINTORA_KESTRELCONV", KESTRELCONV_PATH, 1);
    // What the converter makes of the file on its own.
    Queue::SubProgram::Options o(0);
    o.executable = KESTRELCONV_PATH;
    o.arguments = {"/s", layer.string(), "/d", (dir_ / "expected.out").string()};
    auto run = Queue::SubProgram::Create(o, 1);
    const auto code = run->WaitForExit(60000);
    ASSERT_TRUE(code);
    ASSERT_EQ(*code, 0u);
    const std::string expected = Read(dir_ / "expected.out");
    ASSERT_GT(expected.size(), 100u);

    Testing::RecordingPrinter printer;
    BackendSettings s = GetBackendSettings();
    s.converterPort = printer.Port();
    SetBackendSettings(s);
    LogLines log;
    PelltreeFilePrinter p("Converter net", "conv-net", ZentroPrinter::kEthernet, "127.0.0.1", "KVX");
    auto worker = std::make_shared<Progress::Worker>("layer");
    EXPECT_EQ(RunJob(p, 2, layer, worker), 0) << log.All();
    // The last steps' reports reach the worker through the message thread.
    Messaging::WaitUntilIdle();
    EXPECT_NEAR(worker->GetProgress(), 1.0, 1e-9);
    // The status query's connection, then the job's.
    const std::string job = printer.Connection(1);
    EXPECT_EQ(job.size(), expected.size());
    EXPECT_TRUE(WithoutClock(job) == WithoutClock(expected));
}

} // namespace converter_backend_test
} // namespace Zentro
} // namespace Velbrook
