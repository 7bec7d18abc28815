// JBIG2 generic-region encoding of a halftoned one-bit plane against
// `gzip -1` of the same packed bytes, in the same run: time and size. Each
// side is a whole process (the encoder in a child forked from the process
// holding the plane, gzip started without a shell), alternating pairs.
//   bench_jbig2 [width height [tiled|untiled [rounds]]]   (default 10000 x 14000 tiled, 5)
#include "bench_args.h"
#include "bench_pairs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/jbig2_encoder.h"

const char kUsage[] =
    "usage: bench_jbig2 [width height [tiled|untiled [rounds]]]\n"
    "JBIG2 generic-region encoding of a screened 1-bit plane against gzip -1, each\n"
    "in a child process, alternating pairs; min / median / max, both peak sizes.\n"
    "  width height  plane size in pixels (default 10000 14000)\n"
    "  tiled         screened with a 128 x 128 threshold tile (default)\n"
    "  untiled       screened with fresh noise everywhere\n"
    "  rounds        alternating pairs (default 5, 5 to 100)\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 4);
  if (args.Count() == 1) args.Fail("give both width and height");
  if (args.Has(2) && !args.Is(2, "tiled") && !args.Is(2, "untiled")) args.Fail("the third argument is tiled or untiled");
  const uint32_t width = static_cast<uint32_t>(args.Int(0, 10000, 1, 100000));
  const uint32_t height = static_cast<uint32_t>(args.Int(1, 14000, 1, 100000));
  const size_t stride = (width + 7) / 8;
  const int rounds = static_cast<int>(args.Int(3, 5, 5, 100));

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

  const Velbrook::Image::Jbig2::Bitmap bitmap{plane.data(), width, height, stride};
  const size_t coded = Velbrook::Image::Jbig2::EncodeGeneric(bitmap).size();
  const std::string gz = path + ".gz";
  std::printf("plane %u x %u %s (%zu bytes packed)\n", width, height, tiled ? "tiled" : "untiled",
              plane.size());
  const bool ok = BenchPairs::Run(
      "JBIG2 generic region", "gzip -1", rounds,
      [&] { return BenchPairs::InChild([&] { return !Velbrook::Image::Jbig2::EncodeGeneric(bitmap).empty(); }); },
      [&] { return BenchPairs::Program({"gzip", "-1", "-c", path}, gz.c_str()); });
  size_t gzipSize = 0;
  if (FILE* f = std::fopen(gz.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    gzipSize = static_cast<size_t>(std::ftell(f));
    std::fclose(f);
  }
  std::remove(path.c_str());
  std::remove(gz.c_str());
  if (!ok || gzipSize == 0) return 1;
  std::printf("sizes: jbig2 %zu bytes, gzip -1 %zu bytes, ratio %.2f\n", coded, gzipSize,
              static_cast<double>(coded) / gzipSize);
  return 0;
}
