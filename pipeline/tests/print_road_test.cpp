// The print road end to end: print jobs through the job queue to the PGM
// dump printer (also a file dropped into a watched Feedwell folder), to a fake swath printer on loopback and to a converter
// printer behind a loopback listener; the order of jobs at one printer,
// cancel and an offline printer; the job log files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "config/inkset.h"
#include "config/profile.h"
#include "design_of_size.h"
#include "fake_printer.h"
#include "handoff_test_support.h"
#include "image/headimage.h"
#include "head_image_file.h"
#include "jobs/file_job.h"
#include "jobs/queue_manager.h"
#include "jobsettings/qvhf_config.h"
#include "jobs/sub_program.h"
#include "multi_layer_file.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/converter_backend.h"
#include "printers/backend_registry.h"
#include "printers/pgm_backend.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"
#include "printers/swath_backend.h"
#include "road_test_support.h"
#include "swathgen/passweaver.h"

// This file's own names: test files are compiled together in batches.
namespace print_road_test {

namespace {

using namespace RoadTest;
using Job = Queue::Job;
using namespace std::chrono_literals;

Job::Result RunQueued(const std::shared_ptr<PrintJob>& job)
{
    EXPECT_TRUE(Queue::GetManager().AddJob(job));
    EXPECT_TRUE(WaitUntil([&] { return job->GetState() == Job::Finished; })) << AllLines(*job);
    return job->GetResult();
}

// The log files in "Logs" whose text holds `text`.
std::vector<std::string> LogFiles(const fs::path& folder)
{
    std::vector<std::string> texts;
    if (fs::is_directory(folder))
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            texts.push_back(ReadBytes(it->path()));
    return texts;
}

// A printer list of one entry.
class OneEntryDirectory : public PrinterDirectory {
public:
    explicit OneEntryDirectory(EntryPtr e) : entry(std::move(e)) {}
    Snapshot GetSnapshot() const override { return {{entry->GetID(), entry}}; }
    EntryPtr entry;
};

class PrintRoadTest : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        fs::create_directories(dir / "queue jobs");
        Queue::GetManager().SetJobFolder(dir / "queue jobs", false);
        Queue::GetManager().Start();
        linkwell = GetLinkwellSettings();
        backend = Zentro::GetBackendSettings();
    }
    void TearDown() override
    {
        // The queue's jobs end and its runner threads are joined before the
        // next test (or the end of the program).
        Queue::GetManager().Shutdown();
        Queue::GetManager().SetMaxRunningJobs(1);
        SetLinkwellSettings(linkwell);
        Zentro::SetBackendSettings(backend);
        RoadFixture::TearDown();
    }
    // A listed USB printer "USB_SN:5" with its ink set, printed by a PGM
    // dump back-end (a file printer's Feedwell jobs are written to the
    // output folder), and the Feedwell folder "Shirts" on it watching
    // dir/feedwell/in with `design` as its template.
    void MakeFeedwellFolder(DesignSettings design, QVHFConfig& folder)
    {
        auto entry = std::make_shared<Printer::Info>(
            Printer::InfoBase("Dumps", "USB_SN:5", "KT40", PrinterDirectory::kUSB, -1));
        auto inkSet = std::make_shared<Printer::InkSet>();
        Color::ProfilePtr press;
        ASSERT_TRUE(Color::Profile::FindOrLoad(fs::path(profile), press));
        for (int role : {Printer::InkSet::kLight, Printer::InkSet::kDark, Printer::InkSet::kUnderbase})
            inkSet->SetDefaultCurveAndProfile(role, nullptr, press);
        entry->SetInkSet(inkSet);
        PrinterDirectory::Install(std::make_shared<OneEntryDirectory>(entry));
        services->Add("USB_SN:5", "Stellan KT40 Printer", std::make_shared<Zentro::PBMPrinter>());
        for (const char* sub : {"in", "done", "failed", "out"})
            fs::create_directories(dir / "feedwell" / sub);
        const fs::path templ = dir / "shirt.qvt";
        ASSERT_TRUE(design.Save(Image::WidenPath(templ.string()), SerializationHelper::kXmlArchive));

        folder.Root = dir / "feedwell" / "in";
        folder.PollSeconds = 1;
        folder.StableSeconds = 1;
        folder.Name = L"Shirts";
        folder.Template = FileManager::File(templ);
        folder.Paths[Queue::HFConfig::Output] = FileManager::Directory(dir / "feedwell" / "out");
        folder.Paths[Queue::HFConfig::Done] = FileManager::Directory(dir / "feedwell" / "done");
        folder.Paths[Queue::HFConfig::Failure] = FileManager::Directory(dir / "feedwell" / "failed");
        folder.Handling[Queue::HFConfig::Done] = Queue::HFConfig::MoveInput;
        folder.Handling[Queue::HFConfig::Failure] = Queue::HFConfig::MoveInput;
        folder.SetPositioning(QVHFConfig::Fit);
        ASSERT_TRUE(folder.SetPrinterByID("USB_SN:5"));
    }
    // Watches `folder` (as MakeFeedwellFolder made it) with a print job as
    // its jobs' prototype: `id` becomes the folder's, and `added` a new
    // receiver of the queue's messages that keeps the jobs added.
    void Watch(const QVHFConfig& folder, std::shared_ptr<AddedJobs>& added, uint32_t& id)
    {
        auto& manager = Queue::GetManager();
        added = std::make_shared<AddedJobs>();
        added->SetSelf(added);
        manager.AddReceiver(added, 0xFF);
        auto prototype = std::make_shared<PrintJob>();
        prototype->SetSelf(prototype);
        ASSERT_TRUE(manager.AddHotFolder(id, folder, prototype));
    }
    // A 200 x 100 picture at 100 dpi moved into the folder MakeFeedwellFolder
    // watches, under `name` (written outside it first, so that the folder
    // never sees it half written).
    void Drop(const std::string& name)
    {
        WriteImage(dir / "drop.png", 200, 100, 100);
        fs::rename(dir / "drop.png", dir / "feedwell" / "in" / name);
    }
    // The job of the n-th file dropped into a watched folder, once it
    // finished (null when it did not within a minute).
    std::shared_ptr<PrintJob> FinishedJob(const std::shared_ptr<AddedJobs>& added, std::size_t n)
    {
        std::shared_ptr<PrintJob> job;
        EXPECT_TRUE(WaitUntil([&] {
            const auto jobs = added->Jobs();
            if (jobs.size() > n)
                job = std::dynamic_pointer_cast<PrintJob>(jobs[n]);
            return job && job->GetState() == Job::Finished;
        }, 60));
        return job;
    }
    // Ends what Watch started: `added` hears of no job from then on.
    void Unwatch(const std::shared_ptr<AddedJobs>& added, uint32_t id)
    {
        Queue::GetManager().RemoveHotFolder(id);
        Queue::GetManager().RemoveReceiver(added);
    }
    LinkwellSettings linkwell;
    Zentro::BackendSettings backend;
};

