// The completed-jobs list at start-up, in two measurements:
//
//   (a) 10,000 saved finished print jobs with thumbnails: the job queue's
//       LoadJobs, then the completed-jobs table with its loader until all
//       rows are in, and every cell text of every row; against reading the
//       same job files bare (open, read, close). The same run against
//       LoadJobs alone gives the table's part and the peak resident sizes.
//   (b) 1,000 sets of old print files (a white and a colour layer file each,
//       written by the head-image writer): the loader's rebuild (scan,
//       CreateFromOldJob, SaveJobFile, AddJob); against reading the first
//       100,000 bytes of every layer file and writing as many job-file bytes
//       in as many files, each synced and renamed into place as a job file
//       is. The thumbnails the loader then makes for the rebuilt jobs are
//       timed apart and reported per job.
//
// The inputs are made first by this program started again ("child make"),
// so no thread of the image library lives in the measuring process. Every
// side is this program started again too (its peak resident size is its
// own); the sides alternate in pairs (bench_pairs.h). Loading moves job
// files about, so each run works on hard links of the made files (job
// files are replaced through new files, never written in place).

#include "bench_args.h"
#include "bench_pairs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/init.h>

#include "core/paths.h"
#include "core/replacement_file.h"
#include "gui/queue/completed_grid.h"
#include "image/formats.h"
#include "image/headimage.h"
#include "image/image.h"
#include "jobs/queue_manager.h"
#include "jobsettings/ink_usage.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "widgets/main_thread.h"

using namespace Velbrook;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

const char kUsage[] =
    "usage: bench_completed_jobs [pairs [jobs [sets]]]\n"
    "The completed-jobs list at start-up: (a) LoadJobs, the table and its loader until all rows are in,\n"
    "and every cell text, against reading the same job files bare, and against LoadJobs alone;\n"
    "(b) rebuilding old print-file sets against reading their headers and writing as many job-file bytes.\n"
    "  pairs  alternating pairs per measurement (default 3)\n"
    "  jobs   saved finished jobs with thumbnails (default 10000)\n"
    "  sets   print-file sets of a white and a colour layer file (default 1000)\n"
    "The inputs go to $TMPDIR (or /tmp) and are removed at the end.\n";

// The main thread of a child: actions posted by the table's loader wait
// here until the child runs them.
class WaitingPoster : public MainThread::Poster {
public:
    void CallAfter(MainThread::Action action) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_actions.push_back(std::move(action));
        }
        m_wake.notify_all();
    }
    // Runs posted actions until `done` holds; false on time-out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_wake.wait_until(lock, until, [this] { return !m_actions.empty(); }))
                return false;
            MainThread::Action action = std::move(m_actions.front());
            m_actions.pop_front();
            lock.unlock();
            action();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<MainThread::Action> m_actions;
};

// What every side that touches the program's classes sets up first, as the
// program does before it loads its saved jobs.
std::shared_ptr<WaitingPoster> SetUp()
{
    // The toolkit's base (threads, image handlers) without a display.
    static const bool started = [] {
        wxAppConsole::SetInstance(new wxAppConsole);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    (void)started;
    RegisterGUIPrintJob();
    Image::RegisterImageFormats();
    auto printers = std::make_shared<StaticPrinterDirectory>();
    printers->Add("SN:1001", "Front", "Zentro");
    PrinterDirectory::Install(printers);
    auto poster = std::make_shared<WaitingPoster>();
    MainThread::Install(poster);
    return poster;
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        if (it->path().extension() == extension && fs::is_regular_file(it->symlink_status()))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

// A new folder of hard links to the files of `from`.
void LinkFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (fs::directory_iterator it(from), end; it != end; ++it)
        if (fs::is_regular_file(it->symlink_status()))
            fs::create_hard_link(it->path(), to / it->path().filename());
}

fs::path RunFolder(const fs::path& root)
{
    const fs::path run = root / ("run-" + std::to_string(::getpid()));
    fs::remove_all(run);
    return run;
}

std::uintmax_t TotalSize(const std::vector<fs::path>& files)
{
    std::uintmax_t bytes = 0;
    for (const fs::path& p : files)
        bytes += fs::file_size(p);
    return bytes;
}

bool WriteBytes(const fs::path& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

// --- The inputs ---------------------------------------------------------------

// A small picture that does not compress to nothing.
wxImage Picture(int w, int h, unsigned seed)
{
    wxImage image(w, h, false);
    std::mt19937 random(seed);
    unsigned char* p = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            *p++ = static_cast<unsigned char>(x * 255 / w + (random() & 15));
            *p++ = static_cast<unsigned char>(y * 255 / h + (random() & 15));
            *p++ = static_cast<unsigned char>((seed * 37 + (random() & 31)) & 255);
        }
    return image;
}

std::shared_ptr<Image::Part> Contone(std::int32_t kind, Image::PixelType type, int w, int h, unsigned seed)
{
    auto part = std::make_shared<Image::Part>();
    part->SetKind(kind);
    Image::Allocate(part->GetPixels(), type, w, h);
    const int ch = Image::ChannelCount(part->GetPixels());
    std::uint8_t* data = Image::PixelData(part->GetPixels());
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * ch; ++x)
            data[std::size_t(y) * w * ch + x] = std::uint8_t(((x / ch) * 255 / w + y * 255 / h) / 2 + (random() & 15));
    return part;
}

