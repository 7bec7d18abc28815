// The swath generator's record stream against memcpy of the job's dot bytes:
// a 14 x 16 inch, 2-bit, 8-colour layer at 600 x 1200 dpi (8400 x 19200
// dots, 322.6 MB), generated with modes of 1, 2, 4 and 8 passes on a
// carriage of 8 head pairs, through libPassweaver.so as the program uses it.
// Each side runs in a child process of its own, alternately, so that each
// has its own peak RSS: the generator (create, generate, delete) with a
// receiver that counts the stream and decodes the first swath of every layer
// (PackBits body, row groups, head addresses, ink present), and memcpy of as
// many bytes as the job's layer holds between two buffers of that size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"

#include <boost/filesystem.hpp>

#include "job_file_builder.h"
#include "swathgen/passweaver.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kColors = {"Cyan", "Magenta", "Yellow", "Black", "White", "Red", "Green", "Blue"};

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Counts the record stream and checks the first swath of every layer that
// prints more than one row: its body marks and packed length, a PackBits
// decode to the raw length, and row groups of 48 bytes for heads 1 to 16 in
// turn with some ink in them.
class Checker : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    ++calls;
    if (!data || length <= 0)
      return true;
    bytes += static_cast<std::uint64_t>(length);
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t i = 0; i < length;) {
      if (m_headerFill < 5) {
        m_header[m_headerFill++] = p[i++];
        if (m_headerFill == 5) {
          m_type = m_header[0];
          m_remaining = Le32(m_header + 1);
          m_keep = m_type == 5 && m_wantSwath;
          m_payload.clear();
          if (m_remaining == 0)
            EndRecord();
        }
        continue;
      }
      const std::uint32_t n = std::min<std::uint32_t>(m_remaining, static_cast<std::uint32_t>(length - i));
      if (m_keep)
        m_payload.insert(m_payload.end(), p + i, p + i + n);
      i += static_cast<std::int32_t>(n);
      m_remaining -= n;
      if (m_remaining == 0)
        EndRecord();
    }
    return true;
  }

  std::uint64_t bytes = 0;
  std::uint64_t calls = 0;
  int swathsChecked = 0;
  std::string fault;

private:
  void EndRecord() {
    m_headerFill = 0;
    if (m_type == 4)
      m_wantSwath = true;
    // The first swath with more than one row group per head (the first
    // passes of a layer print only the blank lines in front of it).
    if (m_type == 5 && m_keep && m_payload.size() >= 32 && Le32(m_payload.data() + 24) > 16 * 51) {
      m_wantSwath = false;
      Check();
    }
  }

  void Check() {
    const std::uint8_t* body = m_payload.data() + 32;
    if (m_payload.size() < 44 || Le32(body) != 0 || Le32(body + 4) != 0xEEEEEEEEu ||
        Le32(body + 8) + 44 != m_payload.size()) {
      fault = "swath body framing";
      return;
    }
    const std::size_t rawLength = Le32(m_payload.data() + 24);
    std::vector<std::uint8_t> raw;
    raw.reserve(rawLength);
    const std::uint8_t* in = body + 12;
    const std::uint8_t* end = m_payload.data() + m_payload.size();
    while (in < end) {
      const int h = static_cast<std::int8_t>(*in++);
      if (h >= 0) {
        if (end - in < h + 1) {
          fault = "literal cut";
          return;
        }
        raw.insert(raw.end(), in, in + h + 1);
        in += h + 1;
      } else if (h != -128) {
        if (in == end) {
          fault = "run cut";
          return;
        }
        raw.insert(raw.end(), static_cast<std::size_t>(1 - h), *in++);
      }
    }
    if (raw.size() != rawLength || rawLength == 0 || rawLength % (16 * 51) != 0) {
      fault = "raw length";
      return;
    }
    bool ink = false;
    for (std::size_t at = 0, group = 0; at < raw.size(); at += 51, ++group) {
      if (raw[at] != 48 || raw[at + 1] != 0 || raw[at + 2] != group % 16 + 1) {
        fault = "row group header";
        return;
      }
      for (std::size_t k = 0; k < 48; ++k)
        ink |= raw[at + 3 + k] != 0;
    }
    if (!ink) {
      fault = "no ink in the swath";
      return;
    }
    ++swathsChecked;
  }

  std::uint8_t m_header[5] = {};
  int m_headerFill = 0;
  int m_type = 0;
  std::uint32_t m_remaining = 0;
  bool m_keep = false;
  bool m_wantSwath = false;
  std::vector<std::uint8_t> m_payload;
};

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

// What one side's child reports: its time, and for the generator the
// stream's size and check.
struct Report {
  double seconds = 0;
  std::uint64_t bytes = 0;
  int swathsChecked = 0;
  char fault[64] = {};
  bool ok = false;
};

struct Sample {
  Report report;
  double peakMb = 0;
};

