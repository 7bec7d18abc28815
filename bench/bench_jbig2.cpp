// JBIG2 generic-region encoding of a halftoned one-bit plane against
// `gzip -1` of the same packed bytes, in the same run: time and size.
//   bench_jbig2 [width height [tiled|untiled]]   (default 10000 x 14000 tiled)
#include "bench_args.h"
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/jbig2_encoder.h"

using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: bench_jbig2 [width height [tiled|untiled]]\n"
    "JBIG2 generic-region encoding of a screened 1-bit plane against gzip -1.\n"
    "  width height  plane size in pixels (default 10000 14000)\n"
    "  tiled         screened with a 128 x 128 threshold tile (default)\n"
    "  untiled       screened with fresh noise everywhere\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 3);
  if (args.Count() == 1) args.Fail("give both width and height");
  if (args.Has(2) && !args.Is(2, "tiled") && !args.Is(2, "untiled")) args.Fail("the third argument is tiled or untiled");
  const uint32_t width = static_cast<uint32_t>(args.Int(0, 10000, 1, 100000));
  const uint32_t height = static_cast<uint32_t>(args.Int(1, 14000, 1, 100000));
  const size_t stride = (width + 7) / 8;

  // A smooth design screened against a 128 x 128 random threshold tile
  // (tiled), or against fresh noise everywhere (untiled, like error
  // diffusion).
  const bool tiled = !args.Is(2, "untiled");
  std::vector<uint8_t> tile(128 * 128);
  std::mt19937 rng(11);
  for (auto& t : tile) t = static_cast<uint8_t>(rng());
  std::vector<uint8_t> plane(stride * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = &plane[y * stride];
    for (uint32_t x = 0; x < width; ++x) {
      const double v = 127.5 + 127.5 * std::sin(x * 0.0011) * std::cos(y * 0.0007);
      const uint8_t threshold = tiled ? tile[(y & 127) * 128 + (x & 127)] : static_cast<uint8_t>(rng());
      if (v > threshold) row[x >> 3] |= 0x80 >> (x & 7);
    }
  }

  const std::string path = "/tmp/bench_jbig2_plane.bin";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(plane.data(), 1, plane.size(), f);
    std::fclose(f);
  }

  double best = 1e9;
  size_t coded = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = Clock::now();
    const auto out = Velbrook::Image::Jbig2::EncodeGeneric(
        Velbrook::Image::Jbig2::Bitmap{plane.data(), width, height, stride});
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    coded = out.size();
  }

  double gzipBest = 1e9;
  size_t gzipSize = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = Clock::now();
    const std::string cmd = "gzip -1 -c " + path + " > " + path + ".gz";
    if (std::system(cmd.c_str()) != 0) return 1;
    gzipBest = std::min(gzipBest, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  if (FILE* f = std::fopen((path + ".gz").c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    gzipSize = static_cast<size_t>(std::ftell(f));
    std::fclose(f);
  }
  std::remove(path.c_str());
  std::remove((path + ".gz").c_str());

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("plane %u x %u %s (%zu bytes packed)\n", width, height, tiled ? "tiled" : "untiled",
              plane.size());
  std::printf("jbig2   %.3f s  %zu bytes\n", best, coded);
  std::printf("gzip -1 %.3f s  %zu bytes\n", gzipBest, gzipSize);
  std::printf("time ratio jbig2/gzip %.2f, size ratio %.2f, peak RSS %.1f MiB\n", best / gzipBest,
              static_cast<double>(coded) / gzipSize, ru.ru_maxrss / 1024.0);
  return 0;
}