// A 2-bit P5 image as its dots.
struct Pgm {
    int w = 0, h = 0;
    std::string dots;
};
Pgm ReadPgm(const fs::path& path)
{
    Pgm p;
    std::ifstream in(path.string(), std::ios::binary);
    std::string magic, line;
    int maxval = 0;
    std::getline(in, magic);
    while (in.peek() == '#')
        std::getline(in, line);
    in >> p.w >> p.h >> maxval;
    in.get();
    p.dots.resize(std::size_t(p.w) * std::size_t(p.h));
    in.read(&p.dots[0], std::streamsize(p.dots.size()));
    return p;
}

// Every plane of every layer of the layer file equals its dump beside
// `final` ("<stem>_img<n>_<colour>.pgm"), dot for dot.
void ExpectDumpsEqualPlanes(const fs::path& layerFile, const fs::path& folder, const std::string& stem)
{
    Brevik::Image::MultiLayerFile file(layerFile.string());
    file.ReadGlobalHeader();
    ASSERT_TRUE(file.IsOpened()) << layerFile;
    auto layers = file.ReadLayers();
    ASSERT_FALSE(layers.empty()) << layerFile;
    int index = 1;   // record 0 is the global block
    for (auto& layer : layers) {
        const auto colours = layer->GetColorMap().Colors();
        const int bits = layer->GetBitsPerPixel();
        const uint64_t w = layer->GetHDots(), h = layer->GetVDots();
        for (std::size_t c = 0; c < colours.size(); ++c) {
            // The generator's colour map keeps names in lower case; the
            // dumps are named as the file's header has them.
            std::string colour = colours[c];
            colour[0] = char(std::toupper(static_cast<unsigned char>(colour[0])));
            const fs::path dump = folder / Zentro::PBMPrinter::ImageName(stem, index, colour, uint32_t(bits));
            if (!fs::exists(dump)) {
                std::string names;
                for (fs::directory_iterator it(folder), end; it != end; ++it)
                    names += " " + it->path().filename().string();
                FAIL() << dump << " missing; there are:" << names;
            }
            const Pgm pgm = ReadPgm(dump);
            ASSERT_EQ(uint64_t(pgm.w), w) << dump;
            ASSERT_EQ(uint64_t(pgm.h), h) << dump;
            // The layer file ends with this layer's rows, each row holding
            // every colour's dots in turn.
            const uint64_t rowBytes = (w * uint64_t(bits) + 7) / 8;
            const std::string bytes = ReadBytes(layerFile);
            ASSERT_GE(bytes.size(), rowBytes * colours.size() * h);
            const std::size_t start = bytes.size() - rowBytes * colours.size() * h;
            for (uint64_t y = 0; y < h; ++y) {
                const unsigned char* row =
                    reinterpret_cast<const unsigned char*>(bytes.data()) + start + (y * colours.size() + c) * rowBytes;
                for (uint64_t x = 0; x < w; ++x) {
                    const uint64_t bit = x * uint64_t(bits);
                    const int value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    if (value != uint8_t(pgm.dots[y * w + x])) {
                        ADD_FAILURE() << dump << " differs at " << x << "," << y;
                        return;
                    }
                }
            }
        }
        ++index;
    }
}

TEST_F(PrintRoadTest, PngTiffAndPdfJobsReachThePgmDumpPrinter)
{
    auto pgm = std::make_shared<Zentro::PBMPrinter>();
    printers->Add("PBM", "PBM file printer", "PBM", PrinterDirectory::kFile);
    services->Add("PBM", "Stellan KT40 Printer", pgm);
    WriteImage(dir / "shirt.png", 200, 100, 100, true);
    WriteImage(dir / "shirt.tif", 150, 150, 150);
    WritePdf(dir / "shirt.pdf", 1.5, 1.0);
    struct Case {
        const char* file;
        Dimension size;
    } cases[] = {{"shirt.png", Dimension(2, 1, kInch)},
                 {"shirt.tif", Dimension(1, 1, kInch)},
                 {"shirt.pdf", Dimension(1.5, 1, kInch)}};
    for (const Case& c : cases) {
        ZentroJobSettings s = SwathSettings(profile, c.size);
        s.GenerateUnderbase = true;
        const std::string stem = fs::path(c.file).extension().string().substr(1);
        auto job = MakeJob(dir / c.file, s, "PBM", "shirt " + stem, stem + ".prn");
        ASSERT_EQ(RunQueued(job), Job::Success) << c.file << "\n" << AllLines(*job);
        ASSERT_EQ(job->GetOutputFiles().size(), 2u);
        // The dumps of both layer files went beside the final output.
        for (const auto& f : job->GetOutputFiles())
            ExpectDumpsEqualPlanes(f.GetPath(), dir / "out", stem);
    }
    // One log per job with run time and ink lines.
    const auto logs = LogFiles(dir / "Logs");
    ASSERT_EQ(logs.size(), 3u);
    for (const auto& text : logs) {
        // The run-time line, whatever the duration (a loaded machine takes
        // minutes).
        EXPECT_TRUE(std::regex_search(text, std::regex(",info,Run time: P[0-9]+H[0-9]+M[0-9]+S\n"))) << text;
        EXPECT_NE(text.find(",info,Ink White: "), std::string::npos) << text;
        EXPECT_NE(text.find(",info,Ink Total: "), std::string::npos) << text;
    }
}

