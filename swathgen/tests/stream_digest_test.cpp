// The record streams of every sample print mode, fixed by their digests: a
// change of the generator's inner work (head fill, shifts, transposition,
// row groups, PackBits) must leave every byte as it was. The jobs hold a
// colour layer and a white layer with noise, blank bands and blank columns,
// run on the sample carriage and on a skewed copy of it whose nozzles sit at
// different, not byte-aligned horizontal offsets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <boost/filesystem.hpp>

#include "job_file_builder.h"
#include "passweaver_base.h"

// This file's own names: test files are compiled together in batches.
namespace stream_digest_test {

using namespace SwathgenTest;
using Brevik::Global::PrintMode;
using Quorvan::PassweaverBase;

namespace {

const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

class Digest : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The calls' framing counts too: a piece boundary is part of the stream.
    Mix(data ? 1 : 0);
    Mix(static_cast<std::uint8_t>(length));
    for (std::int32_t i = 0; p && i < length; ++i)
      Mix(p[i]);
    bytes += data ? static_cast<std::uint64_t>(length) : 0;
    return true;
  }
  void Mix(std::uint8_t b) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::uint64_t bytes = 0;
};

LayerSpec Layer(std::vector<std::string> colors, int hdots, int vdots, double hdpi, const PrintMode& mode,
                unsigned seed) {
  LayerSpec spec;
  spec.colors = std::move(colors);
  spec.hdots = hdots;
  spec.vdots = vdots;
  spec.bitsPerPixel = 2;
  spec.passes = mode.m_passes;
  spec.dpi = mode.m_imageVerticalDpi;
  spec.bidirectional = mode.m_direction == 1;
  spec.extraLines = "";
  std::mt19937 random(seed);
  const std::size_t rb = RowBytes(2, hdots);
  for (int y = 0; y < vdots; ++y) {
    std::vector<Bytes> line;
    for (std::size_t c = 0; c < spec.colors.size(); ++c) {
      Bytes row(rb);
      const bool blankBand = (y / 40) % 4 == 1;
      for (std::size_t x = 0; x < rb; ++x) {
        const bool blankColumn = (x / 7 + c) % 5 == 0;
        row[x] = blankBand || blankColumn ? 0 : static_cast<std::uint8_t>(random());
      }
      if (hdots % 4)
        row.back() &= static_cast<std::uint8_t>(0xFF << (8 - 2 * (hdots % 4)));
      line.push_back(row);
    }
    spec.rows.push_back(line);
  }
  std::string header = LayerHeaderText(spec);
  // The layer's own resolution (may differ horizontally from the mode's).
  char dpi[96];
  std::snprintf(dpi, sizeof dpi, "  <hdpi>%g</hdpi>\n  <vdpi>%g</vdpi>\n", hdpi, mode.m_imageVerticalDpi);
  header.insert(header.find("  <hdots>"), dpi);
  spec.headerOverride = header;
  return spec;
}

// The sample carriage with every head turned to 84 degrees and moved by an
// odd fraction of a dot, so that nozzle lines shift by different bit counts.
std::string SkewedConfig(const TempDir& dir) {
  std::ifstream in(kConfig + "HeadsConfiguration.xml");
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  for (std::size_t at = text.find("saberAngle=\"90\""); at != std::string::npos;
       at = text.find("saberAngle=\"90\"", at))
    text.replace(at, 15, "saberAngle=\"84\"");
  for (const std::string key : {"headDatumX=\"", "headDatumXReverse=\""}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t from = at + key.size();
      const std::size_t to = text.find('"', from);
      char moved[32];
      std::snprintf(moved, sizeof moved, "%.4f", std::stod(text.substr(from, to - from)) + 0.0123);
      text.replace(from, to - from, moved);
    }
  }
  boost::filesystem::path folder = dir.Path() / "skewed";
  boost::filesystem::create_directories(folder);
  std::ofstream((folder / "HeadsConfiguration.xml").string()) << text;
  for (const char* name : {"PrintModes.xml", "mask_2passes.hif", "mask_4passes.hif"})
    boost::filesystem::copy_file(kConfig + name, folder / name);
  return folder.string() + "/";
}

} // namespace

TEST(StreamDigest, EverySampleModeGivesTheSameBytesAsBefore) {
  TempDir dir;
  const std::vector<std::string> configs = {kConfig, SkewedConfig(dir)};
  // Digest and length of each stream: configuration, then mode in file order.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0xc52d2eb2c9409c57ull, 323624},
      {0xea0da5ddd15f6ed6ull, 323652},
      {0x70b703d296c515c1ull, 456426},
      {0xec4fe17dd300ec5aull, 456437},
      {0x1b06d973538afa5eull, 811226},
      {0x358ae774303fcd7bull, 811319},
      {0xbe18004778b736f2ull, 1518543},
      {0x9de5d7a6469bd962ull, 1518537},
      {0x9ca79627db30d27aull, 1291937},
      {0x280ca6cb534a50daull, 1291805},
      {0x8063556654fa4a78ull, 332896},
      {0xc08cefb25030c961ull, 332887},
      {0x864f6ec97d03e6ffull, 465594},
      {0x75252e6f55d4fbc3ull, 465631},
      {0xf5bc57aa18a982d5ull, 927295},
      {0x6e1d53797bfa4ab8ull, 927233},
      {0x88ea1f7be09c368aull, 1793952},
      {0x90b2a7d8d40e8b19ull, 1793888},
      {0x39f8a7c4cb010f74ull, 1417798},
      {0x3b4ae1b76e5befefull, 1417591},
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> actual;
  unsigned seed = 11;
  for (const std::string& config : configs) {
    Digest digest;
    PassweaverBase generator(&digest, config.c_str());
    for (const auto& modePtr : generator.GetPrintModes()) {
      const PrintMode& mode = *modePtr;
      JobSpec job;
      job.preview = Bitmap(3, 2, 40);
      job.layers.push_back(Layer({"Cyan", "Magenta", "Yellow", "Black"}, 301, 420, 600, mode, seed++));
      job.layers.push_back(Layer({"White"}, 123, 130, 300, mode, seed++));
      const std::string path = dir.Write("job.hif", JobBytes(job));
      digest = Digest();
      ASSERT_TRUE(generator.Generate(path.c_str(), true)) << mode.GetName();
      actual.push_back({digest.hash, digest.bytes});
    }
  }
  std::string table;
  for (const auto& a : actual) {
    char line[64];
    std::snprintf(line, sizeof line, "      {0x%016llxull, %llu},\n", static_cast<unsigned long long>(a.first),
                  static_cast<unsigned long long>(a.second));
    table += line;
  }
  EXPECT_EQ(actual, expected) << table;
}

} // namespace stream_digest_test