// One white and one colour layer file of a 1 x 1 in design at 300 dpi on a
// 3 x 3 in platen, with a 50 dpi preview, written by the head-image writer
// with the job's settings embedded.
bool WriteLayerFiles(const fs::path& white, const fs::path& color)
{
    using QUnit = Quantity::QUnit;
    using Image::WidenPath;
    const int n = 300, previewSize = 50;
    Image::ImageAPI doc;
    doc.mDataFolder = WidenPath(GetDataDirectory().string());
    doc.mJobName = "Set";
    doc.mPlatenSize = Dimension(3, 3, QUnit(Quantity::Inch));
    doc.mOffset = Dimension(1, 1, QUnit(Quantity::Inch));
    doc.mColorResolution = doc.mWhiteResolution = Dimension(300, 300, QUnit::DotsPerInch);
    doc.mColorPasses = doc.mWhitePasses = 4;
    doc.mColorDotSize = doc.mWhiteDotSize = 21;
    auto print = std::make_shared<Image::Class>(Image::Class::Print);
    auto colorPart = Contone(Image::Part::Color, Image::kCmyk8, n, n, 1);
    auto under = Contone(Image::Part::Underbase, Image::kGray8, n, n, 2);
    colorPart->SetHalftoneDepth(2);
    under->SetHalftoneDepth(2);
    print->SetPart(Image::Part::Color, colorPart, 0);
    print->SetPart(Image::Part::Underbase, under, 0);
    (*print)["Size"].SetDimension(Dimension(1, 1, QUnit(Quantity::Inch)));
    doc.PushClass(print);
    auto preview = std::make_shared<Image::Class>(Image::Class::Preview);
    preview->SetPart(Image::Part::Color, Contone(Image::Part::Color, Image::kRgb8, previewSize, previewSize, 3), 0);
    preview->SetPart(Image::Part::Underbase,
                     Contone(Image::Part::Underbase, Image::kGray8, previewSize, previewSize, 4), 0);
    (*preview)["Size"].SetDimension(Dimension(1, 1, QUnit(Quantity::Inch)));
    (*preview)["Resolution"].SetDimension(Dimension(previewSize, previewSize, QUnit::DotsPerInch));
    doc.GetImage(Image::kLastState)->SetClass(Image::Class::Preview, preview, 0);
    ZentroJobSettings settings;
    settings.InkPrices.Amounts[InkUsage::CyanKey()] = InkUsage::Cost{10.0, 1.0};
    settings.InkPrices.Amounts[InkUsage::WhiteKey()] = InkUsage::Cost{8.0, 1.0};
    doc.mExtras["PrintSettings"] = Image::MakePrintSettingsExtra(settings);
    Metadata options;
    options["interleavefgwhite"].SetString("false");
    options["linearization_file"].SetString("");
    return doc.Save(WidenPath(white.string()), options, Image::Class::Print, 18) &&
           doc.Save(WidenPath(color.string()), options, Image::Class::Print, 17);
}

