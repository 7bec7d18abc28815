// The swath back-end on the sample generator configuration: the record
// stream to a file, and to a fake network printer with the start frame,
// keep-alives after the layer file is closed and the end byte.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "fake_printer.h"
#include "job_file_builder.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Zentro {
namespace {

namespace fs = boost::filesystem;
using SerializationHelper::WidePath;

// Collects the generator's record stream.
class Collector : public Quorvan::PWCallbackInterface {
public:
    bool TransferData(void* data, std::int32_t length) override
    {
        if (data && length > 0)
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
        return true;
    }
    std::string bytes;
};

class SwathBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / fs::unique_path("printers-swath-%%%%-%%%%");
        fs::create_directories(dir_);
        SwathgenTest::JobSpec job;
        SwathgenTest::LayerSpec spec;
        spec.colors = {"Cyan", "Magenta", "Yellow", "Black"};
        spec.hdots = 16;
        spec.vdots = 6;
        spec.bitsPerPixel = 2;
        spec.passes = 1;
        spec.dpi = 300;
        spec.bidirectional = true;
        job.layers = {spec};
        const SwathgenTest::Bytes bytes = SwathgenTest::JobBytes(job);
        job_ = dir_ / "job.quorvan";
        std::ofstream(job_.string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // What the generator makes of the file on its own.
        Collector c;
        Quorvan::Passweaver* g = Quorvan::Passweaver::Create(&c, SWATHGEN_SAMPLE_CONFIG);
        ASSERT_TRUE(g->Generate(job_.string().c_str(), true));
        Quorvan::Passweaver::Delete(g);
        records_ = c.bytes;
        ASSERT_FALSE(records_.empty());
        saved_ = GetBackendSettings();
        linkwell_ = GetLinkwellSettings();
    }
    void TearDown() override
    {
        SetBackendSettings(saved_);
        SetLinkwellSettings(linkwell_);
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }
    PrinterJobOptions Options(int32_t kind)
    {
        PrinterJobOptions o;
        o.JobName = "Shirt 12";
        o.OutputKind = kind;
        o.ConfigFolder = WidePath(SWATHGEN_SAMPLE_CONFIG);
        o.OutputPath = WidePath((dir_ / "out" / "job.quorvan").string());
        o.FinalOutputPath = o.OutputPath;
        return o;
    }
    // Drives one job through the back-end as the print job does.
    void RunJob(SwathFilePrinter& p, int32_t kind, int keepAliveWaitMs = 0)
    {
        ASSERT_EQ(p.Attach(nullptr), 0);
        ASSERT_EQ(p.Connect(Options(kind)), 0);
        ASSERT_EQ(p.StartJob(), 0);
        ASSERT_EQ(p.OpenLayerFile(WidePath(job_.string())), 0);
        ASSERT_EQ(p.LayerCount(), 2);
        for (int32_t i = 0; i < p.LayerCount(); ++i) {
            std::vector<std::string> colours;
            p.GetLayerColors(i, colours);
            if (!colours.empty()) {
                ASSERT_EQ(p.SendLayer(i, nullptr), 0);
            }
        }
        ASSERT_EQ(p.CloseLayerFile(), 0);
        if (keepAliveWaitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(keepAliveWaitMs));
        ASSERT_EQ(p.EndJob(), 0);
        ASSERT_EQ(p.Detach(), 0);
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_, job_;
    std::string records_;
    BackendSettings saved_;
    LinkwellSettings linkwell_;
};

TEST_F(SwathBackendTest, RecordsToAFile)
{
    SwathFilePrinter p("File printer", "file-1", ZentroPrinter::kFile, "", "KT40");
    RunJob(p, 1);
    EXPECT_EQ(Read(dir_ / "out" / "job.quorvan"), records_);
    PrinterStatus status;
    EXPECT_EQ(p.GetStatus(status), 0);
    EXPECT_EQ(status.State, PrinterStatus::kReady);
    EXPECT_EQ(status.Code, 0x10000);
    PrinterStatus cached;
    EXPECT_EQ(p.GetCachedStatus(cached), 0);
    EXPECT_EQ(cached.Time, status.Time);
}

TEST_F(SwathBackendTest, RecordsToANetworkPrinterWithKeepAlives)
{
    FakeNet::FakePrinter printer;
    std::mutex lock;
    std::vector<std::string> received;
    printer.SetHandler([&](FakeNet::Connection& c) {
        std::string all = c.ReadAll(3000);
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(all);
    });
    LinkwellSettings l = linkwell_;
    l.port = printer.Port();
    SetLinkwellSettings(l);
    BackendSettings s = saved_;
    s.keepAliveIntervalMs = 100;
    SetBackendSettings(s);
    {
        SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
        RunJob(p, 2, 450);
    }
    // The status query's connection, then the job's.
    for (int i = 0; i < 100 && printer.Connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string job;
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (received.size() >= 2) {
                job = received.back();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string start = FakeNet::Frame(255, "Shirt 12");
    ASSERT_GE(job.size(), start.size() + records_.size() + 1);
    EXPECT_EQ(job.substr(0, start.size()), start);
    EXPECT_EQ(job.substr(start.size(), records_.size()), records_);
    EXPECT_EQ(job.back(), '\xFE');
    const std::string tail = job.substr(start.size() + records_.size(), job.size() - start.size() - records_.size() - 1);
    const std::string keepAlive("\x40\0\0\0\0", 5);
    ASSERT_EQ(tail.size() % 5, 0u);
    EXPECT_GE(tail.size() / 5, 2u);
    for (size_t i = 0; i < tail.size(); i += 5)
        EXPECT_EQ(tail.substr(i, 5), keepAlive);
}

TEST_F(SwathBackendTest, FailuresAreReported)
{
    SwathFilePrinter p("File printer", "file-1", ZentroPrinter::kFile, "", "KT40");
    ASSERT_EQ(p.Attach(nullptr), 0);
    EXPECT_EQ(p.Attach(nullptr), 2);   // already attached
    PrinterJobOptions o = Options(1);
    o.ConfigFolder = WidePath((dir_ / "no such folder").string());
    p.Connect(o);
    EXPECT_EQ(p.StartJob(), 2);
    char byte = 1;
    EXPECT_FALSE(p.TransferData(&byte, 1));   // refused after a failure
    o.ConfigFolder = WidePath(SWATHGEN_SAMPLE_CONFIG);
    o.OutputKind = 7;
    p.Connect(o);
    EXPECT_EQ(p.StartJob(), 2);
    p.Detach();
    // A network printer nobody listens to is unreachable.
    SwathFilePrinter gone("Gone", "MAC:1", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
    LinkwellSettings l = linkwell_;
    l.port = 1;
    SetLinkwellSettings(l);
    PrinterStatus status;
    EXPECT_EQ(gone.GetStatus(status), 0);
    EXPECT_EQ(status.State, PrinterStatus::kUnreachable);
}

} // namespace
} // namespace Zentro
} // namespace Velbrook