// A fake network printer on loopback that keeps what each connection sent
// until the back-end closed it (a minute of silence ends it too: a job may
// be quiet for long while its next layer is made on a busy machine).
class RecordingSink {
public:
    RecordingSink()
    {
        printer.SetHandler([this](FakeNet::Connection& c) {
            std::string all = c.ReadAll(60000);
            std::lock_guard<std::mutex> hold(lock);
            received.push_back(all);
        });
    }
    std::vector<std::string> Received()
    {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }
    std::string Sizes()
    {
        std::string sizes;
        for (const auto& r : Received())
            sizes += " " + std::to_string(r.size());
        return sizes;
    }
    uint16_t Port() const { return printer.Port(); }

private:
    // Declared before the printer: its thread writes to them until it ends.
    std::mutex lock;
    std::vector<std::string> received;
    FakeNet::FakePrinter printer;
};

// Generator records of the layer files, as the swath back-end makes them.
class Collect : public Quorvan::PWCallbackInterface {
public:
    bool TransferData(void* data, std::int32_t length) override
    {
        if (data && length > 0)
            bytes.append(static_cast<const char*>(data), std::size_t(length));
        return true;
    }
    std::string bytes;
};

TEST_F(PrintRoadTest, SwathJobReachesAFakeNetworkPrinter)
{
    RecordingSink printer;
    LinkwellSettings l = linkwell;
    l.port = printer.Port();
    SetLinkwellSettings(l);
    Zentro::BackendSettings b = backend;
    b.keepAliveIntervalMs = 100;
    Zentro::SetBackendSettings(b);
    auto swath = std::make_shared<Zentro::SwathFilePrinter>("Press", "IP_SN:77", Zentro::ZentroPrinter::kEthernet,
                                                             "127.0.0.1", "KT40");
    printers->Add("IP_SN:77", "Press", "KT40", PrinterDirectory::kEthernet);
    services->Add("IP_SN:77", "Stellan KT40 Printer", swath);

    WriteImage(dir / "shirt.png", 200, 100, 100);
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    // The built-in "Fine" qualities of the model (colour and white 600 dpi,
    // passes 4R with R = 300), as the print settings store them.
    s.ColorPasses = 1200;
    s.UnderbasePasses = 1200;
    auto job = MakeJob(dir / "shirt.png", s, "IP_SN:77", "Shirt 12");
    ASSERT_EQ(RunQueued(job), Job::Success) << AllLines(*job);

    // What the generator makes of the two layer files.
    std::vector<std::string> records;
    bool first = true;
    for (const auto& f : job->GetOutputFiles()) {
        Collect c;
        Quorvan::Passweaver* g =
            Quorvan::Passweaver::Create(&c, (Image::NarrowPath(job->GetJobImpl().printerDataFolder) + "/").c_str());
        ASSERT_TRUE(g->Generate(f.GetPath().string().c_str(), first)) << f.GetPath();
        Quorvan::Passweaver::Delete(g);
        first = false;
        records.push_back(c.bytes);
        ASSERT_FALSE(c.bytes.empty());
    }

    std::string stream;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : printer.Received())
            if (r.size() > 1 && r.back() == '\xFE') {
                stream = r;
                return true;
            }
        return false;
    }, 30));
    const std::string start = FakeNet::Frame(255, "Shirt 12");
    ASSERT_EQ(stream.substr(0, start.size()), start);
    std::size_t at = start.size();
    const std::string keepAlive("\x40\0\0\0\0", 5);
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(stream.substr(at, records[i].size()), records[i]) << "layer file " << i;
        at += records[i].size();
        // Keep-alives only after a layer file was closed.
        while (stream.compare(at, keepAlive.size(), keepAlive) == 0)
            at += keepAlive.size();
    }
    EXPECT_EQ(at + 1, stream.size());
    EXPECT_EQ(stream.back(), '\xFE');
    const auto logs = LogFiles(dir / "Logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("Run time: "), std::string::npos);
}

// Settings made for another model (a settings file saved while another
// printer was chosen, sent with a run request) end the job in an error
// that names both models, and the printer is sent nothing: the layers made
// for that model are nothing this printer could print.
TEST_F(PrintRoadTest, SettingsOfAnotherModelEndTheJobInAnErrorAndSendNothing)
{
    RecordingSink printer;
    LinkwellSettings l = linkwell;
    l.port = printer.Port();
    SetLinkwellSettings(l);
    auto swath = std::make_shared<Zentro::SwathFilePrinter>("Press", "IP_SN:78", Zentro::ZentroPrinter::kEthernet,
                                                             "127.0.0.1", "KT40");
    printers->Add("IP_SN:78", "Press", "KT40", PrinterDirectory::kEthernet);
    services->Add("IP_SN:78", "Stellan KT40 Printer", swath);
    WriteImage(dir / "shirt.png", 100, 100, 100);
    const std::string format =
        "The job's settings are for the printer model \"%[settings_model]\", not for the model \"%[model]\" of its "
        "printer";
    for (const char* model : {"Z7400", "KT20", ""}) {
        SCOPED_TRACE(model);
        ZentroJobSettings s = SwathSettings(profile, Dimension(1, 1, kInch));
        s.BaseModel = model;
        auto job = MakeJob(dir / "shirt.png", s, "IP_SN:78", std::string("Other ") + model);
        ASSERT_EQ(RunQueued(job), Job::Error) << AllLines(*job);
        bool named = false;
        const auto log = job->GetLog();
        for (const auto& r : *log)
            if (std::string(r->GetString(RegisteredStringA("_Format"))) == format)
                named = std::string(r->GetString(RegisteredStringA("settings_model"))) == model &&
                        std::string(r->GetString(RegisteredStringA("model"))) == "KT40";
        EXPECT_TRUE(named) << AllLines(*job);
        EXPECT_TRUE(printer.Received().empty()) << printer.Sizes();
    }
}

