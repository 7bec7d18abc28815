// Saved jobs with hostile images against the largest saved jobs the
// program writes.
//
// Each kind is one saved finished print job, small on disk, hard-linked
// `jobs` times into a folder of its own:
//   - apng: an APNG thumbnail (64 x 64) and preview (512 x 512) with 20
//     frames each, stored uncompressed: a "jobinfo" entry of about 3.2 MB
//     in a file of about 30 KB;
//   - texts: a valid 64 x 64 thumbnail and preview, each after 3.5 million
//     empty text chunks (42 MB each);
//   - stored: a 4096 x 4096 RGBA preview of stored deflate blocks (67 MB);
//   - chunks: the same pixels in 850,000 IDAT chunks (77 MB);
//   - trailing: a valid 64 x 64 preview followed by 80 MiB of zeros;
//   - most: the most a saved job may make a loaded job keep: a 520 x 520
//     RGBA preview and a 64 x 64 RGBA thumbnail of stored deflate blocks
//     (near their byte bounds) and a text item of the job's information
//     that takes the entry to the most bytes it may hold beside its images;
//   - registered: a text of 3 MB marked "Registered" in the preview's
//     place, another text in every job (so these are files of their own,
//     not links);
//   - spaces: a 64 x 64 preview whose data's start tag holds 3 MB of white
//     space;
//   - integers, reals, texts: as many small integers, reals or texts in the
//     preview's place as the entry's 3 MiB hold.
// The reference is as many copies of the largest job the program writes:
// a 512 x 512 preview of noise and its 64 x 64 thumbnail. Each side is this
// program started again ("child load"): the job queue's LoadJobs of hard
// links to the side's files (the headless road the program's completed list
// takes first), then GetPreview of every loaded job (what the queue
// window's preview pane decodes on demand). It tells LoadJobs's time, the
// previews' time, the jobs, thumbnails and previews it got, and its
// resident and peak sizes. The sides alternate in pairs, a kind at a time.
//
// The inputs are made first by this program started again ("child make").

#include "bench_args.h"
#include "bench_pairs.h"
#include "bench_print_jobs.h"
#include "bench_scratch.h"
#include "bench_status.h"
#include "made_png.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>

#include "core/blob.h"
#include "jobs/job_file.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "printjob/gui_print_job.h"

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const char kUsage[] =
    "usage: bench_job_images [pairs [jobs [kinds]]]\n"
    "Saved jobs with hostile images (APNG frames, text chunks by the million, a 4096 x 4096 preview of\n"
    "stored blocks in one or 850,000 chunks, 80 MiB after IEND, the most a job may keep; in the\n"
    "preview's place a 3 MB text marked \"Registered\", 3 MB of white space, small integers, reals or\n"
    "texts by the hundred thousand) against\n"
    "the largest saved jobs the program writes (a 512 x 512 preview of noise and its thumbnail):\n"
    "LoadJobs, then GetPreview of every job, with the resident and peak sizes.\n"
    "  pairs  alternating pairs per kind (default 3)\n"
    "  jobs   saved jobs of each side (default 1000)\n"
    "  kinds  the kinds to run, separated by commas (default all): apng, texts, stored, chunks,\n"
    "         trailing, most, registered, spaces, integers, reals, strings\n"
    "The inputs go to $TMPDIR (or /tmp) and are removed at the end.\n";

struct Kind {
    const char* name;
    const char* what;
    bool loads;   // the jobs load (without the hostile images)
};

const Kind kKinds[] = {
    {"apng", "APNG thumbnail and preview of 20 frames (\"jobinfo\" 3.2 MB)", true},
    {"texts", "thumbnail and preview each after 3.5 million empty text chunks", false},
    {"stored", "4096 x 4096 RGBA preview of stored deflate blocks", false},
    {"chunks", "the same pixels in 850,000 IDAT chunks", false},
    {"trailing", "64 x 64 preview followed by 80 MiB of zeros", false},
    {"most", "520 x 520 preview, 64 x 64 thumbnail, stored, and the most text beside them", true},
    {"registered", "a 3 MB text marked \"Registered\" as the preview, another in every job", false},
    {"spaces", "64 x 64 preview with 3 MB of white space in its data's start tag", false},
    {"integers", "small integers as the preview, as many as 3 MiB hold", false},
    {"reals", "small reals as the preview, as many as 3 MiB hold", false},
    {"strings", "small texts as the preview, as many as 3 MiB hold", false},
};

// The size of the text of the kind "registered".
constexpr std::size_t kRegisteredText = 3000000;

