// Kestrelconv throughput: converts a large synthetic PJL raster job (about
// 10,000 x 14,000 pixels, 8 planes, half the plane lines blank, and two
// smaller ones) with the real program and compares the time with `cp` of the
// same input file, both started without a shell, in alternating pairs
// (bench_pairs.h): min / median / max of both sides, of the ratio and of
// both peak sizes.
//
//   bench_kestrelconv [rounds [width height]]
#include "bench_args.h"
#include "bench_pairs.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void PutLE32(std::FILE* f, uint32_t v)
{
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

uint64_t g_State = 0x9E3779B97F4A7C15ull;
uint64_t Next()
{
    g_State ^= g_State << 13;
    g_State ^= g_State >> 7;
    g_State ^= g_State << 17;
    return g_State;
}

// Writes the job; returns its size in bytes.
uint64_t WriteJob(const std::string& path, int width, int height)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    std::fprintf(f, "\x1b%%-12345X@PJL JOB\r\n");
    auto set = [f](const char* key, long value) { std::fprintf(f, "@PJL SET %s = %ld\r\n", key, value); };
    std::fprintf(f, "@PJL SET JOBNAME = bench\r\n@PJL SET DATE = 2026-12-1608:00:00\r\n");
    set("PRINTWIDTH", 4318);
    set("PRINTMODE", 3);
    set("DIRECTION", 1);
    set("WIDTH", width);
    set("HEIGHT", height);
    set("MEDIAWIDTH", 4064);
    set("MEDIAHEIGHT", 4980);
    set("MAINRES", 600);
    set("SUBRES", 600);
    set("BITPERPIXEL", 2);
    set("COLORNUM", 8);
    for (int p = 0; p < 8; ++p)
        std::fprintf(f, "@PJL SET COLOR%d = %d\r\n", p, p);
    set("DOTFAMILY", 2);
    set("TOTALLAYER", 1);
    set("CURRLAYER", 1);
    set("DRYTIME", 0);
    set("LAYERTYPE", 3);
    std::fprintf(f, "@PJL ENTER LANGUAGE = RTL\r\n\x1b" "E\x1b*b");
    PutLE32(f, 0);
    std::fputc('M', f);
    std::fwrite("\x1b*r0A", 1, 5, f);
    const size_t rowBytes = size_t(width + 3) / 4;
    std::vector<uint8_t> line(rowBytes);
    for (int r = 0; r < height; ++r) {
        for (int p = 0; p < 8; ++p) {
            bool blank = (Next() & 1) != 0;
            std::fwrite("\x1b*b", 1, 3, f);
            if (blank) {
                PutLE32(f, 0);
            } else {
                // Halftone-like: sparse drops of every size, with light and
                // empty stretches.
                for (size_t i = 0; i < rowBytes; i += 8) {
                    uint64_t v = Next();
                    uint64_t mask = Next() & Next();
                    v &= mask;
                    for (size_t k = 0; k < 8 && i + k < rowBytes; ++k)
                        line[i + k] = uint8_t(v >> (8 * k));
                }
                if ((r / 64) % 4 == 0)
                    std::fill(line.begin(), line.begin() + long(rowBytes / 3), 0);
                line[0] |= 1;
                PutLE32(f, uint32_t(rowBytes));
            }
            std::fputc(p == 7 ? 'W' : 'V', f);
            std::fputc(p, f);
            if (!blank)
                std::fwrite(line.data(), 1, rowBytes, f);
        }
    }
    std::fwrite("\x1b*rC\x1b%-12345X@PJL EOJ\r\n", 1, 23, f);
    std::fclose(f);
    struct stat st = {};
    stat(path.c_str(), &st);
    return uint64_t(st.st_size);
}

// Converts one job of width x height against a `cp` of the same file,
// `rounds` alternating pairs; returns false when a run failed.
bool Measure(const std::string& folder, int width, int height, int rounds)
{
    std::string in = folder + "/job.raw", copy = folder + "/copy.raw", out = folder + "/job.prn";
    uint64_t size = WriteJob(in, width, height);
    double mb = double(size) / 1e6;
    BenchPairs::Program({"cat", in}); // warm the page cache for both
    char name[96];
    std::snprintf(name, sizeof name, "Kestrelconv, %d x %d px, %.1f MB", width, height, mb);
    const bool ok = BenchPairs::Run(
        name, "cp", rounds, [&] { return BenchPairs::Program({KESTRELCONV_PATH, "/s", in, "/d", out}); },
        [&] { return BenchPairs::Program({"cp", in, copy}); });
    struct stat st = {};
    stat(out.c_str(), &st);
    std::printf("  %.1f MB out\n", double(st.st_size) / 1e6);
    std::remove(in.c_str());
    std::remove(copy.c_str());
    std::remove(out.c_str());
    return ok;
}

} // namespace

// bench_kestrelconv [rounds]: three job sizes (the largest 10,000 x 14,000
// px, about 140 MB); bench_kestrelconv rounds width height: one size.
const char kUsage[] =
    "usage: bench_kestrelconv [rounds [width height]]\n"
    "Kestrelconv converting made 8-plane PJL raster jobs against cp of the same file.\n"
    "  rounds        alternating pairs per size (default 7, at least 1)\n"
    "  width height  one job of this size in pixels instead of the three default sizes\n"
    "                (2500 x 3500, 5000 x 7000, 10000 x 14000)\n"
    "Files go to a folder under $TMPDIR (or /tmp) and are removed.\n";

int main(int argc, char* argv[])
{
    const BenchArgs args(argc, argv, kUsage, 3);
    if (args.Count() == 2)
        args.Fail("give both width and height");
    const int rounds = int(args.Int(0, 7, 1, 1000));
    std::vector<std::pair<int, int>> sizes = {{2500, 3500}, {5000, 7000}, {10000, 14000}};
    if (args.Count() == 3)
        sizes = {{int(args.Int(1, 0, 1, 100000)), int(args.Int(2, 0, 1, 100000))}};
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_kestrelconv_XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("8 planes, half the plane lines blank\n");
    bool ok = true;
    for (auto [w, h] : sizes)
        ok = ok && Measure(folder, w, h, rounds);
    rmdir(folder.c_str());
    return ok ? 0 : 1;
}