TEST_F(PrintRoadTest, ConverterJobReachesALoopbackListener)
{
    ::setenv("TINTORA_KESTRELCONV", KESTRELCONV_PATH, 1);
    RecordingSink listener;
    Zentro::BackendSettings b = backend;
    b.converterPort = listener.Port();
    Zentro::SetBackendSettings(b);
    auto converter = std::make_shared<Zentro::PelltreeFilePrinter>("Zu", "IP_SN:74", Zentro::ZentroPrinter::kEthernet,
                                                                   "127.0.0.1", "Zu 7400");
    printers->Add("IP_SN:74", "Zu", "Zu 7400", PrinterDirectory::kEthernet);
    services->Add("IP_SN:74", "Halvern Zu 7400 Printer", converter);

    WriteImage(dir / "shirt.png", 100, 100, 100);
    ZentroJobSettings s = SwathSettings(profile, Dimension(1, 1, kInch));
    s.BaseModel = "Z7400";
    s.PlatenSize = Dimension(12.6, 18, kInch);
    s.DotSize = 37;
    s.UnderbaseDotSize = 37;
    s.ColorPasses = 8;
    s.UnderbasePasses = 8;
    s.UnderbaseResolution = Dimension(600, 1200, kDpi);
    s.GenerateUnderbase = true;
    auto job = MakeJob(dir / "shirt.png", s, "IP_SN:74", "Zu job");
    ASSERT_EQ(RunQueued(job), Job::Success) << AllLines(*job);

    // Kestrelconv's output of each PJL raster file, in order.
    std::vector<std::string> expected;
    int n = 0;
    for (const auto& f : job->GetOutputFiles()) {
        Queue::SubProgram::Options o(0);
        o.executable = KESTRELCONV_PATH;
        const fs::path out = dir / ("expected" + std::to_string(n++));
        o.arguments = {"/s", f.GetPath().string(), "/d", out.string()};
        auto run = Queue::SubProgram::Create(o, 1);
        const auto code = run->WaitForExit(60000);
        ASSERT_TRUE(code && *code == 0u);
        expected.push_back(ReadBytes(out));
    }
    std::string all;
    for (const auto& e : expected)
        all += e;
    // One connection carries the job: both converted files, in order.
    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : listener.Received())
            if (r.size() >= all.size())
                got = r;
        return !got.empty();
    }, 30)) << listener.Sizes() << " of " << all.size();
    // The converter stamps date and time: compare the rest.
    const auto withoutClock = [](std::string bytes) {
        for (const char* key : {"@PJL SET DATE = \"", "@PJL SET TIME = \""}) {
            std::size_t at = 0;
            while ((at = bytes.find(key, at)) != std::string::npos) {
                const std::size_t from = at + std::strlen(key), to = bytes.find('"', from);
                if (to == std::string::npos)
                    break;
                bytes.erase(from, to - from);
                at = from;
            }
        }
        return bytes;
    };
    EXPECT_EQ(got.size(), all.size());
    EXPECT_TRUE(withoutClock(got) == withoutClock(all));
}

// The same road from a Feedwell folder: a PNG dropped into the watched
// folder becomes a print job placed on the folder's template, printed by
// the PGM dump printer; the input moves to the done folder and the job
// leaves its log.
TEST_F(PrintRoadTest, AFileDroppedIntoAFeedwellFolderReachesThePgmDumpPrinter)
{
    // The template: a 2 x 1 inch placement box at (1, 1) inch, with underbase.
    DesignSettings design;
    design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
    design.JobSettings.GenerateUnderbase = true;
    QVHFConfig folder;
    ASSERT_NO_FATAL_FAILURE(MakeFeedwellFolder(design, folder));

    // The dumps go beside the job's output, which for a printer is the
    // bare job name: run in a folder of the test's own.
    const fs::path dumps = dir / "dumps";
    const InFolder inDumps(dumps);

    std::shared_ptr<AddedJobs> added;
    uint32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(Watch(folder, added, id));

    Drop("tee.png");

    std::shared_ptr<PrintJob> job;
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& j : added->Jobs())
            if ((job = std::dynamic_pointer_cast<PrintJob>(j)))
                return true;
        return false;
    }, 60));
    if (job) {
        EXPECT_TRUE(WaitUntil([&] { return job->GetState() == Job::Finished; })) << AllLines(*job);
    }
    Unwatch(added, id);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->GetResult(), Job::Success) << AllLines(*job);
    EXPECT_EQ(added->Jobs().size(), 1u);

    // Placed on the template and sent to the bound printer.
    EXPECT_EQ(job->GetOptions().OutputKind, 2);
    const std::string final = Image::NarrowPath(job->GetOptions().FinalOutputPath);
    EXPECT_EQ(final, "tee.quorvan");
    EXPECT_TRUE(HasLine(*job, 6, "Sending via USB")) << AllLines(*job);
    ASSERT_EQ(job->GetHotFolderConfig()->Name, L"Shirts");

    // Both layer files, dot for dot in the dumps.
    std::size_t layerFiles = 0;
    for (const auto& f : job->GetOutputFiles())
        if (fs::exists(f.GetPath()) && f.GetPath().extension() != ".prn") {
            ++layerFiles;
            ExpectDumpsEqualPlanes(f.GetPath(), dumps, fs::path(final).stem().string());
        }
    EXPECT_EQ(layerFiles, 2u);

    // The input went to the done folder.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "feedwell" / "done" / "tee.png"); }, 30));
    EXPECT_FALSE(fs::exists(dir / "feedwell" / "in" / "tee.png"));
    // The job's log, written after it finished.
    EXPECT_TRUE(WaitUntil([&] {
        const auto logs = LogFiles(dir / "Logs");
        return logs.size() == 1 && logs[0].find("Run time: ") != std::string::npos;
    }, 30));
}