wxImage Noise(int w, int h)
{
    wxImage image(w, h, false);
    std::uint32_t x = 2463534242u;
    unsigned char* p = image.GetData();
    for (std::size_t i = 0; i < std::size_t(w) * h * 3; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = static_cast<unsigned char>(x);
    }
    return image;
}

// An APNG of w x h pixels whose default image and 19 more frames of w x
// `rows` pixels are stored uncompressed.
std::string Animated(std::uint32_t w, std::uint32_t h, std::uint32_t rows)
{
    using namespace MadePng;
    std::uint32_t sequence = 0;
    const auto control = [&](std::uint32_t fw, std::uint32_t fh) {
        return Chunk("fcTL", BigEndian(sequence++) + BigEndian(fw) + BigEndian(fh) + BigEndian(0) + BigEndian(0) +
                                 std::string("\0\1\0\x64\0\0", 6));
    };
    std::string png = Signature() + Header(w, h) + Chunk("acTL", BigEndian(20) + BigEndian(0)) + control(w, h) +
                      Chunk("IDAT", Deflated(RowsOf(int(w), int(h), 3)));
    const std::string frame = Stored(RowsOf(int(w), int(rows), 3));
    for (int i = 1; i < 20; ++i) {
        png += control(w, rows);
        png += Chunk("fdAT", BigEndian(sequence++) + frame);
    }
    return png + Chunk("IEND", "");
}

// A valid 64 x 64 PNG whose data come after `count` empty text chunks.
std::string AfterTexts(std::size_t count)
{
    using namespace MadePng;
    const std::string text = Chunk("tEXt", "");
    std::string png = Signature() + Header(64, 64);
    png.reserve(png.size() + count * text.size() + 20000);
    for (std::size_t i = 0; i < count; ++i)
        png += text;
    return png + Chunk("IDAT", Deflated(Rows(64, 64))) + Chunk("IEND", "");
}

// A 4096 x 4096 RGBA PNG of zeros in stored deflate blocks, in IDAT chunks
// of `chunk` bytes.
std::string StoredPixels(std::size_t chunk)
{
    using namespace MadePng;
    const std::string data = Stored(std::string(std::size_t(4096) * (1 + 4096 * 4), '\0'));
    std::string png = Signature() + Header(4096, 4096, 8, 6);
    png.reserve(data.size() + (data.size() / chunk + 1) * 12 + 100);
    for (std::size_t at = 0; at < data.size(); at += chunk)
        png += Chunk("IDAT", data.substr(at, chunk));
    return png + Chunk("IEND", "");
}

std::string JobInfoXml(const LogInfo::Map& flat)
{
    std::ostringstream info;
    {
        boost::archive::xml_oarchive oa(info);
        oa << boost::serialization::make_nvp("jobinfo", flat);
    }
    return info.str();
}

// Puts the items into the job file's "jobinfo", its other items and entries
// unchanged.
bool PutItems(const fs::path& file, const std::map<std::string, LogInfo::Item>& items)
{
    LogInfo::Map flat;
    Queue::JobFile::Contents contents;
    if (!Queue::SavedJobs::ReadJobInfo(file, flat) || !Queue::JobFile::Read(file, contents))
        return false;
    for (const auto& item : items)
        flat[RegisteredStringA(item.first)] = item.second;
    contents.entries["jobinfo"] = JobInfoXml(flat);
    Queue::JobFile::Writer writer(file);
    for (const auto& entry : contents.entries)
        if (!writer.AddBytes(entry.first, entry.second))
            return false;
    return writer.Commit();
}

LogInfo::Item Png(const std::string& bytes)
{
    LogInfo::Item item;
    item = Blob(bytes.size(), bytes.data(), "png");
    return item;
}

// An RGBA PNG of w x h pixels in stored deflate blocks: as many bytes as
// such a picture takes.
std::string StoredRgba(std::uint32_t w, std::uint32_t h)
{
    using namespace MadePng;
    return Signature() + Header(w, h, 8, 6) + Chunk("IDAT", Stored(RowsOf(int(w), int(h), 4))) + Chunk("IEND", "");
}

