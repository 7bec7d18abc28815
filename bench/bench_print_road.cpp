// The whole print road of one job against the sum of its stages run one by
// one in the same process:
//   ours       a print job (underbase as its own layer, highlight inside the
//              colour layer) run by the staged pipeline: load, ICC, underbase
//              and choke, resample, layer files, ink count, and the hand-off
//              to a swath printer on loopback (generator records over TCP) or
//              to the PGM dump printer ("pgm");
//   reference  the same image operations called directly, one after the
//              other (load, ICC, underbase, choke, highlight white, resample,
//              layer write), then the generator over each layer file into a
//              plain TCP socket to the same loopback sink.
// Each side runs in a child process of its own (its peak RSS is its own),
// alternating, for the given number of pairs; min / median / max.
//
// bench_print_road [pairs [dpi [input [printer]]]]
//   pairs    pairs of runs (default 1, at least 1)
//   dpi      resolution of the 14 x 18 in RGBA PNG input (default 600)
//   input    "png" (default) or "pdf" (a one-page 14 x 18 in PDF)
//   printer  "swath" (default), "converter" (a Zu 7400 job: Kestrelconv's
//            output of each layer file over TCP to the loopback sink; the
//            reference runs Kestrelconv on its layer files and sends the
//            output the same way) or "pgm"

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "bench_args.h"
#include "bench_pairs.h"
#include "core/paths.h"
#include "fake_printer.h"
#include "one_page_pdf.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/operations.h"
#include "jobs/queue_manager.h"
#include "jobs/sub_program.h"
#include "jobsettings/printer_directory.h"
#include "pipeline/image_road.h"
#include "pipeline/job_log.h"
#include "pipeline/print_file_writer.h"
#include "pipeline/printer_data.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/converter_backend.h"
#include "printers/model_table.h"
#include "printers/pgm_backend.h"
#include "printers/swath_backend.h"
#include "printjob/print_job.h"
#include "printjob/print_services.h"
#include "printjob/stage_operations.h"
#include "swath_job_settings.h"
#include "swathgen/passweaver.h"

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;
const Quantity::QUnit kInch(Quantity::Inch);

const char kUsage[] =
    "usage: bench_print_road [pairs [dpi [input [printer]]]]\n"
    "  pairs    alternating pairs of runs (default 5)\n"
    "  dpi      resolution of the 14 x 18 in RGBA input (default 600)\n"
    "  input    png (default) or pdf\n"
    "  printer  swath (default: generator records to a loopback TCP sink), converter\n"
    "           (Kestrelconv's output to a loopback listener) or pgm\n";

// Printer services with one back-end and one model.
class Services : public PrinterServices {
public:
    std::string GetConnection(const PrinterDirectory::Entry&) const override { return "127.0.0.1"; }
    std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry&) const override
    {
        return model;
    }
    std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry&) const override
    {
        return backend;
    }
    std::shared_ptr<const ZentroModelInfo> model;
    std::shared_ptr<Zentro::ZentroPrinter> backend;
};

// The sample print modes' passes (4 at 600 dpi); underbase with a choke and
// the highlight.
ZentroJobSettings Settings(const std::string& profile)
{
    ZentroJobSettings s = RoadTest::SwathJobSettings(profile, Dimension(0, 0, kInch), Dimension(14, 18, kInch), 4);
    s.GenerateUnderbase = true;
    s.GenerateHighlight = true;
    s.UnderbaseChoke = Quantity(1.0 / 64, kInch);
    return s;
}

// Sends the generator's records over one TCP connection to the sink.
class SocketSink : public Quorvan::PWCallbackInterface {
public:
    explicit SocketSink(int fd) : m_fd(fd) {}
    bool TransferData(void* data, std::int32_t length) override
    {
        const char* p = static_cast<const char*>(data);
        std::int32_t done = 0;
        while (p && done < length) {
            const ssize_t n = ::send(m_fd, p + done, std::size_t(length - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::int32_t(n);
        }
        sent += length > 0 ? length : 0;
        return true;
    }
    long sent = 0;

private:
    int m_fd;
};

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 4);
    const int pairs = int(args.Int(0, 5, 1, 100));
    const int dpi = int(args.Int(1, 600, 10, 1200));
    const bool pdf = args.Is(2, "pdf");
    if (args.Has(2) && !pdf && !args.Is(2, "png"))
        args.Fail("input must be png or pdf");
    const bool pgm = args.Is(3, "pgm");
    const bool converter = args.Is(3, "converter");
    if (args.Has(3) && !pgm && !converter && !args.Is(3, "swath"))
        args.Fail("printer must be swath, converter or pgm");

