// The swath generator's record stream against memcpy of the layer's dot
// bytes: a 14 x 16 inch, 2-bit, 8-colour layer at 600 x 1200 dpi, generated
// with modes of 1, 2, 4 and 8 passes on a carriage of 8 head pairs, through
// libPassweaver.so as the program uses it. The receiver only counts bytes.
//   bench_passweaver [scale] [passes...]
// scale (default 1) shrinks both sides of the layer, e.g. 0.25.
#include "bench_args.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "job_file_builder.h"
#include "swathgen/passweaver.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kColors = {"Cyan", "Magenta", "Yellow", "Black", "White", "Red", "Green", "Blue"};

class Counter : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    if (data)
      bytes += static_cast<std::uint64_t>(length);
    ++calls;
    return true;
  }
  std::uint64_t bytes = 0;
  std::uint64_t calls = 0;
};

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// 16 heads, a pair per colour, the even head 1/300 inch below the odd one.
std::string HeadsXml() {
  std::string s = "<configuration><HeadsConfiguration><Heads>\n";
  int address = 1;
  for (std::size_t c = 0; c < kColors.size(); ++c) {
    std::string color = kColors[c];
    for (char& ch : color)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (int half = 0; half < 2; ++half) {
      const double x = 0.5 + 0.5 * static_cast<double>(2 * c + static_cast<std::size_t>(half));
      char line[400];
      std::snprintf(line, sizeof line,
                    "<add id=\"%s%d\" color=\"%s\" headAddress=\"%d\" headDatumX=\"%g\" headDatumXReverse=\"%g\" "
                    "headDatumY=\"%s\" saberAngle=\"90\" CANAddress=\"%d\"/>\n",
                    color.c_str(), half, color.c_str(), address, x, x + 0.05, half ? "0.0033333333" : "0",
                    address + 32);
      s += line;
      ++address;
    }
  }
  return s + "</Heads></HeadsConfiguration></configuration>\n";
}

// One mode per pass count at 1200 dpi: a head pair spans 1536 lines; each
// pass advances the image by 1536 / passes lines.
std::string ModesXml(const std::vector<int>& passes) {
  std::string s = "<PrintModes>\n";
  for (int p : passes) {
    const int advance = 1536 / p;
    s += "<PrintMode><Name>bench " + std::to_string(p) + "</Name><ImageVerticalDPI>1200</ImageVerticalDPI>"
         "<NumberOfPasses>" + std::to_string(p) + "</NumberOfPasses><Editable>false</Editable>"
         "<Direction>bidirectional</Direction><ControlBlockList>";
    for (int b = 0; b < 2; ++b)
      s += "<PrintPassControlBlock><PrePrintMediaAdvance>0</PrePrintMediaAdvance>"
           "<PrependedBlankLineCount>1536</PrependedBlankLineCount><TopLine>0</TopLine><BottomLine>1535</BottomLine>"
           "<PrintReverseFlag>" + std::string(b ? "true" : "false") + "</PrintReverseFlag>"
           "<PostPrintImageAdvance>" + std::to_string(advance) + "</PostPrintImageAdvance>"
           "<PostPrintMediaAdvance>" + std::to_string(advance) + "</PostPrintMediaAdvance>"
           "<NextControlBlockIndex>" + std::to_string(1 - b) + "</NextControlBlockIndex></PrintPassControlBlock>";
    s += "</ControlBlockList></PrintMode>\n";
  }
  return s + "</PrintModes>\n";
}

// A job with one layer; its rows are written as they are made.
std::uint64_t WriteJob(const std::string& path, int hdots, int vdots, int passes) {
  SwathgenTest::JobSpec job;
  SwathgenTest::LayerSpec layer;
  layer.colors = kColors;
  layer.hdots = hdots;
  layer.vdots = vdots;
  layer.bitsPerPixel = 2;
  layer.passes = passes;
  layer.dpi = 1200;
  layer.omitData = true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string global = SwathgenTest::GlobalHeaderText(job);
  out.write(global.data(), static_cast<std::streamsize>(global.size()));
  std::string header = SwathgenTest::LayerHeaderText(layer);
  // The layer's own horizontal resolution 600 (the mode gives 1200 lines an inch).
  header.insert(header.find("  <hdots>"), "  <hdpi>600</hdpi>\n  <vdpi>1200</vdpi>\n");
  header.resize(24576, '\0');
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  const std::size_t row = SwathgenTest::RowBytes(2, hdots);
  std::vector<char> line(row * kColors.size());
  std::mt19937 random(7);
  std::uint64_t dots = 0;
  for (int y = 0; y < vdots; ++y) {
    // Halftone-like content: runs of ink and runs of nothing.
    for (std::size_t i = 0; i < line.size(); ++i)
      line[i] = ((i / 64 + static_cast<std::size_t>(y) / 32) % 3 == 0) ? 0 : static_cast<char>(random());
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    dots += line.size();
  }
  return dots;
}

} // namespace