// The "most" kind: the largest preview and thumbnail a job takes back and,
// beside them, a text item "Job/padding" as long as the entry's bound on
// what lies beside binary items lets a job keep (a few KiB less).
bool PutMost(const fs::path& file)
{
    const std::map<std::string, LogInfo::Item> images{
        {"GUIPrintJob/preview", Png(StoredRgba(GUIPrintJob::kMaxPreviewSide, GUIPrintJob::kMaxPreviewSide))},
        {"GUIPrintJob/thumbnail", Png(StoredRgba(GUIPrintJob::kMaxThumbnailSide, GUIPrintJob::kMaxThumbnailSide))}};
    if (!PutItems(file, images))
        return false;
    LogInfo::Map flat;
    if (!Queue::SavedJobs::ReadJobInfo(file, flat))
        return false;
    for (std::size_t slack = 4096; slack < Queue::SavedJobs::kMaxJobInfoTextBytes; slack += 4096) {
        Queue::JobFile::Contents contents;
        if (!Queue::JobFile::Read(file, contents))
            return false;
        LogInfo::Map padded = flat;
        padded[RegisteredStringA("Job/padding")].SetString(
            std::string(Queue::SavedJobs::kMaxJobInfoTextBytes - slack, 'x'));
        contents.entries["jobinfo"] = JobInfoXml(padded);
        Queue::JobFile::Writer writer(file);
        for (const auto& entry : contents.entries)
            if (!writer.AddBytes(entry.first, entry.second))
                return false;
        if (!writer.Commit())
            return false;
        LogInfo::Map back;
        if (Queue::SavedJobs::ReadJobInfo(file, back) && back.Has(RegisteredStringA("GUIPrintJob/preview")) &&
            back.Has(RegisteredStringA("GUIPrintJob/thumbnail")))
            return true;
    }
    return false;
}

// Writes the job file with its "jobinfo" entry replaced by `info`.
bool PutJobInfo(const fs::path& from, const fs::path& to, const std::string& info)
{
    Queue::JobFile::Contents contents;
    if (!Queue::JobFile::Read(from, contents))
        return false;
    contents.entries["jobinfo"] = info;
    Queue::JobFile::Writer writer(to);
    for (const auto& entry : contents.entries)
        if (!writer.AddBytes(entry.first, entry.second))
            return false;
    return writer.Commit();
}

// The "jobinfo" of the job file with `item` as its preview, as the program
// writes it; empty on failure.
std::string WithPreview(const fs::path& file, const LogInfo::Item& item)
{
    LogInfo::Map flat;
    if (!Queue::SavedJobs::ReadJobInfo(file, flat))
        return std::string();
    flat[RegisteredStringA("GUIPrintJob/preview")] = item;
    return JobInfoXml(flat);
}

// Where the preview's item begins in an entry.
std::size_t PreviewAt(const std::string& info) { return info.find("<String>GUIPrintJob/preview</String>"); }

// The kind "registered": a text of kRegisteredText bytes marked
// "Registered" as the preview, told apart by `n` (never registered here:
// it is written as a plain text and then marked).
bool PutRegistered(const fs::path& file, const fs::path& to, int n)
{
    std::string text = "job " + std::to_string(n) + " ";
    text.resize(kRegisteredText, 'r');
    LogInfo::Item item;
    item.SetString(text);
    std::string info = WithPreview(file, item);
    const std::string plain = "<Registered>0</Registered>";
    const std::size_t at = info.find(plain, PreviewAt(info));
    if (info.empty() || at == std::string::npos)
        return false;
    info.replace(at, plain.size(), "<Registered>1</Registered>");
    return PutJobInfo(file, to, info);
}

// The kind "spaces": a 64 x 64 preview whose data's start tag holds 3 MB of
// white space.
bool PutSpaces(const fs::path& file)
{
    std::string info = WithPreview(file, Png(MadePng::Png(64, 64)));
    const std::size_t tag = info.find("<data", PreviewAt(info));
    if (info.empty() || tag == std::string::npos)
        return false;
    info.insert(info.find('>', tag), std::string(3000000, ' '));
    return PutJobInfo(file, file, info);
}

// The kinds "integers", "reals" and "strings": a list of small elements as
// the preview, as many as the entry's bound holds.
template <class List>
bool PutList(const fs::path& file, const typename List::value_type& value)
{
    for (std::size_t count = 400000; count > 1000; count -= count / 20) {
        LogInfo::Item item;
        item = List(count, value);
        const std::string info = WithPreview(file, item);
        if (info.empty())
            return false;
        if (info.size() <= Queue::SavedJobs::kMaxJobInfoBytes)
            return PutJobInfo(file, file, info);
    }
    return false;
}