// A Feedwell folder reads its template for every job: a template one byte
// beyond the bound of design files ends the job in an error that names the
// file and the bound, and its input goes where the folder puts failed
// input; the same template cut to the bound prints the next file.
TEST_F(PrintRoadTest, ATemplateBeyondTheBoundFailsItsFeedwellJobAndOneAtTheBoundPrints)
{
    DesignSettings design;
    design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
    QVHFConfig folder;
    ASSERT_NO_FATAL_FAILURE(MakeFeedwellFolder(design, folder));
    const std::string templ = folder.Template.GetPath().string();
    // The padding goes into a text of the design that no layer file holds.
    const auto grown = &TestDesigns::BackgroundOf<DesignSettings>;
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(design, templ, DesignSettings::kMaxFileSize + 1, grown));
    const InFolder inDumps(dir / "dumps");

    std::shared_ptr<AddedJobs> added;
    uint32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(Watch(folder, added, id));

    Drop("beyond.png");
    const std::shared_ptr<PrintJob> refused = FinishedJob(added, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetResult(), Job::Error) << AllLines(*refused);
    bool named = false;
    if (const auto log = refused->GetLog())
        for (const auto& r : *log) {
            const char* format = r->GetString(RegisteredStringA("_Format"));
            const char* file = r->GetString(RegisteredStringA("file"));
            const char* error = r->GetString(RegisteredStringA("error"));
            if (format && std::string(format) == "Error reading %[file]: %[error]" && file && file == templ &&
                error && std::string(error) == DesignSettings::BeyondBoundText())
                named = true;
        }
    EXPECT_TRUE(named) << AllLines(*refused);
    EXPECT_NE(DesignSettings::BeyondBoundText().find("256 KiB"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "feedwell" / "failed" / "beyond.png"); }, 30));
    EXPECT_FALSE(fs::exists(dir / "feedwell" / "in" / "beyond.png"));

    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(design, templ, DesignSettings::kMaxFileSize, grown));
    Drop("at.png");
    const std::shared_ptr<PrintJob> printed = FinishedJob(added, 1);
    Unwatch(added, id);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->GetResult(), Job::Success) << AllLines(*printed);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "feedwell" / "done" / "at.png"); }, 30));
    EXPECT_EQ(added->Jobs().size(), 2u);
}

// A Feedwell job's name, and so the room its settings leave in the
// headers, is known once its file is added: the template's settings fit
// the headers of a job named after "tee.png" with a byte to spare, which
// prints, and are a byte too many for one named after "tees.png", which
// ends in an error before any image work, its input where the folder puts
// failed input.
TEST_F(PrintRoadTest, AFeedwellFileWhoseJobsHeadersCannotHoldTheTemplatesSettingsFailsWhenAdded)
{
    DesignSettings design;
    design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
    // The job's name: the file's stem and the print file's stamp.
    const std::string within = "tee_" + PrintFileStamp(std::time(nullptr)), over = "tees_" + within.substr(4);
    design.JobSettings.MediaType.assign(
        Image::kLayerHeaderBlock - 1 - Image::MeasureHeaderRoom(design.JobSettings, within).headerBytes, 'x');
    ASSERT_FALSE(Image::MeasureHeaderRoom(design.JobSettings, over).Fits());
    QVHFConfig folder;
    ASSERT_NO_FATAL_FAILURE(MakeFeedwellFolder(design, folder));
    const InFolder inDumps(dir / "dumps");

    std::shared_ptr<AddedJobs> added;
    uint32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(Watch(folder, added, id));

    Drop("tees.png");
    const std::shared_ptr<PrintJob> refused = FinishedJob(added, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetResult(), Job::Error) << AllLines(*refused);
    std::string expected;
    ASSERT_FALSE(Image::SettingsFitHeaders(refused->GetSettings(), refused->GetName(), expected));
    EXPECT_EQ(Image::MeasureHeaderRoom(refused->GetSettings(), refused->GetName()).headerBytes,
              Image::kLayerHeaderBlock) << refused->GetName();
    EXPECT_TRUE(HasField(*refused, "error", expected)) << AllLines(*refused);
    EXPECT_FALSE(HasLine(*refused, 6, "Sending to printer \"%[printer]\"")) << "refused when added, never started\n"
                                                                             << AllLines(*refused);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "feedwell" / "failed" / "tees.png"); }, 30));
    EXPECT_FALSE(fs::exists(dir / "feedwell" / "in" / "tees.png"));

    Drop("tee.png");
    const std::shared_ptr<PrintJob> printed = FinishedJob(added, 1);
    Unwatch(added, id);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->GetResult(), Job::Success) << AllLines(*printed);
    EXPECT_TRUE(HasLine(*printed, 6, "Sending to printer \"%[printer]\"")) << AllLines(*printed);
    EXPECT_TRUE(HasLine(*printed, 6, "Writing color")) << AllLines(*printed);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "feedwell" / "done" / "tee.png"); }, 30));
    EXPECT_EQ(added->Jobs().size(), 2u);
}

// A PDF, a PNG and a JPEG dropped together into a Feedwell folder each
// print once. The template is one the design window saved around an RGB
// image, so its input profile is an RGB one (the built-in sRGB): the PDF,
// rendered in CMYK, prints as the design window prints it (no input
// profile of another colour space forced on it).
TEST_F(PrintRoadTest, APdfAPngAndAJpegDroppedIntoAFeedwellFolderEachPrintOnce)
{
    DesignSettings design;
    design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
    design.JobSettings.GenerateUnderbase = true;
    design.JobSettings.ICCHandling = ZentroJobSettings::kICCUserSpecified;
    design.JobSettings.ICCProfilePath = Color::kBuiltInSRGBSource;
    QVHFConfig folder;
    ASSERT_NO_FATAL_FAILURE(MakeFeedwellFolder(design, folder));
    const fs::path dumps = dir / "dumps";
    const InFolder inDumps(dumps);

    std::shared_ptr<AddedJobs> added;
    uint32_t id = 0;
    ASSERT_NO_FATAL_FAILURE(Watch(folder, added, id));

    const std::vector<std::string> inputs = {"page.pdf", "photo.png", "snap.jpg"};
    WritePdf(dir / inputs[0], 1.5, 1.0);
    WriteImage(dir / inputs[1], 200, 100, 100);
    WriteImage(dir / inputs[2], 200, 100, 100);
    for (const std::string& name : inputs)
        fs::rename(dir / name, dir / "feedwell" / "in" / name);

    // Every input leaves the input folder, for the done or the error folder.
    const auto settled = [&] {
        for (const std::string& name : inputs)
            if (!fs::exists(dir / "feedwell" / "done" / name) && !fs::exists(dir / "feedwell" / "failed" / name))
                return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(settled, 120));
    EXPECT_TRUE(WaitUntil([&] {
        const auto jobs = added->Jobs();
        return std::all_of(jobs.begin(), jobs.end(), [](const Queue::JobPtr& j) { return j->GetState() == Job::Finished; });
    }));
    Unwatch(added, id);

    std::map<std::string, int> printed;
    for (const auto& j : added->Jobs()) {
        const auto job = std::dynamic_pointer_cast<PrintJob>(j);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->GetResult(), Job::Success) << AllLines(*job);
        ++printed[job->GetInputFiles().empty() ? std::string() : job->GetInputFiles().front().GetPath().filename().string()];
    }
    for (const std::string& name : inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(printed[name], 1);
        EXPECT_TRUE(fs::exists(dir / "feedwell" / "done" / name));
        EXPECT_FALSE(fs::exists(dir / "feedwell" / "failed" / name));
    }
    EXPECT_EQ(added->Jobs().size(), inputs.size());
}

