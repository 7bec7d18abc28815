// The completed-jobs list at start-up, in three measurements:
//
//   (a) 1,000 saved finished print jobs with the 448 x 512 preview the
//       design window makes (and its thumbnail): the job queue's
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
//       timed apart and reported per job. The same number of sets of
//       random bytes under print files' names is rebuilt into no job.
//   (c) The program's start-up steps before its design window, as the
//       program takes them (the completed list made with the saved jobs'
//       reload on its loader thread), over the saved jobs of (a) against
//       over none: the main thread's time until the window's turn, then
//       the resident size once every row is in and every thumbnail made.
//   (d) The text of the log dialog for a job whose saved log holds as many
//       small records as a job file may carry: the records read from the
//       file and the dialog's text made of them (no display: the text
//       control's share is measured apart, see bench/README.md).
//   (e) The program itself (Tintora beside this program, under the
//       display in DISPLAY) started over a user data folder holding the
//       saved jobs of (a), against over one holding none: the time from its
//       start to the first paint of its design window, and its resident and
//       peak sizes once its completed list's loader has finished.
//
// The inputs are made first by this program started again ("child make"),
// so no thread of the image library lives in the measuring process. Every
// side is this program started again too (its peak resident size is its
// own); the sides alternate in pairs (bench_pairs.h). Loading moves job
// files about, so each run works on hard links of the made files (job
// files are replaced through new files, never written in place).

#include "bench_args.h"
#include "bench_pairs.h"
#include "bench_print_jobs.h"
#include "bench_scratch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/init.h>

extern char** environ;

#include "core/paths.h"
#include "core/replacement_file.h"
#include "gui/queue/completed_grid.h"
#include "image/formats.h"
#include "image/headimage.h"
#include "image/image.h"
#include "jobs/job_file.h"
#include "jobs/job_log_text.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/ink_usage.h"
#include "jobsettings/printer_directory.h"
#include "platform/user_paths.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "widgets/main_thread.h"

using namespace Velbrook;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

const char kUsage[] =
    "usage: bench_completed_jobs [pairs [jobs [sets [all|program]]]]\n"
    "The completed-jobs list at start-up: (a) LoadJobs, the table and its loader until all rows are in,\n"
    "and every cell text, against reading the same job files bare, and against LoadJobs alone;\n"
    "(b) rebuilding old print-file sets against reading their headers and writing as many job-file bytes,\n"
    "and as many sets of random bytes; (c) the program's steps before its design window with the saved\n"
    "jobs against with none, and the resident size once all rows are in; (d) the log dialog's text of a\n"
    "job whose log holds as many records as a job file may carry; (e) the program Tintora beside this one started\n"
    "over the saved jobs against over none (needs DISPLAY): first paint of its design window, and its resident\n"
    "size once its completed list is loaded.\n"
    "  pairs  alternating pairs per measurement (default 3)\n"
    "  jobs   saved finished jobs with 448 x 512 previews (default 1000)\n"
    "  sets   print-file sets of a white and a colour layer file (default 1000)\n"
    "  all    every measurement (default); program: only (e)\n"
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
    SetUpPrintJobs();
    Image::RegisterImageFormats();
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