// Runs `work` in a child process; its report and peak RSS.
template <typename Work> Sample InChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Report r = work();
    const ssize_t written = write(fds[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  Sample s;
  if (read(fds[0], &s.report, sizeof s.report) != static_cast<ssize_t>(sizeof s.report))
    s.report.ok = false;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  s.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    s.report.ok = false;
  return s;
}

struct Spread {
  double min, median, max;
};

Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

const char kUsage[] =
    "usage: bench_passweaver [scale [rounds [passes...]]]\n"
    "The swath generator's record stream of a 14 x 16 inch, 2-bit, 8-colour layer\n"
    "(8400 x 19200 dots) against memcpy of as many bytes as the layer holds, each\n"
    "in a child process of its own, alternately; one swath of the layer is decoded\n"
    "and checked.\n"
    "  scale      shrinks both sides of the layer, e.g. 0.25 (default 1)\n"
    "  rounds     alternating pairs per mode, at least 5 (default 5)\n"
    "  passes...  print modes to run, each 1, 2, 4 or 8 (default 1 2 4 8)\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 100);
  const double scale = args.Real(0, 1.0, 0.001, 16);
  const int rounds = static_cast<int>(args.Int(1, 5, 5, 1000));
  std::vector<int> passes;
  for (std::size_t i = 2; i < args.Count(); ++i) {
    const long p = args.Int(i, 0, 1, 8);
    if (p != 1 && p != 2 && p != 4 && p != 8)
      args.Fail("passes are 1, 2, 4 or 8");
    passes.push_back(static_cast<int>(p));
  }
  if (passes.empty())
    passes = {1, 2, 4, 8};
  const int hdots = std::max(64, static_cast<int>(14 * 600 * scale));
  const int vdots = std::max(64, static_cast<int>(16 * 1200 * scale));

  const boost::filesystem::path dir =
      boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bench-passweaver-%%%%-%%%%");
  boost::filesystem::create_directories(dir);
  std::ofstream((dir / "HeadsConfiguration.xml").string()) << HeadsXml();
  std::ofstream((dir / "PrintModes.xml").string()) << ModesXml({1, 2, 4, 8});
  boost::filesystem::copy_file(SWATHGEN_SAMPLE_CONFIG "mask_2passes.hif", dir / "mask_2passes.hif");
  boost::filesystem::copy_file(SWATHGEN_SAMPLE_CONFIG "mask_4passes.hif", dir / "mask_4passes.hif");
  const std::string folder = dir.string() + "/";

  std::printf("layer %d x %d dots, 2 bits, %zu colours (%.1f MB of dots), %d alternating pairs per mode\n", hdots,
              vdots, kColors.size(),
              static_cast<double>(SwathgenTest::RowBytes(2, hdots) * kColors.size()) * vdots / 1e6, rounds);
  std::printf("passes | generate s min/med/max    | memcpy s min/med/max      | x memcpy min/med/max      | "
              "peak RSS gen / memcpy | stream\n");
  bool allOk = true;
  std::vector<double> medians;
  for (int p : passes) {
    const std::string job = (dir / ("job" + std::to_string(p) + ".hif")).string();
    const std::uint64_t dots = WriteJob(job, hdots, vdots, p);
    std::vector<double> gen, mem, ratio, genRss, memRss;
    Report last;
    for (int round = 0; round < rounds; ++round) {
      const Sample g = InChild([&] {
        Report r;
        Checker checker;
        Quorvan::Passweaver* generator = Quorvan::Passweaver::Create(&checker, folder.c_str());
        const auto t0 = Clock::now();
        const bool generated = generator->Generate(job.c_str(), true);
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        Quorvan::Passweaver::Delete(generator);
        r.bytes = checker.bytes;
        r.swathsChecked = checker.swathsChecked;
        std::snprintf(r.fault, sizeof r.fault, "%s", checker.fault.empty() ? "" : checker.fault.c_str());
        r.ok = generated && checker.fault.empty() && checker.swathsChecked == 1;
        return r;
      });
      const Sample m = InChild([&] {
        Report r;
        // Two buffers as large as the layer's bytes, touched before the
        // clock starts; the copy reads and writes every byte once.
        std::vector<char> from(dots, 1), to(dots, 0);
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), dots);
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        r.ok = to[dots / 2] == 1 && to[dots - 1] == 1;
        r.bytes = dots;
        return r;
      });
      if (!g.report.ok || !m.report.ok) {
        std::printf("%d passes: FAILED (%s)\n", p, g.report.ok ? "memcpy" : g.report.fault);
        allOk = false;
      }
      gen.push_back(g.report.seconds);
      mem.push_back(m.report.seconds);
      ratio.push_back(m.report.seconds / g.report.seconds);
      genRss.push_back(g.peakMb);
      memRss.push_back(m.peakMb);
      last = g.report;
    }
    boost::filesystem::remove(job);
    const Spread gs = Of(gen), ms = Of(mem), rs = Of(ratio);
    medians.push_back(gs.median);
    std::printf("%6d | %7.3f %7.3f %7.3f   | %7.4f %7.4f %7.4f   | %7.4f %7.4f %7.4f   | %6.0f / %6.0f MB   | "
                "%.1f MB, a swath decoded\n",
                p, gs.min, gs.median, gs.max, ms.min, ms.median, ms.max, rs.min, rs.median, rs.max, Of(genRss).max,
                Of(memRss).max, static_cast<double>(last.bytes) / 1e6);
  }
  if (passes.size() > 1)
    std::printf("median generation time at %d passes / at %d passes: %.2f\n", passes.back(), passes.front(),
                medians.back() / medians.front());
  boost::filesystem::remove_all(dir);
  return allOk ? 0 : 1;
}
