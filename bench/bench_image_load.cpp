// Loading and saving images through the registry, against the "gm"
// program converting the same file to the same format, and our Photoshop
// reader against reading the same pixels raw from a file.
//
//   bench_image_load [width height [rounds [threads]]]
//       (default 6000 x 8000 RGB, 5 rounds, 1 thread)
//
// Every measurement runs in a child process of its own, so that its peak
// resident size (ru_maxrss of wait4) is its own; "gm" is started directly
// (no shell in between).  Both sides run with OMP_NUM_THREADS set to the
// same thread count, and our side with GraphicsMagick's thread limit set to
// it.  The two sides alternate in pairs (which one goes first alternates
// too); min / median / max of each side, of the ratio and of both peak
// sizes are printed.  Both outputs are then read back and their pixels
// compared with the source's.

#include "bench_args.h"
#include "bench_pairs.h"
#include "image/formats.h"
#include "image/image_io.h"

#include <Magick++.h>

#include <boost/filesystem.hpp>

#include <algorithm>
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

using BenchPairs::InChild;
using BenchPairs::Result;

// "gm convert" with these arguments, started without a shell.
Result Gm(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"gm", "convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return BenchPairs::Program(argv);
}

bool Pairs(const char* name, const char* reference, int rounds, const std::function<Result()>& ours,
           const std::function<Result()>& theirs)
{
    return BenchPairs::Run(name, reference, rounds, ours, theirs);
}

// The Color pixels of a file as loaded through the registry.
bool LoadPixels(const std::string& path, std::vector<unsigned char>& out)
{
    ImageAPI doc;
    if (!doc.Load(WidenPath(path), {}))
        return false;
    auto color = doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(Part::Color);
    const unsigned char* data = PixelData(color->GetPixels());
    out.assign(data, data + RowBytes(color->GetPixels()) * std::size_t(color->GetHeight()));
    return true;
}

void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

const char kUsage[] =
    "usage: bench_image_load [width height [rounds [threads]]]\n"
    "Loading and saving TIFF and PNG through the image registry against gm convert\n"
    "(started without a shell, same OMP_NUM_THREADS), and the Photoshop reader\n"
    "against a raw read; alternating pairs, min / median / max, both peak sizes.\n"
    "  width height  size of the made RGB picture in pixels (default 6000 8000)\n"
    "  rounds        pairs per case (default 5, 1 to 100)\n"
    "  threads       thread count of both sides (default 1, 1 to 256)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 4);
    if (args.Count() == 1)
        args.Fail("give both width and height");
    const int width = int(args.Int(0, 6000, 1, 100000));
    const int height = int(args.Int(1, 8000, 1, 100000));
    const int rounds = int(args.Int(2, 5, 1, 100));
    const int threads = int(args.Int(3, 1, 1, 256));
    const std::string threadText = std::to_string(threads);
    setenv("OMP_NUM_THREADS", threadText.c_str(), 1);

    const double megabytes = double(width) * height * 3 / 1e6;
    fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-image-%%%%%%");
    fs::create_directories(dir);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::printf("image %s RGB, %.0f MB of 8-bit pixels; %d thread(s)\n", size.c_str(), megabytes, threads);

    // Sources: a smooth picture with detail, so PNG compresses as photos do.
    const std::string tif = (dir / "src.tif").string(), png = (dir / "src.png").string();
    if (!Gm({"-size", size, "plasma:fractal", "-depth", "8", "-compress", "None", tif}).ok ||
        !Gm({tif, png}).ok) {
        std::fprintf(stderr, "cannot make the sources with gm\n");
        return 1;
    }
    RegisterImageFormats();
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, threads);

    struct Format {
        const char* name;
        std::string source;
        const char* mime;
        const char* extension;
    } formats[] = {{"TIFF load + save", tif, "image/tiff", ".tif"}, {"PNG load + save", png, "image/png", ".png"}};
    bool allOk = true;
    for (const auto& f : formats) {
        const std::string ours = (dir / (std::string("ours") + f.extension)).string();
        const std::string theirs = (dir / (std::string("gm") + f.extension)).string();
        allOk &= Pairs(
            f.name, "gm convert", rounds,
            [&] {
                return InChild([&] {
                    ImageAPI doc;
                    if (!doc.Load(WidenPath(f.source), {}))
                        return false;
                    doc.mOutputMimeType = f.mime;
                    return doc.Save(WidenPath(ours), Velbrook::Metadata(), Class::Print, Part::Color);
                });
            },
            [&] { return Gm({f.source, theirs}); });
        std::vector<unsigned char> source, mine, gm;
        const bool read = LoadPixels(f.source, source) && LoadPixels(ours, mine) && LoadPixels(theirs, gm);
        std::printf("  outputs: %s\n", !read                          ? "cannot be read back"
                                       : mine == source && gm == source ? "both equal to the source's pixels"
                                                                        : "DIFFER from the source's pixels");
        allOk &= read && mine == source && gm == source;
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
    allOk &= Pairs(
        "Photoshop load", "raw fread", rounds,
        [&] {
            return InChild([&] {
                ImageAPI doc;
                return doc.Load(WidenPath(psd), {});
            });
        },
        [&] {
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

    boost::system::error_code ec;
    fs::remove_all(dir, ec);
    return allOk ? 0 : 1;
}