    Image::RegisterImageFormats();
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-print-road-%%%%%%%%");
    fs::create_directories(dir / "print jobs");
    fs::create_directories(dir / "out");
    SetPrintJobsDirectory(dir / "print jobs");
    SetUserPrinterDataRoot(dir / "data");
    SetLogsDirectory(dir / "Logs");
    if (!std::getenv(kDataDirectoryVariable))
        ::setenv(kDataDirectoryVariable, (fs::path(argv[0]).parent_path() / "data").c_str(), 1);

    // The input and the output profile.
    const fs::path input = dir / (pdf ? "input.pdf" : "input.png");
    if (pdf) {
        const std::string out = OnePagePdf(1008, 1296, "1 0.5 0 rg 72 72 864 1152 re f 0 0 1 rg 300 300 400 400 re f");
        FILE* f = std::fopen(input.c_str(), "wb");
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    } else {
        // Made in a child: OpenMP threads of GraphicsMagick in this process
        // would not survive the forks of the measured runs.
        BenchPairs::InChild([&] {
        const unsigned w = unsigned(14 * dpi), h = unsigned(18 * dpi);
        Magick::Image image(Magick::Geometry(w, h), Magick::Color("white"));
        image.type(Magick::TrueColorMatteType);
        image.matte(true);
        image.transparent(Magick::Color("white"));
        image.fillColor("orange");
        image.draw(Magick::DrawableEllipse(w / 2.0, h / 2.0, w / 3.0, h / 3.0, 0, 360));
        image.fillColor("navy");
        image.draw(Magick::DrawableRectangle(w / 8.0, h / 8.0, w / 4.0, h - h / 8.0));
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(unsigned(dpi), unsigned(dpi)));
        image.write(input.string());
        return true;
        });
    }
    const fs::path profile = dir / "press.icc";
    {
        std::size_t size = 0;
        const unsigned char* data = GetCmykProfileData(size);
        FILE* f = std::fopen(profile.c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ZentroJobSettings settings = Settings(profile.string());
    if (converter) {
        settings.BaseModel = "Z7400";
        settings.PlatenSize = Dimension(16, 19.6, kInch);
        settings.DotSize = settings.UnderbaseDotSize = 37;
        settings.ColorPasses = settings.UnderbasePasses = 8;
        settings.UnderbaseResolution = Dimension(600, 1200, kDpi);
        const fs::path program = fs::path(argv[0]).parent_path() / "Kestrelconv";
        ::setenv("TINTORA_KESTRELCONV", program.c_str(), 0);
    }
    const auto& models = BuiltInModels();
    const auto model = std::make_shared<ZentroModelInfo>(
        models.at(converter ? "Halvern Zu 7400 Printer" : "Stellan KT40 Printer"));

    // The loopback sink: takes everything and drops it.
    FakeNet::FakePrinter sink;
    sink.SetHandler([](FakeNet::Connection& c) { c.ReadAll(5000); });
    LinkwellSettings linkwell = GetLinkwellSettings();
    linkwell.port = sink.Port();
    SetLinkwellSettings(linkwell);
    Zentro::BackendSettings backendSettings = Zentro::GetBackendSettings();
    backendSettings.converterPort = sink.Port();
    Zentro::SetBackendSettings(backendSettings);

    const auto oursRun = [&]() -> long {
        auto services = std::make_shared<Services>();
        services->model = model;
        if (pgm)
            services->backend = std::make_shared<Zentro::PBMPrinter>();
        else if (converter)
            services->backend = std::make_shared<Zentro::PelltreeFilePrinter>(
                "Sink", "IP_SN:1", Zentro::ZentroPrinter::kEthernet, "127.0.0.1", "Zu 7400");
        else
            services->backend = std::make_shared<Zentro::SwathFilePrinter>("Sink", "IP_SN:1",
                                                                           Zentro::ZentroPrinter::kEthernet,
                                                                           "127.0.0.1", "KT40");
        PrinterServices::Install(services);
        auto printers = std::make_shared<StaticPrinterDirectory>();
        printers->Add("IP_SN:1", "Sink", "KT40", PrinterDirectory::kEthernet);
        PrinterDirectory::Install(printers);
        InstallPrintPipeline();
        // The converter runs as an outside-program job of the queue.
        Queue::GetManager().Start();
        FileManager::File printFile;
        MakePrintFilePath(printFile, "bench");
        auto job = std::make_shared<PrintJob>(FileManager::File(input), printFile, settings, LogInfo::Map(), "IP_SN:1");
        job->SetSelf(job);
        job->GetOptions().OutputKind = 2;
        job->GetOptions().JobName = "bench";
        job->GetOptions().FinalOutputPath = Image::WidenPath((dir / "out" / "bench.prn").string());
        const Queue::Job::Result r = job->Run();
        job->PostProcess(false);
        return long(r);
    };

    const auto refRun = [&]() -> long {
        // Stage after stage on the same document, as the stage benches do.
        PrintJob job;
        job.GetSettings() = settings;
        job.GetJobImpl().model = model;
        StageOperations ops(job.GetSettings(), &job);
        auto doc = std::make_shared<Image::ImageAPI>();
        if (!PreparePrinterData(&job, settings, *doc))
            return 10;
        doc->mPlatenSize = settings.PlatenSize;
        doc->mColorResolution = settings.Resolution;
        doc->mWhiteResolution = settings.UnderbaseResolution;
        doc->mColorPasses = int32_t(settings.ColorPasses);
        doc->mWhitePasses = int32_t(settings.UnderbasePasses);
        doc->mColorDotSize = int32_t(settings.DotSize);
        doc->mWhiteDotSize = int32_t(settings.UnderbaseDotSize);
        doc->mPrinterResolution = settings.PrinterResolution;
        // The colour's working resolution, not above the input's own.
        const Dimension working(150, 150, kDpi);
        const double own = pdf ? 150.0 : std::min(150.0, double(dpi));
        if (!doc->Load(input.string(), Dimension(own, own, kDpi)))
            return 11;
        doc->DeletePart(Image::Class::Print, Image::Part::Alpha);
        doc->CreatePreview(Dimension(36, 36, kDpi));
        doc->CreateForegroundWhite(100);
        std::size_t size = 0;
        const unsigned char* bytes = GetCmykProfileData(size);
        const auto icc = std::make_shared<Image::ICC>(bytes, size);
        if (ops.ApplyIccStage(*doc, icc) < 1)
            return 12;
        auto white = std::make_shared<Image::ImageAPI>(*doc);
        white->PushClass(std::make_shared<Image::Class>(*white->GetImage(Image::kLastState)->GetClass(4), false));
        if (ops.CreateWhite(*white, nullptr, nullptr, 0) < 1 || ops.ChokeWhite(*white) < 1)
            return 13;
        if (white->Resample(settings.UnderbaseResolution) < 1 || doc->Resample(working) < 1)
            return 14;
        std::vector<fs::path> files = {dir / "ref__white.qvp", dir / "ref__color.qvp"};
        job.GetJobImpl().files[PrintJob::White] = FileManager::File(files[0]);
        job.GetJobImpl().files[PrintJob::Color] = FileManager::File(files[1]);
        SavePrintFileArgs a;
        a.options["_layer_count"] = int64_t(2);
        a.options["_layer_number"] = int64_t(0);
        a.image = white;
        a.resolution = settings.UnderbaseResolution;
        a.path = Image::WidenPath(files[0].string());
        a.layer = PrintJob::White;
        if (!SavePrintFile(job, a))
            return 15;
        a.options["_layer_number"] = int64_t(1);
        a.image = doc;
        a.resolution = settings.Resolution;
        a.path = Image::WidenPath(files[1].string());
        a.layer = PrintJob::Color;
        if (!SavePrintFile(job, a))
            return 16;
        if (pgm)
            return 1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = FakeNet::Address("127.0.0.1", sink.Port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 17;
        SocketSink records(fd);
        if (converter) {
            // Kestrelconv on each layer file, its output over the connection.
            for (const auto& f : files) {
                const fs::path out = dir / (f.stem().string() + ".out");
                Queue::SubProgram::Options o(0);
                o.executable = std::getenv("TINTORA_KESTRELCONV");
                o.arguments = {"/s", f.string(), "/d", out.string()};
                const auto code = Queue::SubProgram::Create(o, 1)->WaitForExit(600000);
                if (!code || *code != 0)
                    return 19;
                std::ifstream in(out.string(), std::ios::binary);
                std::vector<char> block(1 << 18);
                while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
                    if (!records.TransferData(block.data(), std::int32_t(in.gcount())))
                        return 20;
            }
            ::close(fd);
            return 1;
        }
        // Generator records over the connection.
        bool first = true;
        for (const auto& f : files) {
            Quorvan::Passweaver* g = Quorvan::Passweaver::Create(
                &records, (Image::NarrowPath(job.GetJobImpl().printerDataFolder) + "/").c_str());
            const bool ok = g->Generate(f.string().c_str(), first);
            Quorvan::Passweaver::Delete(g);
            first = false;
            if (!ok)
                return 18;
        }
        ::close(fd);
        return 1;
    };

    char name[160];
    std::snprintf(name, sizeof name, "print road, 14 x 18 in %s at %d dpi, underbase and highlight, to %s",
                  pdf ? "PDF" : "RGBA PNG", dpi, pgm ? "the PGM dump printer" : converter ? "a loopback converter printer" : "a loopback swath sink");
    const bool ok = BenchPairs::Run(
        name, "stages", pairs, [&] { return BenchPairs::InChild([&] { return oursRun() == 1; }); },
        [&] { return BenchPairs::InChild([&] { return refRun() == 1; }); });
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