int Make(const fs::path& root, int jobs)
{
    SetUpPrintJobs();
    const fs::path printed = root / "print jobs";
    const fs::path made = root / "made";
    fs::create_directories(printed);
    fs::create_directories(made);
    SetPrintJobsDirectory(printed);
    Queue::GetManager().SetJobFolder(made, true);
    // One saved job file of a side: the largest job the program writes, or
    // a job without images whose items are then replaced.
    const auto save = [&](const std::string& side, bool own) -> fs::path {
        auto job = std::make_shared<GUIPrintJob>(FileManager::File(root / "inputs" / (side + ".png")),
                                                 FileManager::File(printed / (side + ".qvp")), ZentroJobSettings(),
                                                 LogInfo::Map(), "SN:1001");
        job->SetSelf(job);
        job->SetName(side);
        if (own)
            job->PostThumbnail(Noise(GUIPrintJob::kPreviewSide, GUIPrintJob::kPreviewSide));
        job->SetFinished(Queue::Job::Success);
        fs::path saved;
        if (!Queue::Job::SaveJobFile(job, &saved))
            return fs::path();
        const fs::path file = made / (side + ".job");
        fs::rename(saved, file);
        return file;
    };
    std::map<std::string, fs::path> files;
    files["plain"] = save("plain", true);
    for (const Kind& kind : kKinds) {
        const std::string name = kind.name;
        const fs::path file = save(name, false);
        bool put = false;
        if (name == "apng")
            put = PutItems(file, {{"GUIPrintJob/thumbnail", Png(Animated(64, 64, 64))},
                                  {"GUIPrintJob/preview", Png(Animated(512, 512, 70))}});
        else if (name == "texts")
            put = PutItems(file, {{"GUIPrintJob/thumbnail", Png(AfterTexts(3500000))},
                                  {"GUIPrintJob/preview", Png(AfterTexts(3500000))}});
        else if (name == "stored")
            put = PutItems(file, {{"GUIPrintJob/preview", Png(StoredPixels(1 << 20))}});
        else if (name == "chunks")
            put = PutItems(file, {{"GUIPrintJob/preview", Png(StoredPixels(79))}});
        else if (name == "trailing")
            put = PutItems(file, {{"GUIPrintJob/preview",
                                   Png(MadePng::Png(64, 64) + std::string(std::size_t(80) << 20, '\0'))}});
        else if (name == "most")
            put = PutMost(file);
        else if (name == "registered")
            put = fs::copy_file(file, made / "registered-base.job") &&
                  PutRegistered(made / "registered-base.job", file, 0);
        else if (name == "spaces")
            put = PutSpaces(file);
        else if (name == "integers")
            put = PutList<LogInfo::Item::IntList>(file, 7);
        else if (name == "reals")
            put = PutList<LogInfo::Item::RealList>(file, 0.5);
        else if (name == "strings")
            put = PutList<LogInfo::Item::TextList>(file, "t");
        if (!put)
            return 3;
        files[name] = file;
    }
    for (const auto& side : files) {
        if (side.second.empty())
            return 2;
        const fs::path folder = root / side.first;
        fs::create_directories(folder);
        for (int i = 1; i <= jobs; ++i) {
            const fs::path link = folder / (std::to_string(i) + ".job");
            // Texts told apart: a file of its own for every job.
            if (side.first == "registered") {
                if (!PutRegistered(made / "registered-base.job", link, i))
                    return 3;
            } else {
                fs::create_hard_link(side.second, link);
            }
        }
    }
    std::_Exit(0);
}

