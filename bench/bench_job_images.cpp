// Saved jobs with hostile images against saved jobs with the program's own.
//
// 1,000 saved finished print jobs whose one image (the thumbnail in half of
// them, the preview in the other half) is a small hostile PNG of one of
// four kinds, in turn:
//   - a valid 64 x 64 PNG followed by 96 KiB of random bytes after IEND;
//   - a valid 64 x 64 PNG carrying 100 compressed text chunks of 1 MiB of
//     zeros each (about 100 KiB);
//   - a 64 x 64 header over 256 MiB of zeros deflated into its IDAT chunk
//     (about 260 KiB);
//   - a 64 x 64 header over 1 MiB of zeros (about 1 KiB: within the bytes
//     a 64 x 64 PNG may take, refused once inflated past its rows);
// against 1,000 saved finished print jobs with the design window's kind of
// preview (448 x 512 pixels) and their thumbnail. Each side is this program
// started again ("child load"): the job queue's LoadJobs of hard links to
// the one set of job files (the headless road the program's completed list
// takes first), then GetPreview of every loaded job (the preview the queue
// window's preview pane decodes on demand); it tells LoadJobs's time, the
// previews' time, the jobs, thumbnails and previews it got, and its
// resident and peak sizes after both. The sides alternate in pairs.
//
// Then the same for 8 saved jobs whose preview is a valid 64 x 64 PNG
// followed by 80 MiB of zero bytes (a job file of about 400 KiB each)
// against 8 jobs with their own images: what the loaded jobs hold. And
// the same 8 jobs against a bare Base64 decode of their previews' text as
// the job file holds it ("child decode": the line breaks taken out, then
// Beast's decoder), 8 times; and the "jobinfo" entries of those 8 jobs
// read by our XML archive against the library's own ("child jobinfo").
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
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "core/archives.h"
#include "core/blob.h"
#include "core/shared_serialization.h"
#include "jobs/job_file.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "printjob/gui_print_job.h"

using namespace Velbrook;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

const char kUsage[] =
    "usage: bench_job_images [pairs [jobs [trailing]]]\n"
    "Saved jobs with hostile images (bytes after IEND, 100 compressed texts, 256 MiB of zeros in the\n"
    "data of a 64 x 64 header, data inflating past their rows) against saved jobs with the program's\n"
    "own 448 x 512 preview: LoadJobs, then GetPreview of every job, with the resident and peak sizes.\n"
    "  pairs  alternating pairs (default 3)\n"
    "  jobs   saved jobs of each side (default 1000)\n"
    "  trailing  jobs whose preview is followed by 80 MiB of zeros, against as many of the program's own\n"
    "         (default 8; 0 leaves this measurement out)\n"
    "The inputs go to $TMPDIR (or /tmp) and are removed at the end.\n";

// A preview of the design window's size: a platen in a textile colour with
// a gradient design and grain on it.
wxImage OwnPreview(unsigned seed)
{
    const int w = 448, h = 512;
    wxImage image(w, h, false);
    std::mt19937 random(seed);
    unsigned char* p = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            const bool design = x > 70 && x < 380 && y > 60 && y < 400;
            const int grain = design ? int(random() % 9) : 0;
            p[0] = static_cast<unsigned char>(design ? (x * 255 / w + grain) & 0xff : 30);
            p[1] = static_cast<unsigned char>(design ? (y * 255 / h + grain) & 0xff : 30);
            p[2] = static_cast<unsigned char>(design ? ((x + y + int(seed)) / 4 + grain) & 0xff : 40);
        }
    return image;
}