// The preview the design window makes for a print (MakePrintThumbnail): the
// platen in the textile colour, 448 x 512 pixels for a 14 x 16 in platen,
// with the design placed on it (here a photo-like picture of 300 x 340
// pixels: gradients, a few shapes and grain).
wxImage DesignPreview(unsigned seed)
{
    const int w = 448, h = 512, dw = 300, dh = 340, left = 74, top = 60;
    wxImage image(w, h, false);
    image.SetRGB(wxRect(0, 0, w, h), 40, 40, 48);
    std::mt19937 random(seed);
    unsigned char* data = image.GetData();
    const int cx = int(random() % dw), cy = int(random() % dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            unsigned char* p = data + ((top + y) * w + left + x) * 3;
            const int dx = x - cx, dy = y - cy;
            const bool disc = dx * dx + dy * dy < 90 * 90;
            const int grain = int(random() % 7) - 3;
            p[0] = static_cast<unsigned char>(std::clamp((disc ? 230 : x * 255 / dw) + grain, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp((disc ? 120 : y * 255 / dh) + grain, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(int(seed * 53 % 256) / 2 + (x + y) / 8 + grain, 0, 255));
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
        job->PostThumbnail(DesignPreview(unsigned(i)));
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
    // A job whose log holds as many small records as a job file may carry
    // (its "log.xml" just under the 128 MiB an entry may hold), made as a
    // hostile file would be: one record's text repeated.
    {
        const fs::path logs = root / "logs";
        fs::create_directories(logs);
        Queue::GetManager().SetJobFolder(logs, true);
        auto job = std::make_shared<GUIPrintJob>();
        job->SetSelf(job);
        job->SetName("Long log");
        for (int i = 0; i < 2; ++i) {
            LogInfo::Map record(6);
            record["_Format"].SetString("step");
            job->Log(record);
        }
        job->SetFinished(Queue::Job::Success);
        fs::path saved;
        std::string info, log;
        if (!Queue::Job::SaveJobFile(job, &saved) || !Queue::JobFile::ReadEntry(saved, "jobinfo", info) ||
            !Queue::JobFile::ReadEntry(saved, "log.xml", log))
            return 5;
        // The list's second item (two tabs deep), without its white space.
        const std::size_t second = log.find("\n\t\t<item>\n");
        const std::size_t end = second == std::string::npos ? second : log.find("\n\t\t</item>", second);
        const std::size_t count = log.find("<count>2</count>");
        if (end == std::string::npos || count == std::string::npos)
            return 6;
        std::string item;
        for (std::size_t i = second; i < end + 10; ++i)
            if (log[i] != '\n' && log[i] != '\t')
                item += log[i];
        const std::size_t id = item.find("object_id=\"_2\"");
        if (id == std::string::npos)
            return 6;
        const std::string head = log.substr(0, second), tail = log.substr(end + 10);
        const std::string before = item.substr(0, id + 12), after = item.substr(id + 13);
        const std::size_t records = (120u << 20) / (before.size() + after.size() + 7);
        std::string text = head;
        text.reserve(std::size_t(124) << 20);
        for (std::size_t k = 2; k < records + 1; ++k)
            text.append(before).append(std::to_string(k)).append(after);
        text += tail;
        text.replace(text.find("<count>2</count>"), 16, "<count>" + std::to_string(records) + "</count>");
        Queue::JobFile::Writer writer(logs / "long.job");
        if (!writer.AddBytes("jobinfo", info) || !writer.AddBytes("log.xml", text) || !writer.Commit())
            return 7;
        fs::remove(saved);
    }
    // As many sets of 1 KiB of random bytes under print files' names.
    const fs::path junkFolder = root / "junk" / "print jobs";
    fs::create_directories(junkFolder);
    std::mt19937 random(63);
    std::string noise(1024, '\0');
    for (int s = 0; s < sets; ++s) {
        const std::string stamp = pt::to_iso_string(firstSet + pt::minutes(s));
        const std::string base = "Junk " + std::to_string(s) + "_" + stamp.substr(0, 8) + stamp.substr(9, 6);
        for (const char* layer : {"__white.qvp", "__color.qvp"}) {
            for (char& c : noise)
                c = char(random());
            const fs::path target = junkFolder / (base + layer);
            if (!WriteBytes(target, noise))
                return 4;
            fs::last_write_time(target, old);
        }
    }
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

// --- (c) ----------------------------------------------------------------------

// The resident size now (VmRSS) and the peak (VmHWM) of this process or of
// `pid`, in MiB.
std::pair<double, double> ResidentMiB(pid_t pid = 0)
{
    double rss = 0, hwm = 0;
    const std::string status = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    if (std::FILE* f = std::fopen(status.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                rss = kb / 1024.0;
            else if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                hwm = kb / 1024.0;
        }
        std::fclose(f);
    }
    return {rss, hwm};
}

// The program's steps before its design window: the saved jobs' folder
// set, the completed list made with the saved jobs' reload as its loader's
// first step. Tells the main thread's time until the window's turn, the
// time until every row is in and every thumbnail made, the rows, and the
// resident and peak sizes then.
int StartUp(const fs::path& root, bool withJobs)
{
    auto poster = SetUp();
    const fs::path run = RunFolder(root), queue = run / "queue jobs";
    fs::create_directories(queue);
    if (withJobs)
        LinkFolder(root / "saved" / "queue jobs", queue);
    const fs::path printed = withJobs ? root / "saved" / "print jobs" : run / "print jobs";
    fs::create_directories(printed);
    SetPrintJobsDirectory(printed);

    const auto start = BenchPairs::Now();
    Queue::GetManager().SetJobFolder(queue, true);
    auto table = std::make_unique<CompletedGrid::Table>(true, [queue] { Queue::GetManager().LoadJobs(&queue); });
    const double mainSeconds = BenchPairs::Since(start);
    if (!poster->RunUntil([&] { return table->IsLoaded(); }, std::chrono::seconds(600)) ||
        !table->WaitForLoader(std::chrono::seconds(600)))
        return 1;
    const double loadedSeconds = BenchPairs::Since(start);
    double thumbnails = 0;
    const int rows = table->GetNumberRows();
    for (int r = 0; r < rows; ++r)
        thumbnails += table->GetJob(r) && table->GetJob(r)->GetThumbnail() ? 1 : 0;
    const auto sizes = ResidentMiB();
    if (!BenchPairs::Tell({mainSeconds, loadedSeconds, double(rows), thumbnails, sizes.first, sizes.second}))
        return 1;
    std::fflush(nullptr);
    fs::remove_all(run);
    std::_Exit(0);
}

// --- (e) ----------------------------------------------------------------------

// The program itself, with the environment the parent gave (a private home
// and the build's data folder), over the user data folder's "print jobs"
// holding links to the saved jobs or nothing. Reads its standard error for
// the first paint of the design window and the end of the completed list's
// loader (TINTORA_STARTUP_TIMES), takes its sizes then and ends it. Tells
// the seconds from the start to the first paint and to the loader's end,
// the rows, and the resident and peak sizes.
int RealProgram(const fs::path& root, const std::string& program, bool withJobs)
{
    const fs::path jobs = fs::path(Platform::UserDataDirectory()) / "print jobs";
    fs::remove_all(jobs);
    fs::create_directories(jobs);
    if (withJobs)
        LinkFolder(root / "saved" / "queue jobs", jobs);
    // A runtime folder of its own: nothing of the run before (its instance
    // lock and socket) is left in it.
    const fs::path runtime = root / ("runtime-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TINTORA_STARTUP_TIMES", "1", 1);

    int errors = -1;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = BenchPairs::Now();
    const pid_t pid = BenchPairs::SpawnWithErrorPipe(argv, errors);
    if (pid < 0)
        return 1;
    double painted = -1, loaded = -1, rows = -1;
    std::pair<double, double> sizes;
    std::string text;
    const auto deadline = start + std::chrono::seconds(600);
    while (loaded < 0 && BenchPairs::Now() < deadline) {
        pollfd p{errors, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(errors, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        for (std::size_t eol; loaded < 0 && (eol = text.find('\n')) != std::string::npos; text.erase(0, eol + 1)) {
            if (painted < 0 && text.compare(0, 8, "startup:") == 0)
                painted = BenchPairs::Since(start);
            int count = -1;
            if (std::sscanf(text.c_str(), "completed: rows=%d", &count) == 1) {
                loaded = BenchPairs::Since(start);
                sizes = ResidentMiB(pid);
                rows = count;
            }
        }
    }
    ::kill(pid, SIGTERM);
    ::close(errors);
    int status = 0;
    ::waitpid(pid, &status, 0);
    boost::system::error_code ignored;
    fs::remove_all(runtime, ignored);
    fs::remove_all(jobs, ignored);
    if (painted < 0 || loaded < 0) {
        std::fprintf(stderr, "%s did not report its first paint and its completed list\n", program.c_str());
        return 1;
    }
    return BenchPairs::Tell({painted, loaded, rows, sizes.first, sizes.second}) ? 0 : 1;
}

// --- (d) ----------------------------------------------------------------------

// What the queue window does for "Show log" on the job of the long log:
// the job's records read from its saved file, then the dialog's text.
// Tells the time, the records read, the text's lines and bytes.
int LogText(const fs::path& root)
{
    const auto start = BenchPairs::Now();
    const Queue::Job::LogListPtr log = Queue::SavedJobs::ReadLog(root / "logs" / "long.job");
    if (!log)
        return 1;
    const std::string text = Queue::JobLogText(*log, [](const std::string& s) { return s; });
    const double seconds = BenchPairs::Since(start);
    const double lines = double(std::count(text.begin(), text.end(), '\n'));
    if (!BenchPairs::Tell({seconds, double(log->size()), lines, double(text.size())}))
        return 1;
    return 0;
}

// --- (b) ----------------------------------------------------------------------

// The loader's rebuild of the linked sets into an empty job queue, then the
// thumbnails of the rebuilt jobs. Tells the rebuild's time, the jobs, the
// job files and their bytes, and the thumbnails' time.
int Rebuild(const fs::path& root, const std::string& sets)
{
    SetUp();
    const fs::path run = RunFolder(root), queue = run / "queue jobs", printed = run / "print jobs";
    LinkFolder(root / sets / "print jobs", printed);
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

// The 1-minute load average.
double LoadAverage()
{
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// (e): the program started over the saved jobs against over none, with a
// private home and the data folder beside this program. Without a display
// it is left out (exit code 2 when it was the only measurement asked for).
int MeasureProgram(const fs::path& root, int pairs, long jobs, bool only)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("(e) left out: DISPLAY is not set (start Xvfb)\n");
        return only ? 2 : 0;
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    const fs::path folder = fs::path(self).parent_path(), home = root / "home";
    const std::string program = (folder / "Tintora").string();
    fs::create_directories(home);
    // The program sees the private folders and nothing of the user's.
    std::vector<std::string> unset;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        if (variable.rfind("XDG_", 0) == 0 || variable.rfind("TINTORA_", 0) == 0)
            unset.push_back(variable.substr(0, variable.find('=')));
    }
    for (const std::string& name : unset)
        ::unsetenv(name.c_str());
    const std::string h = home.string();
    const BenchPairs::Environment environment{{"HOME", h},
                                              {"XDG_CONFIG_HOME", h + "/config"},
                                              {"XDG_DATA_HOME", h + "/share"},
                                              {"TINTORA_DATA_DIR", (folder / "data").string()},
                                              {"NO_AT_BRIDGE", "1"}};
    const auto start = [&](const char* which) {
        return BenchPairs::Self({"child", "program", root.string(), program, which}, environment);
    };
    // A first start makes the user's folders and libraries; not counted.
    if (!start("none").ok) {
        std::fprintf(stderr, "the first start of %s failed\n", program.c_str());
        return 1;
    }
    const double loadBefore = LoadAverage();
    std::vector<double> loadedWith, loadedNone, rssWith, rssNone, hwmWith, hwmNone;
    if (!BenchPairs::Run("(e) Tintora, start to the design window's first paint", "no saved jobs", pairs,
                         [&] { return start("jobs"); }, [&] { return start("none"); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& none) {
                             if (ours.told.size() != 5 || none.told.size() != 5 || ours.told[2] != double(jobs) ||
                                 none.told[2] != 0)
                                 return false;
                             loadedWith.push_back(ours.told[1]);
                             loadedNone.push_back(none.told[1]);
                             rssWith.push_back(ours.told[3]);
                             rssNone.push_back(none.told[3]);
                             hwmWith.push_back(ours.told[4]);
                             hwmNone.push_back(none.told[4]);
                             return true;
                         }))
        return 1;
    std::vector<double> rssMore, hwmMore;
    for (std::size_t i = 0; i < rssWith.size(); ++i) {
        rssMore.push_back(rssWith[i] - rssNone[i]);
        hwmMore.push_back(hwmWith[i] - hwmNone[i]);
    }
    std::printf("  (goal: the ratio at most 2)\n"
                "  completed list loaded: %s s with the saved jobs, %s s with none\n"
                "  resident then: %s MiB with the saved jobs, %s MiB with none: %s MiB more (goal at most 150)\n"
                "  peak then: %s MiB with the saved jobs, %s MiB with none: %s MiB more\n"
                "  load average (1 minute) %.1f before, %.1f after\n",
                BenchPairs::Spread(loadedWith, "%.3g / %.3g / %.3g").c_str(),
                BenchPairs::Spread(loadedNone, "%.3g / %.3g / %.3g").c_str(),
                BenchPairs::Spread(rssWith, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(rssNone, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(rssMore, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(hwmWith, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(hwmNone, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(hwmMore, "%.0f / %.0f / %.0f").c_str(), loadBefore, LoadAverage());
    std::fflush(stdout);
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
    if (mode == "rebuild" && argc == 5)
        return Rebuild(root, argv[4]);
    if (mode == "logtext" && argc == 4)
        return LogText(root);
    if (mode == "startup" && argc == 5)
        return StartUp(root, std::string(argv[4]) == "jobs");
    if (mode == "program" && argc == 6)
        return RealProgram(root, argv[4], std::string(argv[5]) == "jobs");
    if (mode == "bare" && argc == 6)
        return Bare(root, std::atof(argv[4]), std::atol(argv[5]));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "child")
        return Child(argc, argv);
    const BenchArgs args(argc, argv, kUsage, 4);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    const long jobs = args.Int(1, 1000, 1, 1000000);
    const long sets = args.Int(2, 1000, 1, 100000);
    if (args.Has(3) && !args.Is(3, "all") && !args.Is(3, "program"))
        args.Fail("\"" + args.Text(3) + "\" is neither all nor program");
    const bool onlyProgram = args.Is(3, "program");

    const BenchScratch scratch("bench-completed-jobs-%%%%%%");
    const fs::path& root = scratch.Path();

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
    // The long log's size and records.
    double logRecords = 0, logXmlMiB = 0;
    const double logJobKiB = double(fs::file_size(root / "logs" / "long.job")) / 1024.0;
    {
        std::string log;
        if (!Queue::JobFile::ReadEntry(root / "logs" / "long.job", "log.xml", log))
            return 1;
        logXmlMiB = double(log.size()) / 1048576.0;
        const std::size_t at = log.find("<count>");
        logRecords = at == std::string::npos ? 0 : std::atof(log.c_str() + at + 7);
    }
    std::fflush(stdout);
    if (onlyProgram)
        return MeasureProgram(root, pairs, jobs, true);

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
    const auto first = BenchPairs::Self({"child", "rebuild", root.string(), "sets"});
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
                         [&] { return BenchPairs::Self({"child", "rebuild", root.string(), "sets"}); },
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
    const auto junk = BenchPairs::Self({"child", "rebuild", root.string(), "junk"});
    if (!junk.ok || junk.told.size() != 6 || junk.told[1] != 0) {
        std::fprintf(stderr, "sets of random bytes were rebuilt\n");
        return 1;
    }
    std::printf("(b) %ld sets of random bytes under print files' names: %.0f jobs rebuilt, %.0f job files, in %.3f s\n",
                sets, junk.told[1], junk.told[2], junk.told[0]);
    std::fflush(stdout);

    // (c): the saved jobs against none.
    std::vector<double> mainWith, mainNone, rssWith, rssNone, hwmWith, hwmNone, loaded;
    if (!BenchPairs::Run("(c) start-up steps before the design window, main thread", "no saved jobs", pairs,
                         [&] { return BenchPairs::Self({"child", "startup", root.string(), "jobs"}); },
                         [&] { return BenchPairs::Self({"child", "startup", root.string(), "none"}); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& none) {
                             if (ours.told.size() != 6 || none.told.size() != 6 || ours.told[2] != double(jobs) ||
                                 ours.told[3] != double(jobs) || none.told[2] != 0)
                                 return false;
                             mainWith.push_back(ours.told[0] * 1000.0);
                             mainNone.push_back(none.told[0] * 1000.0);
                             loaded.push_back(ours.told[1]);
                             rssWith.push_back(ours.told[4]);
                             rssNone.push_back(none.told[4]);
                             hwmWith.push_back(ours.told[5]);
                             hwmNone.push_back(none.told[5]);
                             return true;
                         }))
        return 1;
    std::vector<double> mainMore, rssMore, hwmMore;
    for (std::size_t i = 0; i < mainWith.size(); ++i) {
        mainMore.push_back(mainWith[i] - mainNone[i]);
        rssMore.push_back(rssWith[i] - rssNone[i]);
        hwmMore.push_back(hwmWith[i] - hwmNone[i]);
    }
    std::printf("  main thread until the window's turn: %s ms with the saved jobs, %s ms with none: %s ms more\n"
                "  (goal: far below the design window's own start-up, bench_startup, so that it shows within\n"
                "  2 x its time with none)\n",
                BenchPairs::Spread(mainWith, "%.2f / %.2f / %.2f").c_str(),
                BenchPairs::Spread(mainNone, "%.2f / %.2f / %.2f").c_str(),
                BenchPairs::Spread(mainMore, "%.2f / %.2f / %.2f").c_str());
    std::printf("  every row in and every thumbnail made (loader thread): %s s\n",
                BenchPairs::Spread(loaded, "%.3g / %.3g / %.3g").c_str());
    std::printf("  resident then: %s MiB with the saved jobs, %s MiB with none: %s MiB more (goal at most 150)\n"
                "  peak: %s MiB more\n",
                BenchPairs::Spread(rssWith, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(rssNone, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(rssMore, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(hwmMore, "%.0f / %.0f / %.0f").c_str());
    std::fflush(stdout);

    std::vector<double> logSeconds;
    BenchPairs::Result logRun;
    for (int i = 0; i < pairs; ++i) {
        logRun = BenchPairs::Self({"child", "logtext", root.string()});
        if (!logRun.ok || logRun.told.size() != 4)
            return 1;
        logSeconds.push_back(logRun.told[0]);
    }
    std::printf("(d) the log dialog's text of a job whose log.xml holds %s records (%.1f MiB in %.0f KiB of job file):\n"
                "  %s s, peak %.0f MiB; %.0f records read, %.0f lines, %.0f KiB of text\n",
                std::to_string(long(logRecords)).c_str(), logXmlMiB, logJobKiB,
                BenchPairs::Spread(logSeconds, "%.3f / %.3f / %.3f").c_str(), logRun.peakMiB, logRun.told[1],
                logRun.told[2], logRun.told[3] / 1024.0);
    std::fflush(stdout);
    return MeasureProgram(root, pairs, jobs, false);
}