// A PGM printer that notes the jobs it starts; it can hold every send until
// the test lets it go on, and be offline for one job.
class NotingPrinter : public Zentro::ZentroPrinter {
public:
    explicit NotingPrinter(const std::string& id) : Zentro::ZentroPrinter(id, id, "PBM", 1, kFile, "") {}
    int32_t Attach(const std::shared_ptr<Progress::Worker>& w) override { return inner.Attach(w); }
    int32_t Detach() override { return inner.Detach(); }
    int32_t GetStatus(PrinterStatus& s) override
    {
        inner.GetStatus(s);
        // The status is asked by the job that holds the printer's turn.
        const auto holder = FindPrinterHolder(GetID());
        if (holder && holder->GetCurrent() == offlineFor)
            s.State = PrinterStatus::kUnreachable;
        return 0;
    }
    int32_t StartJob() override { return inner.StartJob(); }
    int32_t Connect(const PrinterJobOptions& o) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            jobs.push_back(o.JobName);
        }
        return inner.Connect(o);
    }
    int32_t EndJob() override { return inner.EndJob(); }
    int32_t OpenLayerFile(const std::wstring& p) override { return inner.OpenLayerFile(p); }
    int32_t SendLayer(int32_t i, const std::shared_ptr<Progress::Worker>& w) override
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            opened.wait(hold, [&] { return !held; });
        }
        return inner.SendLayer(i, w);
    }
    int32_t CloseLayerFile() override { return inner.CloseLayerFile(); }
    int32_t LayerCount() override { return inner.LayerCount(); }
    int32_t GetLayerColors(int32_t i, std::vector<std::string>& c) override { return inner.GetLayerColors(i, c); }
    std::vector<std::string> Jobs()
    {
        std::lock_guard<std::mutex> hold(lock);
        return jobs;
    }
    // Sends wait while the printer is held.
    void Hold(bool hold)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = hold;
        }
        opened.notify_all();
    }

    Zentro::PBMPrinter inner;
    std::mutex lock;
    std::condition_variable opened;
    bool held = false;
    std::vector<std::string> jobs;
    std::atomic<int64_t> offlineFor{-1};   // the job id it is offline for
};

TEST_F(PrintRoadTest, JobsOfOnePrinterPrintInJobIdOrderAndACanceledWaitFreesItsTurn)
{
    Queue::GetManager().SetMaxRunningJobs(3);
    auto printer = std::make_shared<NotingPrinter>("P3");
    printers->Add("P3", "P3", "PBM", PrinterDirectory::kFile);
    services->Add("P3", "Stellan KT40 Printer", printer);
    WriteImage(dir / "a.png", 100, 100, 100);
    const ZentroJobSettings s = SwathSettings(profile, Dimension(1, 1, kInch));
    // Made in id order, added out of order. A ticket of a smaller id holds
    // the printer's turn until all three jobs have taken theirs: a job that
    // came to the printer before another had even started would go first.
    auto gate = MakeJob(dir / "a.png", s, "P3", "gate", "gate.prn");
    auto one = MakeJob(dir / "a.png", s, "P3", "one", "one.prn");
    auto two = MakeJob(dir / "a.png", s, "P3", "two", "two.prn");
    auto three = MakeJob(dir / "a.png", s, "P3", "three", "three.prn");
    auto four = MakeJob(dir / "a.png", s, "P3", "four", "four.prn");
    ASSERT_LT(one->GetID(), two->GetID());
    ASSERT_LT(two->GetID(), three->GetID());
    auto gateTicket = GetJobTicket(*gate);
    ASSERT_EQ(gateTicket->Acquire(0), printer);
    auto& manager = Queue::GetManager();
    ASSERT_TRUE(manager.AddJob(three));
    ASSERT_TRUE(manager.AddJob(one));
    ASSERT_TRUE(manager.AddJob(two));
    const std::vector<int64_t> waiting{one->GetID(), two->GetID(), three->GetID()};
    ASSERT_TRUE(WaitUntil([&] { return FindPrinterHolder("P3")->GetWaiting() == waiting; }));
    gateTicket.reset();
    ASSERT_TRUE(WaitUntil([&] {
        return one->GetState() == Job::Finished && two->GetState() == Job::Finished &&
               three->GetState() == Job::Finished;
    })) << AllLines(*one) << AllLines(*two) << AllLines(*three);
    EXPECT_EQ(printer->Jobs(), (std::vector<std::string>{"one", "two", "three"})) << AllLines(*one);

    // Cancelling a job that waits for its turn gives the turn on: the
    // printer holds the first job's send until the second is cancelled.
    printer->jobs.clear();
    printer->Hold(true);
    auto five = MakeJob(dir / "a.png", s, "P3", "five", "five.prn");
    ASSERT_TRUE(manager.AddJob(four));
    ASSERT_TRUE(WaitUntil([&] { return printer->Jobs().size() == 1; }));
    ASSERT_TRUE(manager.AddJob(five));
    ASSERT_TRUE(WaitUntil([&] {
        const auto it = five->GetPrintWorkers().find(PrintJob::Color);
        return it != five->GetPrintWorkers().end() && std::string(it->second->GetText().str()) == "Waiting for printer";
    }));
    five->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return five->GetState() == Job::Finished; }));
    EXPECT_EQ(five->GetResult(), Job::Canceled) << AllLines(*five);
    EXPECT_EQ(four->GetState(), Job::Running);
    printer->Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return four->GetState() == Job::Finished; }));
    EXPECT_EQ(four->GetResult(), Job::Success);
    EXPECT_EQ(printer->Jobs(), (std::vector<std::string>{"four"}));
    EXPECT_EQ(FindPrinterHolder("P3")->GetCurrent(), -1);
    EXPECT_TRUE(FindPrinterHolder("P3")->GetWaiting().empty());
}

