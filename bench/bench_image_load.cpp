// Loading and saving images through the registry, against the "gm"
// program converting the same file to the same format, and our Photoshop
// reader against reading the same pixels raw from a file.
//
//   bench_image_load [width height]     (default 6000 x 8000, RGB)
//
// Every measurement runs in a child process of its own, so that its peak
// resident size (ru_maxrss of wait4) is its own.  Prints times, ratios and
// peak sizes; the figures go to bench/README.md.

#include "bench_args.h"
#include "image/formats.h"
#include "image/image_io.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Velbrook::Image;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Resident size of this process now, KiB.
long CurrentRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `work` in a child; its exit status 0 means success.
Result InChild(const std::function<bool()>& work)
{
    Result result;
    std::fflush(nullptr); // the child must not print the parent's buffer again
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

Result Gm(const std::string& arguments)
{
    return InChild([&] {
        std::string command = "gm convert " + arguments;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return false;
    });
}

// Best of `runs` (time), with the peak of that run.
Result Best(int runs, const std::function<Result()>& measure)
{
    Result best;
    for (int i = 0; i < runs; ++i) {
        Result r = measure();
        if (!r.ok)
            return r;
        if (i == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

const char kUsage[] =
    "usage: bench_image_load [width height]\n"
    "Loading and saving TIFF and PNG through the image registry against gm convert,\n"
    "and the Photoshop reader against a raw read.\n"
    "  width height  size of the made RGB picture in pixels (default 6000 8000)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    if (args.Count() == 1)
        args.Fail("give both width and height");
    const int width = int(args.Int(0, 6000, 1, 100000));
    const int height = int(args.Int(1, 8000, 1, 100000));
    const double megabytes = double(width) * height * 3 / 1e6;
    fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-image-%%%%%%");
    fs::create_directories(dir);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::printf("image %s RGB, %.0f MB of 8-bit pixels\n", size.c_str(), megabytes);

    // Sources: a smooth picture with detail, so PNG compresses as photos do.
    const std::string tif = (dir / "src.tif").string(), png = (dir / "src.png").string();
    if (!Gm("-size " + size + " plasma:fractal -depth 8 -compress None " + tif).ok ||
        !Gm(tif + " " + png).ok) {
        std::fprintf(stderr, "cannot make the sources with gm\n");
        return 1;
    }
    RegisterImageFormats();

    struct Format {
        const char* name;
        std::string source;
        const char* mime;
        const char* extension;
    } formats[] = {{"TIFF", tif, "image/tiff", ".tif"}, {"PNG", png, "image/png", ".png"}};
    for (const auto& f : formats) {
        const std::string ours = (dir / (std::string("ours") + f.extension)).string();
        const std::string theirs = (dir / (std::string("gm") + f.extension)).string();
        long afterLoadKiB = 0;
        Result reference = Best(3, [&] { return Gm(f.source + " " + theirs); });
        Result measured = Best(3, [&] {
            return InChild([&] {
                ImageAPI doc;
                if (!doc.Load(WidenPath(f.source), {}))
                    return false;
                afterLoadKiB = CurrentRssKiB();
                std::printf("  %s: resident after load %ld MiB\n", f.name, afterLoadKiB / 1024);
                std::fflush(stdout);
                doc.mOutputMimeType = f.mime;
                return doc.Save(WidenPath(ours), Velbrook::Metadata(), Class::Print, Part::Color);
            });
        });
        std::printf("%s load+save: ours %.3f s (peak %ld MiB), gm convert %.3f s (peak %ld MiB), ratio %.2f\n",
                    f.name, measured.seconds, measured.peakKiB / 1024, reference.seconds, reference.peakKiB / 1024,
                    measured.seconds / reference.seconds);
        if (!measured.ok || !reference.ok)
            std::printf("  (a run failed)\n");
    }

    // Photoshop: the same pixels, planar and raw, after the headers.
    const std::string psd = (dir / "src.psd").string();
    {
        std::string header = "8BPS";
        Put(header, 1, 2);
        Put(header, 0, 6);
        Put(header, 3, 2);
        Put(header, std::uint64_t(height), 4);
        Put(header, std::uint64_t(width), 4);
        Put(header, 8, 2);
        Put(header, 3, 2);
        Put(header, 0, 4); // colour mode data
        Put(header, 0, 4); // resources
        Put(header, 0, 4); // layers
        Put(header, 0, 2); // raw
        std::ofstream out(psd, std::ios::binary);
        out << header;
        std::vector<char> row(static_cast<std::size_t>(width));
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    row[std::size_t(x)] = static_cast<char>((x * (c + 1) + y) & 0xff);
                out.write(row.data(), width);
            }
    }
    const std::size_t headerBytes = 26 + 4 + 4 + 4 + 2;
    Result raw = Best(3, [&] {
        return InChild([&] {
            std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 3);
            FILE* file = std::fopen(psd.c_str(), "rb");
            if (!file)
                return false;
            std::fseek(file, long(headerBytes), SEEK_SET);
            bool ok = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
            std::fclose(file);
            return ok;
        });
    });
    Result reader = Best(3, [&] {
        return InChild([&] {
            ImageAPI doc;
            return doc.Load(WidenPath(psd), {});
        });
    });
    std::printf("Photoshop load: ours %.3f s (peak %ld MiB), raw read %.3f s (peak %ld MiB), ratio %.2f\n",
                reader.seconds, reader.peakKiB / 1024, raw.seconds, raw.peakKiB / 1024, reader.seconds / raw.seconds);
    if (!reader.ok || !raw.ok)
        std::printf("  (a run failed)\n");

    boost::system::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