// The hostile image of kind `kind` (0 to 3, see the top of this file).
std::string HostilePng(int kind, std::mt19937& random)
{
    switch (kind) {
    case 0: {
        std::string tail(96 << 10, '\0');
        for (char& c : tail)
            c = char(random());
        return MadePng::Png(64, 64) + tail;
    }
    case 1: {
        std::string texts;
        const std::string text = MadePng::CompressedText();
        for (int i = 0; i < 100; ++i)
            texts += text;
        return MadePng::Png(64, 64, texts);
    }
    case 2: return MadePng::WithData(64, 64, MadePng::DeflatedZeros(256));
    default: return MadePng::WithData(64, 64, MadePng::DeflatedZeros(1));
    }
}

// Puts `png` as the job file's saved image `key` ("thumbnail" or "preview"),
// its other entries unchanged.
bool PutImage(const fs::path& file, const std::string& key, const std::string& png)
{
    LogInfo::Map flat;
    Queue::JobFile::Contents contents;
    if (!Queue::SavedJobs::ReadJobInfo(file, flat) || !Queue::JobFile::Read(file, contents))
        return false;
    flat[RegisteredStringA("GUIPrintJob/" + key)] = Blob(png.size(), png.data(), "png");
    std::ostringstream info;
    {
        boost::archive::xml_oarchive oa(info);
        oa << boost::serialization::make_nvp("jobinfo", flat);
    }
    contents.entries["jobinfo"] = info.str();
    Queue::JobFile::Writer writer(file);
    for (const auto& entry : contents.entries)
        if (!writer.AddBytes(entry.first, entry.second))
            return false;
    return writer.Commit();
}

// The preview of the jobs with 80 MiB after it.
std::string TrailingPreview()
{
    return MadePng::Png(64, 64) + std::string(std::size_t(80) << 20, '\0');
}

// The reference of the jobs with 80 MiB after the preview: `count` bare
// decodes of that preview's Base64 text as the job file holds it. Tells
// the seconds, the decodes whose bytes came out right, and the resident
// and peak sizes, in LoadJobs's places.
int Decode(int count)
{
    const std::string bytes = TrailingPreview();
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        const boost::serialization::binary_object data(bytes.data(), bytes.size());
        oa << boost::serialization::make_nvp("data", data);
    }
    const std::string archive = os.str();
    const std::size_t begin = archive.find("<data>") + 6;
    const std::string text = archive.substr(begin, archive.find("</data>") - begin);
    const auto start = BenchPairs::Now();
    double right = 0;
    for (int i = 0; i < count; ++i) {
        std::string letters(text.size(), '\0');
        std::size_t n = 0;
        for (const char c : text)
            if (c != '\n')
                letters[n++] = c;
        std::vector<char> out(boost::beast::detail::base64::decoded_size(n));
        const auto done = boost::beast::detail::base64::decode(out.data(), letters.data(), n);
        right += done.first == bytes.size() && std::equal(bytes.begin(), bytes.end(), out.begin()) ? 1 : 0;
    }
    const double seconds = BenchPairs::Since(start);
    if (!BenchPairs::Tell({seconds, 0, right, 0, right, StatusKiB("VmRSS:") / 1024.0, StatusKiB("VmHWM:") / 1024.0}))
        return 1;
    std::fflush(nullptr);
    std::_Exit(0);
}

// The "jobinfo" entries of the side's job files read with `Archive`. Tells
// the seconds and the entries read.
template <class Archive> int ReadInfo(const fs::path& root, const std::string& side)
{
    std::vector<std::string> entries;
    for (fs::directory_iterator it(root / side), end; it != end; ++it) {
        Queue::JobFile::Contents contents;
        if (!Queue::JobFile::Read(it->path(), contents, {"jobinfo"}))
            return 1;
        entries.push_back(std::move(contents.entries["jobinfo"]));
    }
    const auto start = BenchPairs::Now();
    double read = 0;
    for (std::string& entry : entries) {
        std::istringstream in(std::move(entry));
        Archive ar(in);
        LogInfo::Map flat;
        ar >> boost::serialization::make_nvp("jobinfo", flat);
        read += flat.size() > 0 ? 1 : 0;
    }
    if (!BenchPairs::Tell({BenchPairs::Since(start), read}))
        return 1;
    std::fflush(nullptr);
    std::_Exit(0);
}