TEST_F(PrintRoadTest, AnOfflinePrinterTimesOutAndTheNextJobRuns)
{
    auto printer = std::make_shared<NotingPrinter>("OFF");
    printers->Add("OFF", "OFF", "PBM", PrinterDirectory::kFile);
    services->Add("OFF", "Stellan KT40 Printer", printer);
    WriteImage(dir / "a.png", 100, 100, 100);
    const ZentroJobSettings s = SwathSettings(profile, Dimension(1, 1, kInch));
    auto first = MakeJob(dir / "a.png", s, "OFF", "first", "first.prn");
    // The printer is offline while the first job holds its turn.
    printer->offlineFor = first->GetID();
    // A Feedwell job waits 5 s for its printer: 250 rounds of 20 ms, which
    // pass at once here.
    auto clock = std::make_shared<HandoffTest::InstantRounds>();
    SetPrinterWaitClock(clock);
    struct Steady {
        ~Steady() { SetPrinterWaitClock(nullptr); }
    } steady;
    auto folder = std::make_shared<QVHFConfig>();
    ASSERT_TRUE(folder->SetPrinterByID("OFF"));
    first->SetHotFolderConfig(folder);
    auto second = MakeJob(dir / "a.png", s, "OFF", "second", "second.prn");
    auto& manager = Queue::GetManager();
    ASSERT_TRUE(manager.AddJob(first));
    ASSERT_TRUE(manager.AddJob(second));
    ASSERT_TRUE(WaitUntil([&] { return first->GetState() == Job::Finished; }));
    EXPECT_TRUE(HasLine(*first, 7, "Waiting for printer to come online")) << AllLines(*first);
    EXPECT_EQ(first->GetResult(), Job::Error);
    EXPECT_TRUE(HasLine(*first, 3, "Printer timed out")) << AllLines(*first);
    // 250 rounds of sleep; every sixth round asks for a pass instead.
    EXPECT_EQ(clock->Sleeps(), 250);
    EXPECT_EQ(services->discoveries.load(), 49);
    ASSERT_TRUE(WaitUntil([&] { return second->GetState() == Job::Finished; }));
    EXPECT_EQ(second->GetResult(), Job::Success) << AllLines(*second);
    // The failed job's log has no run time. The logs are written after the
    // jobs finish: wait for the second one's.
    const auto withRunTime = [&] {
        int n = 0;
        for (const auto& text : LogFiles(dir / "Logs"))
            n += text.find("Run time: ") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return withRunTime() == 1; }));
    EXPECT_EQ(withRunTime(), 1);
}

// The regular files of a folder (not of its subfolders).
std::set<fs::path> FilesIn(const fs::path& folder)
{
    std::set<fs::path> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(fs::symlink_status(it->path())))
            files.insert(it->path());
    return files;
}