const char kUsage[] =
    "usage: bench_passweaver [scale [passes...]]\n"
    "The swath generator's record stream of a 14 x 16 inch, 2-bit, 8-colour layer\n"
    "against memcpy of the same dot bytes.\n"
    "  scale      shrinks both sides of the layer, e.g. 0.25 (default 1)\n"
    "  passes...  print modes to run, each 1, 2, 4 or 8 (default 8 4 2 1)\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 100);
  const double scale = args.Real(0, 1.0, 0.001, 16);
  std::vector<int> passes;
  for (std::size_t i = 1; i < args.Count(); ++i) {
    const long p = args.Int(i, 0, 1, 8);
    if (p != 1 && p != 2 && p != 4 && p != 8) args.Fail("passes are 1, 2, 4 or 8");
    passes.push_back(static_cast<int>(p));
  }
  if (passes.empty())
    passes = {8, 4, 2, 1};
  const int hdots = std::max(64, static_cast<int>(14 * 600 * scale));
  const int vdots = std::max(64, static_cast<int>(16 * 1200 * scale));

  const boost::filesystem::path dir =
      boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bench-passweaver-%%%%-%%%%");
  boost::filesystem::create_directories(dir);
  std::ofstream((dir / "HeadsConfiguration.xml").string()) << HeadsXml();
  std::ofstream((dir / "PrintModes.xml").string()) << ModesXml({1, 2, 4, 8});
  boost::filesystem::copy_file(SWATHGEN_SAMPLE_CONFIG "mask_2passes.hif", dir / "mask_2passes.hif");
  boost::filesystem::copy_file(SWATHGEN_SAMPLE_CONFIG "mask_4passes.hif", dir / "mask_4passes.hif");

  std::printf("layer %d x %d dots, 2 bits, %zu colours (%.1f MB of dots)\n", hdots, vdots, kColors.size(),
              static_cast<double>(SwathgenTest::RowBytes(2, hdots) * kColors.size()) * vdots / 1e6);
  Counter counter;
  Quorvan::Passweaver* generator = Quorvan::Passweaver::Create(&counter, (dir.string() + "/").c_str());
  for (int p : passes) {
    const std::string job = (dir / ("job" + std::to_string(p) + ".hif")).string();
    const std::uint64_t dots = WriteJob(job, hdots, vdots, p);
    counter = Counter();
    const auto t0 = Clock::now();
    const bool ok = generator->Generate(job.c_str(), true);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    boost::filesystem::remove(job);
    std::printf("%d passes: %s, %.3f s, %.1f MB of dots/s, stream %.1f MB in %llu calls, peak RSS %ld MB\n", p,
                ok ? "ok" : "FAILED", seconds, static_cast<double>(dots) / seconds / 1e6,
                static_cast<double>(counter.bytes) / 1e6, static_cast<unsigned long long>(counter.calls),
                PeakRssKb() / 1024);

    // memcpy of the same bytes in row blocks of 16 MB.
    const std::size_t block = 16u << 20;
    std::vector<char> from(block, 1), to(block, 0);
    const auto m0 = Clock::now();
    for (std::uint64_t done = 0; done < dots; done += block)
      std::memcpy(to.data(), from.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block, dots - done)));
    const double memSeconds = std::chrono::duration<double>(Clock::now() - m0).count();
    std::printf("   memcpy %.3f s, %.1f MB/s: generator at %.3fx memcpy\n", memSeconds,
                static_cast<double>(dots) / memSeconds / 1e6, memSeconds / seconds);
  }
  Quorvan::Passweaver::Delete(generator);
  boost::filesystem::remove_all(dir);
  return 0;
}