int Make(const fs::path& root, int jobs, int sets)
{
    SetUp();
    const fs::path queue = root / "saved" / "queue jobs", printed = root / "saved" / "print jobs",
                   setFolder = root / "sets" / "print jobs";
    fs::create_directories(queue);
    fs::create_directories(printed);
    fs::create_directories(setFolder);
    SetPrintJobsDirectory(printed);
    Queue::GetManager().SetJobFolder(queue, true);

    ZentroJobSettings settings;
    settings.InkPrices.Amounts[InkUsage::CyanKey()] = InkUsage::Cost{10.0, 1.0};
    settings.InkPrices.Amounts[InkUsage::WhiteKey()] = InkUsage::Cost{8.0, 1.0};
    const pt::ptime first(boost::gregorian::date(2024, 1, 1), pt::hours(8));
    const std::string outputBytes(2048, 'q');
    for (int i = 0; i < jobs; ++i) {
        const pt::ptime created = first + pt::minutes(i);
        const std::string name = "Design " + std::to_string(i);
        const fs::path output =
            printed / (name + "_" + pt::to_iso_string(created).substr(0, 8) + pt::to_iso_string(created).substr(9, 6) +
                       ".qvp");
        if (!WriteBytes(output, outputBytes))
            return 1;
        auto job = std::make_shared<GUIPrintJob>(FileManager::File(root / "inputs" / (name + ".png")),
                                                 FileManager::File(output), settings, LogInfo::Map(), "SN:1001");
        job->SetSelf(job);
        job->SetName(name);
        job->PostThumbnail(Picture(64, 48, unsigned(i)));
        PrintJob::Impl& impl = job->GetJobImpl();
        impl.inkUsage.Colors = {InkUsage::WhiteKey(), InkUsage::CyanKey()};
        impl.inkUsage.Counts[InkUsage::WhiteKey()] = InkUsage::JobUsage::Usage{1000u + unsigned(i), 0.8};
        impl.inkUsage.Counts[InkUsage::CyanKey()] = InkUsage::JobUsage::Usage{500u + unsigned(i), 0.3};
        impl.ComputeCosts();
        LogInfo::Map& info = job->GetInfo();
        info[Queue::Job::CreationTimeKey()].SetTime(created, LogInfo::UtcZone());
        info[Queue::Job::StartTimeKey()].SetTime(created + pt::seconds(5), LogInfo::UtcZone());
        info[Queue::Job::RunTimeKey()] = pt::time_duration(pt::seconds(30 + i % 400));
        job->SetFinished(Queue::Job::Success);
        if (!Queue::Job::SaveJobFile(job))
            return 2;
    }

    // The layer files are written once and copied under every set's names.
    const fs::path white = root / "white.qvp", color = root / "color.qvp";
    if (!WriteLayerFiles(white, color))
        return 3;
    const pt::ptime firstSet(boost::gregorian::date(2023, 6, 1), pt::hours(9));
    const std::time_t old = std::time(nullptr) - 3600;
    for (int s = 0; s < sets; ++s) {
        const std::string stamp = pt::to_iso_string(firstSet + pt::minutes(s));
        const std::string base = "Set " + std::to_string(s) + "_" + stamp.substr(0, 8) + stamp.substr(9, 6);
        for (const auto& layer : {std::make_pair(white, "__white.qvp"), std::make_pair(color, "__color.qvp")}) {
            const fs::path target = setFolder / (base + layer.second);
            fs::copy_file(layer.first, target, fs::copy_option::overwrite_if_exists);
            // Older than any loader's start: not the file of a running job.
            fs::last_write_time(target, old);
        }
    }
    fs::remove(white);
    fs::remove(color);
    std::_Exit(0);
}

// --- (a) ----------------------------------------------------------------------

// LoadJobs of the linked saved jobs; with `table`, then the table and its
// loader until the rows are in, and every cell text. Tells the whole time,
// LoadJobs's, the table's, the jobs loaded, the rows and the characters.
int Load(const fs::path& root, bool table)
{
    auto poster = SetUp();
    const fs::path run = RunFolder(root), queue = run / "queue jobs";
    LinkFolder(root / "saved" / "queue jobs", queue);
    SetPrintJobsDirectory(root / "saved" / "print jobs");

    const auto start = BenchPairs::Now();
    const int loaded = Queue::GetManager().LoadJobs(&queue);
    const double loadSeconds = BenchPairs::Since(start);
    double rows = 0, characters = 0, tableSeconds = 0;
    std::unique_ptr<CompletedGrid::Table> completed;
    if (table) {
        const auto tableStart = BenchPairs::Now();
        completed = std::make_unique<CompletedGrid::Table>();
        if (!poster->RunUntil([&] { return completed->IsLoaded(); }, std::chrono::seconds(600)))
            return 1;
        const int count = completed->GetNumberRows(), columns = completed->GetNumberCols();
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < columns; ++c)
                characters += double(completed->GetValue(r, c).length());
        rows = count;
        tableSeconds = BenchPairs::Since(tableStart);
    }
    const double total = BenchPairs::Since(start);
    if (loaded <= 0 || (table && rows != loaded))
        return 1;
    if (!BenchPairs::Tell({total, loadSeconds, tableSeconds, double(loaded), rows, characters}))
        return 1;
    std::fflush(nullptr);
    fs::remove_all(run);
    std::_Exit(0);
}