// LoadJobs of hard links to the side's job files, then GetPreview of every
// loaded job. Tells LoadJobs's seconds, the previews' seconds, the jobs
// loaded, thumbnails and previews decoded, and the resident and peak sizes.
int Load(const fs::path& root, const std::string& side)
{
    SetUpPrintJobs();
    SetPrintJobsDirectory(root / "print jobs");
    const fs::path run = root / ("run-" + std::to_string(::getpid()));
    fs::create_directories(run);
    for (fs::directory_iterator it(root / side), end; it != end; ++it)
        if (fs::is_regular_file(it->symlink_status()))
            fs::create_hard_link(it->path(), run / it->path().filename());
    const auto start = BenchPairs::Now();
    const int loaded = Queue::GetManager().LoadJobs(&run);
    const double loadSeconds = BenchPairs::Since(start);
    std::deque<Queue::JobPtr> finished;
    Queue::GetManager().GetFinishedJobs(finished);
    const auto previewStart = BenchPairs::Now();
    double thumbnails = 0, previews = 0;
    for (const Queue::JobPtr& job : finished)
        if (auto print = std::dynamic_pointer_cast<GUIPrintJob>(job)) {
            thumbnails += print->GetThumbnail() ? 1 : 0;
            previews += print->GetPreview() ? 1 : 0;
        }
    const double previewSeconds = BenchPairs::Since(previewStart);
    if (!BenchPairs::Tell({loadSeconds, previewSeconds, double(loaded), thumbnails, previews,
                           StatusKiB("VmRSS:") / 1024.0, StatusKiB("VmHWM:") / 1024.0}))
        return 1;
    std::fflush(nullptr);
    fs::remove_all(run);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "child" && std::string(argv[2]) == "make")
        return Make(argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::string(argv[1]) == "child" && std::string(argv[2]) == "load")
        return Load(argv[3], argv[4]);
    const BenchArgs args(argc, argv, kUsage, 3);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    const long jobs = args.Int(1, 1000, 1, 1000000);
    std::vector<Kind> kinds;
    if (args.Has(2)) {
        std::stringstream names(args.Text(2));
        std::string name;
        while (std::getline(names, name, ',')) {
            const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                           [&name](const Kind& k) { return name == k.name; });
            if (kind == std::end(kKinds)) {
                std::fprintf(stderr, "no kind \"%s\"\n%s", name.c_str(), kUsage);
                return 2;
            }
            kinds.push_back(*kind);
        }
    } else {
        kinds.assign(std::begin(kKinds), std::end(kKinds));
    }

    const BenchScratch scratch("bench-job-images-%%%%%%");
    const fs::path& root = scratch.Path();

    const auto made = BenchPairs::Self({"child", "make", root.string(), std::to_string(jobs)}, {}, "/dev/stderr");
    if (!made.ok) {
        std::fprintf(stderr, "making the inputs failed\n");
        return 1;
    }
    const auto sizes = [&](const char* side) {
        const fs::path file = root / "made" / (std::string(side) + ".job");
        Queue::JobFile::Contents contents;
        const std::uint64_t most = Queue::JobFile::kMaxEntrySize;
        Queue::JobFile::Read(file, contents, std::map<std::string, std::uint64_t>{{"jobinfo", most}});
        char text[120];
        std::snprintf(text, sizeof text, "file %.0f KiB, \"jobinfo\" %.1f MiB", double(fs::file_size(file)) / 1024.0,
                      double(contents.entries["jobinfo"].size()) / 1048576.0);
        return std::string(text);
    };
    std::printf("inputs made in %.1f s, %ld links to one file a kind:\n  largest own job: %s\n", made.seconds, jobs,
                sizes("plain").c_str());
    for (const Kind& kind : kinds)
        std::printf("  %s: %s\n", kind.name, sizes(kind.name).c_str());
    std::fflush(stdout);

    const auto side = [&](const char* which) {
        return [&root, which] { return BenchPairs::Self({"child", "load", root.string(), which}); };
    };
    for (const Kind& kind : kinds) {
        std::vector<double> previewOurs, previewPlain, rssOurs, rssPlain, got;
        const std::string name = std::string("LoadJobs, ") + kind.name + ": " + kind.what;
        if (!BenchPairs::Run(name.c_str(), "largest own", pairs, side(kind.name), side("plain"),
                             [&](const BenchPairs::Result& ours, const BenchPairs::Result& plain) {
                                 const double all = double(jobs);
                                 if (ours.told.size() != 7 || plain.told.size() != 7 || plain.told[2] != all ||
                                     plain.told[3] != all || plain.told[4] != all ||
                                     ours.told[2] != (kind.loads ? all : 0.0)) {
                                     std::fprintf(stderr, "%s: not the jobs expected\n", kind.name);
                                     return false;
                                 }
                                 previewOurs.push_back(ours.told[1]);
                                 previewPlain.push_back(plain.told[1]);
                                 rssOurs.push_back(ours.told[5]);
                                 rssPlain.push_back(plain.told[5]);
                                 got = {ours.told[2], ours.told[3], ours.told[4]};
                                 return true;
                             }))
            return 1;
        std::printf("  (goal: the ratio at most 2, the peak at most 150 MB above the largest own jobs')\n"
                    "  GetPreview of every job: %s s %s, %s s largest own\n"
                    "  resident after both: %s MiB %s, %s MiB largest own\n"
                    "  %s: %.0f jobs loaded, %.0f thumbnails and %.0f previews of %ld\n",
                    BenchPairs::Spread(previewOurs, "%.3g / %.3g / %.3g").c_str(), kind.name,
                    BenchPairs::Spread(previewPlain, "%.3g / %.3g / %.3g").c_str(),
                    BenchPairs::Spread(rssOurs, "%.0f / %.0f / %.0f").c_str(), kind.name,
                    BenchPairs::Spread(rssPlain, "%.0f / %.0f / %.0f").c_str(), kind.name, got[0], got[1], got[2],
                    jobs);
        std::fflush(stdout);
    }
    return 0;
}