// A job killed while it sends leaves its saved file as it is at that
// moment: from the claim of its layer files on, that file names them (and
// nothing of another job), so the job reloaded from it at the next start
// and then deleted takes its print files along. The queue writes no saved
// file for a job while saving is off.
TEST_F(PrintRoadTest, FromItsClaimOnASendingJobsSavedFileNamesItsPrintFilesAndDeletingItRemovesThem)
{
    const struct {
        const char* what;
        bool saving;
        bool nameTaken;   // a layer file of another job has the reserved name
    } cases[] = {{"claimed under its reserved name", true, false},
                 {"claimed under another name", true, true},
                 {"saving off", false, false}};
    WriteImage(dir / "a.png", 100, 100, 100);
    const ZentroJobSettings s = SwathSettings(profile, Dimension(1, 1, kInch));
    const fs::path printFiles = dir / "print jobs";
    PrintJob::CreateByClassName();   // saved print jobs can be reloaded
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "HOLD" + std::to_string(n);
        const fs::path saved = dir / ("saved " + std::to_string(n)), snapshot = dir / ("kill " + std::to_string(n));
        ++n;
        fs::create_directories(saved);
        fs::create_directories(snapshot);
        ASSERT_TRUE(Queue::GetManager().SetJobFolder(saved, c.saving));
        auto printer = std::make_shared<NotingPrinter>(id);
        printers->Add(id, id, "PBM", PrinterDirectory::kFile);
        services->Add(id, "Stellan KT40 Printer", printer);
        printer->Hold(true);
        auto job = MakeJob(dir / "a.png", s, id, "held", "held.prn");
        std::set<fs::path> others = FilesIn(printFiles);
        others.erase(job->GetOutputFiles().front().GetPath());
        if (c.nameTaken) {
            const fs::path reserved = job->GetOutputFiles().front().GetPath();
            const fs::path taken = printFiles / (reserved.stem().string() + "__color.qvp");
            WriteBytes(taken, "another job's layer");
            others.insert(taken);
        }
        ASSERT_TRUE(Queue::GetManager().AddJob(job));
        ASSERT_TRUE(WaitUntil([&] { return printer->Jobs().size() == 1; })) << AllLines(*job);

        // The moment of the kill: the job's files and its saved file.
        std::set<fs::path> own;
        for (const fs::path& p : FilesIn(printFiles))
            if (!others.count(p))
                own.insert(p);
        std::vector<fs::path> jobFiles;
        for (const fs::path& p : FilesIn(saved))
            if (p.extension() == ".job")
                jobFiles.push_back(p);
        if (!c.saving) {
            EXPECT_TRUE(jobFiles.empty()) << jobFiles.front();
            printer->Hold(false);
            EXPECT_TRUE(WaitUntil([&] { return job->GetState() == Job::Finished; })) << AllLines(*job);
            continue;
        }
        ASSERT_EQ(jobFiles.size(), 1u);
        fs::copy_file(jobFiles.front(), snapshot / jobFiles.front().filename());
        std::set<fs::path> named;
        for (const fs::path& p : Queue::FileJob::FilesOfSavedJob(jobFiles.front()))
            if (p.parent_path() == printFiles)
                named.insert(p);
        ASSERT_FALSE(own.empty());
        for (const fs::path& p : own)
            EXPECT_EQ(named.count(p), 1u) << p << " is not named by the job's saved file";
        for (const fs::path& p : others)
            EXPECT_EQ(named.count(p), 0u) << p << " is another job's";

        printer->Hold(false);
        ASSERT_TRUE(WaitUntil([&] { return job->GetState() == Job::Finished; })) << AllLines(*job);
        for (const fs::path& p : named)
            if (LayerFromFileName(p) != PrintJob::NoLayer)
                EXPECT_TRUE(fs::exists(p)) << p;

        // The next start reloads the job from that file; deleting it
        // removes its print files and no other.
        const std::set<std::uint32_t> before = [] {
            std::set<std::uint32_t> ids;
            std::deque<Queue::JobPtr> finished;
            Queue::GetManager().GetFinishedJobs(finished);
            for (const Queue::JobPtr& j : finished)
                ids.insert(j->GetID());
            return ids;
        }();
        ASSERT_EQ(Queue::GetManager().LoadJobs(&snapshot), 1);
        std::deque<Queue::JobPtr> finished;
        ASSERT_TRUE(Queue::GetManager().GetFinishedJobs(finished));
        Queue::JobPtr reloaded;
        for (const Queue::JobPtr& j : finished)
            if (!before.count(j->GetID()))
                reloaded = j;
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(reloaded->GetResult(), Job::Canceled);
        ASSERT_TRUE(Queue::GetManager().RemoveFinishedJob(reloaded->GetID()));
        EXPECT_EQ(FilesIn(printFiles), others);
        for (const fs::path& p : others)
            fs::remove(p);
    }
    Queue::GetManager().SetJobFolder(dir / "queue jobs", false);
}

// A fresh program printer list: closed, its registries and store emptied.
void ResetPrinterList()
{
    Printer::Info::CloseList();
    Zentro::PrinterEnumerator::Reset();
    Printer::Info::Saver::SetHook(Printer::Info::Saver::Hook());
    std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
    Printer::Info::Saver::Get().Reset();
}

// The same road through the program's own printer list: its built-in PGM
// dump printer, found by the list's first pass, prints the job.
TEST_F(PrintRoadTest, AJobThroughTheRealPrinterListReachesItsPgmDumpPrinter)
{
    ResetPrinterList();
    Printer::Info::AddFilePrinter("PBM file printer", "PBM file printer", "PBM", 2);
    Printer::InstallPrinterList();
    const Printer::Info::Map list = Printer::Info::GetList(1);
    ASSERT_TRUE(list.count("PBM file printer"));
    ASSERT_TRUE(WaitUntil([] { return Printer::Info::GetList(0).at("PBM file printer")->GetPrinter() != nullptr; },
                        30));

    WriteImage(dir / "shirt.png", 200, 100, 100);
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.GenerateUnderbase = true;
    auto job = MakeJob(dir / "shirt.png", s, "PBM file printer", "listed", "listed.prn");
    ASSERT_TRUE(job->GetPrinter());
    EXPECT_EQ(RunQueued(job), Job::Success) << AllLines(*job);
    for (const auto& f : job->GetOutputFiles())
        ExpectDumpsEqualPlanes(f.GetPath(), dir / "out", "listed");
    ResetPrinterList();
}

// A saved network printer of the program's printer list gets its swath
// back-end from the list's first pass; the job's records reach the printer.
TEST_F(PrintRoadTest, ASwathJobThroughTheRealPrinterListReachesTheNetworkPrinter)
{
    RecordingSink printer;
    LinkwellSettings l = linkwell;
    l.port = printer.Port();
    l.loopbackSearchOnly = true;
    SetLinkwellSettings(l);
    ResetPrinterList();
    {
        Printer::InfoBase press("Press", "IP_SN:91", "KT40", Printer::kEthernet, -1);
        press.SetConnection(Printer::kEthernet, "127.0.0.1");
        press.SetNickName("Press");
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        Printer::Info::Saver::Get().SupportedTypes() = {"KT40", "KT40e", "KT20", "KT20e", "Zu 7600", "Zu 7200",
                                                         "Zu 7400"};
        Printer::Info::Saver::Get().Saved()[press.GetIDText()] = press;
    }
    Printer::InstallPrinterList();
    Printer::Info::GetList(1);
    ASSERT_TRUE(WaitUntil([] {
        const auto list = Printer::Info::GetList(0);
        return list.count("IP_SN:91") && list.at("IP_SN:91")->GetPrinter() != nullptr;
    }, 30));

    WriteImage(dir / "shirt.png", 200, 100, 100);
    ZentroJobSettings s = SwathSettings(profile, Dimension(2, 1, kInch));
    s.ColorPasses = 4;
    auto job = MakeJob(dir / "shirt.png", s, "IP_SN:91", "Listed 7");
    ASSERT_TRUE(job->GetPrinter());
    EXPECT_EQ(RunQueued(job), Job::Success) << AllLines(*job);
    const std::string start = FakeNet::Frame(255, "Listed 7");
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& r : printer.Received())
            if (r.size() > start.size() && r.compare(0, start.size(), start) == 0 && r.back() == '\xFE')
                return true;
        return false;
    }, 30)) << printer.Sizes();
    ResetPrinterList();
}

} // namespace

} // namespace print_road_test