// The reference: every job file read whole, bare.
int Read(const fs::path& root)
{
    const fs::path run = RunFolder(root), queue = run / "queue jobs";
    LinkFolder(root / "saved" / "queue jobs", queue);
    const auto start = BenchPairs::Now();
    double bytes = 0, files = 0;
    std::vector<char> buffer(1 << 16);
    for (fs::directory_iterator it(queue), end; it != end; ++it) {
        if (it->path().extension() != ".job")
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 1;
        std::string content;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            content.append(buffer.data(), std::size_t(n));
        ::close(fd);
        bytes += double(content.size());
        ++files;
    }
    const double seconds = BenchPairs::Since(start);
    if (!BenchPairs::Tell({seconds, files, bytes}))
        return 1;
    fs::remove_all(run);
    return 0;
}

// --- (b) ----------------------------------------------------------------------

// The loader's rebuild of the linked sets into an empty job queue, then the
// thumbnails of the rebuilt jobs. Tells the rebuild's time, the jobs, the
// job files and their bytes, and the thumbnails' time.
int Rebuild(const fs::path& root)
{
    SetUp();
    const fs::path run = RunFolder(root), queue = run / "queue jobs", printed = run / "print jobs";
    LinkFolder(root / "sets" / "print jobs", printed);
    fs::create_directories(queue);
    SetPrintJobsDirectory(printed);
    if (Queue::GetManager().LoadJobs(&queue) != 0)
        return 1;

    const auto start = BenchPairs::Now();
    CompletedGrid::Table table(false);
    const std::vector<CompletedGrid::Table::JobPtr> rows = table.LoadRows();
    const double rebuildSeconds = BenchPairs::Since(start);

    const auto thumbnailsStart = BenchPairs::Now();
    double made = 0;
    for (const auto& job : rows)
        if (!job->HasPreview()) {
            job->MakePreviewImages();
            made += job->GetThumbnail() ? 1 : 0;
        }
    const double thumbnailSeconds = BenchPairs::Since(thumbnailsStart);
    const std::vector<fs::path> jobFiles = FilesIn(queue, ".job");
    if (!BenchPairs::Tell({rebuildSeconds, double(rows.size()), double(jobFiles.size()), double(TotalSize(jobFiles)),
                           thumbnailSeconds, made}))
        return 1;
    std::fflush(nullptr);
    fs::remove_all(run);
    std::_Exit(0);
}

// The reference: the first 100,000 bytes of every layer file read, then
// `bytes` written into `files` new files, each synced and renamed into place
// as a job file is.
int Bare(const fs::path& root, double bytes, long files)
{
    const fs::path run = RunFolder(root), folder = run / "written";
    fs::create_directories(folder);
    const std::vector<fs::path> layers = FilesIn(root / "sets" / "print jobs", ".qvp");
    const std::size_t each = files > 0 ? std::size_t(bytes / double(files)) : 0;
    const std::string content(each, 'j');

    const auto start = BenchPairs::Now();
    std::vector<char> header(100000);
    double read = 0;
    for (const fs::path& p : layers) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 1;
        std::size_t got = 0;
        for (ssize_t n; got < header.size() && (n = ::read(fd, header.data() + got, header.size() - got)) > 0;)
            got += std::size_t(n);
        ::close(fd);
        read += double(got);
    }
    for (long i = 0; i < files; ++i) {
        ReplacementFile file((folder / (std::to_string(i) + ".job")).string(), 0644);
        const int fd = file.ReleaseFd();
        const bool ok = fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size());
        if (fd >= 0)
            ::close(fd);
        if (!ok || !file.Commit())
            return 1;
    }
    const double seconds = BenchPairs::Since(start);
    if (!BenchPairs::Tell({seconds, read}))
        return 1;
    fs::remove_all(run);
    return 0;
}

