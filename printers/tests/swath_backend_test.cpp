// The swath back-end on the sample generator configuration: the record
// stream to a file and to a fake network printer (start frame, keep-alives
// after the layer file is closed, end byte); a print job of three layer
// files (white, colour, highlight) as the printer hand-off drives it, to a
// fake network printer, to a fake USB printer together with an output file
// and to a file alone, where what arrives is split into records again and
// every layer's swaths are rebuilt into dots that must equal the layer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/progress.h"
#include "core/serialization.h"
#include "fake_printer.h"
#include "fake_usb.h"
#include "job_file_builder.h"
#include "layer_print_check.h"
#include "log_lines.h"
#include "passweaver_base.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/swath_backend.h"
#include "record_stream_reader.h"
#include "recording_printer.h"

namespace Velbrook {
namespace Zentro {
namespace swath_backend_test {

namespace fs = boost::filesystem;
using SerializationHelper::WidePath;
using SwathgenTest::Bytes;
using SwathgenTest::LayerSpec;
using SwathgenTest::Record;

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
    // Linkwell's network connections go to this port (of a fake printer).
    void UsePort(std::uint16_t port)
    {
        LinkwellSettings l = linkwell_;
        l.port = port;
        SetLinkwellSettings(l);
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
    // Drives one job through the back-end as the print job does;
    // `afterClose` runs between closing the layer file and ending the job.
    void RunJob(SwathFilePrinter& p, int32_t kind, const std::function<void()>& afterClose = nullptr)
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
        if (afterClose)
            afterClose();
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

// The printers' own values: every other test sets its own.
TEST(BackendSettingsDefaults, AreThePrintersOwnValues)
{
    const BackendSettings s;
    EXPECT_EQ(s.keepAliveIntervalMs, 5000);
    EXPECT_EQ(s.backOffUnitMs, 1000);
    EXPECT_EQ(s.converterPort, 3782);
    EXPECT_EQ(s.converterStatusWaitMs, 2000);
}

TEST_F(SwathBackendTest, RecordsToANetworkPrinterWithKeepAlives)
{
    Testing::RecordingPrinter printer;
    UsePort(printer.Port());
    BackendSettings s = saved_;
    s.keepAliveIntervalMs = 100;
    SetBackendSettings(s);
    const std::string start = FakeNet::Frame(255, "Shirt 12");
    {
        SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
        // The job ends once two keep-alives followed the records.
        RunJob(p, 2, [&] {
            EXPECT_TRUE(printer.WaitForBytes(
                1, [&](const std::string& b) { return b.size() >= start.size() + records_.size() + 2 * 5; }));
        });
    }
    // The status query's connection, then the job's.
    const std::string job = printer.Connection(1);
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

// Attach on an attached back-end answers 2 and leaves its connection alone.
TEST_F(SwathBackendTest, SecondAttachKeepsTheConnection)
{
    Testing::RecordingPrinter printer;
    UsePort(printer.Port());
    SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
    ASSERT_EQ(p.Attach(nullptr), 0);
    const std::shared_ptr<PrinterCommBase> connection = p.GetConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(p.Attach(nullptr), 2);
    EXPECT_EQ(p.GetConnection(), connection);
    EXPECT_EQ(p.Detach(), 0);
    EXPECT_EQ(p.GetConnection(), nullptr);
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
    UsePort(1);
    PrinterStatus status;
    EXPECT_EQ(gone.GetStatus(status), 0);
    EXPECT_EQ(status.State, PrinterStatus::kUnreachable);
}

constexpr int kKeepAliveMs = 100;

// A layer of random 2-bit dots (nothing past the width) for the sample
// configuration's single-pass bidirectional 300 dpi mode.
LayerSpec RandomLayer(std::vector<std::string> colours, int hdots, int vdots, unsigned seed)
{
    LayerSpec spec;
    spec.colors = std::move(colours);
    spec.hdots = hdots;
    spec.vdots = vdots;
    spec.bitsPerPixel = 2;
    spec.passes = 1;
    spec.dpi = 300;
    spec.bidirectional = true;
    std::mt19937 random(seed);
    const std::size_t rowBytes = SwathgenTest::RowBytes(2, hdots);
    for (int y = 0; y < vdots; ++y) {
        std::vector<Bytes> line;
        for (std::size_t c = 0; c < spec.colors.size(); ++c) {
            Bytes row(rowBytes);
            for (auto& b : row)
                b = static_cast<std::uint8_t>(random());
            if (hdots % 4)
                row.back() &= static_cast<std::uint8_t>(0xFF << (8 - 2 * (hdots % 4)));
            line.push_back(row);
        }
        spec.rows.push_back(line);
    }
    return spec;
}

SwathgenTest::LayerDots DotsOf(const LayerSpec& l)
{
    return {l.colors, l.hdots, l.vdots,
            [&l](int y, std::size_t c, int x) { return (l.rows[y][c][x / 4] >> (6 - 2 * (x % 4))) & 3; }};
}

// The wire between the start frame and the end byte: records, with
// keep-alive frames allowed only between them. `keepAlives[i]` counts the
// keep-alives that came before record i (the last entry: after the last).
struct Wire {
    std::vector<Record> records;
    std::vector<int> keepAlives;
    std::string recordBytes;   // the records' bytes without the keep-alives
};

Wire SplitWire(const std::string& bytes)
{
    Wire w;
    w.keepAlives.push_back(0);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '\x40') {
            if (bytes.compare(at, 5, std::string("\x40\0\0\0\0", 5)) != 0)
                throw std::runtime_error("a damaged keep-alive frame at " + std::to_string(at));
            ++w.keepAlives.back();
            at += 5;
            continue;
        }
        std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        if (rest.size() < 5)
            throw std::runtime_error("a record cut at " + std::to_string(at));
        const std::size_t length = 5 + SwathgenTest::Le32(&rest[1]);
        if (length > rest.size())
            throw std::runtime_error("a record cut at " + std::to_string(at));
        rest.resize(length);
        const std::vector<Record> one = SwathgenTest::SplitRecords(rest);
        w.records.push_back(one.at(0));
        w.recordBytes.append(bytes, at, length);
        w.keepAlives.push_back(0);
        at += length;
    }
    return w;
}

// A job of three layer files (white, colour, highlight) of random dots.
class SwathJobTest : public SwathBackendTest {
protected:
    void SetUp() override
    {
        SwathBackendTest::SetUp();
        layers_ = {RandomLayer({"White"}, 24, 40, 1), RandomLayer({"Cyan", "Magenta", "Yellow", "Black"}, 32, 50, 2),
                   RandomLayer({"White"}, 20, 30, 3)};
        const char* names[] = {"white.quorvan", "color.quorvan", "highlight.quorvan"};
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            SwathgenTest::JobSpec job;
            job.layers = {layers_[i]};
            const Bytes bytes = SwathgenTest::JobBytes(job);
            files_.push_back(dir_ / names[i]);
            std::ofstream(files_.back().string(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // What the generator makes of the file on its own: the job
            // records with the first layer only.
            SwathgenTest::Collector c;
            Quorvan::Passweaver* g = Quorvan::Passweaver::Create(&c, SWATHGEN_SAMPLE_CONFIG);
            ASSERT_TRUE(g->Generate(files_.back().string().c_str(), i == 0));
            Quorvan::Passweaver::Delete(g);
            expected_.append(c.stream.begin(), c.stream.end());
            layerEnds_.push_back(SwathgenTest::SplitRecords(c.stream).size());
        }
        for (std::size_t i = 1; i < layerEnds_.size(); ++i)
            layerEnds_[i] += layerEnds_[i - 1];
        BackendSettings s = saved_;
        s.keepAliveIntervalMs = kKeepAliveMs;
        SetBackendSettings(s);
    }

    // The job as the printer hand-off drives it: each layer file opened,
    // its layer records with colours sent, the file closed. After each open
    // it waits eight intervals (no keep-alive may come); after each close it
    // runs `afterClose` with the file's index (keep-alives may come) and
    // notes how long the file stayed closed, from before the close to after
    // the next open (or the end of the job).
    void RunLayerFiles(SwathFilePrinter& p, int32_t kind,
                       const std::function<void(std::size_t)>& afterClose = nullptr)
    {
        using Clock = std::chrono::steady_clock;
        closedFor_.clear();
        Clock::time_point closing;
        ASSERT_EQ(p.Attach(nullptr), 0);
        ASSERT_EQ(p.Connect(Options(kind)), 0);
        ASSERT_EQ(p.StartJob(), 0);
        for (const fs::path& file : files_) {
            ASSERT_EQ(p.OpenLayerFile(WidePath(file.string())), 0);
            if (!closedFor_.empty())
                closedFor_.back() = Clock::now() - closing;
            std::this_thread::sleep_for(std::chrono::milliseconds(8 * kKeepAliveMs));
            ASSERT_EQ(p.LayerCount(), 2);   // the global block and the layer
            for (int32_t i = 0; i < p.LayerCount(); ++i) {
                std::vector<std::string> colours;
                p.GetLayerColors(i, colours);
                if (!colours.empty()) {
                    ASSERT_EQ(p.SendLayer(i, nullptr), 0);
                }
            }
            closing = Clock::now();
            closedFor_.emplace_back();
            ASSERT_EQ(p.CloseLayerFile(), 0);
            if (afterClose)
                afterClose(closedFor_.size() - 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(3 * kKeepAliveMs));
        }
        ASSERT_EQ(p.EndJob(), 0);
        closedFor_.back() = Clock::now() - closing;
        ASSERT_EQ(p.Detach(), 0);
    }

    // Every layer's swaths, rebuilt into dots, equal the layer.
    void CheckDots(const std::vector<Record>& records)
    {
        SwathgenTest::Collector unused;
        Quorvan::PassweaverBase generator(&unused, SWATHGEN_SAMPLE_CONFIG);
        const Brevik::Global::PrintMode* mode = nullptr;
        for (const auto& m : generator.GetPrintModes())
            if (!mode && m->m_passes == 1 && m->m_imageVerticalDpi == 300 && m->m_direction == 1)
                mode = m.get();
        ASSERT_NE(mode, nullptr);
        std::size_t at = 0;
        for (const LayerSpec& layer : layers_) {
            while (at < records.size() && records[at].type != 4)
                ++at;
            ASSERT_LT(at, records.size());
            const std::string text(records[at].payload.begin(), records[at].payload.end());
            const std::size_t count = std::stoul(text.substr(text.find("<swathcount>") + 12));
            ASSERT_LE(at + 1 + count, records.size());
            const std::vector<Record> swaths(records.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                             records.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
            Quorvan::HeadSet& heads = generator.GetHeadSet();
            heads.SetResolution(300, 300);
            heads.AssignToLayer(Brevik::Image::ColorMap(layer.colors));
            SwathgenTest::CheckLayerPrinted(swaths, *mode, DotsOf(layer), heads, 1);
            at += 1 + count;
        }
    }

    std::vector<LayerSpec> layers_;
    std::vector<fs::path> files_;
    std::vector<std::chrono::steady_clock::duration> closedFor_;   // per layer file
    std::string expected_;                // the generator's records of the three files
    std::vector<std::size_t> layerEnds_;  // record count after each file
};

TEST_F(SwathJobTest, ToANetworkPrinter)
{
    Testing::RecordingPrinter printer;
    UsePort(printer.Port());
    const std::string start = FakeNet::Frame(255, "Shirt 12");
    {
        SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
        // After each close the job goes on once a keep-alive followed the
        // file's records (the status query's connection, then the job's).
        RunLayerFiles(p, 2, [&](std::size_t file) {
            EXPECT_TRUE(printer.WaitForBytes(1, [&](const std::string& b) {
                if (b.compare(0, start.size(), start) != 0)
                    return false;
                try {
                    const Wire w = SplitWire(b.substr(start.size()));
                    return w.records.size() == layerEnds_[file] && w.keepAlives.back() >= 1;
                } catch (const std::exception&) {
                    return false;   // a record or a keep-alive on its way
                }
            })) << "no keep-alive after layer file " << file;
        });
    }
    const std::string job = printer.Connection(1);
    ASSERT_GT(job.size(), start.size() + 1);
    EXPECT_EQ(job.substr(0, start.size()), start);
    EXPECT_EQ(job.back(), '\xFE');
    const Wire wire = SplitWire(job.substr(start.size(), job.size() - start.size() - 1));
    EXPECT_EQ(wire.recordBytes, expected_);
    ASSERT_EQ(wire.records.size(), layerEnds_.back());
    // Keep-alives only after a layer file was closed, at most one an
    // interval (and one at once) while it stayed closed; none while a file
    // was open (eight intervals) or inside a layer's records.
    ASSERT_EQ(closedFor_.size(), layerEnds_.size());
    for (std::size_t i = 0; i < wire.keepAlives.size(); ++i) {
        const auto layer = std::find(layerEnds_.begin(), layerEnds_.end(), i);
        SCOPED_TRACE("before record " + std::to_string(i));
        if (layer != layerEnds_.end()) {
            const auto closed = closedFor_[std::size_t(layer - layerEnds_.begin())];
            EXPECT_GE(wire.keepAlives[i], 1);
            EXPECT_LE(wire.keepAlives[i], 1 + closed / std::chrono::milliseconds(kKeepAliveMs));
        } else {
            EXPECT_EQ(wire.keepAlives[i], 0);
        }
    }
    CheckDots(wire.records);
}

TEST_F(SwathJobTest, ACancelledLayerSendsTheResetWithoutAnError)
{
    Testing::RecordingPrinter printer;
    UsePort(printer.Port());
    Testing::LogLines log;
    {
        SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
        ASSERT_EQ(p.Attach(nullptr), 0);
        ASSERT_EQ(p.Connect(Options(2)), 0);
        ASSERT_EQ(p.StartJob(), 0);
        ASSERT_EQ(p.OpenLayerFile(WidePath(files_[1].string())), 0);
        auto worker = std::make_shared<Progress::Worker>("layer");
        worker->Cancel();
        EXPECT_EQ(p.SendLayer(1, worker), 2);
        EXPECT_FALSE(log.Contains("Error sending data to printer")) << log.All();
        p.CloseLayerFile();
        p.EndJob();
        p.Detach();
    }
    const std::string job = printer.Connection(1);
    // The start frame, no records, the reset, the end byte (keep-alives
    // may come between closing the file and ending the job).
    const std::string head = FakeNet::Frame(255, "Shirt 12") + FakeNet::Frame(64, linkwell_.resetToken);
    ASSERT_GT(job.size(), head.size());
    EXPECT_EQ(job.substr(0, head.size()), head);
    EXPECT_EQ(job.back(), '\xFE');
    const Wire rest = SplitWire(job.substr(head.size(), job.size() - head.size() - 1));
    EXPECT_TRUE(rest.records.empty());
}

TEST_F(SwathJobTest, ToAUsbPrinterAndAFile)
{
    FakeUsb::Tree tree;
    const std::string node = tree.AddPrinter(0, "1-1", "3a5c", "7400", "S");
    FakeUsb::Printer printer(node);
    LinkwellSettings l = linkwell_;
    l.sysfsRoot = tree.sys;
    l.devRoot = tree.dev;
    l.usbDefaultTimeoutMs = 300;
    l.usbClearTimeoutMs = 20;
    SetLinkwellSettings(l);
    {
        // Output kind 1 with a printer: the records go to both.
        SwathFilePrinter p("Usb press", "USB:S", ZentroPrinter::kUSB, node, "KT40");
        RunLayerFiles(p, 1);
    }
    const std::string start = FakeNet::Frame(255, "Shirt 12");
    const std::string all = printer.WaitFor(start.size() + expected_.size() + 1);
    ASSERT_EQ(all.size(), start.size() + expected_.size() + 1);   // no keep-alive over USB
    EXPECT_EQ(all.substr(0, start.size()), start);
    EXPECT_TRUE(all.substr(start.size(), expected_.size()) == expected_);
    EXPECT_EQ(all.back(), '\xFE');
    const std::string file = Read(dir_ / "out" / "job.quorvan");
    EXPECT_TRUE(file == expected_);
    CheckDots(SwathgenTest::SplitRecords(std::vector<std::uint8_t>(file.begin(), file.end())));
}

// A printer that closes the connection in the middle of a layer: the layer
// fails with the transfer's error lines, the generator's failure line and
// the reset, without hanging; the job still ends.
TEST_F(SwathJobTest, APrinterThatClosesMidLayerFailsTheLayer)
{
    FakeNet::FakePrinter printer;
    std::atomic<int> connections{0};
    printer.SetHandler([&connections](FakeNet::Connection& c) {
        if (connections++ == 0) {   // the status query
            c.ReadAll(3000);
            return;
        }
        std::vector<char> some(3000);
        c.ReadExact(some.data(), some.size(), 10000);
    });   // the fake closes the connection when the handler returns
    LinkwellSettings l = linkwell_;
    l.port = printer.Port();
    l.tcpSendTimeoutMs = 2000;
    SetLinkwellSettings(l);
    BackendSettings s = GetBackendSettings();
    s.backOffUnitMs = 50;
    SetBackendSettings(s);
    // A layer whose records (about 12 MB) outlast what the sockets buffer.
    SwathgenTest::JobSpec big;
    big.layers = {RandomLayer({"Cyan", "Magenta", "Yellow", "Black"}, 4000, 3000, 4)};
    const Bytes bytes = SwathgenTest::JobBytes(big);
    const fs::path file = dir_ / "big.quorvan";
    std::ofstream(file.string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Testing::LogLines log;
    SwathFilePrinter p("Press", "MAC:00:11", ZentroPrinter::kEthernet, "127.0.0.1", "KT40");
    ASSERT_EQ(p.Attach(nullptr), 0);
    ASSERT_EQ(p.Connect(Options(2)), 0);
    ASSERT_EQ(p.StartJob(), 0);
    ASSERT_EQ(p.OpenLayerFile(WidePath(file.string())), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.SendLayer(1, nullptr), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(log.Contains("Error sending data to printer")) << log.All();
    EXPECT_TRUE(log.Contains("Error writing: only wrote ")) << log.All();
    p.CloseLayerFile();
    EXPECT_EQ(p.EndJob(), 2);
    EXPECT_EQ(p.Detach(), 2);
    // A status query afterwards makes a new connection and starts afresh.
    PrinterStatus status;
    EXPECT_EQ(p.GetStatus(status), 0);
}

TEST_F(SwathJobTest, ToAFile)
{
    {
        SwathFilePrinter p("File printer", "file-1", ZentroPrinter::kFile, "", "KT40");
        RunLayerFiles(p, 1);
    }
    const std::string file = Read(dir_ / "out" / "job.quorvan");
    EXPECT_TRUE(file == expected_);   // the network printer's bytes without frames
    CheckDots(SwathgenTest::SplitRecords(std::vector<std::uint8_t>(file.begin(), file.end())));
}

} // namespace swath_backend_test
} // namespace Zentro
} // namespace Velbrook