int Make(const fs::path& root, int jobs, int trailing)
{
    SetUpPrintJobs();
    const fs::path printed = root / "print jobs";
    fs::create_directories(printed);
    SetPrintJobsDirectory(printed);
    std::mt19937 random(70);
    std::vector<std::string> hostile;
    for (int kind = 0; kind < 4; ++kind)
        hostile.push_back(HostilePng(kind, random));
    const pt::ptime first(boost::gregorian::date(2024, 1, 1), pt::hours(8));
    const std::string trail = TrailingPreview();
    for (const std::string side : {"plain", "hostile", "few", "trailing"}) {
        const fs::path queue = root / side;
        fs::create_directories(queue);
        Queue::GetManager().SetJobFolder(queue, true);
        const bool bad = side == "hostile" || side == "trailing";
        const int count = side == "plain" || side == "hostile" ? jobs : trailing;
        for (int i = 0; i < count; ++i) {
            const std::string name = side + " " + std::to_string(i);
            auto job = std::make_shared<GUIPrintJob>(FileManager::File(root / "inputs" / (name + ".png")),
                                                     FileManager::File(printed / (name + ".qvp")),
                                                     ZentroJobSettings(), LogInfo::Map(), "SN:1001");
            job->SetSelf(job);
            job->SetName(name);
            if (!bad)
                job->PostThumbnail(OwnPreview(unsigned(i)));
            const pt::ptime created = first + pt::minutes(i);
            job->GetInfo()[Queue::Job::CreationTimeKey()].SetTime(created, LogInfo::UtcZone());
            job->SetFinished(Queue::Job::Success);
            fs::path saved;
            if (!Queue::Job::SaveJobFile(job, &saved))
                return 2;
            if (side == "hostile" &&
                !PutImage(saved, (i / 4) % 2 == 0 ? "thumbnail" : "preview", hostile[std::size_t(i % 4)]))
                return 3;
            if (side == "trailing" && !PutImage(saved, "preview", trail))
                return 3;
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
    if (argc == 6 && std::string(argv[1]) == "child" && std::string(argv[2]) == "make")
        return Make(argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 5 && std::string(argv[1]) == "child" && std::string(argv[2]) == "ours")
        return ReadInfo<SerializationHelper::XmlIArchive>(argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "child" && std::string(argv[2]) == "library")
        return ReadInfo<boost::archive::xml_iarchive>(argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "child" && std::string(argv[2]) == "decode")
        return Decode(std::atoi(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "child" && std::string(argv[2]) == "load")
        return Load(argv[3], argv[4]);
    const BenchArgs args(argc, argv, kUsage, 3);
    const int pairs = int(args.Int(0, 3, 1, 1000));
    const long jobs = args.Int(1, 1000, 4, 1000000);
    const long trailing = args.Int(2, 8, 0, 100);

    const BenchScratch scratch("bench-job-images-%%%%%%");
    const fs::path& root = scratch.Path();

    const auto made = BenchPairs::Self(
        {"child", "make", root.string(), std::to_string(jobs), std::to_string(trailing)}, {}, "/dev/stderr");
    if (!made.ok) {
        std::fprintf(stderr, "making the inputs failed\n");
        return 1;
    }
    const auto bytes = [&](const char* side) {
        double total = 0;
        for (fs::directory_iterator it(root / side), end; it != end; ++it)
            total += double(fs::file_size(it->path()));
        return total / 1048576.0;
    };
    std::printf("inputs made in %.1f s: %ld jobs with hostile images (%.1f MiB), %ld with their own (%.1f MiB),\n"
                "  %ld with 80 MiB after the preview (%.1f MiB) and %ld with their own (%.1f MiB)\n",
                made.seconds, jobs, bytes("hostile"), jobs, bytes("plain"), trailing, bytes("trailing"), trailing,
                bytes("few"));
    std::fflush(stdout);

    std::vector<double> previewOurs, previewPlain, rssOurs, rssPlain, got;
    const auto side = [&](const char* which) {
        return [&root, which] { return BenchPairs::Self({"child", "load", root.string(), which}); };
    };
    if (!BenchPairs::Run("LoadJobs, jobs with hostile images", "jobs with their own images", pairs, side("hostile"),
                         side("plain"), [&](const BenchPairs::Result& ours, const BenchPairs::Result& plain) {
                             if (ours.told.size() != 7 || plain.told.size() != 7 || ours.told[2] != double(jobs) ||
                                 plain.told[2] != double(jobs) || plain.told[3] != double(jobs) ||
                                 plain.told[4] != double(jobs))
                                 return false;
                             previewOurs.push_back(ours.told[1]);
                             previewPlain.push_back(plain.told[1]);
                             rssOurs.push_back(ours.told[5]);
                             rssPlain.push_back(plain.told[5]);
                             got = {ours.told[3], ours.told[4]};
                             return true;
                         }))
        return 1;
    std::printf("  (goal: the ratio at most 2)\n"
                "  GetPreview of every job: %s s hostile, %s s own\n"
                "  resident after both: %s MiB hostile, %s MiB own\n"
                "  hostile side: %.0f thumbnails and %.0f previews decoded of %ld jobs\n",
                BenchPairs::Spread(previewOurs, "%.3g / %.3g / %.3g").c_str(),
                BenchPairs::Spread(previewPlain, "%.3g / %.3g / %.3g").c_str(),
                BenchPairs::Spread(rssOurs, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(rssPlain, "%.0f / %.0f / %.0f").c_str(), got.empty() ? 0.0 : got[0],
                got.empty() ? 0.0 : got[1], jobs);
    std::fflush(stdout);
    if (trailing == 0)
        return 0;

    std::vector<double> heldOurs, heldPlain;
    if (!BenchPairs::Run("LoadJobs, jobs with 80 MiB after the preview's IEND", "jobs with their own images", pairs,
                         side("trailing"), side("few"),
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& plain) {
                             if (ours.told.size() != 7 || plain.told.size() != 7 ||
                                 ours.told[2] != double(trailing) || ours.told[4] != double(trailing) ||
                                 plain.told[2] != double(trailing))
                                 return false;
                             heldOurs.push_back(ours.told[5]);
                             heldPlain.push_back(plain.told[5]);
                             return true;
                         }))
        return 1;
    std::printf("  resident after both: %s MiB with 80 MiB after each preview, %s MiB own\n",
                BenchPairs::Spread(heldOurs, "%.0f / %.0f / %.0f").c_str(),
                BenchPairs::Spread(heldPlain, "%.0f / %.0f / %.0f").c_str());
    std::fflush(stdout);

    if (!BenchPairs::Run("LoadJobs, jobs with 80 MiB after the preview's IEND",
                         "bare Base64 decode of their previews' text", pairs, side("trailing"),
                         [trailing] { return BenchPairs::Self({"child", "decode", std::to_string(trailing)}); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& bare) {
                             return ours.told.size() == 7 && bare.told.size() == 7 &&
                                    ours.told[2] == double(trailing) && bare.told[2] == double(trailing);
                         }))
        return 1;
    if (!BenchPairs::Run("\"jobinfo\" of the 8 jobs with 80 MiB after the preview's IEND, our XML archive",
                         "the library's XML archive", 1,
                         [&root] { return BenchPairs::Self({"child", "ours", root.string(), "trailing"}); },
                         [&root] { return BenchPairs::Self({"child", "library", root.string(), "trailing"}); },
                         [&](const BenchPairs::Result& ours, const BenchPairs::Result& library) {
                             return ours.told.size() == 2 && library.told.size() == 2 &&
                                    ours.told[1] == double(trailing) && library.told[1] == double(trailing);
                         }))
        return 1;
    return 0;
}