int Child(int argc, char** argv)
{
    const std::string mode = argv[2];
    const fs::path root = argv[3];
    if (mode == "make" && argc == 6)
        return Make(root, std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "load" && argc == 4)
        return Load(root, true);
    if (mode == "loadonly" && argc == 4)
        return Load(root, false);
    if (mode == "read" && argc == 4)
        return Read(root);
    if (mode == "rebuild" && argc == 4)
        return Rebuild(root);
    if (mode == "bare" && argc == 6)
        return Bare(root, std::atof(argv[4]), std::atol(argv[5]));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "child")
        return Child(argc, argv);
    const BenchArgs args(argc, argv, kUsage, 3);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    const long jobs = args.Int(1, 10000, 1, 1000000);
    const long sets = args.Int(2, 1000, 1, 100000);

    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / fs::unique_path("bench-completed-jobs-%%%%%%");
    fs::create_directories(root);
    struct Cleanup {
        fs::path root;
        ~Cleanup()
        {
            boost::system::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanup{root};

    const auto made = BenchPairs::Self({"child", "make", root.string(), std::to_string(jobs), std::to_string(sets)},
                                       {}, "/dev/stderr");
    if (!made.ok) {
        std::fprintf(stderr, "making the inputs failed\n");
        return 1;
    }
    const auto saved = FilesIn(root / "saved" / "queue jobs", ".job");
    const auto layers = FilesIn(root / "sets" / "print jobs", ".qvp");
    std::printf("inputs made in %.1f s: %zu saved jobs (%.1f MiB), %zu layer files (%.1f MiB)\n", made.seconds,
                saved.size(), double(TotalSize(saved)) / 1048576.0, layers.size(),
                double(TotalSize(layers)) / 1048576.0);
    std::fflush(stdout);

    // (a) against the bare read, then against LoadJobs alone.
    std::vector<double> loadPart, tablePart, loadAlonePeak, fullPeak;
    const auto full = [&] { return BenchPairs::Self({"child", "load", root.string()}); };
    const auto collect = [&](const BenchPairs::Result& ours, const BenchPairs::Result&) {
        if (ours.told.size() != 6)
            return false;
        loadPart.push_back(ours.told[1]);
        tablePart.push_back(ours.told[2] / ours.told[1]);
        return true;
    };
    if (!BenchPairs::Run("(a) LoadJobs, table, loader, cell texts", "bare read", pairs, full,
                         [&] { return BenchPairs::Self({"child", "read", root.string()}); }, collect))
        return 1;
    if (!BenchPairs::Run("(a) LoadJobs, table, loader, cell texts", "LoadJobs alone", pairs, full,
                         [&] { return BenchPairs::Self({"child", "loadonly", root.string()}); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& alone) {
                             fullPeak.push_back(ours.peakMiB);
                             loadAlonePeak.push_back(alone.peakMiB);
                             return collect(ours, alone);
                         }))
        return 1;
    std::vector<double> peakRatio;
    for (std::size_t i = 0; i < fullPeak.size(); ++i)
        peakRatio.push_back(fullPeak[i] / loadAlonePeak[i]);
    std::printf("  LoadJobs inside the whole run: %s s; the table's part over LoadJobs: %s (goal at most 0.25)\n",
                BenchPairs::Spread(loadPart, "%.3g / %.3g / %.3g").c_str(),
                BenchPairs::Spread(tablePart, "%.3f / %.3f / %.3f").c_str());
    std::printf("  peak resident size, whole run over LoadJobs alone: %s (goal at most 1.2)\n",
                BenchPairs::Spread(peakRatio, "%.2f / %.2f / %.2f").c_str());
    std::fflush(stdout);

    // (b): one run first gives the bytes of job files the reference writes.
    const auto first = BenchPairs::Self({"child", "rebuild", root.string()});
    if (!first.ok || first.told.size() != 6 || first.told[1] != double(sets)) {
        std::fprintf(stderr, "the rebuild of the sets failed\n");
        return 1;
    }
    const std::string jobFiles = std::to_string(long(first.told[2]));
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "%.0f", first.told[3]);
    std::printf("(b) %.0f sets rebuilt into %s job files of %.1f MiB\n", first.told[1], jobFiles.c_str(),
                first.told[3] / 1048576.0);
    std::vector<double> perThumbnail;
    if (!BenchPairs::Run("(b) rebuild of the sets", "headers + synced writes", pairs,
                         [&] { return BenchPairs::Self({"child", "rebuild", root.string()}); },
                         [&] { return BenchPairs::Self({"child", "bare", root.string(), bytes, jobFiles}); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result&) {
                             if (ours.told.size() != 6 || ours.told[5] <= 0)
                                 return false;
                             perThumbnail.push_back(ours.told[4] / ours.told[5] * 1000.0);
                             return true;
                         }))
        return 1;
    std::printf("  thumbnail per rebuilt job (the loader's last step): %s ms\n",
                BenchPairs::Spread(perThumbnail, "%.2f / %.2f / %.2f").c_str());
    return 0;
}
