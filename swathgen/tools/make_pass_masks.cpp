// Writes the sample pass masks "mask_2passes.hif" and "mask_4passes.hif".
//
// A mask for k passes is a one-bit head-image file (XML header, plain
// lines) of 64 x 8k pixels in the colours cyan, magenta, yellow and black.
// The generator cuts it into k pieces of 8 lines; piece i is used by the
// passes whose number is i modulo k. Rule: pixel x of line 8i + m is set
// exactly when (x + m) mod k = i, so the k pieces are complementary: at
// every line and pixel exactly one piece lets the dot through.
//   make_pass_masks <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "head_image_file3.h"

namespace {

constexpr int kWidth = 64;
constexpr int kPieceLines = 8;

bool WriteMask(const std::string& path, int k) {
  Brevik::Image::HeadImageFile3 file(path, Brevik::Image::FileMode::Write);
  if (!file.Open())
    return false;
  file.SetVersion(7);
  file.SetImageName("mask " + std::to_string(k) + " passes");
  file.SetHDots(kWidth);
  file.SetVDots(static_cast<std::uint64_t>(k * kPieceLines));
  file.SetBitsPerPixel(1);
  file.SetResolution(300, 300);
  file.SetColorMap(Brevik::Image::ColorMap({"cyan", "magenta", "yellow", "black"}));
  file.SetPrintModePasses(static_cast<std::uint32_t>(k));
  file.SetPrintModeResolution(300, 300);
  if (!file.WriteHeader())
    return false;
  for (int i = 0; i < k; ++i) {
    for (int m = 0; m < kPieceLines; ++m) {
      std::vector<std::uint8_t> row(kWidth / 8, 0);
      for (int x = 0; x < kWidth; ++x)
        if ((x + m) % k == i)
          row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      std::vector<std::vector<std::uint8_t>> planes(4, row);
      if (!file.WriteRawLines(0, planes))
        return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  for (int k : {2, 4}) {
    const std::string path = folder + "/mask_" + std::to_string(k) + "passes.hif";
    if (!WriteMask(path, k)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
